// Record access on the look-up files: the raw primitives, the header, the
// key search over the sorted part and the tail, and the record operations.
#include "lookup/lookup_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "drives/directory_ops.h"
#include "shell/file_locks.h"

namespace kro {

namespace {

// Keeps keyed, fixed-length records in one file per ID field: record 0 is a header with the sorted
// count, then come the sorted records, then a tail in order of arrival. A look-up, store, delete
// or step takes a lock, opens the file, finds the key and leaves the match's byte offset in
// position_, from which the mask fields are filled or the record is rewritten. New records go to
// the end and a delete overwrites one byte, so the sorted part keeps its order between re-sorts. A
// repeated look-up can skip lock and open by searching the view kept from the last one, provided
// nothing has changed since.
constexpr int32_t kKey = lookup_layout::kKeyLength;

// Closes the open look-up file on every way out of an operation.
class CloseOnExit {
 public:
  explicit CloseOnExit(LookupFile& f) : f_(f) {}
  // The operations declare this object after their FileLock, so it is destroyed first and the file
  // is closed before the lock goes. Closing earlier by hand does no harm, since close_lookup_file
  // does nothing once handle_ is -1.
  ~CloseOnExit() { f_.close_lookup_file(); }
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;

 private:
  LookupFile& f_;
};

File::Mode file_mode(int mode) {
  switch (mode) {
    case raw_mode::kRead:
      return File::Mode::kRead;
    case raw_mode::kCreate:
      return File::Mode::kCreateRead;
    default:
      return File::Mode::kUpdate;
  }
}

}  // namespace

// --- raw primitives ---

int RawFiles::fail(int err) {
  io_error_flag = -1;
  last_errno_ = err;
  return -1;
}

File* RawFiles::file(int handle) {
  if (handle < 0 || handle >= kHandles) return nullptr;
  return files_[static_cast<size_t>(handle)].get();
}

// The handle is the index of the lowest free slot in files_, so a closed handle's number is soon
// given out again. A failed open leaves the slot empty, and an unset error is reported as ENOENT,
// so last_errno_ then holds a real code.
int RawFiles::raw_open(std::string_view path, int mode) {
  int slot = 0;
  while (slot < kHandles && files_[static_cast<size_t>(slot)]) ++slot;
  if (slot == kHandles) return fail(EMFILE);
  auto f = dos_.open(path, file_mode(mode));
  if (!f) return fail(dos_.last_error() != 0 ? dos_.last_error() : ENOENT);
  files_[static_cast<size_t>(slot)] = std::move(f);
  return slot;
}

int32_t RawFiles::raw_seek(int handle, int32_t offset, int whence) {
  File* f = file(handle);
  if (!f) return fail(EBADF);
  int64_t at = f->seek(offset, whence);
  if (at < 0) return fail(f->error());
  if (at > INT32_MAX) return fail(EOVERFLOW);
  return static_cast<int32_t>(at);
}

int RawFiles::raw_read(int handle, std::span<char> buffer, int n) {
  File* f = file(handle);
  if (!f || buffer.empty()) return fail(EBADF);
  // One byte of the buffer is held back for the closing zero, so reading n bytes needs room for n
  // + 1. A buffer of 21 bytes yields at most the 20 of a key.
  size_t want = std::min(static_cast<size_t>(std::max(n, 0)), buffer.size() - 1);
  long got = f->read(buffer.data(), want);
  // End of file counts as a failure too, with error 0, so a caller can tell it from a real read
  // error by last_errno_.
  if (got <= 0) return fail(got < 0 ? f->error() : 0);
  buffer[static_cast<size_t>(got)] = '\0';
  return static_cast<int>(got);
}

int RawFiles::raw_write(int handle, const char* bytes, int n) {
  File* f = file(handle);
  if (!f || n < 0) return fail(EBADF);
  if (!f->write(bytes, static_cast<size_t>(n))) return fail(f->error());
  return n;
}

int RawFiles::raw_close(int handle) {
  File* f = file(handle);
  if (!f) return fail(EBADF);
  bool ok = f->close();
  // The error is fetched before reset() destroys the File that holds it. The slot is freed even
  // when the close fails, so the caller must drop the handle either way.
  int err = f->error();
  files_[static_cast<size_t>(handle)].reset();
  return ok ? 0 : fail(err);
}

// --- formats ---

std::array<char, lookup_layout::kKeyLength + 1> form_search_key(std::string_view value) {
  std::array<char, kKey + 1> key;
  key.fill(' ');
  key[kKey] = '\0';
  // "%-20s" of a longer value would overrun the 21-byte key: it is cut.
  std::memcpy(key.data(), value.data(), std::min<size_t>(value.size(), kKey));
  return key;
}

// The digits start after the mark in byte 0, with blanks and a sign allowed before them. Reading
// stops at the first other character, so a mark followed by "12  " gives 12, and a header without
// digits, even an empty one, gives 0. Larger numbers stop at INT32_MAX instead of wrapping.
int32_t parse_sorted_count(std::string_view header) {
  size_t i = 1;
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < header.size() && space(header[i])) ++i;
  bool negative = false;
  if (i < header.size() && (header[i] == '+' || header[i] == '-')) negative = header[i++] == '-';
  int64_t v = 0;
  while (i < header.size() && header[i] >= '0' && header[i] <= '9') {
    v = std::min<int64_t>(v * 10 + (header[i] - '0'), INT32_MAX);
    ++i;
  }
  return static_cast<int32_t>(negative ? -v : v);
}

// The header is as long as any record, so record r starts at r * record_length. For length 30 it
// is the mark, '0', 26 blanks, CR and LF; the minimum of 4 leaves room for the mark, the digit and
// the line end.
std::string new_header_record(int32_t record_length) {
  int32_t length = std::max(record_length, 4);
  std::string h(static_cast<size_t>(length), ' ');
  h[0] = static_cast<char>(lookup_record::kHeaderMark);
  h[1] = '0';
  h[h.size() - 2] = '\r';
  h[h.size() - 1] = '\n';
  return h;
}

bool is_id_field(const Mask& mask, int16_t field_index) {
  if (field_index < 0 || field_index >= Mask::kSlots) return false;
  const MaskField& f = mask.fields[static_cast<size_t>(field_index)];
  return f.number != 0 && f.type_is("ID");
}

// --- the open file ---

LookupFile::LookupFile(Mask& mask, LookupState& state, Messages& messages, Dos& dos)
    : mask_(mask), state_(state), messages_(messages), dos_(dos), raw_(dos) {}

// The ID field's value is the file's extension: mask name "PARTS" with value "LK" gives
// "PARTS.LK". An empty result means there is no file to work on, and callers test for it.
std::string LookupFile::path_for(int16_t id_field) const {
  if (!is_id_field(mask_, id_field)) return "";
  std::string_view suffix = mask_.fields[static_cast<size_t>(id_field)].value.as_text();
  if (mask_.name.empty() || suffix.empty()) return "";
  return mask_.name.str() + "." + std::string(suffix);
}

void LookupFile::report_failure() {
  messages_.message(messages_.get_info_text(84), messages_.get_info_text(67));
}

bool LookupFile::create_file() {
  // A new file appears whole or not at all.
  return dos_.write_file_safely(path_, new_header_record(record_length_)) == 0;
}

int16_t LookupFile::open_lookup_file(int16_t id_field) {
  return open_file(id_field, true);
}

// Opens for reading and sets the state the searches and reads rely on: lengths, counts,
// first_dependent_ and a position_ of 0. Whoever needs the old position_ has to take it before the
// call. On -1 the file is closed and a message has been shown.
int16_t LookupFile::open_file(int16_t id_field, bool unsorted_notice) {
  close_lookup_file();
  record_length_ = state_.record_length(mask_, id_field);
  first_dependent_ = state_.dependents_begin(mask_, id_field);
  path_ = path_for(id_field);
  sorted_count_ = 0;
  last_record_ = -1;
  file_length_ = 0;
  tail_count_ = 0;
  if (path_.empty()) {
    report_failure();
    return -1;
  }
  handle_ = raw_.raw_open(path_, raw_mode::kRead);
  if (handle_ >= 0 && !attach_view()) close_lookup_file();
  // Only a file that is not there, or holds nothing, gets a new header: one
  // that exists but cannot be opened is never replaced.
  bool missing = handle_ < 0 && !dos_.exists(path_);
  if (missing || (handle_ >= 0 && file_length_ == 0)) {
    close_lookup_file();
    // The new header replaces the file: not while another process may be
    // writing its first record. A caller that holds the shared lock keeps
    // every writer out already (EDEADLK), so it goes on without it.
    FileLock creating = dos_.lock(path_, LockKind::kExclusive);
    if (!creating.held() && dos_.last_error() != EDEADLK) {
      report_lock_failure(dos_, messages_, path_);
      return -1;
    }
    // The file is looked at again now that the lock is held, because another process may have
    // created it or written its first record since the first look. Creating it on the strength of
    // the earlier look would wipe out that record.
    handle_ = raw_.raw_open(path_, raw_mode::kRead);
    if (handle_ >= 0 && !attach_view()) close_lookup_file();
    bool still_missing = handle_ < 0 && !dos_.exists(path_);
    bool still_empty = handle_ >= 0 && file_length_ == 0;
    close_lookup_file();
    if (!(still_missing || still_empty) || create_file()) {
      handle_ = raw_.raw_open(path_, raw_mode::kRead);
      if (handle_ >= 0 && !attach_view()) close_lookup_file();
    }
  }
  if (handle_ < 0) {
    close_lookup_file();
    report_failure();
    return -1;
  }
  // The division drops an incomplete last line: 100 bytes at length 30 hold records 0 to 2. For 8
  // records and a sorted count of 5, records 1 to 4 are sorted, 5 to 7 are the tail, and
  // tail_count_ is 3.
  last_record_ = file_length_ / record_length_ - 1;
  std::string header;
  read_at(0, record_length_, header);
  sorted_count_ = parse_sorted_count(header);
  tail_count_ = file_length_ / record_length_ - sorted_count_;
  position_ = 0;
  if (unsorted_notice && has_unsorted_records()) messages_.info_line(79);
  return 0;
}

bool LookupFile::has_unsorted_records() const {
  // The sorted part counts the header; a new file (count 0) has only it.
  return std::max<int32_t>(sorted_count_, 1) <= last_record_;
}

// Takes the file length from the open handle and maps the file unless the present view already
// shows the same file at the same size. Anything that is not a regular file, or is longer than the
// 32-bit offsets can reach, is refused.
bool LookupFile::attach_view() {
  File* f = raw_.file(handle_);
  auto id = f ? identify_file(f->fd()) : std::nullopt;
  if (!id || !id->regular || id->size > INT32_MAX) return false;
  file_length_ = static_cast<int32_t>(id->size);
  bool same = view_.mapped() && view_identity_.same_file(*id) && view_identity_.size == id->size;
  if (!same) {
    // The kept look-up state describes the old view, so it lapses before that view is unmapped.
    kept_ = false;
    view_.unmap();
    // Without a view the search reads through the handle, only slower.
    if (view_.map(f->fd(), static_cast<size_t>(id->size))) view_identity_ = *id;
  }
  return true;
}

// Must run while the lock is held and before another open changes the state, because it records
// the file exactly as that look-up saw it. The view has to cover the whole file, since
// look_up_kept has no open handle to fall back on.
void LookupFile::keep_view(const FileLock& lock) {
  kept_ = false;
  if (!view_.mapped() || view_.size() != static_cast<size_t>(file_length_) || record_length_ <= 0)
    return;
  if (!watch_.watch(lock.target()) || !watch_.remember()) return;
  kept_ = true;
  kept_path_ = path_;
  kept_places_ = dos_.places_changed();
  kept_record_length_ = record_length_;
  kept_sorted_count_ = sorted_count_;
  kept_file_length_ = file_length_;
}

// Answers 1 for found and 0 for not found; -1 means the kept view can't be used and the caller
// must go the locked way. A different record length or path, as after a change to the mask or the
// ID field's value, also gives -1.
int16_t LookupFile::look_up_kept(int16_t id_field) {
  if (!kept_ || !watch_.unchanged() || kept_places_ != dos_.places_changed()) return -1;
  if (state_.record_length(mask_, id_field) != kept_record_length_) return -1;
  if (path_for(id_field) != kept_path_) return -1;
  // The open-file state as an open of the kept file sets it.
  close_lookup_file();
  path_ = kept_path_;
  record_length_ = kept_record_length_;
  first_dependent_ = state_.dependents_begin(mask_, id_field);
  sorted_count_ = kept_sorted_count_;
  file_length_ = kept_file_length_;
  last_record_ = file_length_ / record_length_ - 1;
  tail_count_ = file_length_ / record_length_ - sorted_count_;
  position_ = 0;
  bool found = find_key() == 0;
  if (found) read_at(position_, record_length_, record_copy_);
  // A writer that began meanwhile may have been at the bytes read: the
  // locked way reads them again.
  if (!watch_.unchanged()) return -1;
  if (has_unsorted_records()) messages_.info_line(79);
  if (found) spread_record(id_field, record_copy_);
  return found ? 1 : 0;
}

void LookupFile::close_lookup_file() {
  if (handle_ >= 0) raw_.raw_close(handle_);
  handle_ = -1;
}

// Returns the number of bytes delivered, cut off at the end of the file: 30 bytes asked for at
// offset 90 of a 100-byte file give 10. An offset outside the file or a failed read gives 0 and an
// empty out.
int32_t LookupFile::read_at(int32_t offset, int32_t n, std::string& out) {
  out.clear();
  if (offset < 0 || n <= 0 || offset >= file_length_) return 0;
  int32_t avail = std::min(n, file_length_ - offset);
  if (view_.mapped() && static_cast<size_t>(offset) + static_cast<size_t>(avail) <= view_.size()) {
    out.assign(reinterpret_cast<const char*>(view_.data()) + offset, static_cast<size_t>(avail));
    return avail;
  }
  if (raw_.raw_seek(handle_, offset, SEEK_SET) < 0) return 0;
  std::string buf(static_cast<size_t>(avail) + 1, '\0');
  int got = raw_.raw_read(handle_, buf, avail);
  if (got <= 0) return 0;
  out.assign(buf.data(), static_cast<size_t>(got));
  return got;
}

// Moves position_ to record r even if the read then fails, which is how find_key leaves the
// match's offset behind. Without a view the result points into probe_, so the next call overwrites
// it: copy the key if it is needed longer.
const unsigned char* LookupFile::key_of(int32_t r) {
  if (r < 0 || r > last_record_) return nullptr;
  int64_t offset = int64_t{r} * record_length_;
  position_ = static_cast<int32_t>(offset);
  if (view_.mapped() && static_cast<size_t>(offset) + kKey <= view_.size())
    return view_.data() + offset;
  if (raw_.raw_seek(handle_, position_, SEEK_SET) < 0) return nullptr;
  std::span<char> buf(reinterpret_cast<char*>(probe_.data()), probe_.size());
  if (raw_.raw_read(handle_, buf, kKey) < kKey) return nullptr;
  return probe_.data();
}

namespace {

// With the first byte made the most significant, comparing two words as numbers gives the same
// order as comparing their bytes. Loaded unswapped on a little-endian machine, the last byte would
// decide first and the order would no longer match the sorted file.
uint64_t big_endian_word(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

// memcmp of two 20-byte keys in three word compares: the sign of the order.
static_assert(lookup_layout::kKeyLength == 20);
int compare_keys(const unsigned char* a, const unsigned char* b) {
  for (size_t at : {size_t{0}, size_t{8}}) {
    uint64_t x = big_endian_word(a + at), y = big_endian_word(b + at);
    if (x != y) return x < y ? -1 : 1;
  }
  uint32_t x, y;
  std::memcpy(&x, a + 16, sizeof x);
  std::memcpy(&y, b + 16, sizeof y);
  if constexpr (std::endian::native == std::endian::little) {
    x = __builtin_bswap32(x);
    y = __builtin_bswap32(y);
  }
  return x == y ? 0 : (x < y ? -1 : 1);
}

}  // namespace

// Gives the same result as the handle search in find_key, position_ included, so a change to one
// belongs in the other. It reads the view without bounds checks, which is why find_key first tests
// that the view covers the file and that a record is longer than a key.
int16_t LookupFile::find_key_in_view() {
  const auto* key = reinterpret_cast<const unsigned char*>(search_key_.data());
  const unsigned char* base = view_.data();
  const size_t length = static_cast<size_t>(record_length_);
  auto at = [base, length](int32_t r) { return base + static_cast<size_t>(r) * length; };
  // The middles of the halves that can come next, levels deep: a hint only.
  auto fetch_ahead = [&at](int32_t lo, int32_t hi, int levels) {
    auto fetch = [&at](int32_t l, int32_t h, int depth, auto& self) -> void {
      if (h < l) return;
      int32_t m = l + (h - l) / 2;
      __builtin_prefetch(at(m));
      if (depth > 1) {
        self(l, m - 1, depth - 1, self);
        self(m + 1, h, depth - 1, self);
      }
    };
    fetch(lo, hi, levels, fetch);
  };
  int32_t probed = 0;  // the search starts on the header
  auto deleted = [&at, &probed](int32_t r) {
    probed = r;
    return at(r)[0] == lookup_record::kDeletedMark;
  };
  // The same halving as through the handle; while one record is compared,
  // the two that can come next are already being fetched.
  int32_t low = 1;
  int32_t high = std::min(sorted_count_ - 1, last_record_);
  if (high >= low) {
    for (;;) {
      int32_t span = high - low;
      int32_t mid = low + span / 2;
      // The deleted mark has replaced the first key byte, so such a record says nothing about the
      // order. The nearest live one stands in, looked for upwards first: with range 1 to 7 and
      // records 4 and 5 deleted, 6 is compared. If there is none up to high, the search goes down
      // from mid - 1, and a range without live records ends the halving.
      if (deleted(mid)) {
        int32_t probe = mid;
        while (probe <= high && deleted(probe)) ++probe;
        if (probe > high) {
          probe = mid - 1;
          while (probe >= low && deleted(probe)) --probe;
          if (probe < low) break;
        }
        mid = probe;
      }
      fetch_ahead(low, mid - 1, 1);
      fetch_ahead(mid + 1, high, 1);
      probed = mid;
      int order = compare_keys(key, at(mid));
      if (order == 0) {
        position_ = static_cast<int32_t>(static_cast<size_t>(mid) * length);
        return 0;
      }
      if (span <= 0) break;
      if (order < 0)
        high = mid - 1;
      else
        low = mid + 1;
    }
  }
  // The tail is in order of arrival, so each of its records is compared. Deleted ones need no test
  // of their own, as the mark has altered their key. This scan is what makes look-ups slower as
  // the tail grows.
  for (int32_t r = std::max(sorted_count_, 0); r <= last_record_; ++r) {
    probed = r;
    if (compare_keys(key, at(r)) == 0) {
      position_ = static_cast<int32_t>(static_cast<size_t>(r) * length);
      return 0;
    }
  }
  // A failed search leaves position_ on the last record examined, just as key_of does on the other
  // path.
  position_ = static_cast<int32_t>(static_cast<size_t>(probed) * length);
  return 1;
}

int16_t LookupFile::find_key() {
  if (view_.mapped() && record_length_ > kKey && view_.size() >= static_cast<size_t>(file_length_))
    return find_key_in_view();
  const auto* key = reinterpret_cast<const unsigned char*>(search_key_.data());
  auto deleted = [this](int32_t r) {
    const unsigned char* k = key_of(r);
    // An unreadable record is passed over like a deleted one, so one bad read does not steer the
    // halving.
    return !k || k[0] == lookup_record::kDeletedMark;
  };
  key_of(0);  // the search starts on the header
  // The sorted records are 1 to sorted_count - 1 (the count includes the
  // header). Record sorted_count itself is the first of the tail: halving
  // over it would compare a tail key as if it were in order and could step
  // past a stored key (when deleted records make the probe move onto it).
  int32_t low = 1;
  int32_t high = std::min(sorted_count_ - 1, last_record_);
  if (high >= low) {
    for (;;) {
      int32_t span = high - low;
      int32_t mid = low + span / 2;
      if (deleted(mid)) {
        int32_t probe = mid;
        while (probe <= high && deleted(probe)) ++probe;
        if (probe > high) {
          probe = mid - 1;
          while (probe >= low && deleted(probe)) --probe;
          if (probe < low) break;
        }
        mid = probe;
      }
      const unsigned char* at = key_of(mid);
      int order = at ? std::memcmp(key, at, kKey) : 1;
      if (at && order == 0) return 0;
      if (span <= 0) break;
      if (order < 0)
        high = mid - 1;
      else
        low = mid + 1;
    }
  }
  if (sorted_count_ <= last_record_) {
    for (int32_t r = std::max(sorted_count_, 0); r <= last_record_; ++r) {
      const unsigned char* at = key_of(r);
      if (at && std::memcmp(key, at, kKey) == 0) return 0;
    }
  }
  return 1;
}

// Cuts the record into the ID field and its dependents, using the same order and widths as
// build_record; a change to one must be made in both. It starts from first_dependent_, so an open
// or look_up_kept must have set that for the same ID field.
void LookupFile::spread_record(int16_t id_field, std::string_view bytes) {
  size_t at = 0;
  auto take = [&](char* dest, size_t capacity, int32_t width) {
    size_t w = static_cast<size_t>(std::max(width, 0));
    size_t have = at < bytes.size() ? std::min(w, bytes.size() - at) : 0;
    size_t keep = std::min(have, capacity);
    std::memset(dest, 0, capacity + 1);
    std::memcpy(dest, bytes.data() + at, keep);
    // Moves on by the full stored width even if less was kept, or the following fields would start
    // too early. With width 30 and capacity 24, 24 bytes are copied and the next field still
    // begins 30 further on. Past the end of a short record the fields come out empty.
    at += w;
  };
  MaskField& id = mask_.fields[static_cast<size_t>(id_field)];
  take(id.data.raw(), decltype(id.data)::kCapacity, kKey);
  int16_t end = state_.dependents_end(mask_, id_field);
  for (int16_t k = first_dependent_; k >= 0 && k < end; ++k) {
    MaskField& f = mask_.fields[static_cast<size_t>(state_.entry(k))];
    if (is_multi_value(f)) {
      // A multi-value field takes multi_count values of its length each, one after another: 3
      // values of length 10 use 30 bytes.
      auto& slots = state_.slots_of(f);
      for (int v = 0; v < state_.multi_count; ++v)
        take(slots[static_cast<size_t>(v)].raw(), ValueSlot::kCapacity, f.length);
    } else if (f.type_is("AN") || f.type_is("IF")) {
      take(f.data.raw(), decltype(f.data)::kCapacity, f.length);
    }
  }
}

int16_t LookupFile::read_record(int16_t id_field) {
  if (!is_id_field(mask_, id_field)) return -1;
  std::string bytes;
  int32_t got = read_at(position_, record_length_, bytes);
  spread_record(id_field, bytes);
  return got == record_length_ ? 0 : -1;
}

// The key comes from search_key_ and not from the ID field, so the search key has to be set first.
// Every value fills exactly its width, with zero bytes after the capacity, and CR LF ends the
// record; the total must equal record_length_ or all later records lose their alignment.
std::string LookupFile::build_record(int16_t id_field) const {
  std::string out(search_key_.data(), kKey);
  auto put = [&out](const char* src, size_t capacity, int32_t width) {
    size_t w = static_cast<size_t>(std::max(width, 0));
    size_t n = std::min(w, capacity);
    out.append(src, n);
    out.append(w - n, '\0');
  };
  int16_t end = state_.dependents_end(mask_, id_field);
  for (int16_t k = state_.dependents_begin(mask_, id_field); k >= 0 && k < end; ++k) {
    const MaskField& f = mask_.fields[static_cast<size_t>(state_.entry(k))];
    if (is_multi_value(f)) {
      const auto& slots = f.type_is("MFV") ? state_.mfv_values : state_.mfh_values;
      for (int v = 0; v < state_.multi_count; ++v)
        put(slots[static_cast<size_t>(v)].raw(), ValueSlot::kCapacity, f.length);
    } else if (f.type_is("AN") || f.type_is("IF")) {
      put(f.data.raw(), decltype(f.data)::kCapacity, f.length);
    }
  }
  out += "\r\n";
  return out;
}

int16_t LookupFile::write_record(int16_t id_field) {
  if (!is_id_field(mask_, id_field)) return -1;
  // One write for the whole record, so a failure never leaves half of one.
  std::string bytes = build_record(id_field);
  return raw_.raw_write(handle_, bytes.data(), static_cast<int>(bytes.size())) < 0 ? -1 : 0;
}

// Opens the file anew for writing, since open_file opens it read-only. A negative offset appends
// and any other overwrites in place; the caller must hold the exclusive lock. The file is closed
// on return, whatever the outcome.
int16_t LookupFile::write_at(int32_t offset, std::string_view bytes) {
  close_lookup_file();
  handle_ = raw_.raw_open(path_, raw_mode::kUpdate);
  if (handle_ < 0) {
    report_failure();
    return -1;
  }
  int32_t at =
      offset < 0 ? raw_.raw_seek(handle_, 0, SEEK_END) : raw_.raw_seek(handle_, offset, SEEK_SET);
  if (at < 0 || raw_.raw_write(handle_, bytes.data(), static_cast<int>(bytes.size())) < 0) {
    // The error is saved before the close, which could replace it with its own. It decides between
    // the message for a full disk and the general one.
    int err = raw_.last_errno();
    // A record that did not go down whole is taken back, so the file keeps
    // its alignment.
    if (at >= 0 && offset < 0) raw_.file(handle_)->truncate(at);
    close_lookup_file();
    messages_.message(messages_.get_info_text(err == ENOSPC ? 132 : 84),
                      messages_.get_info_text(67));
    return -1;
  }
  // Some write errors show up only at the close, so a failed close counts as a failed write.
  // raw_close has freed the slot already, hence the handle is just dropped.
  if (raw_.raw_close(handle_) < 0) {
    handle_ = -1;
    report_failure();
    return -1;
  }
  handle_ = -1;
  return 0;
}

// The first letter of InfoText 72 stands for yes: with "YN" only 'Y' agrees. The cast keeps a
// letter above 127 from turning negative and missing its match.
bool LookupFile::yes(int16_t answer) const {
  std::string letters = messages_.get_info_text(72);
  return !letters.empty() && answer == static_cast<uint8_t>(letters[0]);
}

// --- record operations ---

FileLock LookupFile::lock_file(int16_t id_field, LockKind kind) {
  std::string path = path_for(id_field);
  if (path.empty()) return FileLock();
  FileLock lock = dos_.lock(path, kind);
  if (!lock.held()) report_lock_failure(dos_, messages_, path);
  return lock;
}

// Returns 1 with the mask filled, 0 after the not-found message, or -1 if the file could not be
// locked or opened. The kept view is tried first, and a look-up done under the lock renews it for
// the next one.
int16_t LookupFile::look_up_record(int16_t id_field) {
  if (!is_id_field(mask_, id_field)) return -1;
  std::string value = mask_.fields[static_cast<size_t>(id_field)].data.str();
  set_search_key(value);
  int16_t kept = look_up_kept(id_field);
  bool found = kept == 1;
  if (kept < 0) {
    FileLock lock = lock_file(id_field, LockKind::kShared);
    if (!lock.held() || open_lookup_file(id_field) != 0) return -1;
    found = find_key() == 0;
    if (found) read_record(id_field);
    keep_view(lock);
    close_lookup_file();
  }
  if (found) return 1;
  messages_.message(messages_.format_info_text(78, value), messages_.get_info_text(67));
  return 0;
}

// On 0 the caller holds the lock and an open file, and *found_at is the record's byte offset or
// -1. The lock is handed out so that the search result still holds when the caller writes.
int16_t LookupFile::locate_for_change(int16_t id_field, FileLock& lock, int32_t* found_at) {
  *found_at = -1;
  lock = lock_file(id_field, LockKind::kExclusive);
  if (!lock.held() || open_lookup_file(id_field) != 0) return -1;
  if (find_key() == 0) *found_at = position_;
  return 0;
}

// Returns 0 when stored, 1 when the user declined, the key is blank or the disk is full, and -1 on
// a failure. At most two passes are made: the first finds an existing record and asks, the second
// overwrites it wherever it now is, or appends if it has gone meanwhile.
int16_t LookupFile::store_record(int16_t id_field) {
  if (!is_id_field(mask_, id_field)) return -1;
  // A record without a key could never be looked up or told apart.
  if (mask_.fields[static_cast<size_t>(id_field)].data.view().find_first_not_of(' ') ==
      std::string_view::npos) {
    messages_.message(messages_.get_info_text(info::kBlankKey), messages_.get_info_text(67));
    return 1;
  }
  set_search_key(mask_.fields[static_cast<size_t>(id_field)].data.view());
  // The search and the write are one step under the exclusive lock, so two
  // users storing one key never both append it. The question is asked
  // without the lock; the record is looked for again once it is held.
  std::string bytes = build_record(id_field);
  bool asked = false;
  for (;;) {
    FileLock lock;
    int32_t found_at = -1;
    if (locate_for_change(id_field, lock, &found_at) != 0) return -1;
    CloseOnExit closer(*this);
    if (found_at < 0) {
      // Only an appended record needs new space; overwriting leaves the file's length as it is.
      if (free_disk_space(dos_) < static_cast<uint32_t>(record_length_)) {
        close_lookup_file();
        messages_.message(messages_.get_info_text(132), messages_.get_info_text(67));
        return 1;
      }
      return write_at(-1, bytes);
    }
    if (asked) return write_at(found_at, bytes);
    close_lookup_file();
    lock.release();
    int16_t answer = messages_.ask(messages_.get_info_text(80), messages_.get_info_text(77),
                                   messages_.get_info_text(72));
    if (!yes(answer)) return 1;
    asked = true;
  }
}

// Runs the same two passes as store_record, asking between them with the lock released. If the
// record has gone by the second pass, the not-found message appears and the result is 1.
int16_t LookupFile::delete_record(int16_t id_field) {
  if (!is_id_field(mask_, id_field)) return -1;
  std::string value = mask_.fields[static_cast<size_t>(id_field)].data.str();
  set_search_key(value);
  bool asked = false;
  for (;;) {
    FileLock lock;
    int32_t found_at = -1;
    if (locate_for_change(id_field, lock, &found_at) != 0) return -1;
    CloseOnExit closer(*this);
    if (found_at < 0) {
      close_lookup_file();
      lock.release();
      messages_.message(messages_.format_info_text(78, value), messages_.get_info_text(67));
      return 1;
    }
    if (asked) {
      const char mark = static_cast<char>(lookup_record::kDeletedMark);
      // Only the first key byte is overwritten, so no record moves and the header's sorted count
      // stays true. The old key no longer matches, so storing it again appends a new record.
      return write_at(found_at, std::string_view(&mark, 1));
    }
    close_lookup_file();
    lock.release();
    int16_t answer = messages_.ask(messages_.get_info_text(81), messages_.get_info_text(77),
                                   messages_.get_info_text(72));
    if (!yes(answer)) return 1;
    asked = true;
  }
}

// Steps through the live records one call at a time. A negative mode starts from the beginning, or
// at from_key; a mode of 4 or more in size loads the whole record, a smaller one just the key. The
// last record is loaded and still returns -1, so a caller must go by *loaded to know whether there
// is a record to use.
int32_t LookupFile::next_record(int16_t id_field, int16_t mode, std::string_view from_key,
                                std::string_view to_key, bool* loaded) {
  if (loaded) *loaded = false;
  if (!is_id_field(mask_, id_field)) return -1;
  // The previous step's record: the position survives the close.
  int32_t previous = record_length_ > 0 ? position_ / record_length_ : 0;
  FileLock lock = lock_file(id_field, LockKind::kShared);
  if (!lock.held() || open_file(id_field, false) != 0) return -1;
  CloseOnExit closer(*this);
  bool whole = std::abs(mode) >= 4;
  int32_t r = previous + 1;
  if (mode < 0) {
    r = 1;
    if (whole && !from_key.empty()) {
      set_search_key(from_key);
      if (find_key() == 0) {
        r = position_ / record_length_;
      } else {
        messages_.message(messages_.format_info_text(175, from_key), messages_.get_info_text(67));
      }
    } else if (whole && has_unsorted_records()) {
      messages_.message(messages_.get_info_text(171), messages_.get_info_text(67));
    }
  }
  auto live = [this](int32_t rec) {
    const unsigned char* k = key_of(rec);
    return k && k[0] != lookup_record::kDeletedMark;
  };
  while (r <= last_record_ && !live(r)) ++r;
  if (r > last_record_) {
    // Staying on the last record makes a further step find nothing again instead of starting over.
    position_ = int32_t{std::max(last_record_, 0)} * record_length_;
    return -1;
  }
  position_ = r * record_length_;
  std::string key(reinterpret_cast<const char*>(key_of(r)), kKey);
  if (whole) {
    read_record(id_field);
  } else {
    mask_.fields[static_cast<size_t>(id_field)].data = key;
  }
  if (loaded) *loaded = true;
  bool last = r == last_record_;
  if (!to_key.empty()) {
    auto end_key = form_search_key(to_key);
    // The first key equal to or beyond to_key ends the walk, and that record has already been
    // loaded. The end key is padded to 20 bytes first so that it compares like a stored one.
    if (std::memcmp(key.data(), end_key.data(), kKey) >= 0) last = true;
  }
  return last ? -1 : r;
}

}  // namespace kro
