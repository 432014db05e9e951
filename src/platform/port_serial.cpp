// The serial: target: a tty in raw mode, 8N1, at the set speed, with RTS/CTS
// or XON/XOFF flow control. Busy while the driver's output queue is full or,
// with RTS/CTS, while the printer holds CTS low.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ascii_case.h"
#include "platform/ports_internal.h"

namespace kro::ports {

namespace {

// Bytes queued in the driver beyond which the printer counts as busy: about
// two seconds at 9600 baud, so a printer error is noticed before much more
// is on its way.
constexpr int kQueueBound = 2048;

class SerialPort final : public BufferedPort {
 public:
  SerialPort(Form form, SerialSpec spec) : BufferedPort(form), spec_(std::move(spec)) {}
  ~SerialPort() override { close_target(); }

 protected:
  uint8_t open_target() override {
    fd_ = ::open(spec_.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      set_why(errno, spec_.path);
      return lpt::kTimeout;
    }
    if (!set_line()) {
      why_ = "cannot set the line of " + spec_.path;
      close_target();
      return lpt::kTimeout;
    }
    return lpt::kReady;
  }

  uint8_t check_target() override {
    pollfd p{fd_, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1) {
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        why_ = "the line " + spec_.path + " hung up";
        return lpt::kTimeout;
      }
      // What the printer says back is not read; left lying it would fill the
      // input queue and, with RTS/CTS, drop RTS.
      if (p.revents & POLLIN) ::tcflush(fd_, TCIFLUSH);
    }
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued >= kQueueBound) {
      wait_ = Wait::kWritable;
      return lpt::kBusy;
    }
    int lines = 0;
    if (spec_.flow == SerialSpec::Flow::kRtsCts && ::ioctl(fd_, TIOCMGET, &lines) == 0 &&
        !(lines & TIOCM_CTS)) {
      wait_ = Wait::kRetry;  // an empty queue is writable: poll would not wait
      return lpt::kBusy;
    }
    return lpt::kReady;
  }

  uint8_t write_target(const uint8_t* data, size_t n, size_t& written) override {
    switch (write_some(fd_, data, n, written, false)) {
      case WriteResult::kWrote:
        return lpt::kReady;
      case WriteResult::kWouldBlock:
        wait_ = Wait::kWritable;
        return lpt::kBusy;
      case WriteResult::kFailed:
        break;
    }
    if (errno == EIO)
      why_ = "the line " + spec_.path + " hung up";
    else
      set_why(errno, spec_.path);
    return lpt::kTimeout;  // hang-up (EIO), unplugged, or any other failure
  }

  void close_target() override { close_fd(fd_); }
  int target_fd() const override { return fd_; }
  int64_t unsent_in_target() const override { return queued_bytes(fd_, TIOCOUTQ); }

 private:
  bool set_line() {
    termios t{};
    unsigned speed = B9600;
    if (::tcgetattr(fd_, &t) != 0 || !speed_code(spec_.baud, speed)) return false;
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (spec_.flow == SerialSpec::Flow::kRtsCts) t.c_cflag |= CRTSCTS;
    // Only the printer stops us; we never send XOFF into its data.
    if (spec_.flow == SerialSpec::Flow::kXonXoff) t.c_iflag |= IXON;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetospeed(&t, speed) != 0 || ::cfsetispeed(&t, speed) != 0) return false;
    return ::tcsetattr(fd_, TCSANOW, &t) == 0;
  }

  SerialSpec spec_;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<PrinterPort> make_serial_port(Form form, SerialSpec spec) {
  ignore_sigpipe();
  return std::make_unique<SerialPort>(form, std::move(spec));
}

}  // namespace kro::ports
