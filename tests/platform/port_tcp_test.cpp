// The tcp: target against the loopback printer simulator: connecting, the
// bytes byte for byte across a stalled printer, refused and dropped
// connections as time-outs, and the new connection on the next start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/ports_internal.h"
#include "port_helpers.h"
#include "support/printer_sim.h"

namespace kro {
namespace {

using namespace std::chrono_literals;
using ports::Form;
using test::pattern;
using test::PrinterSim;

std::unique_ptr<PrinterPort> port_to(const std::string& target, Form form = Form::kParallel) {
  return ports::make_port(form, target, "");
}

TEST(TcpPort, DataArrivesByteForByteOverOneConnection) {
  PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  auto port = port_to(sim.target());
  std::string job1 = pattern(100000), job2 = "second job\n";
  test::Fed f = test::feed(*port, Form::kParallel, job1);
  ASSERT_FALSE(f.error);
  port->end_of_job();
  f = test::feed(*port, Form::kParallel, job2);
  ASSERT_FALSE(f.error);
  port->end_of_job();
  ASSERT_TRUE(sim.wait_for_size(job1.size() + job2.size(), 5s));
  EXPECT_TRUE(sim.received() == job1 + job2);
  EXPECT_EQ(sim.connections(), 1);
}

TEST(TcpPort, AStalledPrinterMakesThePortBusyUntilItReadsAgain) {
  PrinterSim::Options o;
  o.receive_buffer = 4096;
  PrinterSim sim(o);
  ASSERT_TRUE(sim.ok());
  auto port = port_to(sim.target(), Form::kSerial);
  EXPECT_EQ(test::settle(*port, Form::kSerial), port_status::kComReady);
  ASSERT_TRUE(sim.wait_for_connections(1, 2s));
  sim.stall();
  test::Fed f = test::fill_until_busy(*port, Form::kSerial, 't', 64 << 20);
  ASSERT_TRUE(f.busy_seen) << "sent " << f.sent;
  EXPECT_EQ(f.last, port_status::kComBusy);
  EXPECT_GE(port->wait_fd(), 0);
  EXPECT_FALSE(port->needs_retry());
  // The kernel may still grow its buffers for a while; then the port stays
  // busy as long as the printer does not read.
  bool stays_busy = false;
  for (int round = 0; round < 100 && !stays_busy; ++round) {
    std::this_thread::sleep_for(20ms);
    stays_busy = port->status() == port_status::kComBusy;
    if (!stays_busy) {
      test::Fed more = test::fill_until_busy(*port, Form::kSerial, 't', 64 << 20, f.sent);
      ASSERT_TRUE(more.busy_seen);
      f.sent += more.sent;
    }
  }
  EXPECT_TRUE(stays_busy);

  sim.resume();
  EXPECT_EQ(test::settle(*port, Form::kSerial), port_status::kComReady);
  port->end_of_job();
  ASSERT_TRUE(sim.wait_for_size(f.sent, 5s));
  std::string got = sim.received();
  ASSERT_EQ(got.size(), f.sent);
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], static_cast<char>('t' + static_cast<char>(i % 7))) << i;
}

TEST(TcpPort, ARefusedConnectionIsATimeOutAndTheNextStartTriesAgain) {
  PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  sim.refuse();
  auto port = port_to(sim.target());
  EXPECT_EQ(test::settle(*port, Form::kParallel), port_status::kLptTimeout);
  EXPECT_EQ(port->wait_fd(), -1);
  ASSERT_TRUE(sim.listen_again());
  EXPECT_EQ(test::settle(*port, Form::kParallel), port_status::kLptReady);
  port->send('!');
  port->end_of_job();
  EXPECT_TRUE(sim.wait_for_size(1, 2s));
  EXPECT_EQ(sim.received(), "!");
}

// The printer drops the connection in the middle: the port reports the error,
// what it still held is gone, and after the restart a new connection gets
// only what is sent from then on.
TEST(TcpPort, APrinterClosingInTheMiddleIsATimeOutAndTheRestartReconnects) {
  PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  sim.close_after(30000);
  auto port = port_to(sim.target());
  std::string data = pattern(16 << 20);
  test::Fed f = test::feed(*port, Form::kParallel, data);
  ASSERT_TRUE(f.error) << "sent " << f.sent;
  EXPECT_EQ(f.last, port_status::kLptTimeout);
  ASSERT_TRUE(sim.wait_for_open_connections(0, 2s));
  EXPECT_EQ(sim.received(), data.substr(0, 30000));

  // The restart: the next status connects anew.
  std::string again = "label 7 from its first byte";
  f = test::feed(*port, Form::kParallel, again);
  ASSERT_FALSE(f.error);
  port->end_of_job();
  ASSERT_TRUE(sim.wait_for_size(30000 + again.size(), 2s));
  std::vector<std::string> conns = sim.per_connection();
  ASSERT_EQ(conns.size(), 2u);
  EXPECT_EQ(conns[1], again);
}

// Printers close a connection left idle: the next job connects again without
// an error, once; a connection closed in the middle of a job stays an error.
TEST(TcpPort, AConnectionClosedBetweenJobsIsMadeAgainQuietly) {
  PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  auto port = port_to(sim.target());
  test::Fed f = test::feed(*port, Form::kParallel, "first job");
  ASSERT_FALSE(f.error);
  port->end_of_job();
  ASSERT_TRUE(sim.wait_for_size(9, 2s));
  EXPECT_EQ(port->status(), port_status::kLptReady);
  sim.hang_up();
  ASSERT_TRUE(sim.wait_for_open_connections(0, 2s));
  std::this_thread::sleep_for(20ms);  // the close reaches the program's side
  f = test::feed(*port, Form::kParallel, "second job");
  ASSERT_FALSE(f.error) << "status " << int(f.last);
  port->end_of_job();
  ASSERT_TRUE(sim.wait_for_size(19, 2s));
  EXPECT_EQ(sim.per_connection(), (std::vector<std::string>{"first job", "second job"}));

  // Closed after the first bytes of a job: the printer lost part of it.
  ASSERT_TRUE(sim.wait_for_open_connections(1, 2s));
  f = test::feed(*port, Form::kParallel, "third");
  ASSERT_FALSE(f.error);
  ASSERT_TRUE(sim.wait_for_size(24, 2s));
  sim.hang_up();
  ASSERT_TRUE(sim.wait_for_open_connections(0, 2s));
  std::this_thread::sleep_for(20ms);
  f = test::feed(*port, Form::kParallel, pattern(100000));
  EXPECT_TRUE(f.error);
  EXPECT_EQ(f.last, port_status::kLptTimeout);
  EXPECT_EQ(sim.connections(), 2);
}

// A listener whose backlog is full lets no handshake finish: the port is
// busy while it connects, waits on the socket, and gives up after 5 s.
TEST(TcpPort, AConnectionThatDoesNotCompleteIsBusyThenATimeOut) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(50ms);

  auto port = port_to("tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port->status(), port_status::kLptBusy);
  EXPECT_GE(port->wait_fd(), 0);
  uint8_t last = test::settle(*port, Form::kParallel, 8000ms);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(last, port_status::kLptTimeout);
  EXPECT_GE(waited, 4900ms);
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

// Tests of this and other programs run beside each other: a client still
// aiming at a simulator that is gone (a restart, a refused connection) must
// not reach the next one that the system gives the same port, or its bytes
// mix into that printer's and a label seems to arrive twice.
TEST(PrinterSim, AClientOfAFormerPrinterOnTheSamePortIsNotTaken) {
  uint16_t freed = 0;
  sockaddr_in former{};
  {
    PrinterSim gone;
    ASSERT_TRUE(gone.ok());
    freed = gone.port();
    former.sin_family = AF_INET;
    former.sin_port = htons(freed);
    ASSERT_EQ(::inet_pton(AF_INET, gone.address().c_str(), &former.sin_addr), 1);
  }
  PrinterSim::Options options;
  options.port = freed;
  PrinterSim next(options);
  ASSERT_TRUE(next.ok());
  ASSERT_EQ(next.port(), freed);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&former), sizeof former), 0);
  ::close(fd);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(next.connections(), 0);
}

TEST(TcpSpec, SettingsAreReadOrRefused) {
  struct Case {
    std::string text;
    bool ok;
    std::string host, port;
  } cases[] = {{"printer.local:9100", true, "printer.local", "9100"},
               {"10.0.0.7:9100", true, "10.0.0.7", "9100"},
               {"[::1]:9101", true, "::1", "9101"},
               {"printer", false, "", ""},
               {":9100", false, "", ""},
               {"printer:0", false, "", ""},
               {"printer:65536", false, "", ""},
               {"printer:91a", false, "", ""},
               {"[::1]9100", false, "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ports::TcpSpec spec;
    std::string why;
    ASSERT_EQ(ports::parse_tcp(c.text, spec, why), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(spec.host, c.host);
    EXPECT_EQ(spec.port, c.port);
  }
}

}  // namespace
}  // namespace kro
