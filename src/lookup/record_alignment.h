// The alignment check of a look-up file: every record is one line of the
// record length the mask gives, ending in CR LF. The check measures the lines,
// and the correction rewrites them at that length into a work file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lookup/record_io.h"
#include "platform/dos.h"

namespace kro {

namespace alignment {
constexpr size_t kMeasureBytes = 1010;  // read at the start of a line
constexpr size_t kCrWithin = 1006;      // a CR further on is no line end
constexpr int32_t kLongestLine = 1005;
constexpr int32_t kCountedLine = 20;  // shorter lines are not records
constexpr unsigned char kEndOfFileMark = 26;
constexpr char kReplacement = '~';
}  // namespace alignment

// The length of the line at bytes (n of them available): the bytes before the
// first CR plus 2 when a LF follows it and the line is at most 1,005 long;
// 0 for a bad line.
int32_t measure_line(const unsigned char* bytes, size_t n);

struct AlignmentMeasure {
  int32_t format = 0;  // the record length of the mask
  int32_t average = 0;
  int32_t longest = 0;
  int32_t shortest = 0;
  bool ok() const { return longest == format && shortest == format && average == format; }
};

// Scans the file's lines. 0, or -1 when the file cannot be opened or read.
int16_t measure_alignment(Dos& dos, std::string_view path, int32_t format,
                          const MaintenanceLimits& limits, AlignmentMeasure* out);

namespace correction {
constexpr int16_t kDone = 0;
constexpr int16_t kNoInput = -1;   // the file cannot be opened
constexpr int16_t kNoOutput = -2;  // the work file cannot be created
constexpr int16_t kFailed = -3;    // a read or write failed on the way
}  // namespace correction

// Writes every line of the file at format bytes into out_path, complete and
// on the disk when the result is kDone; out_path is removed otherwise.
int16_t correct_alignment(Dos& dos, std::string_view path, int32_t format,
                          std::string_view out_path, const MaintenanceLimits& limits);

}  // namespace kro
