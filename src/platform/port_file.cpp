// The file: target: every byte appended to one file, opened anew for each
// job so that a file moved away or deleted between jobs is started again.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ports_internal.h"

namespace kro::ports {

namespace {

class FilePort final : public BufferedPort {
 public:
  FilePort(Form form, std::string path) : BufferedPort(form), path_(std::move(path)) {}
  ~FilePort() override { close_target(); }

 protected:
  uint8_t open_target() override { return open_file() ? lpt::kReady : lpt::kTimeout; }

  uint8_t write_target(const uint8_t* data, size_t n, size_t& written) override {
    written = 0;
    if (fd_ < 0 && !open_file()) return lpt::kTimeout;
    switch (write_some(fd_, data, n, written, false)) {
      case WriteResult::kWrote:
        return lpt::kReady;
      case WriteResult::kWouldBlock:
        return lpt::kBusy;  // a FIFO named as a file fills up
      case WriteResult::kFailed:
        break;
    }
    set_why(errno, path_);
    return lpt::kIoError;
  }

  uint8_t end_job_target() override {
    if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) {
      set_why(errno, path_);
      fd_ = -1;
      return lpt::kIoError;
    }
    fd_ = -1;
    return lpt::kReady;
  }

  void close_target() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int target_fd() const override { return fd_; }

 private:
  bool open_file() {
    if (fd_ >= 0) return true;
    // Non-blocking so that a FIFO without a reader cannot hang the program.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                 0644);
    if (fd_ < 0) set_why(errno, path_);
    return fd_ >= 0;
  }

  std::string path_;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<PrinterPort> make_file_port(Form form, std::string path) {
  ignore_sigpipe();
  return std::make_unique<FilePort>(form, std::move(path));
}

}  // namespace kro::ports
