// The maintenance's steps on a look-up file (or a work file) given by path
// and record length: the re-sort of the tail into the sorted part and the
// search for later duplicates. They keep exactly the results of the
// chunk-wise disk sort the files were designed around (which record of a key
// survives, and in which order records come out), in O(n log n) time and with
// bounded memory, and they only ever write work files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/record_io.h"
#include "platform/dos.h"

namespace kro {

namespace maintenance {

constexpr int32_t kChunkRecords = 50;  // the tail was sorted in chunks of this many
constexpr int32_t kKeyLength = 20;
constexpr unsigned char kDeletedMark = 0xFE;

// The report of the duplicates a pack removed, in the current data directory.
// The work files have names of their own beside the look-up file.
inline constexpr std::string_view kReport = "REPORT.DEL";
constexpr unsigned char kHeaderMark = 0x01;

// The header's start after a re-sort: 0x01, the record count, 15 blanks; cut
// where the record's CR LF begins, so a short record's line end survives.
std::string sorted_header(int32_t records, int32_t record_length);
// The pack's reset: 0x01, "0" and 18 blanks, the whole file tail.
std::string unsorted_header();

namespace resort_status {
constexpr int16_t kProduced = 0;  // new_path holds the complete new file
constexpr int16_t kNothing = 1;   // no tail records: nothing was written
constexpr int16_t kFailed = -1;
constexpr int16_t kNoHeader = -2;  // record 0 is no header: nothing was written
}  // namespace resort_status

// Sorts the tail of source (records sorted_count on) and merges it with the
// sorted part into new_path, header count included. Record 0 is the header
// and stays first whatever the keys after it; a file whose record 0 is no
// header is refused. In the tail within a chunk of 50 the
// first record of a key survives, across chunks the later chunk's; deleted
// records go; the sorted part and the tail both keep equal keys, the sorted
// part's first. *records gets the records written.
int16_t resort_records(Dos& dos, const RecordSource& source, int32_t sorted_count,
                       const MaintenanceLimits& limits, std::string_view new_path,
                       int32_t* records);

// The records the duplicate search takes out: a later record of a key that an
// earlier live record (from record 1 on) carries.
struct DuplicateSet {
  std::vector<uint64_t> marked;  // one bit per record
  int32_t count = 0;
  bool has(int64_t record) const {
    size_t w = static_cast<size_t>(record >> 6);
    return w < marked.size() && (marked[w] >> (record & 63) & 1) != 0;
  }
};

// Called before each base record b of 1..n is looked at.
using ScanProgress = std::function<void(int32_t b, int32_t n)>;

namespace duplicate_status {
constexpr int16_t kDone = 0;
constexpr int16_t kNoFile = -1;    // the source cannot be opened
constexpr int16_t kNoReport = -2;  // the report cannot be created
constexpr int16_t kFailed = -3;    // a read or write failed during the scan
}  // namespace duplicate_status

// Finds the duplicates and writes the report: its title line with title_path,
// then each removed record (NUL bytes as blanks), grouped by the position of
// the record that stays, in file order within a group.
int16_t scan_duplicates(Dos& dos, const RecordSource& source, std::string_view title_path,
                        const MaintenanceLimits& limits, std::string_view report_path,
                        const ScanProgress& progress, DuplicateSet* out);

// Copies every record that is neither deleted nor in the set into pack_path
// (complete and on the disk when it gives 0). *copied counts them, the header
// included. -1 on failure (pack_path removed).
int16_t copy_live_records(Dos& dos, const RecordSource& source, const DuplicateSet& removed,
                          const MaintenanceLimits& limits, std::string_view pack_path,
                          int32_t* copied);

// Copies source as it reads (its head included) into path: a file that is
// its own result. 0 or -1.
int16_t copy_source(Dos& dos, const RecordSource& source, const MaintenanceLimits& limits,
                    std::string_view path);

}  // namespace maintenance

}  // namespace kro
