// Unbuffered file handles on host files, and the write fault injector that the
// tests of every file-rewriting operation use to prove that a failing write
// leaves the user's data intact.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kro {

// --- FaultInjector ---

void FaultInjector::fail_write_at(int n, int err, bool from_then_on) {
  // 1 is the next write; anything smaller means the next write as well.
  fail_at_ = writes_ + (n < 1 ? 1 : n);
  err_ = err != 0 ? err : EIO;  // a failure must carry a reason
  from_then_on_ = from_then_on;
}

void FaultInjector::reset() {
  writes_ = 0;
  fail_at_ = -1;
  err_ = 0;
  from_then_on_ = false;
  name_changes_ = 0;
  name_fail_at_ = -1;
  name_err_ = 0;
}

void FaultInjector::fail_name_change_at(int n, int err) {
  name_fail_at_ = name_changes_ + (n < 1 ? 1 : n);
  name_err_ = err != 0 ? err : EIO;
}

bool FaultInjector::name_change_should_fail(int& err) {
  ++name_changes_;
  if (name_fail_at_ < 0 || name_changes_ < name_fail_at_) return false;
  err = name_err_;
  name_fail_at_ = -1;
  return true;
}

bool FaultInjector::write_should_fail(int& err) {
  ++writes_;
  if (fail_at_ < 0 || writes_ < fail_at_) return false;
  err = err_;
  if (!from_then_on_) fail_at_ = -1;  // a single failure is spent
  return true;
}

// --- File ---

namespace {

int open_flags(File::Mode mode) {
  switch (mode) {
    case File::Mode::kRead:
      return O_RDONLY;
    case File::Mode::kCreate:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case File::Mode::kCreateRead:
      return O_RDWR | O_CREAT | O_TRUNC;
    case File::Mode::kAppend:
      return O_WRONLY | O_CREAT | O_APPEND;
    case File::Mode::kUpdate:
      return O_RDWR;
  }
  return O_RDONLY;
}

std::unique_ptr<File> no_file(int* err, int e) {
  if (err) *err = e;
  return nullptr;
}

}  // namespace

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<File> File::open(const std::string& host_path, Mode mode, FaultInjector* faults,
                                 int* err) {
  return open_with_flags(host_path, open_flags(mode) | O_CLOEXEC, faults, err);
}

std::unique_ptr<File> File::create_exclusive(const std::string& host_path, FaultInjector* faults,
                                             int* err) {
  return open_with_flags(host_path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, faults, err);
}

std::unique_ptr<File> File::open_with_flags(const std::string& host_path, int flags,
                                            FaultInjector* faults, int* err) {
  int fd;
  do {
    fd = ::open(host_path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  // A directory opened for reading fails at its first read (EISDIR), as the
  // C library's files do; a stat here would cost every look-up a system call.
  if (fd < 0) return no_file(err, errno);
  if (err) *err = 0;
  return std::unique_ptr<File>(new File(fd, host_path, faults));
}

namespace {
// Repeats a read or write call until n bytes are done, the call returns 0
// (the end of a file) or it fails: the bytes done, or -1 with error set.
template <typename Call>
long transfer(size_t n, int& error, Call call) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = call(done);
    if (r < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<long>(done);
}
}  // namespace

long File::read(void* buffer, size_t n) {
  char* p = static_cast<char*>(buffer);
  return transfer(n, error_, [&](size_t done) { return ::read(fd_, p + done, n - done); });
}

bool File::injected_failure() {
  int err = 0;
  if (faults_ && faults_->write_should_fail(err)) {
    error_ = err;
    return true;
  }
  return false;
}

bool File::write(const void* buffer, size_t n) {
  if (injected_failure()) return false;
  const char* p = static_cast<const char*>(buffer);
  return transfer(n, error_, [&](size_t done) { return ::write(fd_, p + done, n - done); }) ==
         static_cast<long>(n);
}

long File::read_at(int64_t offset, void* buffer, size_t n) {
  char* p = static_cast<char*>(buffer);
  return transfer(n, error_, [&](size_t done) {
    return ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
  });
}

bool File::write_at(int64_t offset, const void* buffer, size_t n) {
  if (injected_failure()) return false;
  const char* p = static_cast<const char*>(buffer);
  return transfer(n, error_, [&](size_t done) {
           return ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
         }) == static_cast<long>(n);
}

int64_t File::seek(int64_t offset, int whence) {
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) error_ = errno;
  return r;
}

int64_t File::tell() {
  return seek(0, SEEK_CUR);
}

int64_t File::size() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    error_ = errno;
    return -1;
  }
  return st.st_size;
}

bool File::truncate(int64_t length) {
  int r;
  do {
    r = ::ftruncate(fd_, static_cast<off_t>(length));
  } while (r != 0 && errno == EINTR);
  if (r != 0) error_ = errno;
  return r == 0;
}

bool File::sync() {
  if (::fsync(fd_) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

bool File::start_writeback(int64_t offset, int64_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
  return ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                           SYNC_FILE_RANGE_WRITE) == 0;
#else
  (void)offset;
  (void)length;
  return false;
#endif
}

bool File::close() {
  if (fd_ < 0) return true;
  int fd = fd_;
  fd_ = -1;
  // Linux releases the descriptor even when close reports EINTR; retrying
  // could close a descriptor opened meanwhile.
  if (::close(fd) != 0 && errno != EINTR) {
    error_ = errno;
    return false;
  }
  return true;
}

}  // namespace kro
