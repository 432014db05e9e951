// Millimetre input.
#include "editor/millimetres.h"

namespace kro {

namespace {
// Reads one typed number by hand into whole millimetres and tenths, and returns -1 when neither a
// digit nor a point follows the leading blanks.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

float parse_millimetres(std::string_view typed) {
  size_t start = 0;
  while (start < typed.size() && typed[start] == ' ') ++start;
  if (start == typed.size()) return -1.0f;
  size_t end = start;
  while (end < typed.size() && (is_digit(typed[end]) || typed[end] == '.')) ++end;
  std::string_view run = typed.substr(start, end - start);
  if (run.empty()) return -1.0f;
  size_t point = run.find('.');
  // "123.4" has its point at index 3 and stays whole; "1234.5" has it at index 4 and becomes
  // "123", losing its decimal too.
  if (run.size() >= 4 && (point == std::string_view::npos || point >= 4)) {
    run = run.substr(0, 3);
    point = run.find('.');
  }
  // At most three digits stand before the point now.
  int whole = 0;
  size_t i = 0;
  for (; i < run.size() && run[i] != '.'; ++i) whole = whole * 10 + (run[i] - '0');
  int tenths = 0;
  if (i + 1 < run.size() && is_digit(run[i + 1])) tenths = run[i + 1] - '0';
  return static_cast<float>(whole) + static_cast<float>(tenths) / 10.0f;
}

}  // namespace kro
