// A print server of the kind the cups: port talks to, on a loopback port,
// reduced to what one queue needs: it answers Get-Printer-Attributes with the
// queue's state, Create-Job with a job number, and keeps the data of every
// Send-Document. It can leave one kind of request unanswered, or refuse
// documents.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "own_loopback.h"
#include "platform/ascii_case.h"

namespace kro::test {

// Plays a small IPP print server over real sockets, so that client code can be tested against it.
// One thread accepts connections and starts a worker for each, which reads HTTP requests in a
// loop, unpacks the body and sends back the IPP reply built for it. The test's thread sets the
// queue state or a fault and reads the collected documents meanwhile, so those members are touched
// under one mutex. Destruction wakes the blocked threads by shutting their sockets down and joins
// them before the members go.
class FakePrintServer {
 public:
  FakePrintServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, address_.c_str(), &addr.sin_addr);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    // The address was bound with port 0, which lets the system choose a free port. It has to be
    // asked for here before server() can name it.
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts last, when the listener and port are set. In the constructor's body the
    // members declared after acceptor_, such as the mutex, are already constructed too.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~FakePrintServer() {
    ::shutdown(listener_, SHUT_RDWR);
    // The shutdown above makes the blocked accept fail, which ends the loop. After this join no
    // new client or worker can be added, so the lists below are final.
    acceptor_.join();
    {
      // The lock must be released before the workers are joined, because a worker may need it to
      // finish its request. Shutting the sockets down ends reads that would otherwise wait for the
      // client.
      std::lock_guard lock(mutex_);
      for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : workers_) t.join();
    ::close(listener_);
  }

  std::string server() const { return address_ + ":" + std::to_string(port_); }
  void set_queue(int state, bool accepting) {
    std::lock_guard lock(mutex_);
    state_ = state;
    accepting_ = accepting;
  }
  // Returns a copy made under the lock, so the caller can look through it while workers go on
  // adding documents.
  std::vector<std::string> documents() const {
    std::lock_guard lock(mutex_);
    return documents_;
  }
  // Requests with this operation code are read and never answered.
  void hang_on(unsigned op) {
    std::lock_guard lock(mutex_);
    hang_op_ = op;
  }
  // Send-Document is answered with an internal error, its data not kept.
  void refuse_documents(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_documents_ = refuse;
  }
  // Numbers start at 1 and rise with each job created: after two jobs next_job_ is 3 and the
  // answer 2. A refused Create-Job does not count.
  int jobs_created() const {
    std::lock_guard lock(mutex_);
    return next_job_ - 1;
  }

 private:
  // Buffers one connection's input. A read may bring more than was asked for, and the surplus
  // stays in buf for the next line, body or request.
  struct Conn {
    int fd;
    std::string buf;
    // Waits until buf holds n bytes in total, not n further ones. False means the peer closed or
    // the read failed.
    bool need(size_t n) {
      char tmp[65536];
      while (buf.size() < n) {
        ssize_t r = ::read(fd, tmp, sizeof tmp);
        if (r <= 0) return false;
        buf.append(tmp, static_cast<size_t>(r));
      }
      return true;
    }
    // Asks for one byte more than is there until a line end shows up, then hands out the line
    // without its CR LF.
    bool line(std::string& out) {
      size_t end;
      while ((end = buf.find("\r\n")) == std::string::npos)
        if (!need(buf.size() + 1)) return false;
      out = buf.substr(0, end);
      buf.erase(0, end + 2);
      return true;
    }
    // Appends to out instead of replacing it, which lets serve() gather a chunked body piece by
    // piece.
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
      // A failed accept ends the loop for good; the destructor relies on that.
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
      // Declared inside the loop so that each request on a kept-open connection starts without the
      // previous one's length and flags.
      bool chunked = false, expect = false;
      size_t length = 0;
      while (c.line(header) && !header.empty()) {
        std::string h = header;
        // HTTP header names may come in any case, so they are compared in lower case.
        for (char& ch : h) ch = lower_ascii(ch);
        if (h.rfind("content-length:", 0) == 0) length = std::stoul(h.substr(15));
        if (h.rfind("transfer-encoding:", 0) == 0 && h.find("chunked") != std::string::npos)
          chunked = true;
        if (h.rfind("expect:", 0) == 0) expect = true;
      }
      // A client that sent Expect may hold its body back until this arrives, so it must go out
      // before the body is read.
      if (expect) send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
      if (chunked) {
        for (;;) {
          std::string size_line;
          if (!c.line(size_line)) return;
          // Chunk sizes are hexadecimal: "1A" announces 26 bytes, followed by a CR LF that is not
          // part of the data. Size 0 ends the body.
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
        // Keeps reading without a reply until the client gives up or the destructor shuts the
        // socket down.
        while (c.need(c.buf.size() + 1)) {
        }
        return;
      }
      std::string reply = answer(body);
      // The HTTP status is 200 even when the request is refused; the IPP status inside the body
      // carries the error.
      send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
                       std::to_string(reply.size()) + "\r\n\r\n" + reply);
    }
  }

  static void send_all(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      // A send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed
      // connection into an error return where a SIGPIPE would end the test program.
      ssize_t r = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (r <= 0) return;
      off += static_cast<size_t>(r);
    }
  }

  // High byte first, as IPP has its numbers: 0x0506 becomes the bytes 05 06.
  static void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v & 0xFF);
  }
  // Writes one attribute as tag, name length, name, value length and value. The lengths take two
  // bytes each.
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
    // The operation code is in bytes 2 and 3, so a shorter body has none and is left to answer().
    if (body.size() < 4) return false;
    unsigned op = (static_cast<unsigned char>(body[2]) << 8) | static_cast<unsigned char>(body[3]);
    std::lock_guard lock(mutex_);
    return op == hang_op_;
  }

  // The reply to one IPP request; the document data after the attributes of
  // a Send-Document is kept.
  std::string answer(const std::string& body) {
    // Eight bytes of header and at least one tag are needed; for less the reply is empty.
    if (body.size() < 9) return {};
    unsigned op = (static_cast<unsigned char>(body[2]) << 8) | static_cast<unsigned char>(body[3]);
    // The request's id goes back unchanged, which lets the client match the reply to it.
    std::string id = body.substr(4, 4);
    size_t p = 8;
    while (p < body.size() && body[p] != 0x03) {
      // Tags below 0x10 open a group and have no name or value, so they take one byte. Other tags
      // are skipped by their lengths: with a name of 4 bytes, p moves by 3 + 4 and then by 2 plus
      // the value's length.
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
    // Whatever follows the end tag 0x03 is document data. If the walk ran past the end, the
    // document is empty.
    std::string document = p < body.size() ? body.substr(p + 1) : std::string();

    // Locked after the parsing, which needs no shared state, and held until the reply is built, so
    // that it shows one consistent queue state.
    std::lock_guard lock(mutex_);
    unsigned status = 0;  // successful-ok
    std::string r;
    std::string groups;
    if (op == 0x000B) {  // Get-Printer-Attributes
      groups += '\x04';
      attr(groups, 0x42, "printer-name", "Labels");
      attr(groups, 0x45, "printer-uri-supported", "ipp://" + address_ + "/printers/Labels");
      attr(groups, 0x23, "printer-state", int4(state_));
      attr(groups, 0x22, "printer-is-accepting-jobs", std::string(1, accepting_ ? '\1' : '\0'));
      attr(groups, 0x23, "printer-type", int4(0));
    } else if (op == 0x0005) {  // Create-Job
      if (!accepting_) {
        status = 0x0506;  // client-error-not-accepting-jobs
      } else {
        groups += '\x02';
        attr(groups, 0x21, "job-id", int4(next_job_));
        attr(groups, 0x45, "job-uri", "ipp://" + address_ + "/jobs/" + std::to_string(next_job_));
        attr(groups, 0x23, "job-state", int4(3));
        ++next_job_;
      }
    } else if (op == 0x0006 && refuse_documents_) {
      status = 0x0500;          // server-error-internal-error
    } else if (op == 0x0006) {  // Send-Document
      documents_.push_back(document);
      groups += '\x02';
      // Names the job created last; the job number in the request is not looked at.
      attr(groups, 0x21, "job-id", int4(next_job_ - 1));
      attr(groups, 0x23, "job-state", int4(5));
    }
    // Version 2.0, status and request id open the reply. The zero is appended as a char, since a
    // string literal would end at it.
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

  std::string address_ = own_loopback_address();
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
  // 0 is none of the operation codes answered above, so by default those requests get their reply.
  unsigned hang_op_ = 0;
  bool refuse_documents_ = false;
};

}  // namespace kro::test
