// The maintenance steps on files: the tail sort with the chunk rules, the
// merge with the sorted part, the duplicate search and the live-record copy.
#include "lookup/maintenance_steps.h"

#include <algorithm>
#include <cstring>

#include "lookup/external_sort.h"

namespace kro::maintenance {

namespace {

constexpr size_t kKey = static_cast<size_t>(kKeyLength);

bool deleted(const unsigned char* record) {
  return record[0] == kDeletedMark;
}

int compare_keys(const unsigned char* a, const unsigned char* b) {
  return std::memcmp(a, b, kKey);
}

void put_be32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

uint32_t get_be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The tail's records in key order as the chunk sort and the chunk merges
// leave them: one record per key, the first of the latest chunk holding it;
// no deleted records.
class TailRun {
 public:
  // first_seq: the tail position of the first record given, so the chunks
  // are counted from the tail's start.
  TailRun(KeyedSorter& sorter, size_t record_length, uint32_t first_seq)
      : sorter_(sorter), first_seq_(first_seq), winner_(record_length), ahead_(record_length) {
    have_ahead_ = pull(ahead_, ahead_seq_);
  }

  // The next record, valid until the next call; false at the end or on failure.
  bool next(const unsigned char** record) {
    while (have_ahead_) {
      std::swap(winner_, ahead_);
      uint32_t winner_seq = ahead_seq_;
      uint32_t seq = 0;
      // The group's records come in file order; a later chunk takes over.
      while ((have_ahead_ = pull(ahead_, seq)) &&
             compare_keys(ahead_.data(), winner_.data()) == 0) {
        if (chunk(seq) != chunk(winner_seq)) {
          std::swap(winner_, ahead_);
          winner_seq = seq;
        }
      }
      ahead_seq_ = seq;
      if (!deleted(winner_.data())) {
        *record = winner_.data();
        return true;
      }
    }
    return false;
  }

 private:
  uint32_t chunk(uint32_t seq) const {
    return (seq + first_seq_) / static_cast<uint32_t>(kChunkRecords);
  }

  bool pull(std::vector<unsigned char>& into, uint32_t& seq) {
    const unsigned char* item = nullptr;
    if (!sorter_.next(&item, &seq)) return false;
    std::memcpy(into.data(), item, into.size());
    return true;
  }

  KeyedSorter& sorter_;
  uint32_t first_seq_;
  std::vector<unsigned char> winner_, ahead_;
  uint32_t ahead_seq_ = 0;
  bool have_ahead_ = false;
};

}  // namespace

std::string sorted_header(int32_t records, int32_t record_length) {
  std::string text = "\x01" + std::to_string(records) + std::string(15, ' ');
  size_t data_bytes = static_cast<size_t>(std::max(record_length - 2, 0));
  if (text.size() > data_bytes)
    text.resize(std::max(data_bytes, size_t{1} + std::to_string(records).size()));
  return text;
}

std::string unsorted_header() {
  return "\x01"
         "0" +
         std::string(18, ' ');
}

int16_t resort_records(Dos& dos, const RecordSource& source, int32_t sorted_count,
                       const MaintenanceLimits& limits, std::string_view new_path,
                       int32_t* records) {
  *records = 0;
  const size_t length = static_cast<size_t>(source.record_length);
  if (source.record_length <= static_cast<int32_t>(kKey)) return resort_status::kFailed;
  ForwardReader tail_in(dos, source, limits.io_block);
  if (!tail_in.ok()) return resort_status::kFailed;
  const int64_t total = tail_in.length() / source.record_length;
  const int64_t tail = total - sorted_count;
  if (tail <= 0) return resort_status::kNothing;
  // A count below zero names records before the file's start.
  if (sorted_count < 0) return resort_status::kFailed;
  // The header stays record 0: sorted with the tail, or merged with the
  // sorted part, a record whose key sorts before it would take its place and
  // the new header would be written over that record.
  std::vector<unsigned char> header_record(length);
  if (!tail_in.read_exact(0, length, header_record.data())) return resort_status::kFailed;
  if (header_record[0] != kHeaderMark) return resort_status::kNoHeader;
  const int64_t first = std::max<int32_t>(sorted_count, 1);

  KeyedSorter sorter(dos, length, limits, source.path, "SORT");
  sorter.expect(static_cast<uint64_t>(total - first));
  for (int64_t r = first; r < total; ++r) {
    const unsigned char* p = nullptr;
    if (tail_in.view(r * source.record_length, length, &p) != length || !sorter.add(p))
      return resort_status::kFailed;
  }
  if (!sorter.finish()) return resort_status::kFailed;

  ForwardReader sorted_in(dos, source, limits.io_block);
  BlockWriter out(dos, new_path, limits.io_block);
  auto give_up = [&] {
    out.discard();
    return resort_status::kFailed;
  };
  if (!sorted_in.ok() || !out.ok()) return give_up();
  TailRun run(sorter, length, static_cast<uint32_t>(first - sorted_count));
  const unsigned char* r = nullptr;
  bool run_left = run.next(&r);
  out.put(header_record.data(), length);
  int64_t written = 1;
  // A deleted record of the sorted part takes no part in the merge: compared
  // by its marked key (0xFE sorts after every typed key) it would let the
  // run's records pass the live records after it, and the file, whose header
  // then says it is sorted, would hide them from the key search.
  for (int64_t s = 1; s < sorted_count; ++s) {
    const unsigned char* p = nullptr;
    if (sorted_in.view(s * source.record_length, length, &p) != length) return give_up();
    if (deleted(p)) continue;
    while (run_left && compare_keys(r, p) < 0) {
      out.put(r, length);
      ++written;
      run_left = run.next(&r);
    }
    out.put(p, length);
    ++written;
  }
  for (; run_left; run_left = run.next(&r)) {
    out.put(r, length);
    ++written;
  }
  if (!sorter.ok() || !out.ok()) return give_up();
  *records = static_cast<int32_t>(written);
  std::string header = sorted_header(*records, source.record_length);
  if (out.written() >= static_cast<int64_t>(header.size()))
    out.patch(0, header.data(), header.size());
  else
    out.put(header.data(), header.size());
  if (!out.finish()) return resort_status::kFailed;
  return resort_status::kProduced;
}

int16_t scan_duplicates(Dos& dos, const RecordSource& source, std::string_view title_path,
                        const MaintenanceLimits& limits, std::string_view report_path,
                        const ScanProgress& progress, DuplicateSet* out) {
  *out = DuplicateSet{};
  const size_t length = static_cast<size_t>(std::max(source.record_length, 1));
  ForwardReader keys_in(dos, source, limits.io_block);
  if (!keys_in.ok()) return duplicate_status::kNoFile;
  BlockWriter report(dos, report_path, limits.io_block);
  if (!report.ok()) return duplicate_status::kNoReport;
  auto give_up = [&] {
    report.discard();
    return duplicate_status::kFailed;
  };
  std::string title =
      "The Following records were deleted from file " + std::string(title_path) + "\r\n\r\n";
  report.put(title.data(), title.size());

  const int64_t last = keys_in.length() / static_cast<int64_t>(length) - 1;  // N
  out->marked.assign(static_cast<size_t>(std::max<int64_t>(last + 1, 0) / 64 + 1), 0);
  // Keys of records 1..N, equal keys in file order.
  KeyedSorter by_key(dos, kKey, limits, source.path, "KEYS");
  by_key.expect(static_cast<uint64_t>(std::max<int64_t>(last, 0)));
  for (int64_t b = 1; b <= last; ++b) {
    if (progress) progress(static_cast<int32_t>(b), static_cast<int32_t>(last));
    const unsigned char* p = nullptr;
    if (keys_in.view(b * static_cast<int64_t>(length), kKey, &p) != kKey || !by_key.add(p))
      return give_up();
  }
  if (!by_key.finish()) return give_up();

  // Each later record of a live key, ordered as the scan found them: by the
  // position of the record that stays, then in file order.
  KeyedSorter by_base(dos, kKey, limits, source.path, "DUPS");
  std::vector<unsigned char> group_key(kKey);
  uint32_t base = 0;
  bool in_group = false;
  const unsigned char* item = nullptr;
  uint32_t seq = 0;
  while (by_key.next(&item, &seq)) {
    uint32_t record = seq + 1;
    if (in_group && compare_keys(item, group_key.data()) == 0) {
      if (deleted(item)) continue;
      unsigned char pair[kKey] = {};
      put_be32(pair, base);
      put_be32(pair + 4, record);
      if (!by_base.add(pair)) return give_up();
      out->marked[record >> 6] |= uint64_t{1} << (record & 63);
      ++out->count;
      continue;
    }
    std::memcpy(group_key.data(), item, kKey);
    base = record;
    in_group = true;
  }
  if (!by_key.ok() || !by_base.finish()) return give_up();

  ForwardReader records_in(dos, source, length);
  std::vector<unsigned char> copy(length);
  while (by_base.next(&item, &seq)) {
    int64_t record = get_be32(item + 4);
    if (!records_in.read_exact(record * static_cast<int64_t>(length), length, copy.data()))
      return give_up();
    std::replace(copy.begin(), copy.end(), static_cast<unsigned char>(0),
                 static_cast<unsigned char>(' '));
    report.put(copy.data(), copy.size());
  }
  if (!by_base.ok() || !report.finish()) return duplicate_status::kFailed;
  return duplicate_status::kDone;
}

int16_t copy_live_records(Dos& dos, const RecordSource& source, const DuplicateSet& removed,
                          const MaintenanceLimits& limits, std::string_view pack_path,
                          int32_t* copied) {
  *copied = 0;
  const size_t length = static_cast<size_t>(std::max(source.record_length, 1));
  ForwardReader in(dos, source, limits.io_block);
  if (!in.ok()) return -1;
  BlockWriter out(dos, pack_path, limits.io_block);
  if (!out.ok()) return -1;
  const int64_t count = in.length() / static_cast<int64_t>(length);
  int32_t n = 0;
  for (int64_t r = 0; r < count && out.ok(); ++r) {
    const unsigned char* p = nullptr;
    if (in.view(r * static_cast<int64_t>(length), length, &p) != length) break;
    if (deleted(p) || removed.has(r)) continue;
    out.put(p, length);
    ++n;
  }
  bool read_ok = in.ok();
  if (!out.finish() || !read_ok) {
    dos.remove(pack_path);
    return -1;
  }
  *copied = n;
  return 0;
}

int16_t copy_source(Dos& dos, const RecordSource& source, const MaintenanceLimits& limits,
                    std::string_view path) {
  ForwardReader in(dos, source, limits.io_block);
  if (!in.ok()) return -1;
  BlockWriter out(dos, path, limits.io_block);
  for (int64_t at = 0; at < in.length() && out.ok();) {
    const unsigned char* p = nullptr;
    size_t n = in.view(at, limits.io_block, &p);
    if (n == 0) break;
    out.put(p, n);
    at += static_cast<int64_t>(n);
  }
  bool read_ok = in.ok();
  if (!out.finish() || !read_ok) {
    dos.remove(path);
    return -1;
  }
  return 0;
}

}  // namespace kro::maintenance
