// CSV rows: writing, decoding spreadsheet files and reading rows.
#include "cli/csv.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

#include "platform/ascii_case.h"
#include "platform/cp437.h"

namespace kro {

// A cell is quoted when it holds the separator, a quote, CR or LF, and each quote inside it is
// doubled. With a comma between cells, a and b"c give a,"b""c" before the line end.
std::string csv_row(const std::vector<std::string>& cells, char separator) {
  std::string line;
  const char special[] = {separator, '"', '\r', '\n', 0};
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) line += separator;
    const std::string& c = cells[i];
    if (c.find_first_of(special) == std::string::npos) {
      line += c;
      continue;
    }
    line += '"';
    for (char ch : c) line += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    line += '"';
  }
  return line + "\r\n";
}

namespace {

bool valid_utf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    char32_t cp;
    size_t n = decode_utf8(text, pos, cp);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

// Line feeds inside quoted cells count too, as they do in CsvReader, so both name rows by the same
// numbering.
int row_of(std::string_view bytes, size_t offset) {
  int row = 1;
  for (size_t i = 0; i < offset && i < bytes.size(); ++i) row += bytes[i] == '\n';
  return row;
}

}  // namespace

bool read_whole_file(const std::string& path, std::string* bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes->clear();
  char buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes->append(buffer, n);
  bool ok = !std::ferror(f);
  // fclose can change errno, and plan_row_jobs prints the reason of a failed read from it.
  int saved = errno;
  std::fclose(f);
  errno = saved;
  return ok;
}

// The text comes by value so that UTF-8 input can be moved to *utf8. The view named bytes points
// into it and is not used after that move.
std::string decode_csv(std::string owned, const std::string& encoding, std::string* utf8,
                       std::string* used) {
  std::string_view bytes = owned;
  bool bom = bytes.substr(0, 3) == "\xEF\xBB\xBF";
  std::string name = encoding;
  if (name.empty()) name = bom || valid_utf8(bytes) ? "UTF-8" : "WINDOWS-1252";
  *used = name;
  std::string upper = upper_ascii(name);
  if (upper == "UTF-8" || upper == "UTF8") {
    if (bom) bytes.remove_prefix(3);
    if (!valid_utf8(bytes)) {
      // Validation has failed, so this second pass stops at the first bad byte and pos stays
      // inside the text.
      size_t pos = 0;
      for (char32_t cp; pos < bytes.size();) {
        size_t n = decode_utf8(bytes, pos, cp);
        if (n == 0) break;
        pos += n;
      }
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(bytes[pos]));
      return "row " + std::to_string(row_of(bytes, pos)) + ": the byte " + hex +
             " is not UTF-8 (give --encoding)";
    }
    // The bytes are the text: no second copy of a large file.
    size_t skip = bom ? 3 : 0;
    *utf8 = std::move(owned);
    utf8->erase(0, skip);
    return "";
  }
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return "unknown encoding " + name;
  utf8->clear();
  // A character takes at most four bytes in UTF-8, so text from a code page of one byte per
  // character fits in a single iconv call.
  utf8->resize(bytes.size() * 4 + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* out = utf8->data();
  size_t out_left = utf8->size();
  std::string error;
  if (iconv(cd, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1)) {
    // On failure iconv leaves in_left at the bytes not converted: of 50 bytes with 20 left, the
    // culprit is at offset 30.
    size_t at = bytes.size() - in_left;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(bytes[at]));
    error = "row " + std::to_string(row_of(bytes, at)) + ": the byte " + hex +
            " has no character in " + name;
  }
  iconv_close(cd);
  utf8->resize(utf8->size() - out_left);
  if (utf8->substr(0, 3) == "\xEF\xBB\xBF") utf8->erase(0, 3);
  return error;
}

char detect_separator(std::string_view text) {
  size_t counts[3] = {0, 0, 0};
  const char seps[3] = {',', ';', '\t'};
  bool quoted = false;
  for (char c : text) {
    // A doubled quote flips the flag twice and so changes nothing. A line feed inside quotes is
    // passed over before the end-of-row test.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n') break;
    for (int i = 0; i < 3; ++i) counts[i] += c == seps[i];
  }
  int best = 0;
  // The strict comparison lets the earlier separator win a tie: one comma and one semicolon give a
  // comma.
  for (int i = 1; i < 3; ++i)
    if (counts[i] > counts[best]) best = i;
  return seps[best];
}

CsvReader::CsvReader(std::string_view text, char separator, size_t max_row_bytes, size_t max_cells)
    : text_(text), sep_(separator), max_row_bytes_(max_row_bytes), max_cells_(max_cells) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
}

// A line feed at the very end starts no further row, while an empty line gives one empty cell.
// After an error each later call returns false.
bool CsvReader::next(std::vector<std::string>& cells, int* line) {
  cells.clear();
  if (!error_.empty() || pos_ >= text_.size()) return false;
  *line = line_;
  std::string cell;
  bool quoted = false;
  size_t start = pos_;
  auto too_long = [&] {
    if (max_row_bytes_ && pos_ - start > max_row_bytes_) {
      error_ = "row " + std::to_string(*line) + ": longer than a record can be";
      return true;
    }
    // The cell being read counts too: with a limit of 200, the 200th separator is refused. A limit
    // of 0 is off.
    if (max_cells_ && cells.size() + 1 > max_cells_) {
      error_ =
          "row " + std::to_string(*line) + ": more than " + std::to_string(max_cells_) + " columns";
      return true;
    }
    return false;
  };
  for (; pos_ < text_.size(); ++pos_) {
    char c = text_[pos_];
    if (quoted) {
      if (c == '"' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
        cell += '"';
        ++pos_;
      } else if (c == '"') {
        quoted = false;
      } else {
        // *line keeps the row's start while line_ goes on counting, so the next row gets its right
        // number.
        if (c == '\n') ++line_;
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == sep_) {
      cells.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
      // The next turn sees the LF and ends the row; a CR without an LF stays in the cell.
      continue;
    } else if (c == '\n') {
      ++pos_;
      ++line_;
      cells.push_back(std::move(cell));
      return true;
    } else {
      cell += c;
    }
    if (too_long()) return false;
  }
  if (quoted) {
    error_ = "row " + std::to_string(*line) + ": a quoted value is not closed";
    return false;
  }
  cells.push_back(std::move(cell));
  return true;
}

// Reads without limits on row length or cells. Rows read before an error stay in rows.
bool parse_csv(std::string_view text, std::vector<std::vector<std::string>>& rows,
               std::vector<int>& lines) {
  CsvReader reader(text, ',');
  std::vector<std::string> cells;
  int line = 0;
  while (reader.next(cells, &line)) {
    rows.push_back(cells);
    lines.push_back(line);
  }
  return reader.error().empty();
}

}  // namespace kro
