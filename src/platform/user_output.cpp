// User-named outputs: written in place when they are not regular files,
// replaced through a work file when they are.
#include "platform/user_output.h"

#include "platform/fd_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kro {

namespace {

constexpr size_t kBufferBytes = 64 * 1024;

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".", so the result can be opened as a
// directory.
std::string parent_dir(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The descriptor a path names directly, so that "-o /dev/stdout" after a
// ">> file" appends where the shell put it instead of reopening at offset 0.
int named_descriptor(const std::string& path) {
  if (path == "-" || path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    size_t n = std::strlen(prefix);
    // The bare prefix is skipped because strtol would read the empty rest as 0 and so name
    // descriptor 0.
    if (path.compare(0, n, prefix) != 0 || path.size() == n) continue;
    char* end = nullptr;
    long fd = std::strtol(path.c_str() + n, &end, 10);
    if (*end == 0 && fd >= 0 && fd <= INT_MAX) return static_cast<int>(fd);
  }
  return -1;
}

int sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // EINVAL means the file system cannot sync a directory, which counts as done.
  int err = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return err;
}

// The umask can only be read by setting it, so it is cleared and put back at once; 022 gives 0644.
mode_t default_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::unique_ptr<UserOutput> UserOutput::open(const std::string& path, std::string* error,
                                             const std::string& shown_as) {
  std::unique_ptr<UserOutput> out(new UserOutput());
  out->name_ = !shown_as.empty() ? shown_as : path == "-" ? "standard output" : path;
  auto refuse = [&](int err) {
    *error = "cannot write " + out->name_ + ": " + std::strerror(err);
    return nullptr;
  };
  if (path.empty()) return refuse(ENOENT);
  if (int fd = named_descriptor(path); fd >= 0) {
    out->fd_ = fd;
    // The descriptor was opened elsewhere, so neither commit() nor the destructor closes it.
    out->close_fd_ = false;
    return out;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device, a FIFO, a terminal: the bytes go there as they are.
    if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
    out->fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out->fd_ < 0) return refuse(errno);
    return out;
  }
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return refuse(errno);
  struct stat lst;
  if (!exists && ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    // A link to a file not made yet: the link's target is created.
    out->fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (out->fd_ < 0) return refuse(errno);
    return out;
  }
  if (exists) {
    // A link is followed: the file it names is the one replaced.
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return refuse(errno);
    out->target_ = resolved;
    // Replacing a file of several names would part it from the others.
    out->kind_ = st.st_nlink > 1 ? Kind::kOverwrite : Kind::kReplace;
  } else {
    out->target_ = path;
    out->kind_ = Kind::kReplace;
  }
  std::string dir = parent_dir(out->target_);
  // The work file sits in the target's own directory because rename() cannot cross file systems.
  // For "/a/b.txt" the names tried are "/a/.b.txt.~kro", then ".~kro1" up to ".~kro99" on the same
  // stem.
  std::string stem = dir + "/." + base_name(out->target_) + ".~kro";
  for (int i = 0; i < 100 && out->fd_ < 0; ++i) {
    std::string work = stem + (i == 0 ? "" : std::to_string(i));
    // O_EXCL makes a taken name fail with EEXIST instead of sharing another writer's file. Reading
    // is needed too, since commit() copies from this descriptor for kOverwrite.
    out->fd_ = ::open(work.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out->fd_ >= 0) {
      out->work_ = work;
    } else if (errno != EEXIST) {
      return refuse(errno);
    }
  }
  if (out->fd_ < 0) return refuse(EEXIST);
  // fchmod() ignores the umask, so a new file's mode has it applied beforehand, while an existing
  // file passes on its own permission bits.
  mode_t mode = exists ? (st.st_mode & 07777) : default_mode();
  if (::fchmod(out->fd_, mode) != 0) return refuse(errno);
  return out;
}

// Dropping the object without a successful commit() discards the work file, so each early return
// in open() cleans up by itself.
UserOutput::~UserOutput() {
  if (fd_ >= 0 && close_fd_) ::close(fd_);
  if (!committed_ && !work_.empty()) ::unlink(work_.c_str());
}

// Only the first failure sets the message; later ones keep it.
bool UserOutput::fail(int err) {
  if (!failed_) error_ = "cannot write " + name_ + ": " + std::strerror(err);
  failed_ = true;
  return false;
}

bool UserOutput::flush_buffer() {
  if (failed_) return false;
  int err = 0;
  bool ok = write_all(fd_, buffer_.data(), buffer_.size(), &err);
  buffer_.clear();
  return ok || fail(err);
}

// Bytes gather until the buffer holds 64 KiB, so an error may show only in a later write() or in
// commit().
bool UserOutput::write(std::string_view bytes) {
  if (failed_) return false;
  buffer_.append(bytes);
  return buffer_.size() < kBufferBytes || flush_buffer();
}

bool UserOutput::commit() {
  if (committed_) return !failed_;
  if (!flush_buffer()) return false;
  int fd = fd_;
  // Ownership moves to the local fd, so the destructor cannot close the same number a second time.
  fd_ = -1;
  if (kind_ == Kind::kInPlace) {
    committed_ = true;
    if (close_fd_ && ::close(fd) != 0 && errno != EINTR) return fail(errno);
    return true;
  }
  // The content must reach the disk before the target is touched, or a crash could leave the
  // target's name on incomplete data.
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (kind_ == Kind::kOverwrite) {
    // The complete new content is on the disk; room for it in the target is
    // taken before its first byte is overwritten.
    off_t size = ::lseek(fd, 0, SEEK_END);
    int target = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    int err = target < 0 ? errno : 0;
    // posix_fallocate() returns its error instead of setting errno, and rejects a length of 0,
    // hence the size test.
    if (!err && size > 0) err = ::posix_fallocate(target, 0, size);
    std::string chunk(kBufferBytes, '\0');
    for (off_t at = 0; !err && at < size;) {
      ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
      if (n <= 0) {
        err = n < 0 ? errno : EIO;
        break;
      }
      // pwrite() may take fewer bytes than asked; the loop goes on from done until the chunk is
      // out.
      for (ssize_t done = 0; !err && done < n;) {
        ssize_t w = ::pwrite(target, chunk.data() + done, static_cast<size_t>(n - done), at + done);
        if (w <= 0)
          err = w < 0 ? errno : EIO;
        else
          done += w;
      }
      at += n;
    }
    // Cuts off the old tail: 60 new bytes over an old 100 leave 40 to drop.
    if (!err && ::ftruncate(target, size) != 0) err = errno;
    if (!err && ::fsync(target) != 0) err = errno;
    if (target >= 0 && ::close(target) != 0 && !err) err = errno;
    ::close(fd);
    if (err) return fail(err);
    committed_ = true;
    ::unlink(work_.c_str());
    return true;
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(work_.c_str(), target_.c_str()) != 0) return fail(errno);
  // The rename used up the work name, so the destructor must no longer unlink it, even if syncing
  // the directory fails.
  committed_ = true;
  if (int err = sync_dir(parent_dir(target_))) return fail(err);
  return true;
}

std::string write_user_output(const std::string& path, std::string_view content) {
  std::string error;
  auto out = UserOutput::open(path, &error);
  if (!out) return error;
  if (!out->write(content) || !out->commit()) return out->error();
  return "";
}

}  // namespace kro
