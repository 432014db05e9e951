// Text output into display memory, clipped at column 79 (no wrapping).
#include "shell/screen.h"

#include "platform/ascii_case.h"

#include <strings.h>

namespace kro {

// Turns a screen type name into a set of attributes and writes text with them into display cells.
// Most output goes through write_char, which drops positions off the screen and treats
// keep_attribute as "leave the colour". set_attributes, the clearing of windows and the scrolling
// go to the display directly. init_screen has to run first for the chosen scheme to apply.
ScreenScheme select_scheme(const char* scrntype) {
  struct Row {
    const char* name;
    uint16_t normal, inverse, mark, bright, emphasis, select;
  };
  static const Row kRows[] = {
      {"MONO", 0x07, 0x70, 0x01, 0x0F, 0x09, 0x70},
      {"COLOR", 0x03, 0x3F, 0x0F, 0x0B, 0x0E, 0x3F},
      {"LCD", 0x04, 0x70, 0x0F, 0x0F, 0x0F, 0x70},
      {"PLASMA", 0x0F, 0x70, 0x07, 0x07, 0x07, 0x70},
  };
  ScreenScheme s;
  // A std::string must not be built from null, so null becomes "" here and scrntype itself is
  // tested below.
  std::string value = scrntype ? scrntype : "";
  // Keeps the caller's spelling: "color" matches COLOR but is shown as "color".
  if (scrntype && value.size() < 10) s.scheme_name = value;
  for (const Row& r : kRows) {
    if (scrntype && equal_nocase(value, r.name)) {
      s.normal_attribute = r.normal;
      s.inverse_attribute = r.inverse;
      s.mark_attribute = r.mark;
      s.bright_attribute = r.bright;
      s.emphasis_attribute = r.emphasis;
      s.select_attribute = r.select;
      return s;
    }
  }
  s = ScreenScheme{};  // no match: the last column, shown as "B&W"
  s.scheme_name = "B&W";
  return s;
}

void Screen::init_screen(const char* scrntype) {
  // Chosen before the fill, which uses its normal attribute.
  scheme_ = select_scheme(scrntype);
  for (int row = 0; row < Display::kRows; ++row)
    for (int col = 0; col < Display::kColumns; ++col)
      display_.set_cell(col, row, Cell{' ', static_cast<uint8_t>(scheme_.normal_attribute)});
}

void Screen::write_char(int col, int row, uint16_t attr, char ch) {
  if (col < 0 || col >= Display::kColumns || row < 0 || row >= Display::kRows) return;
  display_.set_char(col, row, static_cast<uint8_t>(ch));
  if (attr != scheme_.keep_attribute) display_.set_attr(col, row, static_cast<uint8_t>(attr));
}

void Screen::put_text(int col, int row, uint16_t attr, std::string_view text) {
  int len = static_cast<int>(text.size());
  // A 3-character text starts at column 38 when centred and at 77 when right-aligned. A text over
  // 80 gets a negative start, and write_char drops what lies left of column 0.
  if (col == -1)
    col = (80 - len) / 2;
  else if (col == -2)
    col = 80 - len;
  for (int i = 0; i < len; ++i) {
    int c = col + i;
    if (c > 79) break;
    write_char(c, row, attr, text[i]);
  }
}

void Screen::put_text_right(int col, int row, uint16_t attr, std::string_view text) {
  int len = static_cast<int>(text.size());
  // col is the column of the last character: "123" at column 9 fills 7 to 9, and a zero character
  // goes to column 10.
  int start = col - len + 1;
  for (int i = 0; i < len; ++i) {
    int c = start + i;
    if (c < 0 || c > 79) continue;
    write_char(c, row, attr, text[i]);
  }
  if (col + 1 <= 79 && col + 1 >= 0) write_char(col + 1, row, attr, '\0');
}

void Screen::put_field(int col, int row, uint16_t attr, std::string_view text, int width) {
  for (int i = 0; i < width; ++i) {
    int c = col + i;
    if (c > 79) break;
    // Pads with blanks up to width, so a shorter value wipes the old one; a longer text is cut.
    char ch = i < static_cast<int>(text.size()) ? text[i] : ' ';
    write_char(c, row, attr, ch);
  }
}

void Screen::set_attributes(int col, int row, uint16_t attr, int count) {
  for (int i = 0; i < count; ++i) {
    int c = col + i;
    if (c > 79) break;
    if (c < 0) continue;
    // Stores the attribute even when it equals keep_attribute, unlike write_char.
    display_.set_attr(c, row, static_cast<uint8_t>(attr));
  }
}

void Screen::clear_row(int row, uint16_t attr) {
  for (int c = 0; c < 80; ++c) write_char(c, row, attr, ' ');
}

void Screen::get_cursor(int& col, int& row, int& start_line, int& end_line) const {
  col = display_.cursor_col();
  row = display_.cursor_row();
  start_line = display_.cursor_start_line();
  end_line = display_.cursor_end_line();
}

void Screen::set_cursor(int col, int row) {
  // Only the upper limits are clamped; negative values are passed on.
  if (col > 79) col = 79;
  if (row > 24) row = 24;
  display_.set_cursor(col, row);
}

void Screen::clear_window(int left, int top, int right, int bottom) {
  // A count of 0 blanks the whole window, as in the BIOS scroll call.
  display_.scroll_up(left, top, right, bottom, 0, 0x07);
}

void Screen::scroll_window(int left, int top, int right, int bottom, uint16_t attr, int direction,
                           std::string_view text) {
  int width = right - left + 1;
  if (width < 0) width = 0;
  std::string_view cut = text.substr(0, std::min<size_t>(text.size(), static_cast<size_t>(width)));
  // The scrolled-in line has attribute 7, so keeping the colour would show that instead of the
  // scheme's normal one.
  uint16_t a = attr == scheme_.keep_attribute ? scheme_.normal_attribute : attr;
  if (direction == 0) {
    // Scroll first, then write: the other order would move the new text along with the window.
    display_.scroll_up(left, top, right, bottom, 1, 0x07);
    put_text(left, bottom, a, cut);
  } else {
    display_.scroll_down(left, top, right, bottom, 1, 0x07);
    put_text(left, top, a, cut);
  }
}

}  // namespace kro
