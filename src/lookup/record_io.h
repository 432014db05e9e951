// Block-wise reading and writing of look-up files and their work files for the
// maintenance: a forward reader that serves windows of a file (with the first
// bytes optionally replaced, as the pack's header reset reads) and a writer
// that collects bytes into large writes, so a million records cost a few
// hundred system calls instead of millions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/file.h"

namespace kro {

// Sizes the maintenance works with. Tests shrink them to reach the external
// sort and many write points with small files.
struct MaintenanceLimits {
  size_t memory_budget = size_t{256} << 20;  // bytes of records sorted in memory at once
  size_t io_block = size_t{1} << 20;         // bytes per read or write
};

// A file as the maintenance reads it: its bytes, except that head (when not
// empty) stands in for its first bytes, and the file then reads at least as
// long as head.
struct RecordSource {
  std::string path;
  int32_t record_length = 0;
  std::string head;
};

// Reads a file front to back in blocks. A window may be asked again for a
// position at or after the last one; earlier positions cost a new read.
class ForwardReader {
 public:
  // The source's file opened for reading; ok() tells whether it opened.
  ForwardReader(Dos& dos, const RecordSource& source, size_t block);

  bool ok() const { return file_ != nullptr && !failed_; }
  int error() const { return error_; }
  // The length the source reads as.
  int64_t length() const { return length_; }

  // Up to n bytes from offset (fewer only at the end of the file): the count
  // available at *bytes, 0 at the end or after a read failure (ok() false).
  size_t view(int64_t offset, size_t n, const unsigned char** bytes);
  // Exactly n bytes at offset into out; false when fewer could be read.
  bool read_exact(int64_t offset, size_t n, unsigned char* out);

 private:
  bool fill(int64_t offset, size_t n);

  std::unique_ptr<File> file_;
  std::string head_;
  int64_t length_ = 0;
  size_t block_;
  std::vector<unsigned char> buffer_;
  int64_t start_ = 0;  // file offset of buffer_[0]
  size_t filled_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

// Writes a new work file in large blocks. Any failure is kept: later calls do
// nothing and finish() reports it, so a caller tests once at the end.
class BlockWriter {
 public:
  // Creates (or truncates) the file. A durable file goes to the disk as it
  // is written and is on it when finish() says so; scratch files need not.
  BlockWriter(Dos& dos, std::string_view path, size_t block, bool durable = true);

  bool ok() const { return file_ != nullptr && !failed_; }
  int error() const { return error_; }
  int64_t written() const { return written_; }

  void put(const void* bytes, size_t n);
  // Bytes over what was written at offset (offset + n within written()).
  void patch(int64_t offset, const void* bytes, size_t n);
  // Flushes and closes. true when every byte is there.
  bool finish();
  // Closes a file that is given up, without waiting for the disk.
  void discard();

 private:
  void flush();
  void fail(int err);

  std::unique_ptr<File> file_;
  size_t block_;
  std::vector<unsigned char> buffer_;
  int64_t written_ = 0;  // bytes put, flushed or not
  int64_t flushed_ = 0;
  bool durable_;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace kro
