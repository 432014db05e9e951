// The device: target on real FIFOs and ptys: the bytes arrive once and in
// order across busy spells (EAGAIN), a missing reader is a time-out, and the
// printer drivers' status registers read as the BIOS gives them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>

#include "platform/ports_internal.h"
#include "port_helpers.h"
#include "support/temp_dir.h"

namespace kro {
namespace {

using ports::Form;
using test::pattern;
using test::read_available;
using namespace std::chrono_literals;

class FifoDevice : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }
  void TearDown() override {
    if (reader >= 0) ::close(reader);
  }
  void open_reader() { reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

  test::TempDir tmp;
  std::string path = tmp.file("printer.fifo");
  int reader = -1;
};

TEST_F(FifoDevice, NoReaderIsATimeOutUntilOneComes) {
  auto port = ports::make_device_port(Form::kParallel, path);
  EXPECT_EQ(port->status(), port_status::kLptTimeout);
  open_reader();
  ASSERT_GE(reader, 0);
  EXPECT_EQ(port->status(), port_status::kLptReady);
  port->send('A');
  port->send('\n');
  port->end_of_job();
  EXPECT_EQ(read_available(reader), "A\n");
}

TEST_F(FifoDevice, AFullPipeIsBusyAndNoByteIsLostOrRepeated) {
  open_reader();
  auto port = ports::make_device_port(Form::kParallel, path);
  ASSERT_EQ(port->status(), port_status::kLptReady);
  // Fill the pipe while nobody reads.
  test::Fed f = test::fill_until_busy(*port, Form::kParallel, 'a', 4 << 20);
  ASSERT_TRUE(f.busy_seen) << "sent " << f.sent;
  EXPECT_EQ(f.last, port_status::kLptBusy);
  // Busy on a full pipe: wait for it to become writable.
  EXPECT_GE(port->wait_fd(), 0);
  EXPECT_FALSE(port->needs_retry());

  // Read while the rest goes out; then everything is there exactly once.
  std::string got;
  std::string more = pattern(50000);
  size_t sent = 0;
  auto end = std::chrono::steady_clock::now() + 5s;
  while ((sent < more.size() || port->status() != port_status::kLptReady) &&
         std::chrono::steady_clock::now() < end) {
    got += read_available(reader, 1ms);
    while (sent < more.size() && port->status() == port_status::kLptReady)
      port->send(static_cast<uint8_t>(more[sent++]));
    port->flush();
  }
  port->end_of_job();
  got += read_available(reader);
  std::string expected;
  for (size_t i = 0; i < f.sent; ++i) expected += static_cast<char>('a' + static_cast<char>(i % 7));
  expected += more;
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST_F(FifoDevice, AReaderThatGoesAwayIsATimeOutAndTheRestIsDropped) {
  open_reader();
  auto port = ports::make_device_port(Form::kSerial, path);
  ASSERT_EQ(port->status(), port_status::kComReady);
  port->send('1');
  port->flush();
  EXPECT_EQ(read_available(reader), "1");
  ::close(reader);
  reader = -1;
  port->send('2');
  port->flush();  // EPIPE, not a signal
  EXPECT_EQ(port->status(), port_status::kComTimeout);
  // The next start finds no reader either.
  EXPECT_EQ(port->status(), port_status::kComTimeout);
  open_reader();
  EXPECT_EQ(port->status(), port_status::kComReady);
  port->send('3');
  port->end_of_job();
  EXPECT_EQ(read_available(reader), "3");
}

// A pty stands in for a printer driver that has poll: the master side is the
// printer, and it stops reading.
TEST(PtyDevice, APrinterThatStopsReadingIsBusyUntilItReadsAgain) {
  int master = -1, slave = -1;
  char name[64];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  termios t{};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  auto port = ports::make_device_port(Form::kParallel, name);
  ASSERT_EQ(port->status(), port_status::kLptReady);
  test::Fed f = test::fill_until_busy(*port, Form::kParallel, 'p', 8 << 20);
  ASSERT_TRUE(f.busy_seen) << "sent " << f.sent;
  EXPECT_GE(port->wait_fd(), 0);

  std::string got;
  auto end = std::chrono::steady_clock::now() + 5s;
  while (got.size() < f.sent && std::chrono::steady_clock::now() < end) {
    got += read_available(master, 5ms);
    port->status();
    port->flush();
  }
  EXPECT_EQ(test::settle(*port, Form::kParallel), port_status::kLptReady);
  ASSERT_EQ(got.size(), f.sent);
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], static_cast<char>('p' + static_cast<char>(i % 7))) << i;
  ::close(master);
  ::close(slave);
}

// A terminal line as a device (a USB-serial adapter appears as one) is put
// in raw mode: no byte is translated on its way (LF stays LF).
TEST(PtyDevice, ATerminalLinePassesEveryByteAsItIs) {
  int master = -1, slave = -1;
  char name[64];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);  // cooked, as made
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  auto port = ports::make_device_port(Form::kParallel, name);
  ASSERT_EQ(port->status(), port_status::kLptReady);
  std::string data = "A\nB\r\n\t\x03\x1a\x7f\xff";
  ASSERT_FALSE(test::feed(*port, Form::kParallel, data).error);
  port->end_of_job();
  std::string got;
  auto end = std::chrono::steady_clock::now() + 2s;
  while (got.size() < data.size() && std::chrono::steady_clock::now() < end)
    got += read_available(master, 5ms);
  EXPECT_EQ(got, data);
  ::close(master);
  ::close(slave);
}

// The status register of the parallel driver and the class status byte of
// the USB driver, each as INT 17h gives it and as the spooler reads it.
TEST(DeviceStatus, DriverStatusBytesReadAsTheBiosGivesThem) {
  struct Case {
    int raw;
    uint8_t bios;
    ports::Verdict verdict;
  } parallel[] = {
      {0xD8, 0x90, ports::Verdict::kReady},  // not busy, no ack, selected, no error
      {0x98, 0xD0, ports::Verdict::kReady},  // the same while acknowledging
      {0x58, 0x10, ports::Verdict::kBusy},   // busy, selected
      {0xF8, 0xB0, ports::Verdict::kError},  // not busy, paper out, selected
      {0x70, 0x38, ports::Verdict::kError},  // busy, paper out, error
      {0xD0, 0x98, ports::Verdict::kError},  // error line active
      {0xC8, 0x80, ports::Verdict::kBusy},   // not selected (off-line), no error
      {0x47, 0x08, ports::Verdict::kError},  // nothing but an error; low bits ignored
  };
  for (const Case& c : parallel) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(ports::parallel_status_byte(c.raw), c.bios);
    EXPECT_EQ(ports::classify(c.bios), c.verdict);
  }
  Case usb[] = {
      {0x18, 0x90, ports::Verdict::kReady},  // selected, no error
      {0x38, 0xB0, ports::Verdict::kError},  // paper empty
      {0x10, 0x98, ports::Verdict::kError},  // error
      {0x08, 0x80, ports::Verdict::kBusy},   // not selected
  };
  for (const Case& c : usb) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(ports::usb_status_byte(c.raw), c.bios);
    EXPECT_EQ(ports::classify(c.bios), c.verdict);
  }
}

}  // namespace
}  // namespace kro
