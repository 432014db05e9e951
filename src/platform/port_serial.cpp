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

struct Speed {
  int32_t baud;
  speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000}};

bool speed_code(int32_t baud, speed_t& code) {
  for (const Speed& s : kSpeeds) {
    if (s.baud == baud) {
      code = s.code;
      return true;
    }
  }
  return false;
}

bool all_digits(std::string_view s) {
  if (s.empty() || s.size() > 8) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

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
    speed_t speed = B9600;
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

bool parse_serial(std::string_view rest, SerialSpec& spec, std::string& why) {
  spec = SerialSpec{};
  size_t comma = rest.find(',');
  spec.path = std::string(rest.substr(0, comma));
  if (spec.path.empty()) {
    why = "serial: needs a device path";
    return false;
  }
  bool have_baud = false, have_frame = false, have_flow = false;
  while (comma != std::string_view::npos) {
    rest.remove_prefix(comma + 1);
    comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    speed_t code;
    if (!have_baud && !have_frame && !have_flow && all_digits(item)) {
      int32_t baud = 0;
      for (char c : item) baud = baud * 10 + (c - '0');
      if (!speed_code(baud, code)) {
        why = "unsupported baud rate " + std::string(item);
        return false;
      }
      spec.baud = baud;
      have_baud = true;
    } else if (!have_frame && !have_flow && equal_nocase(item, "8N1")) {
      have_frame = true;
    } else if (!have_flow && equal_nocase(item, "rtscts")) {
      spec.flow = SerialSpec::Flow::kRtsCts;
      have_flow = true;
    } else if (!have_flow && equal_nocase(item, "xonxoff")) {
      spec.flow = SerialSpec::Flow::kXonXoff;
      have_flow = true;
    } else {
      why = "unexpected \"" + std::string(item) +
            "\" in serial: (PATH[,BAUD[,8N1][,rtscts|xonxoff]])";
      return false;
    }
  }
  return true;
}

std::unique_ptr<PrinterPort> make_serial_port(Form form, SerialSpec spec) {
  ignore_sigpipe();
  return std::make_unique<SerialPort>(form, std::move(spec));
}

}  // namespace kro::ports
