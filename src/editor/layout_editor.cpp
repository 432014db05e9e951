// The layout editor's form, its rows by printer type, and the printer choice.
#include "editor/layout_editor.h"

#include <algorithm>

#include "editor/millimetres.h"
#include "shell/text_format.h"

namespace kro {

namespace {

using namespace fkey;

// InfoTexts of the form.
constexpr int kNoWidth = 4;
constexpr int kNoLength = 5;
constexpr int kPressAnyKey = 22;
constexpr int kFieldsUnplaced = 24;

constexpr int kOrmLabelBlock = 55;  // menu lines of rows 9-17 on ORM masks
constexpr int kLayoutMenu = menu_screen::kLayout;

// Fixed size of an ELK520 label, set when the form first reaches the width.
constexpr float kElk520Width = 104.0f, kElk520Length = 310.0f;

// On this form 0 means a size not yet entered, unlike field coordinates, where -1 means unplaced.
std::string millimetres_cell(float v) {
  if (v == 0.0f) return "-----";
  return strf("%5.1f", static_cast<double>(v));
}

// The integer a typed text starts with (blanks and a sign allowed).
bool read_integer(std::string_view text, int& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Without a digit after the blanks and the sign the text is refused and value is left untouched.
  // Text after the digits is ignored, so " 12x" gives 12.
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > 100000) v = 100000;  // far outside every range of the form
  }
  value = static_cast<int>(negative ? -v : v);
  return true;
}

// An input counts when something was typed and no cancelling key ended it.
bool taken(const std::string& text, int16_t key) {
  // The range test relies on the codes of F3 to F8 following one another. Text ended by a key
  // outside that range is kept, even if the key also leaves the row.
  return !text.empty() && !(key >= kF3 && key <= kF8);
}

// The printer type is the index, so the order of the names must follow the model numbers 0 to 4.
const char* model_short_name(int16_t type) {
  static const char* const kNames[] = {"ORM", "ELK", "FEN", "520", "470"};
  return type >= 0 && type <= 4 ? kNames[type] : "???";
}

}  // namespace

std::vector<int> LayoutEditor::rows_for(int16_t printer_type) {
  std::vector<int> rows;
  // The rows must stay in ascending order, because next_row and previous_row search them with
  // upper_bound and lower_bound.
  for (int row : {4, 5, 7, 8, 10, 11, 13, 15, 17, 19, 21}) {
    if (printer_type == model::kElk520 && (row == 5 || row == 10)) continue;
    if (printer_type == model::kElk && (row == 10 || row == 11)) continue;
    if (printer_type == model::kFen && row == 17) continue;
    rows.push_back(row);
  }
  return rows;
}

// The digit offered is the slot index, and a model already listed is skipped. ELK, ELK and 520 in
// slots 0 to 2 therefore give "0=ELK, 2=520 :2"; the digit after the colon is the highest one
// offered.
std::string LayoutEditor::printer_choice_text(const PrinterTable& printers) {
  const int count = std::clamp<int>(printers.printer_count, 0, PrinterTable::kSlots);
  if (count < 2) return "";
  const int16_t t0 = printers.slots[0].type, t1 = printers.slots[1].type;
  const int16_t t2 = count > 2 ? printers.slots[2].type : t0;
  std::string text = std::string("0=") + model_short_name(t0);
  char last = '0';
  if (t1 != t0) {
    text += std::string(", 1=") + model_short_name(t1);
    last = '1';
  }
  if (count > 2 && t2 != t0 && t2 != t1) {
    text += std::string(", 2=") + model_short_name(t2);
    last = '2';
  }
  if (last == '0') return "";  // one model on every printer
  return text + " :" + last;
}

bool LayoutEditor::elk_family() const {
  return mask_.printer_type == model::kElk || mask_.printer_type == model::kElk520;
}

void LayoutEditor::choose_printer() {
  const PrinterTable& printers = shell_.printers;
  std::string text = printer_choice_text(printers);
  if (text.empty()) {
    mask_.printer_type = printers.slots[0].type;
    return;
  }
  auto is_elk_family = [](int16_t t) { return t == model::kElk || t == model::kElk520; };
  bool offered = false;  // without an ELK-family printer any choice must do
  for (int s = 0; s < printers.printer_count && s < PrinterTable::kSlots; ++s)
    offered = offered || is_elk_family(printers.slots[s].type);
  Screen& screen = shell_.screen;
  const int col = 57 + static_cast<int>(text.size());
  // Asks again until the type is in the ELK family, if such a printer is installed. Empty input or
  // F10 takes slot 0, so neither ends the loop while slot 0 holds another model. Any character
  // outside 0 to 2 leaves the type as it was.
  do {
    screen.put_text(57, 1, screen.normal(), text);
    screen.put_field(col, 1, screen.inverse(), "", 1);
    std::string digit;
    screen.set_cursor(col, 1);
    int16_t key = shell_.editor.edit_line(1, digit);
    if (digit.empty() || key == kF10)
      mask_.printer_type = printers.slots[0].type;
    else if (digit[0] >= '0' && digit[0] <= '2')
      mask_.printer_type = printers.slots[digit[0] - '0'].type;
  } while (offered && !is_elk_family(mask_.printer_type));
  // The longest prompt has 22 characters, which puts the input cell in column 79. The 23 columns
  // from 57 clear both.
  screen.put_field(57, 1, screen.normal(), "", 23);
}

void LayoutEditor::show_cell(int row) {
  Screen& s = shell_.screen;
  const uint16_t keep = s.scheme().keep_attribute;
  switch (row) {
    case 4:
      s.put_field(20, row, keep, millimetres_cell(mask_.label_width), 5);
      break;
    case 5:
      s.put_field(20, row, keep, millimetres_cell(mask_.label_length), 5);
      break;
    case 7:
      s.put_field(22, row, keep, strf("%1d", mask_.labels_across), 1);
      break;
    case 8:
      s.put_field(20, row, keep, millimetres_cell(mask_.label_gap), 5);
      break;
    case 10:
      s.put_field(22, row, keep, strf("%1d", mask_.param_hi), 1);
      break;
    case 11:
      s.put_field(21, row, keep, strf("%2d", mask_.param_k), 2);
      break;
    case 13:
      s.put_field(22, row, keep, strf("%1d", mask_.print_mode), 1);
      break;
    case 15:
      // In the ELK family param_hi carries two numbers: the low byte is shown at column 21 and the
      // high byte at 24, so 773 (3 * 256 + 5) shows 5 and 3. Other masks use it whole in row 10,
      // which rows_for leaves out for both ELK types, so the two uses never meet on one form.
      if (elk_family()) {
        s.put_field(19, row, keep, strf("%1d", mask_.param_d), 1);
        s.put_field(21, row, keep, strf("%2d", mask_.param_hi & 0xFF), 2);
        s.put_field(24, row, keep, strf("%2d", (mask_.param_hi >> 8) & 0xFF), 2);
      } else {
        s.put_field(22, row, keep, strf("%1d", mask_.param_d), 1);
      }
      break;
    case 17:
      s.put_field(22, row, keep, strf("%1d", mask_.param_rt), 1);
      break;
    case 19:
      s.put_field(21, row, keep, strf("%2d", mask_.param_o), 2);
      break;
    case 21:
      s.put_field(22, row, keep, strf("%1d", mask_.param21), 1);
      break;
    default:
      break;
  }
}

void LayoutEditor::show_cells() {
  std::vector<int> rows = rows_for(mask_.printer_type);
  // An ELK520 label's fixed length is shown although it is not offered.
  if (mask_.printer_type == model::kElk520) rows.push_back(5);
  for (int row : rows) show_cell(row);
}

int16_t LayoutEditor::read_cell(int col, int row, int width, std::string& text) {
  shell_.screen.set_cursor(col, row);
  return shell_.editor.edit_line(static_cast<int16_t>(width), text);
}

void LayoutEditor::set_width(float width) {
  set_side(mask_.label_width, width, &MaskField::x);
}

void LayoutEditor::set_length(float length) {
  set_side(mask_.label_length, length, &MaskField::y);
}

void LayoutEditor::set_side(float& side, float value, float MaskField::*coordinate) {
  // side is a reference to the mask's own member, so the old value must be read before it is
  // overwritten.
  float old = side;
  side = value;
  mask_.modified = true;
  if (value >= old) return;
  // A smaller label leaves the fields beyond its new edge unplaced.
  bool reset = false;
  for (MaskField& f : mask_.fields) {
    // A field exactly on the new edge is unplaced too: when the width shrinks to 60.0, an x of
    // 60.0 becomes -1 and 59.9 stays. Fields already at -1 cannot match, since the callers pass
    // only positive sizes. The other coordinate of the field is kept.
    if (f.number != 0 && f.*coordinate >= value) {
      f.*coordinate = -1.0f;
      reset = true;
    }
  }
  if (reset) shell_.messages.info_message(kFieldsUnplaced, kPressAnyKey);
}

int16_t LayoutEditor::edit_row(int row) {
  Screen& s = shell_.screen;
  auto cell_text = [&](int col, int width) {
    // The editor starts from the characters now on the screen, so the cell must show the stored
    // value before it is read.
    std::string t;
    for (int c = col; c < col + width; ++c) t += static_cast<char>(s.display().cell(c, row).ch);
    return t;
  };
  // Reads an integer cell; the value when one in [lo, hi] was taken.
  auto read_int = [&](int col, int width, int lo, int hi, int16_t& key) -> std::optional<int> {
    // key is set even when the value is refused, because edit_layout chooses the next row by it.
    std::string text = cell_text(col, width);
    key = read_cell(col, row, width, text);
    int v = 0;
    if (!taken(text, key) || !read_integer(text, v)) return std::nullopt;
    if (v < lo || v > hi) return std::nullopt;
    return v;
  };
  auto store = [&](int16_t& member, std::optional<int> v) {
    // A refused input changes neither the member nor the modified flag. An accepted one sets the
    // flag even if the value is the same as before.
    if (!v) return;
    member = static_cast<int16_t>(*v);
    mask_.modified = true;
  };

  int16_t key = 0;
  switch (row) {
    case 4: {
      // Must come before cell_text, which then picks up the 104.0 just drawn as the text to edit.
      if (mask_.printer_type == model::kElk520 && mask_.label_width == 0.0f) {
        mask_.label_width = kElk520Width;
        mask_.label_length = kElk520Length;
        show_cell(4);
        show_cell(5);
      }
      std::string text = cell_text(20, 5);
      key = read_cell(20, row, 5, text);
      // -1.0f stands for no input taken and fails the range test below, so the stored width
      // survives.
      float w = taken(text, key) ? parse_millimetres(text) : -1.0f;
      if (w > 0.0f && w < 110.0f) set_width(w);
      break;
    }
    case 5: {
      std::string text = cell_text(20, 5);
      key = read_cell(20, row, 5, text);
      float l = taken(text, key) ? parse_millimetres(text) : -1.0f;
      if (l > 0.0f) set_length(l);
      break;
    }
    case 7:
      store(mask_.labels_across, read_int(22, 1, 1, 9, key));
      break;
    case 8: {
      std::string text = cell_text(20, 5);
      key = read_cell(20, row, 5, text);
      float g = taken(text, key) ? parse_millimetres(text) : -1.0f;
      if (g > 0.0f && g <= 10.0f) {
        mask_.label_gap = g;
        mask_.modified = true;
      }
      break;
    }
    case 10:
      store(mask_.param_hi, read_int(22, 1, 0, 2, key));
      break;
    case 11:
      if (mask_.printer_type == model::kElk520) {
        // Repeated until the value is one the ELK520 knows.
        for (;;) {
          std::string text = cell_text(21, 1);
          key = read_cell(21, row, 1, text);
          int v = 0;
          if (!taken(text, key)) break;
          if (read_integer(text, v) && v >= 0 && v <= 5) {
            store(mask_.param_k, v);
            break;
          }
          // Puts the stored value back on the screen, since the next round reads its starting text
          // from there.
          show_cell(11);
        }
      } else {
        store(mask_.param_k, read_int(21, 2, 0, 99, key));
      }
      break;
    case 13:
      store(mask_.print_mode, read_int(22, 1, 0, 3, key));
      break;
    case 15:
      if (elk_family()) {
        store(mask_.param_d, read_int(19, 1, 0, 9, key));
        auto ends_row = [](int16_t k) { return k == kF1 || k == kF2 || k == kF9 || k == kF10; };
        // The row has up to three inputs, and F1, F2, F9 or F10 ends it after any of them. key
        // then still holds that key for edit_layout; other keys go on to the next input.
        if (!ends_row(key)) {
          std::optional<int> h = read_int(21, 2, 0, 99, key);
          if (h) {
            // Only the low byte is replaced: 773 with 7 typed becomes 775, and the high byte stays
            // 3.
            mask_.param_hi = static_cast<int16_t>((mask_.param_hi & 0xFF00) | *h);
            mask_.modified = true;
          }
          show_cell(15);
          if (!ends_row(key)) {
            std::optional<int> i = read_int(24, 2, 0, 99, key);
            if (i) {
              // Replaces the high byte and keeps the low one. The largest result, 99 * 256 + 99 =
              // 25443, fits in int16_t.
              mask_.param_hi = static_cast<int16_t>(*i * 256 + (mask_.param_hi & 0xFF));
              mask_.modified = true;
            }
          }
        }
      } else {
        store(mask_.param_d, read_int(22, 1, 0, 1, key));
      }
      break;
    case 17:
      if (elk_family()) {
        // Two places to type in; the first character is the value.
        std::string text = cell_text(22, 2);
        key = read_cell(22, row, 2, text);
        // Tests the first character itself and does not skip blanks as read_integer does, so a
        // leading blank stores nothing.
        if (taken(text, key) && text[0] >= '0' && text[0] <= '2')
          store(mask_.param_rt, text[0] - '0');
      } else {
        store(mask_.param_rt, read_int(22, 1, 0, 1, key));
      }
      break;
    case 19:
      store(mask_.param_o, read_int(21, 2, 1, 99, key));
      // Counting is stored with the mask whenever it has been looked at.
      mask_.modified = true;
      break;
    case 21:
      store(mask_.param21, read_int(22, 1, 1, 2, key));
      break;
    default:
      break;
  }
  // Shows the stored value again, which wipes a refused entry from the cell.
  show_cell(row);
  return key;
}

int LayoutEditor::next_row(int row) const {
  std::vector<int> rows = rows_for(mask_.printer_type);
  // Finds the first offered row after this one, even if row itself is not offered. On the last row
  // the cursor stays there.
  auto it = std::upper_bound(rows.begin(), rows.end(), row);
  return it == rows.end() ? rows.back() : *it;
}

int LayoutEditor::previous_row(int row) const {
  std::vector<int> rows = rows_for(mask_.printer_type);
  // lower_bound gives the row itself, or the next offered one, so the entry before it is the
  // previous row. On the first row the cursor stays.
  auto it = std::lower_bound(rows.begin(), rows.end(), row);
  return it == rows.begin() ? rows.front() : *(it - 1);
}

void LayoutEditor::edit_layout() {
  Screen& s = shell_.screen;
  Messages& msg = shell_.messages;
  shell_.menus.draw_menu(kLayoutMenu);
  s.put_field(7, 1, s.bright(), mask_.name.view(), 8);
  // The printer has to be known before the cells are shown, because its type decides which rows
  // exist and what row 15 holds.
  if (mask_.printer_type == model::kNone) {
    choose_printer();
    shell_.menus.show_printer_model();
  }
  if (mask_.printer_type == model::kOrm) {
    for (int k = 1; k <= 9; ++k)
      s.put_field(0, 8 + k, s.normal(), shell_.menus.line(kOrmLabelBlock, k), 80);
  }
  // With both sizes still 0 the label has not been defined yet, so only such a mask gets these
  // starting values; values already set on a sized mask are kept.
  if (elk_family() && mask_.label_width == 0.0f && mask_.label_length == 0.0f) {
    mask_.param_d = 4;
    mask_.param_hi = 0;
  }
  show_cells();
  // Reset after the loop. The loop is left only by break, so a return added inside it would leave
  // the flag set for the caller.
  shell_.editor.arrows_as_function_keys = 1;  // the mask-editing flag

  int row = 4;
  for (;;) {
    table_.highlight_layout_row(row);
    int16_t key = edit_row(row);
    // Cleared after the input, not before it, so text left on this row by the previous round stays
    // up until a key ends the next input.
    s.clear_row(22, s.scheme().keep_attribute);
    if (key == kF10) break;
    // F9 needs both sizes and otherwise moves the cursor to the row that lacks one. When
    // edit_fields returns, the form ends as well; in the other cases continue keeps the row from
    // advancing.
    if (key == kF9) {
      if (mask_.label_width == 0.0f) {
        msg.info_line(kNoWidth);
        row = 4;
      } else if (mask_.label_length == 0.0f) {
        msg.info_line(kNoLength);
        row = 5;
      } else if (edit_fields) {
        edit_fields();
        break;
      } else {
        msg.info_line(info::kNotAvailableYet);
      }
      continue;
    }
    if (key == kF2) {
      row = previous_row(row);
    } else if (key == kF1 && row == 13) {
      int target = elk_family() ? 15 : 17;
      std::vector<int> rows = rows_for(mask_.printer_type);
      // F1 on row 13 skips ahead to 15 for the ELK family and to 17 for others. FEN has no row 17,
      // so next_row(15) takes it to 19.
      row = std::find(rows.begin(), rows.end(), target) != rows.end() ? target : next_row(15);
    } else {
      row = next_row(row);
    }
  }
  shell_.editor.arrows_as_function_keys = 0;
}

}  // namespace kro
