// The keyed sort: batches sorted in memory, runs in one work file, a heap merge.
#include "lookup/external_sort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kro {

namespace {

// Sorts fixed-size items by the key bytes at their front within a memory budget, keeping equal
// keys in the order they were added. The calls run add, finish, then next until it returns false;
// expect only reserves memory beforehand. add collects a batch, and a full batch is sorted and
// appended as a run to one work file. If nothing was spilled, next walks the sorted batch;
// otherwise finish opens a cursor on each run and next merges them through a heap. A failure sets
// failed_, after which add, finish and next return false.
uint64_t load_be64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

uint32_t load_be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

const unsigned char* KeyedSorter::Cursor::item() const {
  return window.data() + at * stride;
}

uint32_t KeyedSorter::Cursor::seq(size_t item_size) const {
  uint32_t s;
  // The number lies directly behind the item, at an address that need not be aligned for uint32_t,
  // so it is copied out.
  std::memcpy(&s, item() + item_size, sizeof s);
  return s;
}

KeyedSorter::KeyedSorter(Dos& dos, size_t item_size, const MaintenanceLimits& limits,
                         std::string beside_path, std::string tag)
    : dos_(dos),
      item_size_(std::max(item_size, kKeyBytes)),
      stored_size_(item_size_ + sizeof(uint32_t)),
      limits_(limits),
      beside_path_(std::move(beside_path)),
      tag_(std::move(tag)) {
  // Each item costs its own bytes plus one Entry. With a budget of 1,000,000 bytes, items of 76
  // and entries of 24, a batch holds 10,000 items; a tiny budget still allows one.
  batch_capacity_ = std::max<size_t>(1, limits_.memory_budget / (item_size_ + sizeof(Entry)));
}

KeyedSorter::~KeyedSorter() {
  // Writer and reader go before the file is removed, as some systems refuse to delete an open
  // file.
  run_writer_.reset();
  run_reader_.reset();
  run_file_.remove();
}

void KeyedSorter::fail(int err) {
  failed_ = true;
  // An error number of 0 becomes EIO, so a failed sort always has a nonzero error.
  error_ = err != 0 ? err : EIO;
}

KeyedSorter::Entry KeyedSorter::entry_for(const unsigned char* item, uint32_t seq) {
  // Loading big-endian makes comparing the integers give the same order as memcmp on the bytes,
  // which cursor_less uses in the merge. Batches and merge have to agree on it.
  return Entry{load_be64(item), load_be64(item + 8), load_be32(item + 16), seq};
}

void KeyedSorter::expect(uint64_t items) {
  size_t n = static_cast<size_t>(std::min<uint64_t>(items, batch_capacity_));
  batch_.reserve(n * item_size_);
  entries_.reserve(n);
}

bool KeyedSorter::add(const unsigned char* item) {
  if (failed_ || finished_) return false;
  if (entries_.size() == batch_capacity_ && !spill_batch()) return false;
  if (entries_.empty()) {
    batch_first_seq_ = static_cast<uint32_t>(added_);
    // Small inputs never pay for the whole budget.
    if (batch_.capacity() == 0)
      batch_.reserve(std::min<size_t>(batch_capacity_, 4096) * item_size_);
  }
  entries_.push_back(entry_for(item, static_cast<uint32_t>(added_)));
  batch_.insert(batch_.end(), item, item + item_size_);
  ++added_;
  return true;
}

void KeyedSorter::sort_batch() {
  // Only the entries move; the items stay in order of arrival. The sequence number breaks ties, so
  // std::sort need not be stable.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    if (a.k0 != b.k0) return a.k0 < b.k0;
    if (a.k1 != b.k1) return a.k1 < b.k1;
    if (a.k2 != b.k2) return a.k2 < b.k2;
    return a.seq < b.seq;
  });
}

bool KeyedSorter::spill_batch() {
  if (entries_.empty()) return true;
  if (!run_writer_) {
    // Scratch: read back at once, never needed after a crash.
    run_file_ = dos_.new_work_file(beside_path_, tag_);
    if (!run_file_.ok()) {
      fail(dos_.last_error());
      return false;
    }
    run_writer_ = std::make_unique<BlockWriter>(dos_, run_file_.path(), limits_.io_block, false);
  }
  sort_batch();
  Run run{run_writer_->written(), entries_.size()};
  for (const Entry& e : entries_) {
    // The sequence number leads back to the item: number 10,005 in a batch that began at 10,000 is
    // at position 5.
    run_writer_->put(batch_.data() + size_t{e.seq - batch_first_seq_} * item_size_, item_size_);
    run_writer_->put(&e.seq, sizeof e.seq);
  }
  if (!run_writer_->ok()) {
    fail(run_writer_->error());
    return false;
  }
  runs_.push_back(run);
  entries_.clear();
  batch_.clear();
  return true;
}

bool KeyedSorter::finish() {
  if (failed_) return false;
  if (finished_) return true;
  finished_ = true;
  if (runs_.empty()) {
    sort_batch();
    return true;
  }
  if (!spill_batch()) return false;
  // The batch's memory goes to the merge windows.
  std::vector<unsigned char>().swap(batch_);
  std::vector<Entry>().swap(entries_);
  if (!run_writer_->finish()) {
    fail(run_writer_->error());
    return false;
  }
  return start_merge();
}

bool KeyedSorter::start_merge() {
  int err = 0;
  if (run_file_.ok()) run_reader_ = File::open(run_file_.path(), File::Mode::kRead, nullptr, &err);
  if (!run_reader_) {
    fail(err != 0 ? err : ENOENT);
    return false;
  }
  size_t per_run = limits_.memory_budget / runs_.size();
  // Each run gets an equal share of the budget, but at least one I/O block. With 1,000,000 bytes,
  // blocks of 65,536 and 80 bytes stored per item, 4 runs get 3,125 items each, while 100 runs get
  // 819 instead of 125.
  size_t window_items = std::max<size_t>(1, std::max(per_run, limits_.io_block) / stored_size_);
  window_items = std::min(window_items, std::max<size_t>(1, limits_.memory_budget / stored_size_));
  cursors_.resize(runs_.size());
  for (size_t i = 0; i < runs_.size(); ++i) {
    Cursor& c = cursors_[i];
    c.next_offset = runs_[i].offset;
    c.left = runs_[i].count;
    c.stride = stored_size_;
    c.window.resize(std::min<uint64_t>(window_items, runs_[i].count) * stored_size_);
    if (!refill(c)) return false;
    heap_.push_back(i);
  }
  // The standard heap keeps its largest element in front, so the swapped comparison puts the
  // smallest item there.
  auto greater = [this](size_t a, size_t b) { return cursor_less(b, a); };
  std::make_heap(heap_.begin(), heap_.end(), greater);
  return true;
}

bool KeyedSorter::refill(Cursor& c) {
  c.at = 0;
  c.end = 0;
  // An exhausted run leaves at equal to end, which tells merge_next to drop its cursor.
  if (c.left == 0) return true;
  size_t capacity = c.window.size() / stored_size_;
  size_t n = static_cast<size_t>(std::min<uint64_t>(capacity, c.left));
  size_t bytes = n * stored_size_;
  long got = run_reader_->read_at(c.next_offset, c.window.data(), bytes);
  if (got < 0 || static_cast<size_t>(got) != bytes) {
    fail(got < 0 ? run_reader_->error() : EIO);
    return false;
  }
  c.next_offset += static_cast<int64_t>(bytes);
  c.left -= n;
  c.end = n;
  return true;
}

bool KeyedSorter::cursor_less(size_t a, size_t b) const {
  const Cursor& x = cursors_[a];
  const Cursor& y = cursors_[b];
  int order = std::memcmp(x.item(), y.item(), kKeyBytes);
  if (order != 0) return order < 0;
  return x.seq(item_size_) < y.seq(item_size_);
}

bool KeyedSorter::merge_next(const unsigned char** item, uint32_t* seq) {
  auto greater = [this](size_t a, size_t b) { return cursor_less(b, a); };
  // The item handed out last is stepped past only now, so its bytes stayed
  // valid for the caller.
  if (out_ > 0 && !heap_.empty()) {
    // Runs before the cursor steps on, because the heap must still be in order when it is popped.
    std::pop_heap(heap_.begin(), heap_.end(), greater);
    size_t top = heap_.back();
    Cursor& c = cursors_[top];
    ++c.at;
    if (c.at == c.end && !refill(c)) return false;
    if (c.at < c.end)
      std::push_heap(heap_.begin(), heap_.end(), greater);
    else
      heap_.pop_back();
  }
  if (heap_.empty()) return false;
  const Cursor& c = cursors_[heap_.front()];
  *item = c.item();
  *seq = c.seq(item_size_);
  ++out_;
  return true;
}

bool KeyedSorter::next(const unsigned char** item, uint32_t* seq) {
  if (failed_ || !finished_) return false;
  if (!runs_.empty()) return merge_next(item, seq);
  if (out_ >= entries_.size()) return false;
  const Entry& e = entries_[out_++];
  *item = batch_.data() + size_t{e.seq - batch_first_seq_} * item_size_;
  *seq = e.seq;
  return true;
}

}  // namespace kro
