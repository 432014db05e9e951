// Block reads with the head overlay, and block writes that remember failure.
#include "lookup/record_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kro {

// --- ForwardReader ---

ForwardReader::ForwardReader(Dos& dos, const RecordSource& source, size_t block)
    : file_(dos.open(source.path, File::Mode::kRead)),
      head_(source.head),
      block_(std::max<size_t>(block, 1)) {
  if (!file_) {
    // A code of 0 would look like success to a caller of error(), so ENOENT stands in.
    error_ = dos.last_error() != 0 ? dos.last_error() : ENOENT;
    return;
  }
  int64_t size = file_->size();
  if (size < 0) {
    failed_ = true;
    error_ = file_->error();
    return;
  }
  // A 10-byte file with a 20-byte head reads as 20 bytes.
  length_ = std::max<int64_t>(size, static_cast<int64_t>(head_.size()));
}

// Replaces the whole buffer with a window that starts at offset, reading a full block even for a
// small request so that the following views need no disk access. The file's bytes go in first and
// the head is laid over them last, so the head wins where both exist.
bool ForwardReader::fill(int64_t offset, size_t n) {
  size_t capacity = std::max(block_, n);
  if (buffer_.size() < capacity) buffer_.resize(capacity);
  size_t want =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(capacity), length_ - offset));
  int64_t on_disk = file_->size();
  size_t from_file = 0;
  if (on_disk > offset)
    from_file =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), on_disk - offset));
  long got = from_file > 0 ? file_->read_at(offset, buffer_.data(), from_file) : 0;
  if (got < 0 || static_cast<size_t>(got) < from_file) {
    // The file shrank under us or the disk failed: either way the bytes the
    // caller expects are not there.
    failed_ = true;
    error_ = got < 0 ? file_->error() : EIO;
    // An empty window keeps view() from serving the overwritten buffer.
    filled_ = 0;
    return false;
  }
  if (from_file < want) std::memset(buffer_.data() + from_file, ' ', want - from_file);
  int64_t head_end = static_cast<int64_t>(head_.size());
  if (offset < head_end) {
    // With a 20-byte head and offset 5, the 15 head bytes from position 5 on are copied.
    size_t n_head =
        static_cast<size_t>(std::min<int64_t>(head_end - offset, static_cast<int64_t>(want)));
    std::memcpy(buffer_.data(), head_.data() + offset, n_head);
  }
  start_ = offset;
  filled_ = want;
  return true;
}

// The pointer given out leads into buffer_, so it holds only until a later call refills the
// buffer.
size_t ForwardReader::view(int64_t offset, size_t n, const unsigned char** bytes) {
  *bytes = nullptr;
  if (!ok() || offset < 0 || offset >= length_) return 0;
  size_t available =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), length_ - offset));
  // A request that lies only partly in the buffer is read anew from its own offset, because the
  // caller needs the bytes in one piece.
  bool inside = offset >= start_ &&
                offset + static_cast<int64_t>(available) <= start_ + static_cast<int64_t>(filled_);
  if (!inside && !fill(offset, available)) return 0;
  *bytes = buffer_.data() + (offset - start_);
  return available;
}

bool ForwardReader::read_exact(int64_t offset, size_t n, unsigned char* out) {
  const unsigned char* p = nullptr;
  // A short window counts as failure, and out is then left untouched.
  if (view(offset, n, &p) != n) return false;
  std::memcpy(out, p, n);
  return true;
}

// --- BlockWriter ---

BlockWriter::BlockWriter(Dos& dos, std::string_view path, size_t block, bool durable)
    : file_(dos.open(path, File::Mode::kCreateRead)),
      block_(std::max<size_t>(block, 1)),
      durable_(durable) {
  if (!file_) {
    failed_ = true;
    error_ = dos.last_error() != 0 ? dos.last_error() : EIO;
    return;
  }
  buffer_.reserve(block_);
}

void BlockWriter::fail(int err) {
  failed_ = true;
  error_ = err != 0 ? err : EIO;
}

// Keeps flushed_ + buffer_.size() equal to written_, which patch() relies on to find a byte. Both
// change only after the write succeeded.
void BlockWriter::flush() {
  if (failed_ || buffer_.empty()) return;
  if (!file_->write(buffer_.data(), buffer_.size())) {
    fail(file_->error());
    return;
  }
  // The disk starts on this block while the next one is being made.
  if (durable_) file_->start_writeback(flushed_, static_cast<int64_t>(buffer_.size()));
  flushed_ += static_cast<int64_t>(buffer_.size());
  buffer_.clear();
}

void BlockWriter::put(const void* bytes, size_t n) {
  if (failed_) return;
  const auto* p = static_cast<const unsigned char*>(bytes);
  // With a block of 100 and 90 bytes waiting, 30 new bytes go in as 10, a flush, then 20. A full
  // buffer is flushed at once, so room is 0 only after a failure, which ends the loop.
  while (n > 0 && !failed_) {
    size_t room = block_ - buffer_.size();
    size_t take = std::min(room, n);
    buffer_.insert(buffer_.end(), p, p + take);
    p += take;
    n -= take;
    written_ += static_cast<int64_t>(take);
    if (buffer_.size() == block_) flush();
  }
}

void BlockWriter::patch(int64_t offset, const void* bytes, size_t n) {
  // A range outside the bytes put so far is ignored without setting an error.
  if (failed_ || offset < 0 || offset + static_cast<int64_t>(n) > written_) return;
  const auto* p = static_cast<const unsigned char*>(bytes);
  // The part already on the disk goes there; the rest is still in the buffer.
  if (offset < flushed_) {
    // With 100 bytes flushed, a patch of 10 bytes at 95 writes 5 to the file and 5 to the start of
    // the buffer.
    size_t on_disk =
        static_cast<size_t>(std::min<int64_t>(flushed_ - offset, static_cast<int64_t>(n)));
    if (!file_->write_at(offset, p, on_disk)) {
      fail(file_->error());
      return;
    }
    p += on_disk;
    offset += static_cast<int64_t>(on_disk);
    n -= on_disk;
  }
  if (n > 0) std::memcpy(buffer_.data() + (offset - flushed_), p, n);
}

bool BlockWriter::finish() {
  if (!file_) return false;
  flush();
  // The sync must follow the flush, or the last partial block would not be covered by it.
  if (!failed_ && durable_ && !file_->sync()) fail(file_->error());
  // The file is closed even after a failure, and an error from the close does not replace an
  // earlier one.
  bool closed = file_->close();
  if (!closed && !failed_) fail(file_->error());
  return !failed_;
}

void BlockWriter::discard() {
  if (file_) file_->close();
  // Marking the writer failed turns later calls of put() and patch() into no-ops; bytes still in
  // the buffer are dropped.
  failed_ = true;
}

}  // namespace kro
