// The device: target: a character device written without blocking. The
// parallel and USB printer drivers also give the printer's status lines
// through LPGETSTATUS; those become the port status.
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ports_internal.h"

namespace kro::ports {

namespace {

constexpr unsigned kParallelMajor = 6;  // /dev/lp*
constexpr unsigned kUsbMajor = 180;     // /dev/usb/lp*

enum class Driver : uint8_t { kOther, kParallel, kUsb };
// What holds written bytes before the other side takes them.
enum class Queue : uint8_t { kNone, kTty, kPipe };

uint8_t write_error_byte(int err) {
  switch (err) {
    case ENOSPC:
      return lpt::kPaperOut;
    case EIO:
      return lpt::kOffline;
    case ENODEV:
    case ENXIO:
    case EPIPE:
      return lpt::kTimeout;
    default:
      return lpt::kIoError;
  }
}

class DevicePort final : public BufferedPort {
 public:
  DevicePort(Form form, std::string path) : BufferedPort(form), path_(std::move(path)) {}
  ~DevicePort() override { close_target(); }

 protected:
  uint8_t open_target() override {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
      if (errno == EBUSY) {  // another program has the printer open
        wait_ = Wait::kRetry;
        return lpt::kBusy;
      }
      if (errno == ENOENT || errno == ENODEV || errno == ENXIO)
        why_ = "no device " + path_ + " (unplugged?)";
      else
        set_why(errno, path_);
      return lpt::kTimeout;
    }
    driver_ = Driver::kOther;
    queue_ = Queue::kNone;
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode)) queue_ = Queue::kPipe;
    if (::isatty(fd_)) {
      queue_ = Queue::kTty;
      // A terminal line (a USB-serial adapter) passes every byte as it is:
      // raw, its speed left as set.
      termios t{};
      bool raw = ::tcgetattr(fd_, &t) == 0;
      if (raw) {
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL;
        raw = ::tcsetattr(fd_, TCSANOW, &t) == 0;
      }
      if (!raw) {
        set_why(errno, path_);
        close_target();
        return lpt::kTimeout;
      }
    }
    if (::fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode)) {
      if (major(st.st_rdev) == kParallelMajor) driver_ = Driver::kParallel;
      if (major(st.st_rdev) == kUsbMajor) driver_ = Driver::kUsb;
    }
    return lpt::kReady;
  }

  uint8_t check_target() override {
    // Only the printer drivers are asked: on another device the same ioctl
    // number could mean something else.
    if (driver_ == Driver::kOther) return lpt::kReady;
    int raw = 0;
    if (::ioctl(fd_, LPGETSTATUS, &raw) != 0) {
      if (errno == ENODEV) {
        why_ = "device " + path_ + " unplugged";
        return lpt::kTimeout;
      }
      return lpt::kReady;  // no status to be had: the writes tell
    }
    uint8_t b = driver_ == Driver::kParallel ? parallel_status_byte(raw) : usb_status_byte(raw);
    if (classify(b) == Verdict::kBusy) wait_ = Wait::kRetry;  // status lines cannot be polled
    return b;
  }

  uint8_t write_target(const uint8_t* data, size_t n, size_t& written) override {
    switch (write_some(fd_, data, n, written, false)) {
      case WriteResult::kWrote:
        return lpt::kReady;
      case WriteResult::kWouldBlock:
        wait_ = pollable() ? Wait::kWritable : Wait::kRetry;
        return lpt::kBusy;
      case WriteResult::kFailed:
        break;
    }
    int err = errno;
    if (err == ENODEV || err == ENXIO)
      why_ = "device " + path_ + " unplugged";
    else if (err == EPIPE)
      why_ = "nothing reads " + path_;
    else
      set_why(err, path_);
    return write_error_byte(err);
  }

  void close_target() override { close_fd(fd_); }
  int target_fd() const override { return fd_; }

  // A tty's output queue; for a pipe, what its reader has not taken yet.
  int64_t unsent_in_target() const override {
    if (queue_ == Queue::kNone) return 0;
    return queued_bytes(fd_, queue_ == Queue::kTty ? TIOCOUTQ : FIONREAD);
  }

 private:
  // The parallel driver has no poll: it always says writable. So does any
  // driver that reports writable right after refusing a write.
  bool pollable() const {
    if (driver_ == Driver::kParallel) return false;
    pollfd p{fd_, POLLOUT, 0};
    return !(::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT));
  }

  std::string path_;
  int fd_ = -1;
  Driver driver_ = Driver::kOther;
  Queue queue_ = Queue::kNone;
};

}  // namespace

// ACK and ERROR are active low on the wire and the BIOS inverts them; BUSY
// arrives inverted already.
uint8_t parallel_status_byte(int raw) {
  return static_cast<uint8_t>((raw & 0xF8) ^ (LP_PACK | LP_PERRORP));
}

// The USB printer class reports only paper empty, select and not-error; it
// has no busy or ACK line (a busy printer makes the write wait instead).
uint8_t usb_status_byte(int raw) {
  return static_cast<uint8_t>(LP_PBUSY |
                              ((raw & (LP_POUTPA | LP_PSELECD | LP_PERRORP)) ^ LP_PERRORP));
}

std::unique_ptr<PrinterPort> make_device_port(Form form, std::string path) {
  ignore_sigpipe();
  return std::make_unique<DevicePort>(form, std::move(path));
}

}  // namespace kro::ports
