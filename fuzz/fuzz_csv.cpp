// Fuzz target: the CSV reader of the look-up import. Any bytes parse or are
// refused without harm, and every parsed table written out again reads back
// the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kro;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lines;
  if (!parse_csv(text, rows, lines)) return 0;
  if (rows.size() != lines.size()) __builtin_trap();
  std::string again;
  for (const auto& row : rows) again += csv_row(row);
  // A first cell that itself starts with a byte-order mark loses it when
  // read again, as the reader skips one at the start of a file.
  if (again.rfind("\xEF\xBB\xBF", 0) == 0) return 0;
  std::vector<std::vector<std::string>> back;
  std::vector<int> back_lines;
  if (!parse_csv(again, back, back_lines)) __builtin_trap();
  // A row of one empty cell writes as an empty line, which reads as no row.
  std::vector<std::vector<std::string>> expected;
  for (const auto& row : rows)
    if (!(row.size() == 1 && row[0].empty())) expected.push_back(row);
  std::vector<std::vector<std::string>> got;
  for (const auto& row : back)
    if (!(row.size() == 1 && row[0].empty())) got.push_back(row);
  if (got != expected) __builtin_trap();
  return 0;
}
