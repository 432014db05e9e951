// Read-only views of whole files in memory, for searches that look at a few
// bytes in many places of a large file (the key search of the look-up files),
// the identity of an open file, so that a view can be kept while the file
// it shows stays the same file, and the change count of a lock target, which
// tells a reader without a system call that no writer has been at the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kro {

// Which file a descriptor is open on, and how long it is now.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  bool regular = false;  // a plain file, not a directory or a device
  bool same_file(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

// nullopt when the descriptor cannot be asked.
std::optional<FileIdentity> identify_file(int fd);

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the first length bytes of the file read-only and shared: writes made
  // through any descriptor of the same file show in the view at once. false
  // (and nothing mapped) when it cannot be mapped; length 0 maps nothing.
  bool map(int fd, size_t length);
  void unmap();

  bool mapped() const { return data_ != nullptr; }
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// The first 8 bytes of a lock target hold a count that every holder of its
// exclusive lock makes odd when the lock is granted and even again, one
// higher, before it is released (seqlock fashion). A reader that saw an even
// count under a lock and sees the same count again knows that no writer has
// changed the file since, and that no writer was busy while it looked.
namespace change_count {
// For the holder of the exclusive lock on the lock target open on fd (read
// and write). Begin before the first write of a change, end after the last
// one. begin is false when a count that watchers read could not be made odd:
// then the change must not be made.
bool begin(int fd);
void end(int fd);
}  // namespace change_count

class ChangeWatch {
 public:
  ChangeWatch() = default;
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // Maps the count of the lock target at a host path (kept when it is the
  // target mapped already). Only under a lock of that target (shared or
  // exclusive), so that no writer is busy. false (and
  // nothing watched) when the count cannot be mapped, or lies on a
  // filesystem whose other clients' writes need not show in a mapping (a
  // network filesystem): there every look takes the locked way.
  bool watch(const std::string& lock_target);
  void stop();
  const std::string& target() const { return target_; }

  // Under a lock of the target: takes the count as the one later looks
  // compare with. false when it is odd (a writer ended without finishing).
  bool remember();
  void forget() { remembered_ = false; }

  // No system call: true while the count is the remembered one and the
  // remembered look is younger than the recheck interval. Called before and
  // after reading the file, it tells whether what was read is whole: reads
  // made before the second call are complete before it looks at the count.
  bool unchanged() const;

  // Changes made without the lock (by other programs) are seen after at
  // most this long; tests set it high to see the count alone at work.
  static constexpr int64_t kRecheckIntervalMs = 10;
  static void set_recheck_interval_ms(int64_t ms);

 private:
  std::string target_;
  uint64_t device_ = 0, inode_ = 0;
  const uint64_t* count_ = nullptr;
  bool remembered_ = false;
  uint64_t seen_ = 0;
  int64_t seen_at_ms_ = 0;
};

}  // namespace kro
