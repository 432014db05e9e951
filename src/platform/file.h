// Files of the DOS file services: unbuffered handles on host files, and the
// fault injector that lets tests fail the Nth write (or every write from it on)
// to prove that no failure loses or corrupts the user's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kro {

class FaultInjector {
 public:
  // The nth write from now (1 = the next one) fails with err; with
  // from_then_on every later write fails too.
  void fail_write_at(int n, int err, bool from_then_on = false);
  void reset();
  // Consulted by every File::write; true when this write is to fail.
  bool write_should_fail(int& err);
  int writes_seen() const { return writes_; }
  // The nth rename or delete from now (1 = the next one) fails with err, as
  // a read-only file or a full directory makes it fail where the process
  // may do anything (tests run as root too).
  void fail_name_change_at(int n, int err);
  // Consulted by Dos::rename and Dos::remove.
  bool name_change_should_fail(int& err);

 private:
  int writes_ = 0;
  int fail_at_ = -1;
  int err_ = 0;
  bool from_then_on_ = false;
  int name_changes_ = 0;
  int name_fail_at_ = -1;
  int name_err_ = 0;
};

class File {
 public:
  enum class Mode {
    kRead,        // existing file, read only
    kCreate,      // create or truncate, write only ("wb")
    kCreateRead,  // create or truncate, read and write ("w+b")
    kAppend,      // existing or new, writes go to the end ("ab")
    kUpdate,      // existing file, read and write ("r+b")
  };

  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens a host path. On failure returns null and stores errno in *err.
  static std::unique_ptr<File> open(const std::string& host_path, Mode mode, FaultInjector* faults,
                                    int* err);
  // Creates a file that must not exist yet (O_EXCL), read and write: the
  // work files of safe replacements.
  static std::unique_ptr<File> create_exclusive(const std::string& host_path, FaultInjector* faults,
                                                int* err);

  // Reads up to n bytes at the current position; the count read, 0 at the end,
  // -1 on error.
  long read(void* buffer, size_t n);
  // Writes all n bytes or fails (false, error() tells why).
  bool write(const void* buffer, size_t n);
  bool write(const std::string& s) { return write(s.data(), s.size()); }
  long read_at(int64_t offset, void* buffer, size_t n);
  bool write_at(int64_t offset, const void* buffer, size_t n);
  // whence: SEEK_SET, SEEK_CUR, SEEK_END. Returns the new position or -1.
  int64_t seek(int64_t offset, int whence);
  int64_t tell();
  int64_t size();
  bool truncate(int64_t length);
  // Data and metadata on the disk (fsync).
  bool sync();
  // Asks the system to start writing a range to the disk now, without waiting,
  // so a later sync of a long file finds most of it written. A hint: false
  // only tells that it was not taken.
  bool start_writeback(int64_t offset, int64_t length);
  // Closes; false when the close reported an error (data may be lost).
  bool close();

  int fd() const { return fd_; }
  int error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  File(int fd, std::string path, FaultInjector* faults)
      : fd_(fd), path_(std::move(path)), faults_(faults) {}
  static std::unique_ptr<File> open_with_flags(const std::string& host_path, int flags,
                                               FaultInjector* faults, int* err);
  // Asks the injector whether this write is to fail; sets error() if so.
  bool injected_failure();
  int fd_;
  std::string path_;
  FaultInjector* faults_;
  int error_ = 0;
};

}  // namespace kro
