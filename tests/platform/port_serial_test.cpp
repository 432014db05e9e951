// The serial: target on a real pty pair: the port opens the slave like a
// serial printer's tty and sets its line; the test holds the master as the
// printer. Raw mode must pass every byte unchanged, a printer that stops
// reading makes the port busy, and a hang-up is the COM time-out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>

#include "platform/ports_internal.h"
#include "port_helpers.h"

namespace kro {
namespace {

using namespace std::chrono_literals;
using ports::Form;
using test::read_available;

// Both ends of the pair stay open in the test: the master plays the printer, and the slave
// descriptor is kept beside the port's own so that the line settings can be read back.
class PtySerial : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[64];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    slave_name = name;
  }
  // Closes without setting the numbers back to -1, so a call in the middle of a test must be
  // followed by SetUp, which overwrites both.
  void TearDown() override {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  // The options are appended to the slave's name as they are, so they bring their own leading
  // comma: ",19200" is parsed as the name, a comma and 19200. A refusal is only an EXPECT, since a
  // fatal assertion cannot be used in a function that returns a value.
  std::unique_ptr<PrinterPort> port_for(const std::string& options, Form form = Form::kSerial) {
    ports::SerialSpec spec;
    std::string why;
    EXPECT_TRUE(ports::parse_serial(slave_name + options, spec, why)) << why;
    return ports::make_serial_port(form, spec);
  }
  // Terminal settings belong to the tty and not to a descriptor, so what the port sets through its
  // own open shows up here.
  termios line() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }

  int master = -1, slave = -1;
  std::string slave_name;
};

TEST_F(PtySerial, TheLineIsSetRawAtTheSpeedAndFlowAsked) {
  struct Case {
    std::string options;
    speed_t speed;
    bool rtscts, xon;
  } cases[] = {{"", B9600, false, false},
               {",19200", B19200, false, false},
               {",115200,8N1,rtscts", B115200, true, false},
               {",2400,xonxoff", B2400, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // Start from a cooked line, as a tty is left by a login.
    termios cooked = line();
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_iflag |= ICRNL | IXON | IXOFF;
    cooked.c_cflag |= CRTSCTS;  // a pty keeps the frame at 8N1 itself
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &cooked), 0);

    // The line was made cooked before this, so the cleared flags below can only come from the
    // port's own setup.
    auto port = port_for(c.options);
    ASSERT_EQ(port->status(), port_status::kComReady);
    termios t = line();
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(::cfgetospeed(&t), c.speed);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts);
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.xon);
    // Off even with xonxoff: the port obeys the printer's XOFF (IXON) but sends none itself.
    EXPECT_EQ(t.c_iflag & IXOFF, 0u);
  }
}

TEST_F(PtySerial, EveryByteArrivesUnchanged) {
  auto port = port_for(",9600,8N1");
  std::string all;
  // All 256 values, among them XON, XOFF, NUL and the interrupt character, which a cooked line
  // would act on; with the ten bytes of text below, 266 must arrive.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  all += "line\nend\r\n";
  test::Fed f = test::feed(*port, Form::kSerial, all);
  ASSERT_FALSE(f.error);
  port->end_of_job();
  std::string got = read_available(master);
  EXPECT_EQ(got.size(), all.size());
  EXPECT_TRUE(got == all);
}

TEST_F(PtySerial, APrinterThatStopsReadingMakesThePortBusyWithoutLosingBytes) {
  auto port = port_for(",38400");
  ASSERT_EQ(port->status(), port_status::kComReady);
  test::Fed f = test::fill_until_busy(*port, Form::kSerial, 's', 8 << 20);
  ASSERT_TRUE(f.busy_seen) << "sent " << f.sent;
  EXPECT_EQ(f.last, port_status::kComBusy);
  EXPECT_GE(port->wait_fd(), 0);
  // Still busy while nobody reads.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(port->status(), port_status::kComBusy);

  std::string got;
  auto end = std::chrono::steady_clock::now() + 5s;
  // f.sent counts bytes given to send(), some of which may not have reached the pty yet; status()
  // is called for its effect, giving the port its turn while the master makes room.
  while (got.size() < f.sent && std::chrono::steady_clock::now() < end) {
    got += read_available(master, 5ms);
    port->status();
  }
  EXPECT_EQ(test::settle(*port, Form::kSerial), port_status::kComReady);
  ASSERT_EQ(got.size(), f.sent);
  // The fill repeats every 7 bytes, so byte 8 must be 't' (8 % 7 = 1). A loss of exactly 7 bytes
  // would keep the pattern, which is why the size is checked first.
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], static_cast<char>('s' + static_cast<char>(i % 7))) << i;
}

TEST_F(PtySerial, AHangUpIsATimeOutOnBothForms) {
  for (Form form : {Form::kSerial, Form::kParallel}) {
    SCOPED_TRACE(static_cast<int>(form));
    // Each form needs a fresh pair, because the pass before has closed its master.
    TearDown();
    SetUp();
    auto port = port_for(",9600", form);
    test::Fed f = test::feed(*port, form, "before");
    ASSERT_FALSE(f.error);
    EXPECT_EQ(read_available(master), "before");
    ::close(master);
    // Keeps TearDown from closing the same number a second time.
    master = -1;
    port->send('x');
    port->flush();
    uint8_t expected = form == Form::kSerial ? port_status::kComTimeout : port_status::kLptTimeout;
    EXPECT_EQ(test::settle(*port, form), expected);
  }
}

TEST(SerialSpec, SettingsAreReadOrRefused) {
  struct Case {
    std::string text;
    bool ok;
    // Baud and flow are compared only for accepted texts; refused rows just fill them.
    int32_t baud;
    ports::SerialSpec::Flow flow;
  } cases[] = {
      {"/dev/ttyS0", true, 9600, ports::SerialSpec::Flow::kNone},
      {"/dev/ttyS0,4800", true, 4800, ports::SerialSpec::Flow::kNone},
      {"/dev/ttyS0,57600,8n1,RTSCTS", true, 57600, ports::SerialSpec::Flow::kRtsCts},
      {"/dev/ttyUSB1,9600,8N1,xonxoff", true, 9600, ports::SerialSpec::Flow::kXonXoff},
      {"/dev/ttyS0,8N1", true, 9600, ports::SerialSpec::Flow::kNone},
      {"/dev/ttyS0,9601", false, 0, {}},
      {"/dev/ttyS0,7E1", false, 0, {}},
      {"/dev/ttyS0,rtscts,9600", false, 0, {}},
      {"/dev/ttyS0,rtscts,xonxoff", false, 0, {}},
      {",9600", false, 0, {}},
      {"/dev/ttyS0,", false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ports::SerialSpec spec;
    std::string why;
    ASSERT_EQ(ports::parse_serial(c.text, spec, why), c.ok);
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(spec.baud, c.baud);
    EXPECT_EQ(spec.flow, c.flow);
  }
}

}  // namespace
}  // namespace kro
