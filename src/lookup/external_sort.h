// Sorting many fixed-size items by their 20-byte key within a memory budget:
// items that fit are sorted in memory; beyond the budget each full batch is
// sorted and written as a run to a work file, and the runs are merged. Equal
// keys come out in the order they were added, so callers can apply the
// look-up files' rules about which duplicate wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lookup/record_io.h"
#include "platform/dos.h"
#include "platform/file.h"

namespace kro {

class KeyedSorter {
 public:
  static constexpr size_t kKeyBytes = 20;

  // Items of item_size bytes (at least the key); runs go to a work file of
  // their own beside the file at beside_path, named with tag.
  KeyedSorter(Dos& dos, size_t item_size, const MaintenanceLimits& limits, std::string beside_path,
              std::string tag = "RUNS");
  ~KeyedSorter();
  KeyedSorter(const KeyedSorter&) = delete;
  KeyedSorter& operator=(const KeyedSorter&) = delete;

  // The number of items to come, when known: memory for them (within the
  // budget) is taken at once.
  void expect(uint64_t items);
  // Copies one item in. false once a run could not be written.
  bool add(const unsigned char* item);
  // Ends the input and prepares the output. false on failure.
  bool finish();
  // The next item in key order and the number it was added as (from 0); the
  // pointer stays valid until the next call. false at the end or on failure.
  bool next(const unsigned char** item, uint32_t* seq);

  bool ok() const { return !failed_; }
  int error() const { return error_; }
  // Whether runs went to the work file.
  bool spilled() const { return !runs_.empty(); }
  uint64_t count() const { return added_; }

 private:
  // The key as three big-endian numbers, so comparing them is comparing the
  // bytes unsigned; the position breaks ties.
  struct Entry {
    uint64_t k0, k1;
    uint32_t k2, seq;
  };
  struct Run {
    int64_t offset = 0;  // in the run file
    uint64_t count = 0;
  };
  // A run being merged: a window of its items in memory.
  struct Cursor {
    int64_t next_offset = 0;
    uint64_t left = 0;  // items not yet read into the window
    std::vector<unsigned char> window;
    size_t stride = 0;       // bytes of one stored item
    size_t at = 0, end = 0;  // items in the window
    const unsigned char* item() const;
    uint32_t seq(size_t item_size) const;
  };

  static Entry entry_for(const unsigned char* item, uint32_t seq);
  void sort_batch();
  bool spill_batch();
  bool start_merge();
  bool refill(Cursor& c);
  bool merge_next(const unsigned char** item, uint32_t* seq);
  bool cursor_less(size_t a, size_t b) const;
  void fail(int err);

  Dos& dos_;
  size_t item_size_;
  size_t stored_size_;  // an item in the run file: its bytes and its number
  MaintenanceLimits limits_;
  std::string beside_path_, tag_;
  WorkFile run_file_;
  size_t batch_capacity_;

  std::vector<unsigned char> batch_;
  std::vector<Entry> entries_;
  uint32_t batch_first_seq_ = 0;
  uint64_t added_ = 0;

  std::unique_ptr<BlockWriter> run_writer_;
  std::unique_ptr<File> run_reader_;
  std::vector<Run> runs_;
  std::vector<Cursor> cursors_;
  std::vector<size_t> heap_;  // cursor indexes, smallest item on top
  bool finished_ = false;
  size_t out_ = 0;  // next entry of the in-memory output
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace kro
