// CSV as spreadsheets write it, for the look-up files' import and export and
// the --rows files: RFC 4180 quoting, a comma, semicolon or tab between
// cells, UTF-8 with or without a byte-order mark or a Windows code page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kro {

// Cells quoted where needed, the row ended with CR LF.
std::string csv_row(const std::vector<std::string>& cells, char separator = ',');

// The bytes of a CSV file as UTF-8. encoding: an iconv name, or "" to detect:
// a UTF-8 byte-order mark or valid UTF-8 is UTF-8, anything else is taken as
// Windows-1252 (what Western-European spreadsheets save). *used gets the
// encoding taken. "" or the error (naming the row and the byte).
std::string decode_csv(std::string bytes, const std::string& encoding, std::string* utf8,
                       std::string* used);

// A whole file's bytes; false with errno set.
bool read_whole_file(const std::string& path, std::string* bytes);

// The separator of the first row outside quotes: the most frequent of ',',
// ';' and tab; ',' when none occurs.
char detect_separator(std::string_view text);

// Rows one at a time. A row longer than max_row_bytes or with more than
// max_cells cells is refused as soon as the reader reaches that point, so a
// huge line costs no more memory than the limit.
class CsvReader {
 public:
  CsvReader(std::string_view text, char separator, size_t max_row_bytes = 0, size_t max_cells = 0);
  // The next row and the line it starts on; false at the end or on an error.
  bool next(std::vector<std::string>& cells, int* line);
  // "" at a clean end, else what is wrong.
  const std::string& error() const { return error_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  char sep_;
  size_t max_row_bytes_, max_cells_;
  int line_ = 1;
  std::string error_;
};

// Whole text, comma-separated: false on a quote left open.
bool parse_csv(std::string_view text, std::vector<std::vector<std::string>>& rows,
               std::vector<int>& lines);

}  // namespace kro
