// The entry display, the value check, and the keys of the data-entry screen.
#include "lookup/entry_screen.h"
#include "platform/ascii_case.h"

#include <algorithm>
#include <cctype>

#include "output/check_digits.h"

namespace kro {

namespace {

// Lays out a mask's entry fields as one column of prompts and values and runs the key loop that
// edits them. prepare_entry has to come first: it builds the entry list and the columns and row
// counts in es_ that drawing and editing rely on. In the loop, edit_entry_field stores the typed
// value in its field or value slot and returns a key. That key moves the position and row in es_,
// works on the record of the current ID field, or ends the screen. After a move to another entry,
// scroll_entry_screen brings the row back into the window.
constexpr int kFirstRow = 3;  // the entry rows start one spacing below it
constexpr int kLastRow = 21;
constexpr int kIdPromptColumn = 18, kIdValueColumn = 41, kIdLineRow = 2;

// Only the font's letters are folded to upper case, so the prefix has to be passed in upper case.
bool font_starts(std::string_view font, std::string_view prefix) {
  if (font.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (upper_ascii(font[i]) != prefix[i]) return false;
  return true;
}

// The AN fields' rule of the start values: the UPC/EAN family without 25.
bool is_an_digit_font(std::string_view font) {
  return font_starts(font, "EK") || font_starts(font, "EL") || font_starts(font, "E5") ||
         font_starts(font, "E2") || font_starts(font, "UP");
}

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A negative length counts as 0; cast to size_t directly it would ask for a huge string.
std::string zeros(int16_t length) {
  return std::string(static_cast<size_t>(std::max<int16_t>(length, 0)), '0');
}

}  // namespace

// Unlike the start rule for AN fields above, this one takes 25 but not E2 or E5.
bool is_digit_font(std::string_view font) {
  return font_starts(font, "EK") || font_starts(font, "EL") || font_starts(font, "25") ||
         font_starts(font, "UP");
}

int16_t EntryScreen::spacing() const {
  // 1 or 2 in a sound mask; anything else must not stall the row arithmetic.
  return static_cast<int16_t>(std::clamp<int16_t>(mask_.param21, 1, 18));
}

// --- preparing the entry ---

int16_t EntryScreen::prepare_entry() {
  state_.build_entry_list(mask_);
  int16_t widest_value = 0, widest_prompt = 0;
  bool multi = false;
  int16_t first_id = -1;
  const MaskField* mfh = nullptr;
  for (int k = 0; state_.entry(k) >= 0; ++k) {
    int16_t index = state_.entry(k);
    const MaskField& f = mask_.fields[static_cast<size_t>(index)];
    widest_prompt = std::max(widest_prompt, static_cast<int16_t>(f.caption.size()));
    if (is_multi_value(f))
      multi = true;
    else
      widest_value = std::max(widest_value, f.length);
    if (f.type_is("MFH")) mfh = &f;
    if (first_id < 0 && f.type_is("ID")) first_id = index;
  }
  if (multi) widest_value = lookup_layout::kMultiValueRow;
  // The prompts and values are centred as one block in 79 columns. With a widest prompt of 20 and
  // a widest value of 13 the colon goes to column 20 + (79 - 33) / 2 = 43, and the values start at
  // 44.
  es_.value_column = static_cast<int16_t>(widest_prompt + (79 - widest_value - widest_prompt) / 2);
  state_.set_multi_count(mask_);
  // Each value takes its length plus one separating column. A field wider than the row would give
  // 0 per row, so the next line raises that to 1 before it is used as a divisor. Twelve values at
  // five per row then need 12 / 5 = 2 full rows and one more, 3 in all.
  int per_row = mfh ? lookup_layout::kMultiValueRow / std::max(1, mfh->length + 1) : 1;
  es_.mfh_per_row = static_cast<int16_t>(std::max(per_row, 1));
  es_.mfh_rows = static_cast<int16_t>(state_.multi_count / es_.mfh_per_row +
                                      (state_.multi_count % es_.mfh_per_row ? 1 : 0));
  es_.mfh_row = 1;

  for (int k = 0; state_.entry(k) >= 0; ++k) {
    MaskField& f = field_at(static_cast<int16_t>(k));
    std::string_view font = f.font.view();
    if (f.type_is("AN")) {
      // Digits already in the field are kept. all_digits also holds for an empty text, so an empty
      // value stays empty here, while ID and IF fields with a digit font are reset to zeros below.
      if (is_an_digit_font(font) && !all_digits(f.data.view())) f.data = zeros(f.length);
    } else if (f.type_is("ID") || f.type_is("IF")) {
      if (is_digit_font(font)) f.data = zeros(f.length);
    } else if (is_multi_value(f) && is_digit_font(font)) {
      for (auto& slot : state_.slots_of(f)) slot = zeros(f.length);
    }
  }
  return first_id;
}

// --- the display ---

void EntryScreen::draw_entry(int16_t position, int16_t row, int16_t mfh_row) {
  const MaskField& f = field_at(position);
  Screen& sc = shell_.screen;
  bool id = f.type_is("ID");
  uint16_t prompt_attr = id ? sc.bright() : sc.normal();
  uint16_t value_attr = id ? sc.emphasis() : sc.mark();
  int vc = es_.value_column;
  sc.put_text_right(vc - 1, row, prompt_attr, f.caption.view());
  sc.put_text(vc, row, prompt_attr, ":");
  if (!is_multi_value(f)) {
    sc.put_field(vc + 1, row, value_attr, f.data.view(), f.length);
    return;
  }
  const auto& slots = f.type_is("MFV") ? state_.mfv_values : state_.mfh_values;
  int first = 0, last = state_.multi_count;
  // An MFV field shows its values on one row, an MFH field only the part that belongs to mfh_row.
  // With five per row, row 2 covers the values 5 to 9, and the column counts from first so that
  // each row starts at the left again.
  if (f.type_is("MFH")) {
    first = (mfh_row - 1) * es_.mfh_per_row;
    last = std::min<int>(last, first + es_.mfh_per_row);
  }
  for (int v = first; v < last; ++v) {
    int col = vc + 1 + (f.length + 1) * (v - first);
    sc.put_field(col, row, value_attr, slots[static_cast<size_t>(v)].view(), f.length);
  }
}

void EntryScreen::paint_entry_screen(int16_t field_index) {
  shell_.screen.clear_window(0, 4, 79, kLastRow);
  // The search expects the entry list in ascending slot order and stops at the first entry not
  // below field_index. When there is none, the window stays blank and es_.position keeps its old
  // value.
  int16_t start = 0;
  while (state_.entry(start) >= 0 && state_.entry(start) < field_index) ++start;
  if (state_.entry(start) < 0) return;
  es_.position = start;
  int sp = spacing();
  int row = kFirstRow;
  for (int16_t k = start; state_.entry(k) >= 0; ++k) {
    row += sp;
    if (row > kLastRow) break;
    const MaskField& f = field_at(k);
    draw_entry(k, static_cast<int16_t>(row), 1);
    if (f.type_is("MFH")) {
      // The further rows of an MFH field follow directly. The row is tested before it is advanced,
      // so nothing is drawn below row 21: with spacing 2 a row is still added after 19, but not
      // after 20.
      for (int16_t r = 2; r <= es_.mfh_rows && row + sp < 22; ++r) {
        row += sp;
        draw_entry(k, static_cast<int16_t>(row), r);
      }
    }
  }
}

void EntryScreen::show_mask_name() {
  shell_.screen.put_field(7, 1, shell_.screen.bright(), mask_.name.view(), 8);
}

void EntryScreen::show_id_line() {
  Screen& sc = shell_.screen;
  // current_id is 0 also when there is no ID field, so the slot's type is checked before its
  // caption and value are shown.
  bool have = !es_.no_id && is_id_field(mask_, es_.current_id);
  const MaskField* f = have ? &mask_.fields[static_cast<size_t>(es_.current_id)] : nullptr;
  sc.put_field(kIdPromptColumn, kIdLineRow, sc.normal(), f ? f->caption.view() : "", 13);
  sc.put_field(kIdValueColumn, kIdLineRow, sc.normal(), f ? f->data.view() : "", 20);
}

// Leaves es_.position alone, because paint_entry_screen sets it to the entry it draws at the top.
// The two are called as a pair, and the row set here is the first one painted there.
void EntryScreen::reset_to_group_top() {
  es_.mfv_index = es_.mfh_index = 0;
  es_.mfh_row = 1;
  es_.column = static_cast<int16_t>(es_.value_column + 1);
  es_.row = static_cast<int16_t>(kFirstRow + spacing());
}

// --- values ---

int16_t EntryScreen::check_entry_value(const MaskField& field, std::string& value) {
  std::string_view font = field.font.view();
  bool ek = font_starts(font, "EK"), el = font_starts(font, "EL");
  if ((ek && field.length == 8) || (el && field.length == 13)) {
    size_t n = ek ? 7 : 12;
    char expected = ek ? ean8_check_digit(std::string_view(value).substr(0, n))
                       : ean13_check_digit(std::string_view(value).substr(0, n));
    // The size is tested first, so a value too short to hold a check digit is refused without
    // reading past its end. For EK with length 8 the first seven characters give the digit
    // expected at index 7; by the EAN rule 1234567 needs a 0, so 12345670 passes.
    if (value.size() <= n || value[n] != expected) {
      shell_.messages.info_line(83);
      return -1;
    }
    return 0;
  }
  // These values are corrected instead of refused: each character that is no digit becomes 0, then
  // zeros are added in front up to the field length. With length 5, "12a" turns into "120" and
  // then "00120". A longer value is not cut.
  if (ek || el || font_starts(font, "UP") || font_starts(font, "25") || field.type_is("IF")) {
    for (char& c : value)
      if (c < '0' || c > '9') c = '0';
    size_t length = static_cast<size_t>(std::max<int16_t>(field.length, 0));
    if (value.size() < length) value.insert(0, length - value.size(), '0');
  }
  return 0;
}

int16_t EntryScreen::check_entry_value(int16_t field_index) {
  // A slot outside the mask counts as accepted. For a valid one the text is written back after the
  // check, which is how the zero filling reaches the field.
  if (field_index < 0 || field_index >= Mask::kSlots) return 0;
  MaskField& f = mask_.fields[static_cast<size_t>(field_index)];
  std::string value = f.data.str();
  int16_t r = check_entry_value(f, value);
  f.data = value;
  return r;
}

void EntryScreen::clear_dependents(int16_t id_field) {
  int16_t end = state_.dependents_end(mask_, id_field);
  // The bounds are entry positions, not field slots, and the end is exclusive. A negative begin
  // means that the loop does not run.
  for (int16_t k = state_.dependents_begin(mask_, id_field); k >= 0 && k < end; ++k) {
    MaskField& f = field_at(k);
    bool digits = is_digit_font(f.font.view());
    if (is_multi_value(f)) {
      for (auto& slot : state_.slots_of(f)) slot = digits ? zeros(f.length) : "";
    } else if (f.type_is("AN") || f.type_is("IF")) {
      // IF fields get zeros whatever their font, AN fields only with a digit font. Single-value
      // fields of other types keep their data.
      f.data = (digits || f.type_is("IF")) ? zeros(f.length) : "";
    }
  }
}

int16_t EntryScreen::find_id_field_by_prompt(std::string_view text) const {
  for (int i = 0; i < Mask::kSlots; ++i) {
    const MaskField& f = mask_.fields[static_cast<size_t>(i)];
    // Slots with number 0 are passed over as unused. The caption has to match exactly, including
    // case, and among equal captions the lowest slot wins.
    if (f.number != 0 && f.type_is("ID") && f.caption.view() == text)
      return static_cast<int16_t>(i);
  }
  return -1;
}

// --- editing one entry ---

int16_t EntryScreen::edit_entry_field() {
  MaskField& f = field_at(es_.position);
  Screen& sc = shell_.screen;
  bool mfv = f.type_is("MFV"), mfh = f.type_is("MFH");
  ValueSlot* slot = nullptr;
  int col = es_.value_column + 1;
  if (mfv) {
    slot = &state_.mfv_values[static_cast<size_t>(std::clamp<int16_t>(es_.mfv_index, 0, 11))];
    col += (f.length + 1) * es_.mfv_index;
  } else if (mfh) {
    slot = &state_.mfh_values[static_cast<size_t>(std::clamp<int16_t>(es_.mfh_index, 0, 11))];
    // The column counts from the start of the current MFH row: with five per row, index 7 on row 2
    // is the cell 7 - 5 = 2, the third one. The slot itself is still chosen by the full index.
    col += (f.length + 1) * (es_.mfh_index - (es_.mfh_row - 1) * es_.mfh_per_row);
  }
  es_.column = static_cast<int16_t>(col);
  std::string value = slot ? slot->str() : f.data.str();
  sc.set_attributes(0, es_.row, sc.bright(), col);
  sc.set_attributes(col, es_.row, sc.inverse(), f.length);
  int16_t key;
  for (;;) {
    std::string buffer = value;
    sc.set_cursor(col, es_.row);
    key = shell_.editor.edit_line(f.length, buffer);
    // An empty buffer leaves the value as it was. Other text is taken over before the check, so
    // after a refusal the editing goes on with the refused text.
    if (!buffer.empty()) {
      if (f.type_is("ID")) make_upper_ascii(buffer);
      value = buffer;
    }
    // The check may rewrite the value in place. F10 ends the loop even when the value is refused,
    // so the user can always leave; the value is then stored as it stands.
    if (check_entry_value(f, value) == 0 || key == fkey::kF10) break;
  }
  sc.set_attributes(0, es_.row, sc.normal(), col);
  // Value slots are filled with blanks to the full field length; plain fields are stored as typed.
  if (slot && value.size() < static_cast<size_t>(std::max<int16_t>(f.length, 0)))
    value.append(static_cast<size_t>(f.length) - value.size(), ' ');
  if (f.type_is("ID")) sc.put_field(kIdValueColumn, kIdLineRow, sc.normal(), value, 20);
  if (slot)
    *slot = value;
  else
    f.data = value;
  sc.put_field(col, es_.row, sc.mark(), slot ? slot->view() : f.data.view(), f.length);
  // Enter goes to the next value while there is one on this row, otherwise onward. With twelve MFH
  // values at five per row, Enter on index 4 of row 1 fails 5 < 5 and becomes F1, which key_next
  // turns into row 2.
  if (!fkey::is_function(key)) {
    bool next = mfv ? es_.mfv_index < state_.multi_count - 1
                    : mfh && es_.mfh_index + 1 < es_.mfh_row * es_.mfh_per_row &&
                          es_.mfh_index + 1 < state_.multi_count;
    key = next ? fkey::kF4 : fkey::kF1;
  }
  return key;
}

// --- moving ---

void EntryScreen::scroll_entry_screen() {
  // The key handlers may have moved the row out of the window. With spacing 2, F2 on row 5 gives
  // row 3: the row is set back to 5, the window scrolls down by 2, and the entry is drawn in the
  // space gained.
  if (es_.row >= 4 && es_.row <= kLastRow) return;
  int sp = spacing();
  Display& d = shell_.screen.display();
  if (es_.row < 4) {
    es_.row = static_cast<int16_t>(kFirstRow + sp);
    d.scroll_down(0, 4, 79, kLastRow, sp, 0x07);
  } else {
    es_.row = kLastRow;
    d.scroll_up(0, 4, 79, kLastRow, sp, 0x07);
  }
  shell_.screen.clear_row(es_.row, shell_.screen.normal());
  draw_entry(es_.position, es_.row, es_.mfh_row);
}

void EntryScreen::key_next() {
  const MaskField& f = field_at(es_.position);
  int sp = spacing();
  if (f.type_is("MFH") && es_.mfh_row < es_.mfh_rows) {
    es_.row = static_cast<int16_t>(es_.row + sp);
    // Has to come before the increment: mfh_row is 1-based, so the old row number times the values
    // per row is the first index of the new row. Leaving row 1 with five per row gives index 5.
    es_.mfh_index = static_cast<int16_t>(es_.mfh_row * es_.mfh_per_row);
    ++es_.mfh_row;
    return;
  }
  if (state_.entry(es_.position + 1) < 0 || es_.position >= 69) return;
  es_.row = static_cast<int16_t>(es_.row + sp);
  ++es_.position;
  es_.column = static_cast<int16_t>(es_.value_column + 1);
  const MaskField& n = field_at(es_.position);
  // Only the MFV index starts over. An MFH field is left downwards from its last row and upwards
  // from its first, so mfh_row and mfh_index still fit when the user turns back into it.
  if (n.type_is("MFV")) es_.mfv_index = 0;
  if (n.type_is("ID")) {
    es_.current_id = state_.entry(es_.position);
    show_id_line();
  }
}

void EntryScreen::key_previous() {
  if (es_.position == 0) return;
  const MaskField& f = field_at(es_.position);
  int sp = spacing();
  if (f.type_is("MFH") && es_.mfh_row > 1) {
    es_.row = static_cast<int16_t>(es_.row - sp);
    --es_.mfh_row;
    es_.mfh_index = static_cast<int16_t>((es_.mfh_row - 1) * es_.mfh_per_row);
    return;
  }
  // Noted before the position changes, because moving up out of an ID field enters the group of
  // the ID field above. That one is searched for backwards from the new position. If there is
  // none, the ID line is blanked and current_id keeps its slot.
  bool left_id = f.type_is("ID");
  es_.row = static_cast<int16_t>(es_.row - sp);
  --es_.position;
  es_.column = static_cast<int16_t>(es_.value_column + 1);
  if (field_at(es_.position).type_is("MFV")) es_.mfv_index = 0;
  if (!left_id) return;
  for (int16_t k = es_.position; k >= 0; --k) {
    if (field_at(k).type_is("ID")) {
      es_.current_id = state_.entry(k);
      show_id_line();
      return;
    }
  }
  Screen& sc = shell_.screen;
  sc.put_field(kIdPromptColumn, kIdLineRow, sc.normal(), "", 13);
  sc.put_field(kIdValueColumn, kIdLineRow, sc.normal(), "", 20);
}

void EntryScreen::key_multi(int direction) {
  const MaskField& f = field_at(es_.position);
  if (f.type_is("MFV")) {
    if (direction < 0 && es_.mfv_index > 0) --es_.mfv_index;
    if (direction > 0 && es_.mfv_index < state_.multi_count - 1) ++es_.mfv_index;
  } else if (f.type_is("MFH")) {
    // F3 and F4 stay within the current MFH row: on row 2 with five per row the index moves
    // between 5 and 9, or up to the last value if that comes sooner. F1 and F2 change the row.
    int row_start = (es_.mfh_row - 1) * es_.mfh_per_row;
    if (direction < 0 && es_.mfh_index > row_start) --es_.mfh_index;
    if (direction > 0 && es_.mfh_index + 1 < row_start + es_.mfh_per_row &&
        es_.mfh_index < state_.multi_count - 1)
      ++es_.mfh_index;
  }
}

void EntryScreen::show_no_id() {
  shell_.messages.line(shell_.messages.format_info_text(73, mask_.name.view()));
}

// --- the screen ---

void EntryScreen::PreviewKey::side_key(std::string_view typed) {
  if (!previewer || !screen) return;
  int16_t index = screen->state_.entry(screen->es_.position);
  const MaskField& f = screen->field_at(screen->es_.position);
  if (f.type_is("MFV") || f.type_is("MFH")) index = -1;
  previewer->preview(index, typed);
}

void EntryScreen::data_entry_screen(int16_t print_entry) {
  shell_.menus.draw_menu(print_entry == 1 ? menu_screen::kTestPrintDataEntry
                                          : menu_screen::kDataEntry);
  // With an empty list, entry returns a negative slot, which field_at would turn into a huge
  // index, so the loop must not start.
  if (state_.entry_count() == 0) return;
  // Tab shows the preview while a value is typed, on this screen only.
  struct InstalledKey {
    LineEditor& editor;
    InstalledKey(LineEditor& e, SideKeyHook* hook) : editor(e) {
      editor.set_side_key(keys::tab(), hook);
    }
    // The destructor takes the Tab key off again on leaving the screen, since the line editor
    // belongs to the shell and outlives this call.
    ~InstalledKey() { editor.set_side_key(Key{}, nullptr); }
  } installed(shell_.editor, preview_key_.previewer ? &preview_key_ : nullptr);
  preview_key_.screen = this;
  auto redraw_group = [this] {
    paint_entry_screen(es_.current_id);
    reset_to_group_top();
  };
  redraw_group();
  show_mask_name();
  show_id_line();
  for (;;) {
    int16_t key = edit_entry_field();
    shell_.screen.clear_row(22, shell_.screen.scheme().keep_attribute);
    switch (key) {
      case fkey::kF1:
        key_next();
        scroll_entry_screen();
        break;
      case fkey::kF2:
        key_previous();
        scroll_entry_screen();
        break;
      case fkey::kF3:
        key_multi(-1);
        break;
      case fkey::kF4:
        key_multi(+1);
        break;
      case fkey::kF5:
        if (print_entry != 0) break;
        if (es_.no_id) {
          show_no_id();
          break;
        }
        files_.store_record(es_.current_id);
        // The tail is counted after the store, so the record just written can be what triggers the
        // sort. F6 below asks for a sort after each deletion instead.
        if (maintenance_ && files_.tail_count() > lookup_record::kAutoResortTail)
          maintenance_->resort_file(es_.current_id);
        redraw_group();
        break;
      case fkey::kF6:
        if (print_entry != 0) break;
        if (es_.no_id) {
          show_no_id();
          break;
        }
        files_.delete_record(es_.current_id);
        if (maintenance_) maintenance_->resort_file(es_.current_id);
        break;
      case fkey::kF7:
        if (es_.no_id) {
          show_no_id();
          break;
        }
        files_.look_up_record(es_.current_id);
        redraw_group();
        show_id_line();
        break;
      case fkey::kF8:
        if (print_entry != 0 || es_.no_id || !mask_.loaded() || !browser_) break;
        browser_->browse_records();
        shell_.menus.draw_menu(print_entry == 1 ? menu_screen::kTestPrintDataEntry
                                                : menu_screen::kDataEntry);
        redraw_group();
        show_mask_name();
        show_id_line();
        break;
      case fkey::kF9:
        state_.clear_value_slots();
        for (MaskField& f : mask_.fields) {
          if (f.number == 0) continue;
          // These types keep their data. The other fields become empty even with a digit font,
          // whereas prepare_entry starts ID fields of such fonts with zeros.
          if (f.type_is("FT") || f.type_is("SUM") || f.type_is("PU") || f.type_is("RF") ||
              f.type_is("IF"))
            continue;
          f.data.clear();
        }
        // The first ID field in entry order becomes current again: slot 0
        // need not be one, and F5 to F8 work on the current ID field's file.
        es_.current_id = 0;
        for (int k = 0; state_.entry(k) >= 0; ++k) {
          if (field_at(static_cast<int16_t>(k)).type_is("ID")) {
            es_.current_id = state_.entry(k);
            break;
          }
        }
        // Needs the new current_id. Without an ID field it is 0, and the painting starts at the
        // first entry.
        paint_entry_screen(es_.current_id);
        reset_to_group_top();
        show_id_line();
        break;
      case fkey::kF10:
        return;
      default:
        break;
    }
  }
}

}  // namespace kro
