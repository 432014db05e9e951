// The look-up file maintenance done the slow, plain way, step by step as the
// files were first maintained: the chunk selection sort in chunks of 50, the
// chunk merges through the growing run, the final two-pointer merge, the
// duplicate scan that compares every record with every later one, and the
// line-by-line alignment measure and correction. It works on byte images of
// the files and is the yardstick the fast maintenance is compared with.
#pragma once

#include <cstdint>
#include <string>

namespace kro::test::reference {

constexpr char kDeleted = static_cast<char>(0xFE);

struct ResortResult {
  int status = 0;  // 0 a new file, 1 nothing to sort (file unchanged), -1 failure
  std::string file;
};
// The re-sort of a whole file image; the sorted count comes from its header.
ResortResult resort(const std::string& image, int record_length);

struct FixResult {
  std::string packed;  // the live records left, header included
  std::string report;  // REPORT.DEL
  int deleted = 0;
  int remaining = 0;
};
FixResult idn_fix(const std::string& image, int record_length, const std::string& path);

struct AlignResult {
  int average = 0, longest = 0, shortest = 0;
  bool ok = false;
  std::string corrected;  // the correction's output ("pad.tmp"), when not ok
};
AlignResult check_alignment(const std::string& image, int format);

struct PackResult {
  std::string file;    // the look-up file afterwards
  std::string report;  // REPORT.DEL when the duplicate pass ran
};
// The pack as the question answered yes leaves the file. With
// first_resort_fails the first re-sort is taken as failed, so the duplicate
// pass and the second re-sort run.
PackResult pack(const std::string& image, int record_length, const std::string& path,
                bool first_resort_fails = false);

}  // namespace kro::test::reference
