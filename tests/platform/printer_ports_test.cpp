// PortBios from the settings: every port `none` unless set, the status bytes
// of each condition in LPT and COM form, the report streams PRN and AUX with
// DOS line ends, and what the idle wait is told about busy ports.
#include "platform/printer_ports.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/host_settings.h"
#include "platform/ports_internal.h"
#include "port_helpers.h"
#include "support/temp_dir.h"

namespace kro {
namespace {

using ports::Form;
using ports::Verdict;

// Names missing from the list stay unset, which is how the tests below get a port that acts as
// `none`.
HostSettings settings_of(std::initializer_list<std::pair<const char*, std::string>> values) {
  HostSettings s;
  for (const auto& [name, value] : values) s.set(name, value);
  return s;
}

// Ports are counted from 0, so 0 to 2 are LPT1 to LPT3 and 0 to 1 are COM1 and COM2. An unset port
// answers both status and send with the time-out byte of its own form, so a caller sees an error
// rather than a wait.
TEST(PortBios, EveryPortIsNoneUnlessSetAndNoneTimesOut) {
  PortBios bios(HostSettings{}, "/");
  for (int lpt = 0; lpt < 3; ++lpt) {
    EXPECT_EQ(bios.printer_status(lpt), port_status::kLptTimeout);
    EXPECT_EQ(bios.printer_send(lpt, 'x'), port_status::kLptTimeout);
  }
  for (int com = 0; com < 2; ++com) {
    EXPECT_EQ(bios.serial_status(com), port_status::kComTimeout);
    EXPECT_EQ(bios.serial_send(com, 'x'), port_status::kComTimeout);
  }
  // Port numbers the BIOS does not have.
  EXPECT_EQ(bios.printer_status(3), port_status::kLptTimeout);
  // A negative number must be turned away like one that is too large, not used as an index.
  EXPECT_EQ(bios.printer_status(-1), port_status::kLptTimeout);
  EXPECT_EQ(bios.serial_status(2), port_status::kComTimeout);
  EXPECT_FALSE(bios.prn().available());
  EXPECT_FALSE(bios.aux().available());
  EXPECT_FALSE(bios.prn().write("text\n"));
  WaitSet wait;
  // With no busy port the set holds no descriptor and the timeout stays at 250 ms; a port that
  // needs a retry lowers it to 20 in a later test.
  bios.fill_wait_set(wait);
  EXPECT_TRUE(wait.write_fds.empty());
  EXPECT_EQ(wait.timeout_ms, 250);
}

TEST(PortBios, TargetsComeFromTheSettingsWithRelativePathsFromTheDataDirectory) {
  test::TempDir tmp;
  // LPT2 is relative and must land under the directory given to the constructor, COM2 is absolute
  // and is used as it stands, and LPT1 is left out to show that its neighbours do not affect it.
  HostSettings s = settings_of(
      {{"LPT2", "file:lpt2.prn"}, {"COM2", "spool:" + tmp.file("com2")}, {"LPT3", "bogus:thing"}});
  PortBios bios(s, tmp.path());
  EXPECT_EQ(bios.printer_status(0), port_status::kLptTimeout);
  EXPECT_EQ(bios.printer_status(2), port_status::kLptTimeout);  // malformed acts as none
  ASSERT_EQ(bios.printer_status(1), port_status::kLptReady);
  ASSERT_EQ(bios.serial_status(1), port_status::kComReady);
  for (char c : std::string("L2")) EXPECT_EQ(bios.printer_send(1, static_cast<uint8_t>(c)), 0x90);
  for (char c : std::string("C2")) EXPECT_EQ(bios.serial_send(1, static_cast<uint8_t>(c)), 0x60);
  // The first argument picks the kind of port, false for LPT and true for COM, and the second its
  // number. Both files are read straight afterwards, so the end of a job has to leave the bytes in
  // the file.
  bios.end_of_job(false, 1);
  bios.end_of_job(true, 1);
  EXPECT_EQ(tmp.read("lpt2.prn"), "L2");
  EXPECT_EQ(tmp.read("com2/job-000001.prn"), "C2");
}

TEST(PortBios, FlushAllWritesWhatThePortsHold) {
  test::TempDir tmp;
  PortBios bios(settings_of({{"LPT1", "file:a.prn"}, {"COM1", "file:b.prn"}}), tmp.path());
  bios.printer_status(0);
  bios.serial_status(0);
  bios.printer_send(0, 'a');
  bios.serial_send(0, 'b');
  // A sent byte may stay in the port's own buffer: the file still reads as empty here. flush_all
  // has to empty the LPT and the COM ports alike, with no end_of_job before it.
  EXPECT_EQ(tmp.read("a.prn"), "");
  bios.flush_all();
  EXPECT_EQ(tmp.read("a.prn"), "a");
  EXPECT_EQ(tmp.read("b.prn"), "b");
}

// The bytes a target reports and what the spooler's tables make of them.
TEST(PortStatus, EachConditionHasItsByteInBothForms) {
  // A condition is written as its parallel byte, with the verdict classify draws from it and the
  // byte that replaces it in serial form. The serial byte follows from the verdict alone: ready
  // gives 0x60, busy 0x02 and an error 0x80, so the time-out and paper-out rows share 0x80.
  struct Case {
    uint8_t lpt;
    Verdict verdict;
    uint8_t com;
  } cases[] = {
      {ports::lpt::kReady, Verdict::kReady, 0x60},
      {0xD0, Verdict::kReady, 0x60},
      {ports::lpt::kBusy, Verdict::kBusy, 0x02},
      {ports::lpt::kTimeout, Verdict::kError, 0x80},
      {ports::lpt::kIoError, Verdict::kError, 0x80},
      {ports::lpt::kPaperOut, Verdict::kError, 0x80},
      {ports::lpt::kOffline, Verdict::kError, 0x80},
      {0xB0, Verdict::kError, 0x80},
      {0x00, Verdict::kBusy, 0x02},
      {0x80, Verdict::kBusy, 0x02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.lpt));
    EXPECT_EQ(ports::classify(c.lpt), c.verdict);
    // The parallel form passes the byte through untouched: 0xD0 stays 0xD0 although it counts as
    // ready, and only the serial form reduces it to 0x60.
    EXPECT_EQ(ports::in_form(Form::kParallel, c.lpt), c.lpt);
    EXPECT_EQ(ports::in_form(Form::kSerial, c.lpt), c.com);
  }
  // The two sets of constants are declared apart, and callers compare a port's answer with
  // port_status, so they must stay equal.
  EXPECT_EQ(ports::lpt::kReady, port_status::kLptReady);
  EXPECT_EQ(ports::lpt::kBusy, port_status::kLptBusy);
  EXPECT_EQ(ports::lpt::kTimeout, port_status::kLptTimeout);
}

TEST(ReportStreams, TextGetsDosLineEndsAndFormFeedsAsWritten) {
  test::TempDir tmp;
  PortBios bios(settings_of({{"LPT1", "file:lpt1.prn"}, {"COM1", "file:com1.prn"}}), tmp.path());
  ASSERT_TRUE(bios.prn().available());
  ASSERT_TRUE(bios.aux().available());
  // Each line feed gains a carriage return even where one already stands before it, so "MSK\r\n"
  // comes out as "MSK\r\r\n". The form feed passes unchanged.
  EXPECT_TRUE(bios.prn().write("Masks\n\nLABEL1  MSK\r\n\f"));
  EXPECT_TRUE(bios.prn().write("end\n"));
  EXPECT_TRUE(bios.aux().write("a\nb"));
  // Written when write returns, without a flush of the caller's.
  EXPECT_EQ(tmp.read("lpt1.prn"), "Masks\r\n\r\nLABEL1  MSK\r\r\n\fend\r\n");
  EXPECT_EQ(tmp.read("com1.prn"), "a\r\nb");
}

TEST(ReportStreams, SettingsPrnAndAuxNameTargetsOfTheirOwn) {
  test::TempDir tmp;
  // A PRN or AUX setting takes precedence over LPT1 or COM1: AUX is `none` here and stays closed
  // although COM1 has a file, and the report goes to the spool without lpt1.prn ever being
  // created.
  PortBios bios(settings_of({{"LPT1", "file:lpt1.prn"},
                             {"PRN", "spool:reports"},
                             {"COM1", "file:com1.prn"},
                             {"AUX", "none"}}),
                tmp.path());
  EXPECT_FALSE(bios.aux().available());
  EXPECT_FALSE(bios.aux().write("x"));
  ASSERT_TRUE(bios.prn().write("report\n"));
  // finish ends the job, so the next write opens a new spool file: two finished reports give
  // job-000001 and job-000002.
  bios.prn().finish();
  ASSERT_TRUE(bios.prn().write("next\n"));
  bios.prn().finish();
  EXPECT_EQ(tmp.read("reports/job-000001.prn"), "report\r\n");
  EXPECT_EQ(tmp.read("reports/job-000002.prn"), "next\r\n");
  EXPECT_FALSE(tmp.exists("lpt1.prn"));
}

TEST(ReportStreams, PrnFollowsAPortPutOnLpt1) {
  test::TempDir tmp;
  PortBios bios(HostSettings{}, tmp.path());
  EXPECT_FALSE(bios.prn().available());
  // Without a PRN setting the stream follows whatever port LPT1 holds at the moment of use, so a
  // port put in later is seen by prn(). A null port turns LPT1 back into `none`, and the stream
  // goes with it.
  bios.set_lpt(0, ports::make_file_port(Form::kParallel, tmp.file("new.prn")));
  ASSERT_TRUE(bios.prn().available());
  EXPECT_TRUE(bios.prn().write("x\n"));
  EXPECT_EQ(tmp.read("new.prn"), "x\r\n");
  bios.set_lpt(0, nullptr);
  EXPECT_FALSE(bios.prn().available());
  EXPECT_EQ(bios.printer_status(0), port_status::kLptTimeout);
}

TEST(ReportStreams, AFailingTargetMakesTheWriteFail) {
  // On Linux /dev/full opens normally but fails each write with ENOSPC. The target therefore
  // counts as available, and the error can only show if write pushes its bytes out before it
  // returns.
  PortBios bios(settings_of({{"LPT1", "file:/dev/full"}}), "/");
  EXPECT_TRUE(bios.prn().available());
  EXPECT_FALSE(bios.prn().write("lost\n"));
}

// A port that cannot be polled and one that can, each reporting busy.
class ScriptedPort : public PrinterPort {
 public:
  // fd is what wait_fd reports, with -1 for a port that has nothing to poll, and retry is the
  // answer of needs_retry.
  ScriptedPort(int fd, bool retry) : fd_(fd), retry_(retry) {}
  uint8_t status() override { return port_status::kLptBusy; }
  void send(uint8_t) override {}
  void flush() override { ++flushes; }
  void end_of_job() override {}
  int wait_fd() const override { return fd_; }
  bool needs_retry() const override { return retry_; }
  int flushes = 0;

 private:
  int fd_;
  bool retry_;
};

TEST(PortBios, TheWaitSetHoldsBusyDescriptorsOnceAndTheRetryTime) {
  PortBios bios(HostSettings{}, "/");
  auto polled = std::make_unique<ScriptedPort>(17, false);
  // set_lpt takes ownership, so this pointer is good only while the port stays on LPT2; the test
  // replaces no port there before reading flushes.
  ScriptedPort* p = polled.get();
  bios.set_lpt(1, std::move(polled));
  bios.set_com(0, std::make_unique<ScriptedPort>(17, false));
  WaitSet wait;
  bios.fill_wait_set(wait);
  // LPT2 and COM1 both report descriptor 17, yet it is listed once.
  EXPECT_EQ(wait.write_fds, std::vector<int>{17});
  EXPECT_EQ(wait.timeout_ms, 250);
  EXPECT_EQ(p->flushes, 1);  // pending bytes get their chance before the wait

  // A port without a descriptor cannot wake the wait, so it shortens the timeout from 250 to 20 ms
  // instead; the descriptor of the other ports stays in the set.
  bios.set_lpt(2, std::make_unique<ScriptedPort>(-1, true));
  WaitSet again;
  bios.fill_wait_set(again);
  EXPECT_EQ(again.write_fds, std::vector<int>{17});
  EXPECT_EQ(again.timeout_ms, 20);
}

TEST(PortBios, AFullFifoIsInTheWaitSetAndLeavesItWhenDrained) {
  test::TempDir tmp;
  std::string fifo = tmp.file("p.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reading end comes first because a non-blocking open for writing fails with ENXIO on a FIFO
  // that has no reader. With O_NONBLOCK this open itself does not wait for a writer.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  PortBios bios(settings_of({{"LPT1", "device:" + fifo}}), "/");
  test::Fed f;
  // Sending stops at the first status that is not ready, which is when the FIFO is full. The limit
  // of 4 << 20 bytes (4 MiB) only ends the loop if the port never turns busy.
  while (bios.printer_status(0) == port_status::kLptReady && f.sent < (4u << 20)) {
    bios.printer_send(0, 'f');
    ++f.sent;
  }
  WaitSet wait;
  bios.fill_wait_set(wait);
  ASSERT_EQ(wait.write_fds.size(), 1u);
  std::string got = test::read_available(reader);
  // After the last job nothing asks the port any more: the idle loop pushes
  // the rest out.
  bios.end_of_job(false, 0);
  // Each round makes room by reading and lets fill_wait_set flush held bytes into it. The 100
  // rounds bound the test if the rest never arrives.
  for (int i = 0; i < 100 && got.size() < f.sent; ++i) {
    WaitSet w;
    bios.fill_wait_set(w);
    got += test::read_available(reader, std::chrono::milliseconds(5));
  }
  EXPECT_EQ(got, std::string(f.sent, 'f'));
  WaitSet done;
  // Once everything is through, the descriptor has to leave the set: an empty FIFO is always
  // writable, so the idle wait would return at once each time.
  bios.fill_wait_set(done);
  EXPECT_TRUE(done.write_fds.empty());
  ::close(reader);
}

TEST(PortBios, CheckTargetNamesWhatIsWrong) {
  // The empty string and `none` are valid, and the case of `none` and of the kind before the colon
  // does not matter. A known kind still needs its details: "file:" has no path, "tcp:printer" no
  // port.
  struct Case {
    std::string target;
    bool ok;
  } cases[] = {{"none", true},
               {"NONE", true},
               {"", true},
               {"file:/tmp/x.prn", true},
               {"File:relative.prn", true},
               {"spool:/var/spool/kro", true},
               {"device:/dev/usb/lp0", true},
               {"serial:/dev/ttyS0,9600,8N1,rtscts", true},
               {"tcp:printer:9100", true},
               {"cups:Labels", true},
               {"file:", false},
               {"lpt1", false},
               {"printer:/dev/lp0", false},
               {"serial:/dev/ttyS0,12345", false},
               {"tcp:printer", false},
               {"cups:", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::string why;
    EXPECT_EQ(PortBios::check_target(c.target, why), c.ok);
    // The reason is filled in exactly when the target is refused, so a caller may show it without
    // a further check.
    EXPECT_EQ(why.empty(), c.ok);
  }
}

}  // namespace
}  // namespace kro
