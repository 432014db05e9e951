// Measuring and correcting the line lengths of a look-up file.
#include "lookup/record_alignment.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kro {

namespace {

// Measures the line lengths of a look-up file and rewrites its lines at one fixed length. Both
// passes walk the file through a ForwardReader window that starts at the current offset, and
// measure_line decides whether a proper line end lies ahead. The measuring pass gathers only
// lengths. The correcting pass pads or cuts each line, leaves a bad stretch to bad_line_content,
// and moves on by the bytes consumed, not by the bytes written.
constexpr unsigned char kCr = 13, kLf = 10;

// A stretch that holds no proper line end: up to format - 2 of its bytes make
// one record, ending early at a CR LF that comes in time. *consumed gets the
// bytes taken from the file.
size_t bad_line_content(const unsigned char* bytes, size_t n, int32_t format, size_t* consumed) {
  // Needs format above 2: a limit of 0 could consume nothing, and the caller would stay at the
  // same offset.
  size_t limit = std::min(n, static_cast<size_t>(format - 2));
  // Unlike measure_line, this looks past a lone CR. k may reach limit, so a CR LF right behind a
  // full body goes with it: at format 80 a CR at 78 gives 78 content bytes and 80 consumed.
  for (size_t k = 0; k + 1 < n && k <= limit; ++k) {
    if (bytes[k] == kCr && bytes[k + 1] == kLf) {
      *consumed = k + 2;
      return k;
    }
  }
  *consumed = limit;
  return limit;
}

}  // namespace

int32_t measure_line(const unsigned char* bytes, size_t n) {
  size_t scan = std::min(n, alignment::kCrWithin);
  const void* cr = std::memchr(bytes, kCr, scan);
  if (!cr) return 0;
  size_t at = static_cast<size_t>(static_cast<const unsigned char*>(cr) - bytes);
  // Only the first CR counts, and one that is the last byte available is a bad line too.
  if (at + 1 >= n || bytes[at + 1] != kLf) return 0;
  size_t length = at + 2;
  return length > static_cast<size_t>(alignment::kLongestLine) ? 0 : static_cast<int32_t>(length);
}

int16_t measure_alignment(Dos& dos, std::string_view path, int32_t format,
                          const MaintenanceLimits& limits, AlignmentMeasure* out) {
  *out = AlignmentMeasure{};
  out->format = format;
  ForwardReader in(dos, RecordSource{std::string(path), format, {}}, limits.io_block);
  if (!in.ok()) return -1;
  const int64_t length = in.length();
  // Gives 0 for a bad line and for a failed read alike, so the loop asks in.ok() before it trusts
  // a 0.
  auto measure_at = [&in](int64_t at) {
    const unsigned char* p = nullptr;
    size_t n = in.view(at, alignment::kMeasureBytes, &p);
    return n > 0 ? measure_line(p, n) : 0;
  };
  // A bad first line leaves shortest at 0 for good, so ok() cannot hold for a real format.
  int32_t first = measure_at(0);
  out->longest = first;
  out->shortest = first;
  int64_t good_bytes = 0, good_lines = 0, skipped = 0;
  for (int64_t at = 0; at < length; at = good_bytes + skipped) {
    int32_t line = measure_at(at);
    if (!in.ok()) return -1;
    if (line == 0) {
      // After a bad line the next try starts one byte on, until a line end comes within reach.
      ++skipped;
    } else if (line >= alignment::kCountedLine) {
      good_bytes += line;
      ++good_lines;
    } else {
      skipped += line;
    }
    out->longest = std::max(out->longest, line);
    if (line > 2) out->shortest = std::min(out->shortest, line);
  }
  // Rounded half up from the tenths; a file without a single line has none.
  if (good_lines > 0) {
    // Lines of 80 and 81 give 1610 / 2 = 805 tenths, rounded to 81.
    int64_t tenths = good_bytes * 10 / good_lines;
    out->average = static_cast<int32_t>(tenths / 10 + (tenths % 10 >= 5 ? 1 : 0));
  }
  return 0;
}

int16_t correct_alignment(Dos& dos, std::string_view path, int32_t format,
                          std::string_view out_path, const MaintenanceLimits& limits) {
  ForwardReader in(dos, RecordSource{std::string(path), format, {}}, limits.io_block);
  if (!in.ok()) return correction::kNoInput;
  dos.remove(out_path);
  BlockWriter out(dos, out_path, limits.io_block);
  if (!out.ok()) {
    dos.remove(out_path);
    return correction::kNoOutput;
  }
  // At least format bytes are needed for bad_line_content to see a CR LF behind a full body.
  const size_t window = std::max(alignment::kMeasureBytes, static_cast<size_t>(format));
  const size_t body = static_cast<size_t>(format - 2);
  std::string record(static_cast<size_t>(format), ' ');
  for (int64_t at = 0; at < in.length() && out.ok();) {
    const unsigned char* p = nullptr;
    size_t n = in.view(at, window, &p);
    if (n == 0) break;
    int32_t line = measure_line(p, n);
    size_t content, consumed;
    if (line > 0) {
      content = std::min(static_cast<size_t>(line - 2), body);
      consumed = static_cast<size_t>(line);
    } else {
      content = bad_line_content(p, n, format, &consumed);
    }
    std::memcpy(record.data(), p, content);
    // The buffer is reused, so the blanks also wipe out what a longer previous record left.
    std::fill(record.begin() + static_cast<std::ptrdiff_t>(content),
              record.begin() + static_cast<std::ptrdiff_t>(body), ' ');
    record[body] = '\r';
    record[body + 1] = '\n';
    if (record[0] == '\0') record[0] = alignment::kReplacement;
    std::replace(record.begin(), record.end(), static_cast<char>(alignment::kEndOfFileMark),
                 alignment::kReplacement);
    out.put(record.data(), record.size());
    at += static_cast<int64_t>(consumed);
  }
  // A failed read ends the loop just as the end of the file does; this tells them apart. finish()
  // still runs first, so the file is closed before it is removed.
  bool read_ok = in.ok();
  if (!out.finish() || !read_ok) {
    dos.remove(out_path);
    return correction::kFailed;
  }
  return correction::kDone;
}

}  // namespace kro
