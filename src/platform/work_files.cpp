// Work files with names of their own, their clean-up after a crash, and the
// open-file-description locks that let several processes (several
// workstations on one data directory) share the look-up and mask files.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos_names.h"
#include "platform/mapped_file.h"

namespace kro {

namespace {

// Never a valid 8.3 name: find first/next and the directory listings do not
// see these, and nothing else the program writes ends so.
constexpr std::string_view kWorkSuffix = ".~kro";
constexpr std::string_view kLockSuffix = ".~lck";
constexpr int kWorkNameAttempts = 1000;

std::string parent_dir(const std::string& host) {
  size_t slash = host.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return host.substr(0, slash);
}

std::string base_name(const std::string& host) {
  size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

std::string join_dir(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// F_OFD_SETLK without waiting: 0, EAGAIN when another holds it, or an error.
int try_lock(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
  return errno == EACCES ? EAGAIN : errno;
}

void on_alarm(int) {}

// F_OFD_SETLKW, bounded by timeout_ms when it is not negative: a repeating
// timer signal (its handler without SA_RESTART) breaks the wait so the time
// can be looked at; a signal that came before the wait began is repeated.
int wait_lock(int fd, short type, int timeout_ms) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  if (timeout_ms < 0) {
    for (;;) {
      if (::fcntl(fd, F_OFD_SETLKW, &fl) == 0) return 0;
      if (errno != EINTR) return errno;
    }
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  struct sigaction action {
  }, previous{};
  action.sa_handler = on_alarm;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, &previous);
  struct itimerval tick {
  }, old_timer{};
  tick.it_interval.tv_usec = 50000;
  tick.it_value.tv_usec = 50000;
  ::setitimer(ITIMER_REAL, &tick, &old_timer);
  int result = ETIMEDOUT;
  while (Clock::now() < deadline) {
    if (::fcntl(fd, F_OFD_SETLKW, &fl) == 0) {
      result = 0;
      break;
    }
    if (errno != EINTR) {
      result = errno;
      break;
    }
  }
  ::setitimer(ITIMER_REAL, &old_timer, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  if (result == ETIMEDOUT && try_lock(fd, type) == 0) result = 0;
  return result;
}

}  // namespace

// --- WorkFile ---

WorkFile& WorkFile::operator=(WorkFile&& other) noexcept {
  if (this != &other) {
    remove();
    dos_ = other.dos_;
    path_ = std::move(other.path_);
    lock_fd_ = other.lock_fd_;
    other.dos_ = nullptr;
    other.path_.clear();
    other.lock_fd_ = -1;
  }
  return *this;
}

void WorkFile::remove() {
  if (!path_.empty()) {
    if (::unlink(path_.c_str()) == 0 && dos_) dos_->names_.invalidate(parent_dir(path_));
    path_.clear();
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

bool Dos::is_work_file_name(std::string_view name) {
  if (ends_with(name, kWorkSuffix)) return true;
  // Earlier versions numbered a taken name: "X.MSK.~kro1".
  size_t at = name.rfind(kWorkSuffix);
  if (at == std::string_view::npos || at + kWorkSuffix.size() == name.size()) return false;
  for (char c : name.substr(at + kWorkSuffix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

WorkFile Dos::new_work_file(std::string_view target_path, std::string_view tag) {
  WorkFile work;
  auto target = create_target(target_path);
  if (!target) return work;
  const std::string dir = parent_dir(target->path);
  const std::string stem = dos_names::upper(base_name(target->path)) + "." + std::string(tag) +
                           "." + std::to_string(::getpid()) + ".";
  for (int i = 0; i < kWorkNameAttempts; ++i) {
    std::string path =
        join_dir(dir, stem + std::to_string(++work_serial_) + std::string(kWorkSuffix));
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EINTR || errno == EEXIST) continue;
      fail(errno);
      return work;
    }
    names_.invalidate(dir);
    // Fresh and ours: the lock cannot be taken by another yet.
    try_lock(fd, F_WRLCK);
    work.dos_ = this;
    work.path_ = std::move(path);
    work.lock_fd_ = fd;
    return work;
  }
  fail(EEXIST);
  return work;
}

int Dos::remove_stale_work_files(const std::string& dir, std::time_t not_after) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  while (dirent* e = ::readdir(d)) {
    if (!is_work_file_name(e->d_name)) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_mtime >= not_after)
      continue;
    int fd = ::openat(::dirfd(d), e->d_name, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // A work file that a live process holds is in use, however old.
    if (try_lock(fd, F_WRLCK) == 0 && ::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
    ::close(fd);
  }
  ::closedir(d);
  if (removed > 0) names_.invalidate(dir);
  return removed;
}

// --- FileLock ---

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    dos_ = other.dos_;
    key_ = std::move(other.key_);
    other.dos_ = nullptr;
  }
  return *this;
}

void FileLock::release() {
  if (dos_) dos_->release_lock(key_);
  dos_ = nullptr;
  key_.clear();
}

void Dos::release_lock(const std::string& key) {
  auto it = held_locks_.find(key);
  if (it == held_locks_.end()) return;
  if (--it->second.count > 0) return;
  if (it->second.fd >= 0 && it->second.kind == LockKind::kExclusive)
    change_count::end(it->second.fd);
  if (it->second.fd >= 0) ::close(it->second.fd);  // closing the description releases it
  held_locks_.erase(it);
}

std::optional<std::string> Dos::lock_target(std::string_view path) const {
  auto target = create_target(path);
  if (!target) return std::nullopt;
  // Every spelling of a DOS name shares one lock target.
  return join_dir(parent_dir(target->path),
                  "." + dos_names::upper(base_name(target->path)) + std::string(kLockSuffix));
}

FileLock Dos::lock(std::string_view path, LockKind kind) {
  FileLock lock;
  auto target = lock_target(path);
  if (!target) return lock;
  const std::string& key = *target;
  auto held = held_locks_.find(key);
  if (held != held_locks_.end()) {
    // An upgrade would wait for this process's own shared lock.
    if (kind == LockKind::kExclusive && held->second.kind == LockKind::kShared) {
      fail(EDEADLK);
      return lock;
    }
    ++held->second.count;
    lock.dos_ = this;
    lock.key_ = key;
    return lock;
  }
  const short type = kind == LockKind::kExclusive ? F_WRLCK : F_RDLCK;
  // A change needs the directory: its work file and the replacement go there.
  if (kind == LockKind::kExclusive && ::access(parent_dir(key).c_str(), W_OK) != 0) {
    fail(errno);
    return lock;
  }
  bool existed = ::access(key.c_str(), F_OK) == 0;
  int fd = ::open(key.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 && kind == LockKind::kShared) {
    fd = ::open(key.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == EACCES || errno == EROFS)) {
      held_locks_[key] = HeldLock{-1, kind, 1};
      lock.dos_ = this;
      lock.key_ = key;
      return lock;
    }
  }
  if (fd < 0) {
    fail(errno);
    return lock;
  }
  if (!existed) names_.invalidate(parent_dir(key));
  int err = try_lock(fd, type);
  if (err == EAGAIN) {
    if (lock_policy_.on_wait) lock_policy_.on_wait(path);
    err = wait_lock(fd, type, lock_policy_.timeout_ms);
    if (lock_policy_.on_wait_end) lock_policy_.on_wait_end();
  }
  // Readers that keep the file's view between looks learn of the change
  // from the count.
  if (err == 0 && kind == LockKind::kExclusive && !change_count::begin(fd))
    err = errno != 0 ? errno : EIO;
  if (err != 0) {
    ::close(fd);
    if (err == ETIMEDOUT) lock_timed_out_ = true;
    fail(err);
    return lock;
  }
  held_locks_[key] = HeldLock{fd, kind, 1};
  lock.dos_ = this;
  lock.key_ = key;
  return lock;
}

}  // namespace kro
