// The DOS file services on the host: drive letters mapped to directories, a
// current directory per drive, DOS and POSIX paths, names matched without
// regard to case, find first/next with DOS wildcards, free space, and the
// safe replacement of files that hold the user's data.
//
// Relative paths are taken from the current directory of the current drive
// (or of the drive they name), never from the process working directory;
// the process working directory still follows, for the sake of child tools.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_name_cache.h"
#include "platform/file.h"

namespace kro {

struct FindEntry {
  std::string name;       // 8.3 name in upper case, e.g. "LABEL1.MSK"
  std::string host_name;  // as spelled on the host
  uint32_t size = 0;
  bool directory = false;
};

// The state of one find-first/find-next search.
struct FindState {
  std::vector<FindEntry> entries;
  size_t next = 0;
};

class Dos;

// A work file of one operation: a name of its own beside the file it is to
// replace (so two processes, or two operations, never share one), created
// exclusively, locked while it lives (so a start-up clean-up of another
// process never takes it), and removed on every way out. After a successful
// replace_file the name is gone already and the removal does nothing.
class WorkFile {
 public:
  WorkFile() = default;
  WorkFile(WorkFile&& other) noexcept { *this = std::move(other); }
  WorkFile& operator=(WorkFile&& other) noexcept;
  ~WorkFile() { remove(); }

  bool ok() const { return !path_.empty(); }
  // The host path (absolute), for every Dos call that takes a path.
  const std::string& path() const { return path_; }
  void remove();

 private:
  friend class Dos;
  Dos* dos_ = nullptr;
  std::string path_;
  int lock_fd_ = -1;
};

enum class LockKind { kShared, kExclusive };

// What a lock request does while another process holds the file.
struct LockPolicy {
  int timeout_ms = -1;  // -1 waits as long as it takes
  // Called once, before the wait, with the path asked for.
  std::function<void(std::string_view path)> on_wait;
  // Called once the wait is over, granted or not.
  std::function<void()> on_wait_end;
};

// An open-file-description lock on a file's lock target, held until the
// object goes. Requests of one process for a file it holds already nest.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept { *this = std::move(other); }
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock() { release(); }
  bool held() const { return dos_ != nullptr; }
  // The host path of the lock target while held.
  const std::string& target() const { return key_; }
  void release();

 private:
  friend class Dos;
  Dos* dos_ = nullptr;
  std::string key_;
};

class Dos {
 public:
  // Drive C is "/" unless drives are mapped otherwise.
  Dos();

  // --- drives and directories ---
  void map_drive(char letter, const std::string& host_dir);
  bool drive_exists(int drive) const;  // 0 = A
  int current_drive() const { return current_drive_; }
  // INT 21h 0Eh: a drive that is not mapped changes nothing.
  void select_disk(int drive);
  // Changes the current directory of the drive the path names (or of the
  // current drive); a host path (starting with '/') is taken as it is. 0 on
  // success, else -1 with last_error() = errno. The current drive is not changed.
  int chdir(std::string_view path);
  // The current directory of the current drive: "C:\home\ann" (host spelling),
  // or the host path when it lies outside that drive's root (after a chdir to
  // a host path), so that chdir(cwd()) always comes back to it.
  std::string cwd() const;
  std::string host_cwd() const;

  // --- names ---
  // The host path of an existing file or directory (case-insensitive match,
  // component by component), or nullopt.
  std::optional<std::string> find_host_path(std::string_view path) const;
  // The host path to create: an existing name in any case is reused, otherwise
  // the last component is spelled as given. nullopt when a parent is missing.
  std::optional<std::string> host_path_for_create(std::string_view path) const;
  bool exists(std::string_view path) const;
  bool is_directory(std::string_view path) const;
  // An existing name that is something else than a plain file: a symbolic
  // link, a device, a FIFO. Such a target is written in place, never replaced.
  bool is_special_file(std::string_view path) const;
  // An existing plain file, not a directory, device, FIFO or symbolic link.
  bool is_regular_file(std::string_view path) const;

  // --- files ---
  std::unique_ptr<File> open(std::string_view path, File::Mode mode);
  int remove(std::string_view path);                       // 0 or -1
  int rename(std::string_view from, std::string_view to);  // 0 or -1 (DOS: target must not exist)
  std::optional<std::string> read_file(std::string_view path);
  // A text file as DOS programs read it: a Ctrl-Z (byte 26) ends it, as
  // editors of that system wrote one at the end.
  std::optional<std::string> read_text_file(std::string_view path);
  std::optional<int64_t> file_size(std::string_view path) const;

  // Replacing a file that holds the user's data: the complete work file is
  // flushed to the disk and then takes the target's name in one step, so a
  // crash at any moment leaves the old file or the new one. 0 or -1.
  int replace_file(std::string_view work_path, std::string_view target_path);
  // Writes content to a work file beside the target, then replace_file.
  int write_file_safely(std::string_view target_path, std::string_view content);

  // A new work file beside the file at target_path (which need not exist),
  // named after it and tag; !ok() with last_error() when none can be made.
  WorkFile new_work_file(std::string_view target_path, std::string_view tag);
  // Removes the work files (this program's name pattern only) in the host
  // directory dir that were last changed before not_after and that no live
  // process holds. The count removed.
  int remove_stale_work_files(const std::string& dir, std::time_t not_after);
  static bool is_work_file_name(std::string_view name);

  // Locks the file at path for one read-modify-write (exclusive) or a read
  // (shared), waiting by the lock policy. The lock target is a hidden file
  // beside it that is never replaced, so a file replaced by rename stays
  // covered. !held() on failure: last_error() is ETIMEDOUT when the wait
  // ran out, else the reason the lock target could not be opened. A shared
  // request where no lock target can be made (a directory nobody can write)
  // is granted: nobody can change the file there either.
  FileLock lock(std::string_view path, LockKind kind);
  // Grows whenever a relative path may name another file than before (a
  // change of drive, of directory or of a drive's mapping).
  uint64_t places_changed() const { return places_changed_; }
  void set_lock_policy(LockPolicy policy) { lock_policy_ = std::move(policy); }
  const LockPolicy& lock_policy() const { return lock_policy_; }
  // Whether a lock request ever ran out of time (the batch commands' status).
  bool lock_timed_out() const { return lock_timed_out_; }

  // --- find first / find next ---
  // DOS wildcards on the 8.3 name and extension separately ("NAME.*" also
  // matches "NAME"); host names that are not 8.3 names are not seen.
  bool find_first(std::string_view pattern, FindState& state, FindEntry& entry,
                  bool include_directories = false) const;
  bool find_next(FindState& state, FindEntry& entry) const;

  // --- free space of the current drive, saturated at 4,294,967,295 ---
  uint32_t free_space() const;
  // The free space of the drive that holds a directory (DOS form or host
  // path), so that a copy to another drive asks that drive; the override
  // counts for every drive.
  uint32_t free_space_of(std::string_view directory) const;
  // Tests pretend a nearly full disk.
  void set_free_space_override(std::optional<uint32_t> bytes) { free_override_ = bytes; }
  // Available blocks x block size, saturated (never wrapped) at 4,294,967,295.
  static uint32_t saturated_free_bytes(uint64_t blocks, uint64_t block_size);

  int last_error() const { return last_error_; }
  void set_error(int err) { last_error_ = err; }
  FaultInjector& faults() { return faults_; }

  // A path split into its drive (0 = A, -1 none) and the rest.
  static int drive_of(std::string_view path);
  static bool wildcard_match(std::string_view pattern, std::string_view name83);

 private:
  std::optional<std::string> to_host(std::string_view path) const;  // lexical, no case lookup

  // A path taken apart: the drive it belongs to (-1 for a host path), a host
  // directory to start from, and the components below it with "." and ".."
  // already applied.
  struct SplitPath {
    int drive = -1;
    std::string base;
    std::vector<std::string> rest;
  };
  std::optional<SplitPath> split_path(std::string_view path) const;
  // base followed by the first count components of rest, each matched
  // without regard to case.
  std::optional<std::string> match_components(const std::string& base,
                                              const std::vector<std::string>& rest,
                                              size_t count) const;
  // The same without trying the spelling as given first.
  std::optional<std::string> match_each_component(const std::string& base,
                                                  const std::vector<std::string>& rest,
                                                  size_t count) const;
  struct CreateTarget {
    std::string path;
    bool existed = false;
  };
  std::optional<CreateTarget> create_target(std::string_view path) const;
  // Records err as last_error() and gives -1; "return fail(e), value;" in
  // functions that give something else.
  int fail(int err) const;
  std::string dos_form(const std::string& host) const;
  int commit_replacement(const std::string& work_host, const std::string& target_host);
  // The host path of the lock target of the file at path (which need not
  // exist), or nullopt when its directory is missing.
  std::optional<std::string> lock_target(std::string_view path) const;
  friend class FileLock;
  friend class WorkFile;
  void release_lock(const std::string& key);
  struct HeldLock {
    int fd = -1;  // -1: granted without a lock target
    LockKind kind = LockKind::kShared;
    int count = 0;
  };
  std::map<std::string, HeldLock> held_locks_;
  LockPolicy lock_policy_;
  unsigned work_serial_ = 0;
  bool lock_timed_out_ = false;

  uint64_t places_changed_ = 0;
  std::map<int, std::string> drive_roots_;  // drive -> host root (no trailing '/')
  std::map<int, std::string> drive_cwd_;    // drive -> host path of its current directory
  int current_drive_ = 2;
  std::optional<uint32_t> free_override_;
  mutable int last_error_ = 0;
  FaultInjector faults_;
  mutable DirectoryNameCache names_;
};

}  // namespace kro
