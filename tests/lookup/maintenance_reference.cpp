// The slow maintenance, one step as written after the other, on byte images.
#include "lookup/maintenance_reference.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kro::test::reference {

namespace {

// Bytes at the start of a record that form its key; what follows plays no part in order or
// equality.
constexpr int kKey = 20;
// Tail records sorted at a time. The size affects the result, not just the speed: within a chunk
// the first of equal keys survives, but between chunks the later one does. With one key at tail
// places 3 and 40 (from 0), 3 stays; at 3 and 60, 60 stays.
constexpr int kChunk = 50;

// A key, or none: the key of a used-up input, greater than every key.
using Key = std::optional<std::string>;

// Bytes compare as unsigned, so 0xFF sorts after every letter. Both keys must hold kKey bytes.
bool less(const Key& a, const Key& b) {
  if (!a) return false;
  if (!b) return true;
  for (int i = 0; i < kKey; ++i) {
    unsigned char x = static_cast<unsigned char>((*a)[i]), y = static_cast<unsigned char>((*b)[i]);
    if (x != y) return x < y;
  }
  return false;
}

// A missing key equals nothing, not even another missing one, so the first record of a pass is
// never taken for a duplicate of the empty minimum.
bool equal(const Key& a, const Key& b) {
  return a && b && *a == *b;
}

Key key_of(const std::string& record) {
  return record.substr(0, kKey);
}

// "%ld" after the first byte, as the formatted input reads it.
long read_count(const std::string& image) {
  size_t i = 1;
  while (i < image.size() && (image[i] == ' ' || (image[i] >= '\t' && image[i] <= '\r'))) ++i;
  bool negative = false;
  // The sign is consumed in the same step that tests it. Without digits after it the count is 0.
  if (i < image.size() && (image[i] == '-' || image[i] == '+')) negative = image[i++] == '-';
  long v = 0;
  while (i < image.size() && image[i] >= '0' && image[i] <= '9') v = v * 10 + (image[i++] - '0');
  return negative ? -v : v;
}

using Records = std::vector<std::string>;

// One chunk, by repeated scans for the smallest unused key.
Records sort_chunk(const std::string& image, int record_length, long first, long count) {
  // Marks records already emitted, dropped as duplicates or found deleted; later passes skip them.
  std::vector<bool> used(static_cast<size_t>(count), false);
  Records out;
  for (long pass = 0; pass < count; ++pass) {
    Key minimum;  // greater than every key
    long candidate = -1;
    for (long i = 0; i < count; ++i) {
      if (used[static_cast<size_t>(i)]) continue;
      std::string record = image.substr(static_cast<size_t>((first + i) * record_length),
                                        static_cast<size_t>(record_length));
      Key k = key_of(record);
      if (equal(k, minimum)) {
        // The scan runs upwards, so the record holding the minimum came earlier and is the one
        // kept.
        used[static_cast<size_t>(i)] = true;  // a later duplicate
      } else if (less(k, minimum)) {
        minimum = k;
        candidate = i;
      }
    }
    // Dropped duplicates use up records without a pass of their own, so the last passes may find
    // nothing left.
    if (candidate < 0) continue;
    used[static_cast<size_t>(candidate)] = true;
    // A deleted record is used up like any other but never emitted.
    if ((*minimum)[0] == kDeleted) continue;
    out.push_back(image.substr(static_cast<size_t>((first + candidate) * record_length),
                               static_cast<size_t>(record_length)));
  }
  return out;
}

// The chunk merged into the run; equal keys keep the chunk's record.
Records merge_chunk(const Records& run, const Records& chunk) {
  Records out;
  size_t c = 0, r = 0;
  auto key_at = [](const Records& v, size_t i) { return i < v.size() ? key_of(v[i]) : Key{}; };
  auto skip_deleted = [](const Records& v, size_t& i) {
    while (i < v.size() && v[i][0] == kDeleted) ++i;
  };
  while (c < chunk.size() || r < run.size()) {
    Key ck = key_at(chunk, c), rk = key_at(run, r);
    if (less(ck, rk)) {
      out.push_back(chunk[c++]);
      skip_deleted(chunk, c);
    } else if (less(rk, ck)) {
      out.push_back(run[r++]);
      skip_deleted(run, r);
    } else {
      // Only the run moves on. The chunk's record stays and is compared with the run's next key,
      // then emitted in its turn.
      ++r;  // the run's older record goes
      skip_deleted(run, r);
    }
  }
  return out;
}

}  // namespace

// Returns status 0 with the new file, 1 when there is no tail, or -1 when the header count is
// negative; in the last two cases the file is the input. Bytes after the last whole record are
// ignored.
ResortResult resort(const std::string& image, int record_length) {
  ResortResult result;
  result.file = image;
  long sorted = read_count(image);
  long total = static_cast<long>(image.size()) / record_length;
  long tail = total - sorted;
  // Unset means that no chunk was read. A tail of deleted records gives a set but empty run, and
  // the file is still rewritten.
  std::optional<Records> run;
  for (long left = tail; left > 0; left -= kChunk) {
    long first = sorted + tail - left;
    if (first < 0) {
      result.status = -1;  // the seek before the file's start fails
      return result;
    }
    Records chunk = sort_chunk(image, record_length, first, std::min<long>(left, kChunk));
    run = run ? merge_chunk(*run, chunk) : chunk;
  }
  if (!run) {
    result.status = 1;
    return result;
  }
  std::string out;
  long written = 0;
  size_t j = 0;
  for (long p = 0; p < sorted; ++p) {
    std::string record =
        image.substr(static_cast<size_t>(p * record_length), static_cast<size_t>(record_length));
    // A deleted sorted record is skipped before it is compared, so the new
    // file is in key order as its header says.
    if (record[0] == kDeleted) continue;
    // Strictly less: on an equal key the sorted record goes first and the run's record follows it,
    // so both stay in the file.
    while (j < run->size() && less(key_of((*run)[j]), key_of(record))) {
      out += (*run)[j++];
      ++written;
    }
    out += record;
    ++written;
  }
  for (; j < run->size(); ++j, ++written) out += (*run)[j];
  // "%c%ld" and 15 blanks over the start, but never over the line end.
  std::string header = "\x01" + std::to_string(written) + std::string(15, ' ');
  // With records of 22 bytes the limit is 20: a count of 333 gives 1 + 3 + 15 = 19 and fits, while
  // 12345 gives 21 and loses one blank.
  header.resize(std::min<size_t>(header.size(), static_cast<size_t>(record_length - 2)));
  if (out.size() < header.size()) out.resize(header.size());
  out.replace(0, header.size(), header);
  result.file = out;
  result.status = 0;
  return result;
}

// The first record of each key survives and later ones are marked deleted. With one key at records
// 2, 5 and 9, base 2 marks 5 and 9; base 5 then begins with the deleted mark and matches no live
// record.
FixResult idn_fix(const std::string& original, int record_length, const std::string& path) {
  std::string image = original;
  FixResult r;
  r.report = "The Following records were deleted from file " + path + "\r\n\r\n";
  const size_t L = static_cast<size_t>(record_length);
  long last = static_cast<long>(image.size() / L) - 1;
  // Starts at 1, so the header is neither a base nor a duplicate.
  for (long b = 1; b <= last; ++b) {
    std::string base = image.substr(static_cast<size_t>(b) * L, kKey);
    for (long j = b + 1; j <= last; ++j) {
      std::string later = image.substr(static_cast<size_t>(j) * L, kKey);
      if (later != base || later[0] == kDeleted) continue;
      // Copied before the mark is set, so the report shows the record with its original first
      // byte.
      std::string copy = image.substr(static_cast<size_t>(j) * L, L);
      image[static_cast<size_t>(j) * L] = kDeleted;
      std::replace(copy.begin(), copy.end(), '\0', ' ');
      r.report += copy;
      ++r.deleted;
    }
  }
  for (long i = 0; i <= last; ++i) {
    std::string record = image.substr(static_cast<size_t>(i) * L, L);
    if (record[0] == kDeleted) continue;
    r.packed += record;
    ++r.remaining;
  }
  return r;
}

namespace {

// The length of the line at a place, or 0 for a bad one.
int line_length(const std::string& image, size_t at) {
  // Only the first CR counts: if no LF follows it, the line is bad even when a proper line end
  // comes later. The longest accepted line has 1005 bytes, line end included.
  std::string buffer = image.substr(at, 1010);
  size_t cr = buffer.find('\r');
  if (cr == std::string::npos || cr >= 1006) return 0;
  if (cr + 1 >= buffer.size() || buffer[cr + 1] != '\n') return 0;
  if (cr + 2 > 1005) return 0;
  return static_cast<int>(cr + 2);
}

}  // namespace

AlignResult check_alignment(const std::string& image, int format) {
  AlignResult r;
  int first = image.empty() ? 0 : line_length(image, 0);
  // A bad first line makes the shortest 0, which no later line can undo, so the file is then
  // always corrected.
  r.longest = r.shortest = first;
  long good_bytes = 0, good_lines = 0, skipped = 0;
  while (good_bytes + skipped < static_cast<long>(image.size())) {
    int line = line_length(image, static_cast<size_t>(good_bytes + skipped));
    if (line == 0) {
      // One byte at a time, so measuring resumes as soon as a line end comes within reach.
      skipped += 1;
    } else if (line >= 20) {
      good_bytes += line;
      good_lines += 1;
    } else {
      // Lines under 20 bytes stay out of the average but still count for the longest and shortest
      // below.
      skipped += line;
    }
    if (line > r.longest) r.longest = line;
    if (line > 2 && line < r.shortest) r.shortest = line;
  }
  if (good_lines > 0) {
    // Rounds on the first decimal: 122 bytes in 3 lines give 406 tenths, hence 41.
    long tenths = good_bytes * 10 / good_lines;
    r.average = static_cast<int>(tenths / 10 + (tenths % 10 >= 5 ? 1 : 0));
  }
  r.ok = r.longest == format && r.shortest == format && r.average == format;
  if (r.ok) return r;
  size_t at = 0;
  while (at < image.size()) {
    int line = line_length(image, at);
    std::string text;
    if (line > 0) {
      text = image.substr(at, static_cast<size_t>(line - 2));
      at += static_cast<size_t>(line);
    } else {
      // No line end in reach: up to format - 2 bytes, ending early at a CR LF.
      std::string window = image.substr(at, static_cast<size_t>(format));
      size_t crlf = window.find("\r\n");
      if (crlf != std::string::npos && crlf <= static_cast<size_t>(format - 2)) {
        text = window.substr(0, crlf);
        at += crlf + 2;
      } else {
        text = window.substr(0, static_cast<size_t>(format - 2));
        // The rest of the stretch becomes the next record, so nothing is lost here. Progress needs
        // a format above 2.
        at += text.size();
      }
    }
    // Here the excess is dropped: with format 40, two fused records of 78 bytes keep the first 38
    // bytes of text.
    if (text.size() > static_cast<size_t>(format - 2)) text.resize(static_cast<size_t>(format - 2));
    text.resize(static_cast<size_t>(format - 2), ' ');
    text += "\r\n";
    if (text[0] == '\0') text[0] = '~';
    std::replace(text.begin(), text.end(), '\x1a', '~');
    r.corrected += text;
  }
  return r;
}

PackResult pack(const std::string& original, int record_length, const std::string& path,
                bool first_resort_fails) {
  std::string image = original;
  AlignResult aligned = check_alignment(image, record_length);
  if (!aligned.ok) image = aligned.corrected;
  // The literal is split because "\x010" would read the 0 as part of the hex escape. A count of 0
  // turns the whole file, header included, into tail for the re-sort.
  std::string reset =
      "\x01"
      "0" +
      std::string(18, ' ');
  if (image.size() < reset.size()) image.resize(reset.size());
  image.replace(0, reset.size(), reset);
  PackResult r;
  if (!first_resort_fails) {
    ResortResult sorted = resort(image, record_length);
    r.file = sorted.status == 0 ? sorted.file : image;
    return r;
  }
  // This path can give another file than the plain one: idn_fix keeps the first copy in the whole
  // file, whereas merging chunks keeps the later chunk's.
  FixResult fixed = idn_fix(image, record_length, path);
  r.report = fixed.report;
  ResortResult sorted = resort(fixed.packed, record_length);
  r.file = sorted.status == 0 ? sorted.file : fixed.packed;
  return r;
}

}  // namespace kro::test::reference
