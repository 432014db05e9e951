// Cell array operations of the video BIOS stand-in.
#include "platform/display.h"

#include <algorithm>

#include "platform/cp437.h"

namespace kro {

// Writing outside the screen is ignored. The generation moves only when the byte really differs,
// so repainting the same text causes no new frame.
void Display::set_char(int col, int row, uint8_t ch) {
  if (!inside(col, row)) return;
  Cell& c = cells_[index(col, row)];
  if (c.ch != ch) {
    c.ch = ch;
    ++generation_;
  }
}

void Display::set_attr(int col, int row, uint8_t attr) {
  if (!inside(col, row)) return;
  Cell& c = cells_[index(col, row)];
  if (c.attr != attr) {
    c.attr = attr;
    ++generation_;
  }
}

void Display::set_cell(int col, int row, Cell cell) {
  if (!inside(col, row)) return;
  Cell& c = cells_[index(col, row)];
  if (!(c == cell)) {
    c = cell;
    ++generation_;
  }
}

// Unlike a cell write, a position outside the screen is pulled to the edge: (100, -3) becomes (79,
// 0).
void Display::set_cursor(int col, int row) {
  col = std::clamp(col, 0, kColumns - 1);
  row = std::clamp(row, 0, kRows - 1);
  if (col != cursor_col_ || row != cursor_row_) {
    cursor_col_ = col;
    cursor_row_ = row;
    ++generation_;
  }
}

namespace {
struct Rect {
  int left, top, right, bottom;
};

// Limits each side by itself and does not swap them, so an inverted window can stay inverted; the
// scroll functions test for that and do nothing.
Rect clip(int left, int top, int right, int bottom) {
  Rect r{std::clamp(left, 0, Display::kColumns - 1), std::clamp(top, 0, Display::kRows - 1),
         std::clamp(right, 0, Display::kColumns - 1), std::clamp(bottom, 0, Display::kRows - 1)};
  return r;
}
}  // namespace

void Display::scroll_up(int left, int top, int right, int bottom, int lines, uint8_t fill_attr) {
  Rect r = clip(left, top, right, bottom);
  if (r.left > r.right || r.top > r.bottom) return;
  int height = r.bottom - r.top + 1;
  if (lines <= 0 || lines >= height) lines = height;  // AL = 0 blanks the whole window
  // Downwards, so that each source row is read before it is overwritten. For rows 2 to 10 and 3
  // lines, row 2 takes row 5, row 7 takes row 10, and rows 8 to 10 are filled.
  for (int row = r.top; row <= r.bottom; ++row) {
    int src = row + lines;
    for (int col = r.left; col <= r.right; ++col) {
      Cell c = src <= r.bottom ? cells_[index(col, src)] : Cell{' ', fill_attr};
      cells_[index(col, row)] = c;
    }
  }
  // Counted once per scroll, without checking whether a cell changed.
  ++generation_;
}

void Display::scroll_down(int left, int top, int right, int bottom, int lines, uint8_t fill_attr) {
  Rect r = clip(left, top, right, bottom);
  if (r.left > r.right || r.top > r.bottom) return;
  int height = r.bottom - r.top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  // Upwards, the mirror of scroll_up(): for rows 2 to 10 and 3 lines, row 10 takes row 7 and rows
  // 4 to 2 are filled.
  for (int row = r.bottom; row >= r.top; --row) {
    int src = row - lines;
    for (int col = r.left; col <= r.right; ++col) {
      Cell c = src >= r.top ? cells_[index(col, src)] : Cell{' ', fill_attr};
      cells_[index(col, row)] = c;
    }
  }
  ++generation_;
}

std::string Display::row_bytes(int row) const {
  std::string s;
  // A row outside the screen gives an empty string; a valid one gives exactly 80 bytes.
  if (row < 0 || row >= kRows) return s;
  s.reserve(kColumns);
  for (int col = 0; col < kColumns; ++col) s += static_cast<char>(cells_[index(col, row)].ch);
  return s;
}

std::string Display::row_text(int row) const {
  return cp437_to_utf8(row_bytes(row));
}

std::string Display::dump() const {
  std::string out;
  for (int row = 0; row < kRows; ++row) {
    out += row_text(row);
    out += '\n';
  }
  return out;
}

}  // namespace kro
