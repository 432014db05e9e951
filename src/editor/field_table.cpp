// The field table: frame, field lines, highlight, scrolling, print area.
#include "editor/field_table.h"

#include <cmath>
#include <cstdlib>

#include "output/band_map.h"
#include "output/value_preparation.h"
#include "platform/maths.h"
#include "shell/text_format.h"

namespace kro {

namespace {

// Turns the fields of a mask into framed 80-character rows and paints them on the screen.
// draw_table walks the fields and asks has_second_line how many rows each one takes;
// draw_field_line gets the text from first_line_text or second_line_text and writes characters
// only, while highlight_current sets the attributes. The cursor position lives in the shared
// EditorState: draw_table resets line, field and sub_row, and the highlight reads sub_row, so the
// table has to be drawn before it is highlighted. show_print_area can also change a field's y, and
// then redraws that field's first row.
constexpr char kDoubleBar = static_cast<char>(186);
constexpr char kSingleBar = static_cast<char>(179);
constexpr int kBars[] = {4, 11, 32, 36, 42, 46, 51, 56, 61, 65, 72};

// Cells (start column, width) of the highlight on a field line and on a row
// of the layout editor.
struct Span {
  int col, width;
};
// The cells fill the gaps between the bars of kBars, so a moved bar needs its neighbouring cells
// moved too: {5, 6} covers columns 5 to 10, between the bars at 4 and 11.
constexpr Span kFieldCells[] = {{1, 3},  {5, 6},  {12, 20}, {33, 3}, {37, 5}, {43, 3},
                                {47, 4}, {52, 4}, {57, 4},  {62, 3}, {66, 6}, {73, 6}};
constexpr Span kLayoutCells[] = {{1, 17}, {19, 7}, {27, 52}};

// InfoTexts of the table.
constexpr int kLineLengthLabel = 6;   // LI second line
constexpr int kGraphicLabel = 7;      // graphic second line
constexpr int kFirstModeName = 10;    // 10, 11, 12: the entry modes
constexpr int kIncrementLabel = 106;  // IF second line
constexpr int kAreaTooLarge = 240;

constexpr const char kScrUpText[] =
    "|    This is a subliminal error message.|    Function: scr_up();               |";
constexpr const char kScrDownText[] =
    "|    This is a subliminal error message.|    Function: scr_down();             |";

// Writes at most width characters of s into the line from col (never past
// column 79).
void place(std::string& line, int col, std::string_view s, int width) {
  for (int i = 0; i < width && i < static_cast<int>(s.size()); ++i) {
    int c = col + i;
    if (c < 0 || c > 79) break;
    line[static_cast<size_t>(c)] = s[static_cast<size_t>(i)];
  }
}

void place(std::string& line, int col, std::string_view s) {
  place(line, col, s, static_cast<int>(s.size()));
}

std::string millimetres_text(float v) {
  // -1.0f marks an unplaced coordinate. It is assigned as that exact value, so the exact
  // comparison holds.
  if (v == -1.0f) return "-----";
  return strf("%5.1f", static_cast<double>(v));
}

bool is_dw_or_tz(const MaskField& f) {
  return f.type_starts("DW") || f.type_starts("TZ");
}

// The number a DW or TZ type carries after its two letters (0 when none).
int referenced_number(const MaskField& f) {
  std::string_view t = f.type.view();
  int n = 0;
  // Stops at the first character that is no digit: "DW12" gives 12, and a bare "DW" gives 0.
  for (size_t i = 2; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) n = n * 10 + (t[i] - '0');
  return n;
}

char printable_or_blank(int v) {
  return v > 32 && v < 127 ? static_cast<char>(v) : ' ';
}

}  // namespace

std::string FieldTable::bare_frame() {
  std::string line(80, ' ');
  line[0] = line[79] = kDoubleBar;
  for (int c : kBars) line[static_cast<size_t>(c)] = kSingleBar;
  return line;
}

bool FieldTable::has_second_line(const MaskField& f) const {
  // draw_table takes both the row count and the starting sub_row from this answer. A type added
  // here also needs a branch in second_line_text, or its second row stays a bare frame.
  return f.type_is("FT") || f.type_is("SUM") || f.type_is("LI") || f.type_is("IF") ||
         is_graphic_font(shell_.printers, f.font.view());
}

int FieldTable::mask_printer_slot() const {
  for (int s = 0; s < PrinterTable::kSlots; ++s)
    if (s < shell_.printers.printer_count && shell_.printers.slots[s].type == mask_.printer_type)
      return s;
  // The 0 is not a match but a usable index, so show_print_area can read the slot's lf without a
  // further check.
  return 0;
}

std::string FieldTable::first_line_text(const MaskField& f) const {
  const PrinterTable& printers = shell_.printers;
  std::string line = bare_frame();
  const bool li = f.type_is("LI");
  const bool barcode = is_barcode_font(printers, f.font.view());

  place(line, 1, strf("%2d", f.number), 2);

  if (is_dw_or_tz(f)) {
    place(line, 5, f.type.view().substr(0, 2));
    int n = referenced_number(f);
    // The number is set right-aligned in columns 9 and 10, apart from the letters: "DW3" shows DW,
    // two blanks, a blank and 3.
    place(line, 9, n == 0 ? std::string("  ") : strf("%2d", n), 2);
  } else {
    place(line, 5, f.type.view(), 5);
  }

  if (f.type_starts("DW") || f.type_is("PU") || f.type_starts("TZ") || li)
    place(line, 13, std::string(18, '-'));
  else if (f.type_is("FT") || f.type_is("SUM"))
    place(line, 12, f.data.view(), 20);
  else
    place(line, 12, f.caption.view(), 13);

  if (li) {
    place(line, 33, "--");
  } else if (f.type_is("RF")) {
    // Length and value share one cell as single digits around a point: length 6 with value 2 shows
    // "6.2".
    if (f.length != 0) {
      place(line, 33, strf("%1d", f.length), 1);
      place(line, 34, ".");
      place(line, 35, strf("%1d", f.value.as_int16()), 1);
    }
  } else if (f.length != 0) {
    place(line, 33, strf("%2d", f.length), 2);
  }

  std::string_view font = f.font.view();
  if (li) {
    place(line, 36, "--");
  } else if (barcode) {
    place(line, 37, font.substr(0, 2));
    if (font.size() >= 4 && font.substr(0, 2) != "UP") place(line, 40, font.substr(3, 1));
    line[44] = printable_or_blank(f.extra_a.as_int16());
  } else {
    if (!font.empty()) place(line, 37, font.substr(0, 1));
    if (font.size() >= 2) place(line, 44, font.substr(1, 1));
  }

  if (barcode) {
    // For a barcode mag counts tenths, so 25 shows as "2.5"; for other fonts it is shown as a
    // whole number.
    place(line, 48, strf("%1.1f", f.mag / 10.0), 3);
    place(line, 52, strf("%3d", f.height), 3);
  } else {
    place(line, 47, strf("%2d", f.mag), 2);
    place(line, 53, strf("%2d", f.height), 2);
  }

  place(line, 57, strf("%3d", f.rotation), 3);

  // The order of the tests matters: DW shows its value here and LI or graphic fonts a dash,
  // whatever their entry_mode holds. Mode 2 shows InfoText 12, and a mode outside 0 to 2 leaves
  // the cell blank.
  if (f.type_starts("DW"))
    place(line, 62, strf("%2d", f.value.as_int16()), 2);
  else if (li || is_graphic_font(printers, font))
    place(line, 63, "-");
  else if (f.entry_mode >= 0 && f.entry_mode <= 2)
    place(line, 63, shell_.messages.get_info_text(kFirstModeName + f.entry_mode), 2);

  place(line, 67, millimetres_text(f.x), 5);
  place(line, 74, millimetres_text(f.y), 5);
  return line;
}

// The tests are independent, not a chain, so a field can fill the row from several of them, such
// as an IF field in a graphic font. Where two write the same columns, the later one wins.
std::string FieldTable::second_line_text(const MaskField& f) const {
  Messages& msg = shell_.messages;
  std::string line = bare_frame();
  if (f.type_is("IF")) {
    place(line, 12, msg.get_info_text(kIncrementLabel), 9);
    // Widened to 64 bits first, because the magnitude of the lowest 32-bit value does not fit in
    // 32 bits. The sign goes to column 21 by itself: -5 shows "-" and then "5".
    int64_t v = f.value.as_int32();
    place(line, 21, v < 0 ? "-" : "+");
    place(line, 22, strf("%lld", static_cast<long long>(std::llabs(v))), 10);
  }
  if (f.type_is("FT") || f.type_is("SUM")) {
    std::string_view data = f.data.view();
    // Continues where first_line_text stopped after 20 characters. The size test also keeps substr
    // from throwing on shorter data.
    if (data.size() > 20) place(line, 12, data.substr(20, 20));
  }
  if (f.type_is("LI")) {
    place(line, 65, msg.get_info_text(kLineLengthLabel), 7);
    place(line, 73, strf("%5.1f", static_cast<double>(f.value.as_float())), 5);
  }
  if (is_graphic_font(shell_.printers, f.font.view())) {
    place(line, 49, msg.get_info_text(kGraphicLabel), 16);
    place(line, 65, strf("%5.1f", static_cast<double>(f.extra_b)), 5);
    place(line, 73, strf("%5.1f", static_cast<double>(f.extra_a.as_float())), 5);
  }
  return line;
}

void FieldTable::draw_field_line(int line, int field_number, int which) {
  if (line < kFirstLine || line > kLastLine) return;
  const MaskField* f = field_number >= 1 && field_number <= mask_.field_count
                           ? mask_.field_by_number(field_number)
                           : nullptr;
  std::string text = !f ? bare_frame() : which == 0 ? first_line_text(*f) : second_line_text(*f);
  // Characters only: a redrawn line keeps its highlight.
  shell_.screen.put_text(0, line, shell_.screen.scheme().keep_attribute, text);
}

void FieldTable::draw_table(int first_line, int first_field) {
  state_.current_line = static_cast<int16_t>(first_line);
  state_.current_field = static_cast<int16_t>(first_field);
  const MaskField* first = first_field >= 1 && first_field <= mask_.field_count
                               ? mask_.field_by_number(first_field)
                               : nullptr;
  // The cursor starts on the first row of the field, so sub_row is 1 or 0 here and never 2.
  state_.sub_row = first && has_second_line(*first) ? 1 : 0;

  int line = first_line;
  int n = first_field;
  while (line <= kLastLine) {
    const MaskField* f = n >= 1 && n <= mask_.field_count ? mask_.field_by_number(n) : nullptr;
    if (!f) {
      draw_field_line(line++, 0, 0);
      continue;
    }
    draw_field_line(line++, n, 0);
    if (has_second_line(*f) && line <= kLastLine) draw_field_line(line++, n, 1);
    ++n;
  }
}

void FieldTable::highlight_current(int line) {
  Screen& s = shell_.screen;
  for (int r = kFirstLine; r <= kLastLine; ++r) s.set_attributes(0, r, s.normal(), 80);
  auto paint = [&](int r) {
    if (r < kFirstLine || r > kLastLine) return;
    for (const Span& c : kFieldCells) s.set_attributes(c.col, r, s.inverse(), c.width);
  };
  paint(line);
  if (state_.sub_row == 1) paint(line + 1);
  if (state_.sub_row == 2) paint(line - 1);
}

void FieldTable::highlight_layout_row(int row) {
  Screen& s = shell_.screen;
  for (int r = 4; r <= kLastLine; ++r) s.set_attributes(0, r, s.normal(), 80);
  for (const Span& c : kLayoutCells) s.set_attributes(c.col, row, s.inverse(), c.width);
}

void FieldTable::scr_up(int bottom) {
  Screen& s = shell_.screen;
  uint16_t keep = s.scheme().keep_attribute;
  if (bottom < kFirstLine + 1)
    s.put_text(0, kFirstLine, keep, kScrUpText);
  else
    s.scroll_window(0, kFirstLine, 79, bottom, keep, 0, kScrUpText);
}

void FieldTable::scr_down(int top) {
  Screen& s = shell_.screen;
  uint16_t keep = s.scheme().keep_attribute;
  if (top > kLastLine - 1)
    s.put_text(0, kLastLine, keep, kScrDownText);
  else
    s.scroll_window(0, top, 79, kLastLine, keep, 1, kScrDownText);
}

void FieldTable::show_print_area() {
  if (mask_.printer_type == model::kElk520) return;
  MaskField* current = mask_.field_by_number(state_.current_field);
  if (!current || state_.current_field > mask_.field_count) return;

  if (current->y != -1.0f) {
    float lf = shell_.printers.slots[mask_printer_slot()].lf;
    if (lf > 0.0f) {
      float y = current->y;
      float r = float_remainder(y, lf);
      // Goes to the nearer multiple of lf, upwards from exactly half. With lf 4.0, a y of 9.0
      // leaves r 1.0 and becomes 8.0, while 11.0 leaves 3.0 and becomes 12.0.
      y = r < lf / 2.0f ? y - r : y + (lf - r);
      if (y != current->y) {
        current->y = y;
        // y is shown on the field's first row, which is one line above the cursor when sub_row is
        // 2.
        int line = state_.sub_row == 2 ? state_.current_line - 1 : state_.current_line;
        draw_field_line(line, state_.current_field, 0);
      }
    }
  }
  if (current->x == -1.0f || current->y == -1.0f) return;
  if (mask_.printer_type != model::kElk) return;

  // mask_printer_slot would not do here: its fallback of 0 may be another model, and the fonts
  // must be looked up on a real ELK slot.
  int slot = -1;
  for (int s = 0; s < shell_.printers.printer_count && s < PrinterTable::kSlots; ++s) {
    if (shell_.printers.slots[s].type == model::kElk) {
      slot = s;
      break;
    }
  }
  if (slot < 0) return;

  BandMap map;
  for (int n = 1; n <= mask_.field_count; ++n) {
    const MaskField* f = mask_.field_by_number(n);
    if (!f) continue;
    if (const PrinterFont* font = printer_font(shell_.printers, slot, f->font.view()))
      mark_field_rows(*f, *font, map);
  }
  int d = used_area(map, mask_.label_width, mask_.labels_across);
  Screen& s = shell_.screen;
  if (d > kCapacity) shell_.messages.message(shell_.messages.get_info_text(kAreaTooLarge), "");
  // The division rounds down: a d of 1990 gives 50%. A d of 4000 still shows 100%, so only the
  // message tells that the capacity is exceeded.
  s.put_text(-2, 2, s.normal(), strf("    Print Area Used: %d%%", d * 100 / kCapacity));
  s.set_attributes(76, 2, s.inverse(), 4);
}

}  // namespace kro
