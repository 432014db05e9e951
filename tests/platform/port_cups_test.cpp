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

// A print server of the kind the port talks to, reduced to what one queue
// needs: it answers Get-Printer-Attributes with the queue's state,
// Create-Job with a job number, and keeps the data of every Send-Document.
namespace kro {
namespace {

class FakePrintServer {
 public:
  FakePrintServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~FakePrintServer() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : workers_) t.join();
    ::close(listener_);
  }

  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
  void set_queue(int state, bool accepting) {
    std::lock_guard lock(mutex_);
    state_ = state;
    accepting_ = accepting;
  }
  std::vector<std::string> documents() const {
    std::lock_guard lock(mutex_);
    return documents_;
  }
  // Requests with this operation code are read and never answered.
  void hang_on(unsigned op) {
    std::lock_guard lock(mutex_);
    hang_op_ = op;
  }
  int jobs_created() const {
    std::lock_guard lock(mutex_);
    return next_job_ - 1;
  }

 private:
  struct Conn {
    int fd;
    std::string buf;
    bool need(size_t n) {
      char tmp[65536];
      while (buf.size() < n) {
        ssize_t r = ::read(fd, tmp, sizeof tmp);
        if (r <= 0) return false;
        buf.append(tmp, static_cast<size_t>(r));
      }
      return true;
    }
    bool line(std::string& out) {
      size_t end;
      while ((end = buf.find("\r\n")) == std::string::npos)
        if (!need(buf.size() + 1)) return false;
      out = buf.substr(0, end);
      buf.erase(0, end + 2);
      return true;
    }
    bool take(size_t n, std::string& out) {
      if (!need(n)) return false;
      out.append(buf, 0, n);
      buf.erase(0, n);
      return true;
    }
  };

  void accept_loop() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      int one = 1;  // the 100 Continue and the reply must not wait for an ACK
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(mutex_);
      clients_.push_back(fd);
      workers_.emplace_back([this, fd] {
        serve(fd);
        ::close(fd);
      });
    }
  }

  void serve(int fd) {
    Conn c{fd, {}};
    for (;;) {
      std::string request_line, header, body;
      if (!c.line(request_line)) return;
      bool chunked = false, expect = false;
      size_t length = 0;
      while (c.line(header) && !header.empty()) {
        std::string h = header;
        for (char& ch : h) ch = lower_ascii(ch);
        if (h.rfind("content-length:", 0) == 0) length = std::stoul(h.substr(15));
        if (h.rfind("transfer-encoding:", 0) == 0 && h.find("chunked") != std::string::npos)
          chunked = true;
        if (h.rfind("expect:", 0) == 0) expect = true;
      }
      if (expect) send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
      if (chunked) {
        for (;;) {
          std::string size_line;
          if (!c.line(size_line)) return;
          size_t n = std::stoul(size_line, nullptr, 16);
          if (n == 0) {
            std::string trailer;
            c.line(trailer);
            break;
          }
          std::string crlf;
          if (!c.take(n, body) || !c.take(2, crlf)) return;
        }
      } else if (!c.take(length, body)) {
        return;
      }
      if (hangs(body)) {
        while (c.need(c.buf.size() + 1)) {
        }
        return;
      }
      std::string reply = answer(body);
      send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
                       std::to_string(reply.size()) + "\r\n\r\n" + reply);
    }
  }

  static void send_all(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t r = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (r <= 0) return;
      off += static_cast<size_t>(r);
    }
  }

  static void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 0xFF);
  }
  static void attr(std::string& s, int tag, const std::string& name, const std::string& value) {
    s += static_cast<char>(tag);
    put16(s, static_cast<unsigned>(name.size()));
    s += name;
    put16(s, static_cast<unsigned>(value.size()));
    s += value;
  }
  static std::string int4(int v) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
    return s;
  }

  bool hangs(const std::string& body) {
    if (body.size() < 4) return false;
    unsigned op = (static_cast<unsigned char>(body[2]) << 8) | static_cast<unsigned char>(body[3]);
    std::lock_guard lock(mutex_);
    return op == hang_op_;
  }

  // The reply to one IPP request; the document data after the attributes of
  // a Send-Document is kept.
  std::string answer(const std::string& body) {
    if (body.size() < 9) return {};
    unsigned op = (static_cast<unsigned char>(body[2]) << 8) | static_cast<unsigned char>(body[3]);
    std::string id = body.substr(4, 4);
    size_t p = 8;
    while (p < body.size() && body[p] != 0x03) {
      if (static_cast<unsigned char>(body[p]) < 0x10) {
        ++p;
        continue;
      }
      if (p + 3 > body.size()) break;
      size_t name_len =
          (static_cast<unsigned char>(body[p + 1]) << 8) | static_cast<unsigned char>(body[p + 2]);
      p += 3 + name_len;
      if (p + 2 > body.size()) break;
      size_t value_len =
          (static_cast<unsigned char>(body[p]) << 8) | static_cast<unsigned char>(body[p + 1]);
      p += 2 + value_len;
    }
    std::string document = p < body.size() ? body.substr(p + 1) : std::string();

    std::lock_guard lock(mutex_);
    unsigned status = 0;  // successful-ok
    std::string r;
    std::string groups;
    if (op == 0x000B) {  // Get-Printer-Attributes
      groups += '\x04';
      attr(groups, 0x42, "printer-name", "Labels");
      attr(groups, 0x45, "printer-uri-supported", "ipp://127.0.0.1/printers/Labels");
      attr(groups, 0x23, "printer-state", int4(state_));
      attr(groups, 0x22, "printer-is-accepting-jobs", std::string(1, accepting_ ? '\1' : '\0'));
      attr(groups, 0x23, "printer-type", int4(0));
    } else if (op == 0x0005) {  // Create-Job
      if (!accepting_) {
        status = 0x0506;  // client-error-not-accepting-jobs
      } else {
        groups += '\x02';
        attr(groups, 0x21, "job-id", int4(next_job_));
        attr(groups, 0x45, "job-uri", "ipp://127.0.0.1/jobs/" + std::to_string(next_job_));
        attr(groups, 0x23, "job-state", int4(3));
        ++next_job_;
      }
    } else if (op == 0x0006) {  // Send-Document
      documents_.push_back(document);
      groups += '\x02';
      attr(groups, 0x21, "job-id", int4(next_job_ - 1));
      attr(groups, 0x23, "job-state", int4(5));
    }
    r += '\x02';
    r += '\x00';
    put16(r, status);
    r += id;
    r += '\x01';
    attr(r, 0x47, "attributes-charset", "utf-8");
    attr(r, 0x48, "attributes-natural-language", "en");
    r += groups;
    r += '\x03';
    return r;
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> workers_;
  std::vector<std::string> documents_;
  int state_ = 3;
  bool accepting_ = true;
  int next_job_ = 1;
  unsigned hang_op_ = 0;
};

class CupsWithServer : public ::testing::Test {
 protected:
  void SetUp() override { cupsSetServer(server.server().c_str()); }
  void TearDown() override { cupsSetServer(nullptr); }
  FakePrintServer server;
};

TEST_F(CupsWithServer, EachPrintJobIsOneRawJobWithItsBytes) {
  std::string first = test::pattern(3 * ports::BufferedPort::kBlock + 5), second = "job two\f";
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
