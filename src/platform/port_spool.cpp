// The spool: target, a virtual printer: each print job goes into a new file
// job-NNNNNN.prn in its directory. The job is written under the hidden work
// name .job-NNNNNN.prn from its first byte and takes its name only when
// whole, so a consumer never takes a partial job and a job broken off (a
// fault, a kill) never appears under a job's name.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/ports_internal.h"

namespace kro::ports {

namespace {

namespace fs = std::filesystem;

// The number in "job-000123.prn" or its work name ".job-000123.prn", or 0
// for any other name.
uint32_t job_number(std::string name) {
  if (!name.empty() && name[0] == '.') name.erase(0, 1);
  constexpr std::string_view kPrefix = "job-", kSuffix = ".prn";
  if (name.size() <= kPrefix.size() + kSuffix.size()) return 0;
  if (name.compare(0, kPrefix.size(), kPrefix) != 0) return 0;
  if (name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) return 0;
  uint64_t n = 0;
  for (size_t i = kPrefix.size(); i < name.size() - kSuffix.size(); ++i) {
    char c = name[i];
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > 0xFFFFFFF0u) return 0;
  }
  return static_cast<uint32_t>(n);
}

class SpoolPort final : public BufferedPort {
 public:
  SpoolPort(Form form, std::string dir) : BufferedPort(form), dir_(std::move(dir)) {}
  ~SpoolPort() override { close_target(); }

 protected:
  uint8_t open_target() override {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (!fs::is_directory(dir_, ec)) {
      why_ = dir_ + " is not a directory that could be made";
      return lpt::kTimeout;
    }
    if (::access(dir_.c_str(), W_OK | X_OK) != 0) {
      set_why(errno, dir_);
      return lpt::kTimeout;
    }
    next_ = 1;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_, ec)) {
      uint32_t n = job_number(e.path().filename().string());
      if (n >= next_) next_ = n + 1;
    }
    return ec ? lpt::kTimeout : lpt::kReady;
  }

  uint8_t write_target(const uint8_t* data, size_t n, size_t& written) override {
    written = 0;
    if (fd_ < 0 && !create_job_file()) {
      set_why(errno, dir_);
      return lpt::kTimeout;
    }
    if (write_some(fd_, data, n, written, false) == WriteResult::kWrote) return lpt::kReady;
    set_why(errno, work_);
    return lpt::kIoError;
  }

  uint8_t end_job_target() override {
    if (fd_ < 0) return lpt::kReady;
    int r = ::close(fd_);
    fd_ = -1;
    if (r != 0 && errno != EINTR) {
      drop_work_file();
      return lpt::kIoError;
    }
    // The whole job takes a name no other job has (another program may
    // spool here too); the work file goes.
    for (int tries = 0; tries < 1000; ++tries) {
      if (::link(work_.c_str(), final_.c_str()) == 0) {
        drop_work_file();
        return lpt::kReady;
      }
      if (errno != EEXIST) break;
      final_ = job_path(false, next_++);
    }
    drop_work_file();
    return lpt::kIoError;
  }

  void close_target() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    drop_work_file();
  }

 private:
  std::string job_path(bool work, uint32_t n) const {
    char name[32];
    std::snprintf(name, sizeof name, "%sjob-%06u.prn", work ? "." : "", static_cast<unsigned>(n));
    return (fs::path(dir_) / name).string();
  }

  bool create_job_file() {
    // Another program may spool into the same directory: never reuse a name.
    for (int tries = 0; tries < 1000; ++tries, ++next_) {
      if (::access(job_path(false, next_).c_str(), F_OK) == 0) continue;
      work_ = job_path(true, next_);
      fd_ = ::open(work_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd_ >= 0) {
        final_ = job_path(false, next_++);
        return true;
      }
      work_.clear();
      if (errno != EEXIST) return false;
    }
    return false;
  }

  void drop_work_file() {
    if (!work_.empty()) ::unlink(work_.c_str());
    work_.clear();
  }

  std::string dir_;
  std::string work_, final_;
  uint32_t next_ = 1;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<PrinterPort> make_spool_port(Form form, std::string dir) {
  return std::make_unique<SpoolPort>(form, std::move(dir));
}

}  // namespace kro::ports
