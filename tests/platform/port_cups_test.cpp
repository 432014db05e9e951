// The cups: target without a print server: a server that cannot be reached
// is a printer that is not there, reported at once rather than after a hang,
// and asked again on the next start.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/ports_internal.h"
#include "port_helpers.h"
#include "support/fake_print_server.h"

namespace kro {
namespace {

using namespace std::chrono_literals;
using ports::Form;

// A loopback port with nobody listening on it.
uint16_t closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class CupsWithoutServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string server = "127.0.0.1:" + std::to_string(closed_port());
    cupsSetServer(server.c_str());
  }
  void TearDown() override { cupsSetServer(nullptr); }
};

TEST_F(CupsWithoutServer, NoServerIsATimeOutInBothFormsAndIsAskedAgain) {
  for (Form form : {Form::kParallel, Form::kSerial}) {
    auto port = ports::make_port(form, "cups:Labels", "");
    uint8_t timeout = form == Form::kParallel ? port_status::kLptTimeout : port_status::kComTimeout;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port->status(), timeout);
    EXPECT_EQ(port->status(), timeout);  // the next start tries again
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(port->wait_fd(), -1);
    EXPECT_FALSE(port->needs_retry());
    // Bytes sent anyway are dropped with the error, never kept for later.
    port->send('x');
    port->end_of_job();
    EXPECT_EQ(port->status(), timeout);
  }
}

}  // namespace
}  // namespace kro

namespace kro {
namespace {

using test::FakePrintServer;

class CupsWithServer : public ::testing::Test {
 protected:
  void SetUp() override { cupsSetServer(server.server().c_str()); }
  void TearDown() override { cupsSetServer(nullptr); }
  FakePrintServer server;
};

// A job larger than the window and the pipe: its bytes count as passed on as
// the server takes them, or the job could never reach its end.
TEST_F(CupsWithServer, EachPrintJobIsOneRawJobWithItsBytes) {
  std::string first = test::pattern(3 * ports::BufferedPort::kWindow + 5), second = "job two\f";
  {
    auto port = ports::make_port(Form::kParallel, "cups:Labels", "");
    ASSERT_EQ(test::settle(*port, Form::kParallel), port_status::kLptReady);
    ASSERT_FALSE(test::feed(*port, Form::kParallel, first).error);
    port->end_of_job();
    ASSERT_FALSE(test::feed(*port, Form::kParallel, second).error);
    port->end_of_job();
    EXPECT_EQ(test::settle(*port, Form::kParallel), port_status::kLptReady);
    EXPECT_EQ(port->handed_on(), first.size() + second.size());
  }
  std::vector<std::string> docs = server.documents();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_TRUE(docs[0] == first);
  EXPECT_EQ(docs[1], second);
  EXPECT_EQ(server.jobs_created(), 2);
}

TEST_F(CupsWithServer, AStoppedOrRejectingQueueIsATimeOut) {
  struct Case {
    int state;
    bool accepting;
  } cases[] = {{5, true}, {3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    server.set_queue(c.state, c.accepting);
    auto port = ports::make_port(Form::kSerial, "cups:Labels", "");
    EXPECT_EQ(test::settle(*port, Form::kSerial), port_status::kComTimeout);
  }
  // The queue is started again: the next start finds it ready.
  server.set_queue(3, true);
  auto port = ports::make_port(Form::kSerial, "cups:Labels", "");
  EXPECT_EQ(test::settle(*port, Form::kSerial), port_status::kComReady);
}

TEST_F(CupsWithServer, AQueueStoppedBetweenJobsStopsThePrinterAtTheNextJob) {
  auto port = ports::make_port(Form::kParallel, "cups:Labels", "");
  ASSERT_EQ(test::settle(*port, Form::kParallel), port_status::kLptReady);
  ASSERT_FALSE(test::feed(*port, Form::kParallel, "one").error);
  port->end_of_job();
  ASSERT_EQ(test::settle(*port, Form::kParallel), port_status::kLptReady);
  server.set_queue(5, true);
  port->send('2');
  port->end_of_job();
  EXPECT_EQ(test::settle(*port, Form::kParallel), port_status::kLptTimeout);
  EXPECT_EQ(port->fault_reason(), "CUPS queue Labels is paused");
  EXPECT_EQ(server.documents(), std::vector<std::string>{"one"});
  EXPECT_EQ(port->handed_on(), 3u);
}

}  // namespace
}  // namespace kro

// A server that takes the connection and then says nothing: the port's calls
// return at once, the printer is busy, and after the answer limit it is an
// error that says why; nothing of the job counts as passed on.
namespace kro {
namespace {

class CupsSilentServer : public ::testing::Test {
 protected:
  void SetUp() override { ports::set_cups_answer_limit(300ms); }
  void TearDown() override {
    ports::set_cups_answer_limit(5000ms);
    cupsSetServer(nullptr);
  }

  // Asks for the status until it is an error; true when busy came first.
  static bool busy_then_error(PrinterPort& port) {
    bool busy = false;
    for (auto end = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < end;) {
      ports::Verdict v = ports::classify(port.status());
      if (v == ports::Verdict::kError) return busy;
      busy = busy || v == ports::Verdict::kBusy;
      test::wait_a_little(port);
    }
    ADD_FAILURE() << "no error within 5 s";
    return false;
  }
};

TEST_F(CupsSilentServer, AServerThatNeverAnswersTheQueueQuestionIsBusyThenAnError) {
  // Listening without ever accepting: the system completes the connection
  // and nobody reads the request.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string server = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  cupsSetServer(server.c_str());

  auto port = ports::make_port(Form::kParallel, "cups:Labels", "");
  EXPECT_TRUE(busy_then_error(*port));
  EXPECT_EQ(port->fault_reason(), "CUPS at " + server + " silent for 300 ms");
  ::close(fd);
}

TEST_F(CupsSilentServer, AServerSilentInTheMiddleOfAJobFailsItWithTheReason) {
  struct Case {
    const char* name;
    unsigned op;  // the request left unanswered
    const char* reason;
  } cases[] = {
      {"new job", 0x0005, "CUPS at "},
      {"the job's end", 0x0006, "CUPS did not confirm the job in 300 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePrintServer server;
    cupsSetServer(server.server().c_str());
    server.hang_on(c.op);
    auto port = ports::make_port(Form::kParallel, "cups:Labels", "");
    ASSERT_EQ(test::settle(*port, Form::kParallel), port_status::kLptReady);
    port->send_block(reinterpret_cast<const uint8_t*>("label"), 5);
    port->end_of_job();
    EXPECT_TRUE(busy_then_error(*port));
    EXPECT_EQ(port->fault_reason().rfind(c.reason, 0), 0u) << port->fault_reason();
    EXPECT_TRUE(server.documents().empty());
    // Unanswered before the data: nothing passed on.
    if (c.op == 0x0005) {
      EXPECT_EQ(port->handed_on(), 0u);
    }
    // The next start asks again, and a server that answers again prints.
    server.hang_on(0);
    ASSERT_EQ(test::settle(*port, Form::kParallel), port_status::kLptReady);
    ASSERT_FALSE(test::feed(*port, Form::kParallel, "again").error);
    port->end_of_job();
    EXPECT_EQ(test::settle(*port, Form::kParallel), port_status::kLptReady);
    EXPECT_EQ(server.documents(), std::vector<std::string>{"again"});
  }
}

}  // namespace
}  // namespace kro
