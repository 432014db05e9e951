// The tcp: target: a raw network printer (port 9100 is usual), reached with a
// non-blocking connect. One connection serves job after job; after an error
// it is dropped and the next start connects again.
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ports_internal.h"

namespace kro::ports {

namespace {

constexpr std::chrono::seconds kConnectLimit{5};

class TcpPort final : public BufferedPort {
 public:
  TcpPort(Form form, TcpSpec spec) : BufferedPort(form), spec_(std::move(spec)) {}
  ~TcpPort() override { close_target(); }

 protected:
  uint8_t open_target() override {
    if (fd_ < 0) return start_connect();
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1 && p.revents) {
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 &&
          !(p.revents & (POLLERR | POLLHUP)))
        return lpt::kReady;
      set_why(err != 0 ? err : ECONNREFUSED);
      close_target();
      return lpt::kTimeout;
    }
    if (std::chrono::steady_clock::now() - started_ >= kConnectLimit) {
      why_ = "no connection within 5 s";
      close_target();
      return lpt::kTimeout;
    }
    wait_ = Wait::kWritable;
    return lpt::kBusy;
  }

  uint8_t check_target() override {
    if (reconnecting_) {
      uint8_t b = open_target();
      if (b != lpt::kBusy) reconnecting_ = false;
      return b;
    }
    if (!idle_between_jobs()) quiet_reconnect_used_ = false;
    uint8_t b = connection_state();
    if (b == lpt::kReady || quiet_reconnect_used_ || !idle_between_jobs()) return b;
    // Printers close a connection that stays idle: one kept from the last
    // job and closed before a byte of this one went out is made again,
    // once, without a word.
    quiet_reconnect_used_ = true;
    close_target();
    b = open_target();
    reconnecting_ = b == lpt::kBusy;
    return b;
  }

  // Ready while the connection stands; time-out when the printer closed or
  // reset it.
  uint8_t connection_state() {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) != 1) return lpt::kReady;
    if (p.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL)) {
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0)
        set_why(err);
      else
        why_ = "the printer closed the connection";
      return lpt::kTimeout;
    }
    // A printer may talk back (status, PJL); nothing here reads it.
    char scrap[512];
    for (;;) {
      ssize_t r = ::recv(fd_, scrap, sizeof scrap, MSG_DONTWAIT);
      if (r > 0) continue;
      if (r == 0) {
        why_ = "the printer closed the connection";
        return lpt::kTimeout;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return lpt::kReady;
      set_why(errno);
      return lpt::kTimeout;
    }
  }

  uint8_t write_target(const uint8_t* data, size_t n, size_t& written) override {
    switch (write_some(fd_, data, n, written, true)) {
      case WriteResult::kWrote:
        return lpt::kReady;
      case WriteResult::kWouldBlock:
        wait_ = Wait::kWritable;
        return lpt::kBusy;
      case WriteResult::kFailed:
        break;
    }
    set_why(errno);
    return lpt::kTimeout;  // reset, broken pipe, unreachable
  }

  void close_target() override {
    close_fd(fd_);
    reconnecting_ = false;
  }

  // The last bytes of a job go out at once instead of waiting for the
  // acknowledgement of those before them (which the printer may delay).
  void push_target() override {
    if (fd_ < 0) return;
    int on = 1, off = 0;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
  }
  int target_fd() const override { return fd_; }
  // Sent but not yet acknowledged by the printer's side.
  int64_t unsent_in_target() const override { return queued_bytes(fd_, SIOCOUTQ); }

 private:
  uint8_t start_connect() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (::getaddrinfo(spec_.host.c_str(), spec_.port.c_str(), &hints, &list) != 0) {
      why_ = "host " + spec_.host + " not found";
      return lpt::kTimeout;
    }
    uint8_t result = lpt::kTimeout;
    for (addrinfo* a = list; a; a = a->ai_next) {
      fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
      if (fd_ < 0) continue;
      // The system's send buffer is the window of bytes on their way (the
      // system doubles the size asked for): a full one blocks the writes, and
      // its descriptor wakes the program as the printer acknowledges.
      int window = static_cast<int>(kWindow / 2);
      ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &window, sizeof window);
      if (::connect(fd_, a->ai_addr, a->ai_addrlen) == 0) {
        result = lpt::kReady;
        break;
      }
      if (errno == EINPROGRESS) {
        started_ = std::chrono::steady_clock::now();
        wait_ = Wait::kWritable;
        result = lpt::kBusy;
        break;
      }
      set_why(errno);
      close_target();
    }
    ::freeaddrinfo(list);
    return result;
  }

  TcpSpec spec_;
  int fd_ = -1;
  bool reconnecting_ = false;
  bool quiet_reconnect_used_ = false;
  std::chrono::steady_clock::time_point started_{};
};

}  // namespace

std::unique_ptr<PrinterPort> make_tcp_port(Form form, TcpSpec spec) {
  return std::make_unique<TcpPort>(form, std::move(spec));
}

}  // namespace kro::ports
