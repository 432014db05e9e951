// File views through mmap, the identity of a descriptor through fstat, and
// the change count of lock targets.
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kro {

std::optional<FileIdentity> identify_file(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<int64_t>(st.st_size), S_ISREG(st.st_mode)};
}

MappedFile::~MappedFile() {
  unmap();
}

bool MappedFile::map(int fd, size_t length) {
  unmap();
  if (fd < 0 || length == 0) return false;
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return false;
  // Searches jump about the file; read-ahead would only fetch pages nobody asks for.
  ::madvise(p, length, MADV_RANDOM);
  data_ = static_cast<const unsigned char*>(p);
  size_ = length;
  return true;
}

void MappedFile::unmap() {
  if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

// --- change counts ---

namespace {

constexpr size_t kCountBytes = sizeof(uint64_t);

std::atomic<int64_t> recheck_interval_ms{ChangeWatch::kRecheckIntervalMs};

int64_t coarse_now_ms() {
  // The coarse clock is read in user space, without a system call.
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

// The count, or nullopt when the target is too short to hold one.
std::optional<uint64_t> read_count(int fd) {
  uint64_t c = 0;
  if (::pread(fd, &c, kCountBytes, 0) != static_cast<ssize_t>(kCountBytes)) return std::nullopt;
  return c;
}

bool write_count(int fd, uint64_t c) {
  return ::pwrite(fd, &c, kCountBytes, 0) == static_cast<ssize_t>(kCountBytes);
}

// Filesystems whose file pages are one page cache for every process that
// maps them. Network filesystems are left out: another client's write need
// not show in this client's mapping.
bool shared_page_cache(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<uint64_t>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
    case 0x794C7630:  // overlayfs
    case 0x2FC12FC1:  // zfs
    case 0xCA451A4E:  // bcachefs
    case 0x52654973:  // reiserfs
    case 0x3153464A:  // jfs
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace change_count {

bool begin(int fd) {
  std::optional<uint64_t> c = read_count(fd);
  if (!c) {
    // Nobody watches a target without a count; the first writer gives it one.
    write_count(fd, 1);
  } else if (!write_count(fd, *c + 1 + (*c & 1))) {
    // Odd and higher than any count seen before, also after a writer that
    // was killed while it held the lock left an odd one behind. Watchers
    // would not see a change made without it.
    return false;
  }
  // The odd count is out before any byte of the change.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return true;
}

void end(int fd) {
  // Every byte of the change is out before the even count. Should it not
  // get out, the odd count sends every watcher the locked way: safe.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  std::optional<uint64_t> c = read_count(fd);
  if (c) write_count(fd, (*c | 1) + 1);
}

}  // namespace change_count

ChangeWatch::~ChangeWatch() {
  stop();
}

void ChangeWatch::stop() {
  if (count_) ::munmap(const_cast<uint64_t*>(count_), kCountBytes);
  count_ = nullptr;
  remembered_ = false;
  target_.clear();
}

bool ChangeWatch::watch(const std::string& lock_target) {
  struct stat now;
  // The same target still there: its count is mapped already.
  if (count_ && lock_target == target_ && ::stat(lock_target.c_str(), &now) == 0 &&
      static_cast<uint64_t>(now.st_dev) == device_ && static_cast<uint64_t>(now.st_ino) == inode_)
    return true;
  stop();
  bool writable = true;
  int fd = ::open(lock_target.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    writable = false;
    fd = ::open(lock_target.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && shared_page_cache(fd);
  // A target no writer has counted on yet starts at 0. No writer is busy
  // (the caller holds a lock), so this loses no count; written, not grown
  // sparse, so that a writer's count never waits for a free block.
  if (ok && st.st_size < static_cast<off_t>(kCountBytes)) ok = writable && write_count(fd, 0);
  void* p = ok ? ::mmap(nullptr, kCountBytes, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (p == MAP_FAILED) return false;
  count_ = static_cast<const uint64_t*>(p);
  target_ = lock_target;
  device_ = static_cast<uint64_t>(st.st_dev);
  inode_ = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool ChangeWatch::remember() {
  remembered_ = false;
  if (!count_) return false;
  uint64_t c = __atomic_load_n(count_, __ATOMIC_ACQUIRE);
  if (c & 1) return false;
  seen_ = c;
  seen_at_ms_ = coarse_now_ms();
  remembered_ = true;
  return true;
}

bool ChangeWatch::unchanged() const {
  if (!remembered_) return false;
  // The reads of the file made before this call are done before the count
  // is looked at.
  std::atomic_thread_fence(std::memory_order_acquire);
  if (__atomic_load_n(count_, __ATOMIC_ACQUIRE) != seen_) return false;
  return coarse_now_ms() - seen_at_ms_ < recheck_interval_ms.load(std::memory_order_relaxed);
}

void ChangeWatch::set_recheck_interval_ms(int64_t ms) {
  recheck_interval_ms.store(ms, std::memory_order_relaxed);
}

}  // namespace kro
