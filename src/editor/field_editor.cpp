// The field definition editor: column editors, key handling, insertion and
// deletion of fields, and leaving the editor.
#include "editor/field_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "drives/directory_ops.h"
#include "editor/field_list.h"
#include "editor/field_rules.h"
#include "editor/millimetres.h"
#include "platform/ascii_case.h"

namespace kro {

namespace {

// First and last screen line of the table window, both included, so 21 - 7 + 1 = 15 rows are
// visible. step_down scrolls instead of moving on the last line, step_up on the first.
constexpr int kTop = 7, kBottom = 21;
constexpr uint32_t kEntrySpace = 65000;  // with ID fields, below this a warning
// Below this, leave_checks_pass clears the modified flag and shows text 131, so the slots are not
// normalised on leaving.
constexpr uint32_t kLeaveSpace = 4096;

// Texts of the prompts that are written into the program.
constexpr std::string_view kNumberSystem = "Enter Number System: 0123456789";
constexpr std::string_view kHumanReadable = "Automatic Human Readable (Y/N) ?";
constexpr std::string_view kPitch = " Enter Pitch:";
// These prompts are only text: the magnifications that edit_mag accepts come from barcode_mags, so
// a change of one needs the other to agree.
constexpr std::string_view kMagFamily520 = "Enter Barcode Mag: 1.0, 1.5, 2.0, or 3.0";
constexpr std::string_view kMagOther520 = "Enter Barcode Mag: 1.0, 1.5, 2.0, 3.0, or 4.0)";
constexpr std::string_view kMagElk = "Enter Barcode Mag: 1.0 or 1.5";
constexpr std::string_view kXMag1 = "Enter X-Mag:  1, 2, 4, 8 or 16";
constexpr std::string_view kXMag2 = "Enter X-Mag:  2, 4, 8 or 16";
constexpr std::string_view kBarHeight = "Enter Barcode Height in mm, 5 to 250";
constexpr std::string_view kYMag = "Enter Y-Mag:  1, 2, 4, 8 or 16";

// Prompts of the caption, position and second-row cells.
constexpr int kCaptionPrompt = 143, kXPrompt = 144, kYPrompt = 145, kYSecondRowPrompt = 146,
              kGraphicWidthPrompt = 147, kGraphicHeightPrompt = 148, kLineLengthPrompt = 149,
              kDigitPrompt = 150;

// A plain range test also holds for negative char values, which std::isdigit does not accept.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A leading whole number after blanks, as "%d" reads it.
bool read_number(std::string_view s, long& v) {
  // Text after the number is ignored, so "12x" gives 12. A sign is not read: "-5" fails with v at
  // 0. At most nine digits are taken, so the value fits a 32-bit long.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  size_t start = i;
  v = 0;
  while (i < s.size() && is_digit(s[i]) && i - start < 9) v = v * 10 + (s[i++] - '0');
  return i > start;
}

// A typed decimal number times ten, truncated ("1.5" gives 15).
bool read_tenths(std::string_view s, int& v) {
  // One decimal counts and the rest is ignored: "1.59" gives 15, ".5" gives 5. The limit on whole
  // ends the loop at 999999 at the latest, so the product with ten stays inside an int.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  long whole = 0;
  bool any = false;
  while (i < s.size() && is_digit(s[i]) && whole < 100000) {
    whole = whole * 10 + (s[i++] - '0');
    any = true;
  }
  int tenth = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i < s.size() && is_digit(s[i])) {
      tenth = s[i] - '0';
      any = true;
    }
  }
  v = static_cast<int>(whole * 10 + tenth);
  return any;
}

// A coordinate of -1 stands for "not set" and shows as dashes. The exact comparison works because
// -1 has an exact float form. Both forms fill the five places of the cell: 12.5 gives " 12.5".
std::string format_mm(float v) {
  if (v == -1.0f) return "-----";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%5.1f", static_cast<double>(v));
  return buf;
}

std::string format_int(const char* fmt, long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// Each word gets a blank in front, the first one too: AN and ID give " AN ID". The result serves
// both as the end of a prompt and as the allowed list for choose_from_list.
std::string join_words(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += " " + w;
  return s;
}

bool one_of_values(int v, std::initializer_list<int> values) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

}  // namespace

// --- helpers ---

MaskField& FieldEditor::current() {
  // The lookup goes by number, so it follows c_.current_field when a deletion renumbers the
  // fields. A reference taken before an insertion or deletion must not be used after it.
  MaskField* f = mask_.field_by_number(c_.current_field);
  if (!f) {
    // Never reached while the numbering holds; a fresh record keeps the
    // editor from reading a free slot.
    static MaskField none;
    // The spare record is reset on each call, so what one caller wrote into it does not reach the
    // next.
    none = MaskField::new_field(0);
    return none;
  }
  return *f;
}

bool FieldEditor::is_barcode(const MaskField& f) const {
  return is_barcode_font(shell_.printers, f.font.view());
}
bool FieldEditor::is_graphic(const MaskField& f) const {
  return is_graphic_font(shell_.printers, f.font.view());
}

bool FieldEditor::has_two_rows(const MaskField& f) const {
  return table_.has_second_line(f);
}

// Decides whether the cursor goes down to a second row after the y column. A bar code may take two
// rows on the screen, but its second row has no cell to edit.
bool FieldEditor::has_second_row_cells(const MaskField& f) const {
  return f.type_is("LI") || is_graphic(f) || (has_two_rows(f) && !is_barcode(f));
}

int FieldEditor::first_row_line() const {
  return c_.sub_row == 2 ? c_.current_line - 1 : c_.current_line;
}

// A type or font that gives the field a second row, or takes it away,
// moves the fields below: the table is drawn again from the field on.
void FieldEditor::follow_row_count() {
  bool two = has_two_rows(current());
  // sub_row is 0 for a field of one row and 1 or 2 for the row of a two-row field. If that already
  // agrees with the field, no line below has to move.
  if (two == (c_.sub_row != 0)) return;
  // The column is saved around the drawing so that the cursor stays in the cell the user was in.
  int16_t column = c_.current_column;
  table_.draw_table(first_row_line(), c_.current_field);
  c_.current_column = column;
}

void FieldEditor::redraw_current() {
  int line = first_row_line();
  // Each row is checked against the window by itself, because a two-row field can lie half outside
  // it at the top or the bottom.
  if (line >= kTop) table_.draw_field_line(static_cast<int16_t>(line), c_.current_field, 0);
  if (has_two_rows(current()) && line + 1 <= kBottom)
    table_.draw_field_line(static_cast<int16_t>(line + 1), c_.current_field, 1);
}

// Prompts built from word lists can grow long, so the text is cut to 80 characters.
void FieldEditor::prompt(std::string_view text) {
  shell_.messages.line(text.substr(0, std::min<size_t>(text.size(), 80)));
}

// The text goes in as the proposal and comes back as typed; the result is the key that ended the
// input. Callers check both before they store anything.
int16_t FieldEditor::read_cell(int col, int line, int width, std::string& text) {
  shell_.screen.set_cursor(col, line);
  return shell_.editor.edit_line(static_cast<int16_t>(width), text);
}

// With these two keys the cell editors drop the typed text, and handle_field_key leaves the cursor
// of a field that is not new where it is.
bool FieldEditor::cancelled(int16_t key) const {
  return key == fkey::kF7 || key == fkey::kF8;
}

// F1, F2 and F10 return at once and leave value alone, whatever was typed. An empty input also
// returns with value unchanged, so callers must tell these cases apart. A word that is not in the
// allowed list asks again, with the old value proposed.
int16_t FieldEditor::choose_from_list(int col, int line, std::string_view text, std::string& value,
                                      int width, std::string_view allowed) {
  prompt(text);
  for (;;) {
    std::string typed = value;
    int16_t key = read_cell(col, line, width, typed);
    make_upper_ascii(typed);
    while (!typed.empty() && typed.back() == ' ') typed.pop_back();
    if (key == fkey::kF1 || key == fkey::kF2 || key == fkey::kF10) return key;
    if (typed.empty()) return key;
    if (one_of(typed, allowed)) {
      value = typed;
      return key;
    }
  }
}

// A rule of 0 accepts the length. A positive one is the number of the text that explains the
// refusal; a negative one refuses without a message.
bool FieldEditor::barcode_length_ok(std::string_view font, int length) {
  int rule = barcode_length_rule(font, length);
  if (rule == 0) return true;
  if (rule > 0) shell_.messages.info_message(rule, 22);
  return false;
}

// --- entering and the loop ---

void FieldEditor::edit_fields() {
  Messages& msg = shell_.messages;
  // Must come before the free space test, which reads the ID field count from this bookkeeping.
  mask_.rebuild_bookkeeping();
  if (free_disk_space(shell_.dos) < kEntrySpace && mask_.id_field_count > 0)
    msg.info_message(131, 67);
  shell_.menus.draw_menu(menu_screen::kFieldDefinitions);
  shell_.screen.put_field(7, 1, shell_.screen.bright(), mask_.name.view(), 8);
  // The arrow setting belongs to the shared line editor, so it is put back on leaving for the
  // screens that use it next.
  int16_t saved_arrows = shell_.editor.arrows_as_function_keys;
  shell_.editor.arrows_as_function_keys = 1;
  table_.draw_table(kTop, 1);
  c_.current_column = std::clamp<int16_t>(remembered_column, 1, 11);
  c_.new_field = false;
  c_.last_key = 0;
  for (;;) {
    // True on entry with an empty mask and again after the last field was deleted. The mask gets a
    // fresh field 1, so the column editors have a field to work on.
    if (mask_.field_count == 0) {
      insert_field(mask_, 1);
      table_.draw_table(kTop, 1);
      c_.current_column = 1;
      c_.new_field = true;
    }
    table_.highlight_current(c_.current_line);
    // run_column edits one cell and puts the ending key in c_.last_key; handle_field_key then
    // moves the cursor or changes the table. It returns non-zero only for F10 with the leave
    // checks passed.
    run_column();
    if (handle_field_key(c_.last_key)) break;
  }
  remembered_column = c_.current_column;
  shell_.editor.arrows_as_function_keys = saved_arrows;
}

void FieldEditor::run_column() {
  MaskField& f = current();
  bool barcode = is_barcode(f);
  switch (c_.current_column) {
    case 1:
      c_.last_key = choose_type();
      break;
    case 2: {
      // FT and SUM fields in exactly one of these three fonts do not have their text edited in
      // column 2; the cursor passes over it as it does for DW and PU.
      bool fixed_code = (f.type_is("FT") || f.type_is("SUM")) &&
                        (f.font == "EL" || f.font == "EK" || f.font == "25");
      if (f.type_starts("DW") || f.type_is("PU") || fixed_code)
        c_.last_key = pass_on();
      else if (f.type_is("IF") && c_.sub_row == 2)
        c_.last_key = edit_increment();
      else
        c_.last_key = edit_text_or_caption();
      break;
    }
    case 3:
      if (f.type_starts("DW") || f.type_is("ID") || f.type_is("FT") || f.type_is("SUM"))
        c_.last_key = pass_on();
      else
        c_.last_key = edit_length();
      break;
    case 4:
      c_.last_key = choose_font();
      break;
    case 6:
      c_.last_key = edit_mag();
      break;
    case 7:
      c_.last_key = edit_height();
      break;
    case 8:
      c_.last_key = edit_rotation();
      break;
    case 9:
      c_.last_key = barcode ? pass_on() : edit_column9();
      break;
    case 10:
      c_.last_key = c_.sub_row == 2 ? edit_second_row(false) : edit_position(false);
      break;
    case 11:
      // Reaching the y column completes a new field. The flag is cleared before the input, so the
      // key that ends it may already move to another field.
      c_.new_field = false;
      c_.last_key = c_.sub_row == 2 ? edit_second_row(true) : edit_position(true);
      break;
    default:
      c_.last_key = pass_on();
      break;
  }
}

// A column without an editor passes the cursor on in the direction it came
// from: back when it was moving back past column 3, else forward.
int16_t FieldEditor::pass_on() const {
  // c_.last_key still holds the key of the previous cell here, since run_column overwrites it
  // after the return. F3 from column 8 of a text field on a printer other than kElk520 thus
  // repeats through 7, 6 and 5 until the font in column 4 stops it.
  bool backward = c_.last_key == fkey::kF3 || c_.last_key == fkey::kF1 || c_.last_key == fkey::kF2;
  return c_.current_column > 3 && backward ? fkey::kF3 : fkey::kF4;
}

// --- column 1: the type ---

int16_t FieldEditor::choose_type() {
  MaskField& f = current();
  // A type once chosen is not edited again. This column is for a new field, or for one whose type
  // is still empty.
  if (!c_.new_field && !f.type.empty()) return pass_on();
  for (;;) {
    int16_t n = c_.current_field;
    std::string list = info(in_section2(mask_, n) ? 20 : 13) + join_words(type_words(mask_, n));
    prompt(list);
    // DW and TZ carry a field number behind the two letters, so "DW12" is proposed as "DW";
    // ask_reference asks for the number afterwards.
    std::string typed(f.type.view().substr(0, f.type_starts("DW") || f.type_starts("TZ") ? 2 : 3));
    int16_t key = read_cell(5, first_row_line(), 3, typed);
    make_upper_ascii(typed);
    if (typed.size() == 3 && typed[2] == ' ') typed.pop_back();
    while (!typed.empty() && typed.back() == ' ') typed.pop_back();
    if (typed.empty()) {
      if (!f.type.empty()) return key;
      // A field without a type keeps the cursor here; a function key says why.
      if (fkey::is_function(key)) shell_.messages.info_message(18, 19);
      continue;
    }
    // The order matters: type_accepted checks the rules first, because apply_type can change the
    // look-up file. If either says no, the type is asked again.
    if (type_accepted(mask_, n, typed) && apply_type(typed)) {
      if (typed == "DW" || typed == "TZ") return ask_reference(typed == "DW");
      return key;
    }
  }
}

bool FieldEditor::apply_type(const std::string& code) {
  MaskField& f = current();
  // The copy restores the field if the ID upkeep fails, as that step is handed the field itself.
  // The bookkeeping is then rebuilt from the restored mask.
  const MaskField before = f;
  std::string old = f.type.str();
  make_upper_ascii(old);
  int16_t n = c_.current_field;
  auto was = [&](std::string_view t) { return old == t; };
  bool old_kind = was("AN") || was("IF") || was("MFH") || was("MFV");

  // Look-up upkeep first, on the mask as it stands: a refused or failed
  // rewrite leaves the field as it was.
  if (code == "ID" && !was("ID")) {
    int16_t r;
    if (n == mask_.field_count) {
      r = layout_.assign_lookup_suffix(f);
      if (r == 0 && mask_.id_field_count < Mask::kSlots) {
        mask_.id_fields[mask_.id_field_count++] = n;
        // The list of ID field numbers is kept in ascending order.
        std::sort(mask_.id_fields.begin(), mask_.id_fields.begin() + mask_.id_field_count);
      }
    } else {
      r = layout_.truncate_at_id_field(n);
    }
    if (r != layout_status::kDone) {
      f = before;
      mask_.rebuild_bookkeeping();
      return false;
    }
  }
  bool new_kind = code == "AN" || code == "IF" || code == "MFH" || code == "MFV";
  // AN, IF, MFH and MFV have columns in the look-up file, so a field coming from another type gets
  // them inserted. A change between these four inserts none, and neither does a width of 0. An AN
  // field of length 5 needs 5 columns.
  if (new_kind && !old_kind) {
    int16_t length = f.length;
    if (code[0] == 'M' && old.rfind("MF", 0) != 0) length = 0;
    int width = code[0] == 'M' ? layout_.layout_multi_count() * length : length;
    if (width > 0 && layout_.insert_columns(static_cast<int16_t>(width), n) != layout_status::kDone)
      return false;
  }

  if ((code == "FT" || code == "SUM") && !(was("FT") || was("SUM"))) f.length = 0;
  if (code == "PU" && !was("PU")) f.length = 0;
  if (code == "ID") f.length = 20;
  if ((code == "MFH" || code == "MFV") && old.rfind("MF", 0) != 0) f.length = 0;
  // The value member means something else for each type: the first character for DW, the decimals
  // for RF, the increment for IF and the line length for LI. It must be read in the form in which
  // it was set, so each new type starts with its own setter.
  if (code == "DW" && old.rfind("DW", 0) != 0) f.value.set_int16(1);
  if (code == "RF" && !was("RF")) f.value.set_int16(0);
  if (code == "IF") f.value.set_int32(1);
  if (code == "LI" && !was("LI")) {
    f.value.set_float(0.0f);
    f.font = "-";
    c_.new_field = false;
  }
  // edit_text_or_caption does not let the cursor go while a caption is empty. The dash gives these
  // types a caption without asking for one.
  if (code == "DW" || code == "PU" || code == "TZ" || code == "FT" || code == "SUM" || code == "LI")
    f.caption = "-";
  f.type = code;
  mask_.modified = true;
  if (code == "SUM") mask_.sum_number = n;
  if (code == "MFH") mask_.has_mfh = true;
  if (code == "MFV") mask_.has_mfv = true;
  // delete_current takes these counts back, so a type that is counted here must be handled there
  // as well.
  if (code == "AN" || code == "ID") ++mask_.an_or_id_count;
  if (code == "AN") ++mask_.an_count;
  if (code == "TZ") ++mask_.tz_count;
  follow_row_count();
  redraw_current();
  return true;
}

// The loop ends only with a valid number, because a DW or TZ type without one is incomplete.
// Number 3 makes the type "DW3" or "TZ3". DW may refer to an AN or ID field, TZ only to an AN
// field, and neither to itself.
int16_t FieldEditor::ask_reference(bool dw) {
  MaskField& f = current();
  for (;;) {
    prompt(info(dw ? 16 : 105));
    int ref = referenced_field(f);
    std::string typed = ref > 0 ? format_int("%2d", ref) : "";
    int16_t key = read_cell(dw ? 9 : 10, first_row_line(), 2, typed);
    long n = 0;
    if (!read_number(typed, n)) {
      if (fkey::is_function(key)) shell_.messages.info_message(18, 19);
      continue;
    }
    const MaskField* target = mask_.field_by_number(static_cast<int>(n));
    if (!target || n == c_.current_field) continue;
    bool fits = dw ? (target->type_is("AN") || target->type_is("ID")) : target->type_is("AN");
    if (!fits) continue;
    f.type = std::string(dw ? "DW" : "TZ") + std::to_string(n);
    // The DW field starts with the length of its source; follow_length keeps the two equal when
    // the source changes later.
    if (dw) f.length = target->length;
    mask_.modified = true;
    redraw_current();
    return key;
  }
}

// --- column 2 ---

int16_t FieldEditor::edit_increment() {
  MaskField& f = current();
  prompt(info(15));
  int32_t v = f.value.as_int32();
  // The number is widened before its sign is dropped, as the lowest 32-bit value has no positive
  // counterpart. A sign and ten digits fill the 11 places of the cell.
  std::string typed = (v < 0 ? "-" : "+") + std::to_string(std::llabs(static_cast<long long>(v)));
  int16_t key = read_cell(21, c_.current_line, 11, typed);
  // The sign is required: "5" leaves the increment as it was, "+5" sets it.
  if (cancelled(key) || typed.size() < 2 || (typed[0] != '+' && typed[0] != '-')) {
    redraw_current();
    return key;
  }
  long long number = 0;
  size_t i = 1;
  for (; i < typed.size() && is_digit(typed[i]); ++i) {
    number = number * 10 + (typed[i] - '0');
    // Stopping here leaves i on a digit, so the test for a whole number below fails and the old
    // increment stays. The limit is the same for both signs: "-2147483648" is refused.
    if (number > 2147483647LL) break;
  }
  bool whole = i == typed.size() && number <= 2147483647LL && i > 1;
  if (whole) {
    f.value.set_int32(static_cast<int32_t>(typed[0] == '-' ? -number : number));
    mask_.modified = true;
  }
  redraw_current();
  return key;
}

int16_t FieldEditor::edit_text_or_caption() {
  MaskField& f = current();
  int line = first_row_line();
  if (f.type_is("FT") || f.type_is("SUM")) {
    for (;;) {
      prompt(info(17));
      std::string data = f.data.str();
      std::string first = data.substr(0, 20);
      int16_t key = read_cell(12, line, 20, first);
      if (!first.empty() && !cancelled(key)) {
        std::string text = first;
        if (first.size() == 20 && line >= kBottom) {
          // The second row lies below the window: bring it in.
          table_.scr_up(kBottom);
          table_.draw_field_line(kBottom, c_.current_field, 1);
          line = kBottom - 1;
          c_.current_line = static_cast<int16_t>(line);
        }
        // The second part is asked for only when the first is full. A first part of 20 characters
        // and a second of 5 give a text of 25; a first part under 20 is the whole text.
        if (first.size() == 20) {
          std::string second = data.size() > 20 ? data.substr(20, 20) : "";
          int16_t key2 = read_cell(12, line + 1, 20, second);
          if (!cancelled(key2)) text += second;
          key = key2;
        }
        f.data = text;
        // The length is taken from the stored data and not from the typed text, so it describes
        // what the field holds.
        f.length = static_cast<int16_t>(f.data.size());
        mask_.modified = true;
      }
      redraw_current();
      if (!f.data.empty()) return key;
      if (fkey::is_function(key)) shell_.messages.info_message(18, 19);
    }
  }
  for (;;) {
    // An RF field has an expression in the caption. Before the SUM field its operands must be AN
    // fields, after it TZ fields: with SUM at 6, field 4 uses AN and field 8 uses TZ.
    bool rf = f.type_is("RF");
    if (rf)
      prompt(info(c_.current_field < mask_.sum_number ? 107 : 108));
    else
      prompt(info(kCaptionPrompt));
    std::string typed = f.caption.str();
    int16_t key = read_cell(12, line, 13, typed);
    if (!typed.empty() && !cancelled(key)) {
      if (!rf) {
        std::replace(typed.begin(), typed.end(), ' ', '_');
        f.caption = typed;
        mask_.modified = true;
      } else {
        make_upper_ascii(typed);
        if (auto e = parse_rf_expression(typed)) {
          bool section1 = c_.current_field < mask_.sum_number;
          auto operand_ok = [&](int n) {
            const MaskField* o = mask_.field_by_number(n);
            return o && (section1 ? o->type_is("AN") : o->type_starts("TZ"));
          };
          // The first operand must be a field. The second is looked up only when the parser says
          // it is one too.
          bool ok = operand_ok(e->first) &&
                    (e->second_kind != RfExpression::Second::kField || operand_ok(e->second));
          if (ok) {
            f.caption = typed;
            mask_.modified = true;
          }
        }
      }
    }
    // The cell is blanked before the redraw so that nothing of a refused input stays behind. With
    // an earlier caption stored the cursor may still leave, and that caption is kept.
    shell_.screen.put_text(12, line, shell_.screen.normal(), std::string(13, ' '));
    redraw_current();
    if (!f.caption.empty()) return key;
    if (fkey::is_function(key)) shell_.messages.info_message(18, 19);
  }
}

// --- column 3 ---

int16_t FieldEditor::edit_length() {
  MaskField& f = current();
  int line = first_row_line();
  // An RF length is typed as digits and decimals together: "6.2" stores 6 in the length and 2 in
  // the value. Input that does not parse changes nothing, and the cursor moves on.
  if (f.type_is("RF")) {
    prompt(info(109));
    std::string typed =
        f.length == 0 ? ""
                      : format_int("%1d", f.length) + "." + format_int("%1d", f.value.as_int16());
    int16_t key = read_cell(33, line, 3, typed);
    int16_t digits = 0, decimals = 0;
    if (!cancelled(key) && parse_rf_digits(typed, digits, decimals)) {
      f.length = digits;
      f.value.set_int16(decimals);
      mask_.modified = true;
    }
    redraw_current();
    return key;
  }
  for (;;) {
    prompt(info(227));
    std::string typed = format_int("%2d", f.length);
    int16_t key = read_cell(33, line, 2, typed);
    if (typed.empty() || cancelled(key)) {
      redraw_current();
      return key;
    }
    long n = 0;
    // Unreadable input counts as 0 and goes through length_refusal like any other number.
    if (!read_number(typed, n)) n = 0;
    int refusal = length_refusal(f.type.view(), static_cast<int>(n));
    if (refusal != 0) {
      shell_.messages.info_message(refusal, 22);
      continue;
    }
    // If the look-up columns cannot be resized the field keeps its old length, and the redraw
    // below shows it again.
    set_length(static_cast<int16_t>(n));
    redraw_current();
    return key;
  }
}

bool FieldEditor::set_length(int16_t length) {
  MaskField& f = current();
  int16_t n = c_.current_field;
  // The file is resized before the field changes, so a failure leaves both with the old length. An
  // unchanged length does not touch the file.
  if (length != f.length) {
    int16_t r = layout_status::kDone;
    if (f.type_is("AN") || f.type_is("ID") || f.type_is("IF"))
      r = layout_.resize_column(n, f.length, length);
    else if (f.type_is("MFH") || f.type_is("MFV"))
      r = layout_.resize_multi_columns(n, length);
    if (r != layout_status::kDone) return false;
  }
  f.length = length;
  mask_.modified = true;
  table_.show_print_area();
  // Comes last because it can delete fields and renumber the rest, after which f may no longer be
  // this field.
  if (f.type_is("AN") || f.type_is("ID")) follow_length(n, true);
  return true;
}

// The DW fields of an AN or ID field take its length; one whose remaining
// characters break its bar code's length rule goes.
void FieldEditor::follow_length(int16_t field_number, bool set_lengths) {
  bool deleted = false;
  int16_t length = mask_.field_by_number(field_number)->length;
  // The loop does not count up by itself: after a deletion the next field has taken number k and
  // must be looked at too. If DW field 5 goes, the former field 6 is checked as 5.
  for (int k = 1; k <= mask_.field_count;) {
    MaskField* d = mask_.field_by_number(k);
    if (!d || !is_dw(*d) || referenced_field(*d) != field_number) {
      ++k;
      continue;
    }
    if (set_lengths) d->length = length;
    // A DW field prints from its first character to the end: length 12 from character 3 leaves 12
    // - 3 + 1 = 10. A start beyond the end counts as 0.
    int remaining = std::max(0, d->length - d->value.as_int16() + 1);
    if (is_barcode(*d) && barcode_length_rule(d->font.view(), remaining) != 0) {
      // A deletion below the source field moves the source down by one, and the comparison above
      // must go on with its new number.
      if (k < field_number) --field_number;
      delete_field(mask_, static_cast<int16_t>(k), &c_.current_field);
      deleted = true;
      continue;
    }
    ++k;
  }
  if (deleted) {
    // The cursor is walked back from field 1 with next_field, so that line, row and scrolling stay
    // in step with the field number.
    int16_t target = c_.current_field;
    table_.draw_table(kTop, 1);
    while (c_.current_field < target && c_.current_field < mask_.field_count) next_field();
  }
}

// --- column 4: the font ---

int16_t FieldEditor::choose_font() {
  MaskField& f = current();
  // The choice is made on a copy. Leaving halfway, for instance at the pitch prompt, then leaves
  // the stored field untouched.
  MaskField work = f;
  int16_t key;
  if (mask_.printer_type == model::kElk || mask_.printer_type == model::kElk520) {
    key = choose_font_elk(work);
    if (key < 0) return -key;  // left the column unchanged
  } else {
    FontLists lists = font_lists(shell_.printers, mask_.printer_type);
    std::vector<std::string> words = offered_fonts(lists, mask_, f);
    std::string allowed = join_words(words);
    for (;;) {
      std::string value;
      key = choose_from_list(37, first_row_line(), info(14) + allowed, value, 2, allowed);
      if (key == fkey::kF1 || key == fkey::kF2 || key == fkey::kF10) return key;
      if (!value.empty()) {
        work.font = value;
        break;
      }
      // An empty input keeps the stored font; without one it is asked again.
      if (!work.font.empty()) return key;
    }
  }
  f = work;
  mask_.modified = true;
  follow_row_count();
  redraw_current();
  table_.show_print_area();
  // The forward step in next_column turns this 2 into 3, so the user lands on the length that does
  // not suit the bar code.
  if (is_barcode(f) && !barcode_length_ok(f.font.view(), f.length)) c_.current_column = 2;
  std::string_view two = f.font.view().substr(0, std::min<size_t>(2, f.font.size()));
  // The length is the same, but the DW fields are checked again: those whose bar code does not
  // accept their remaining characters are deleted.
  if ((f.type_is("AN") || f.type_is("ID")) && (two == "EL" || two == "EA" || two == "EK"))
    follow_length(c_.current_field, false);
  return key;
}

// The ELK models: a font letter and a pitch, or a bar code and its settings.
// A negative result is the key that left the column with nothing changed.
int16_t FieldEditor::choose_font_elk(MaskField& f) {
  FontLists lists = font_lists(shell_.printers, mask_.printer_type);
  std::string allowed = join_words(offered_fonts(lists, mask_, f));
  int line = first_row_line();
  const std::string stored = f.font.str();
  std::string chosen;
  int16_t key;
  for (;;) {
    std::string input;
    key = choose_from_list(37, line, info(14) + allowed, input, 2, allowed);
    if (key == fkey::kF1 || key == fkey::kF2 || key == fkey::kF10)
      return static_cast<int16_t>(-key);
    if (!input.empty()) {
      chosen = input;
      break;
    }
    if (key == fkey::kF3) return static_cast<int16_t>(-key);
    // A blank input falls back on the stored font: a bar code with all its characters, a text font
    // with its letter alone, so that the pitch is asked again. Without a stored font the question
    // is repeated.
    if (stored.empty()) continue;
    chosen = is_barcode_font(shell_.printers, stored) ? stored : stored.substr(0, 1);
    break;
  }
  auto leaves = [](int16_t k) { return k == fkey::kF1 || k == fkey::kF2 || k == fkey::kF10; };
  // A name of this family gets a 1 as its third character if it has none, and a UP code a number
  // system digit as its fourth. "UP" with digit 4 becomes "UP14"; a blank answer keeps an existing
  // fourth digit or takes 0.
  if (is_upc_ean_family(chosen)) {
    if (chosen.size() < 3) chosen += '1';
    if (chosen.substr(0, 2) == "UP") {
      std::string digit;
      int16_t k = choose_from_list(40, line, kNumberSystem, digit, 1, " 0 1 2 3 4 5 6 7 8 9 ");
      if (leaves(k)) return static_cast<int16_t>(-k);
      if (digit.empty())
        digit = chosen.size() >= 4 && is_digit(chosen[3]) ? chosen.substr(3, 1) : "0";
      chosen = chosen.substr(0, 3) + digit;
    }
  }
  if (is_barcode_font(shell_.printers, chosen)) {
    f.font = chosen;
    // Raises smaller values to the lowest a bar code uses here: 10 means a magnification of 1.0,
    // and 5 is the least height in mm.
    f.mag = std::max<int16_t>(f.mag, 10);
    f.height = std::max<int16_t>(f.height, 5);
    if (f.extra_a.as_int16() < kNo) f.extra_a.set_int16(kNo);
    if (!is_upc_ean_family(chosen)) {
      f.extra_a.set_int16(kNo);
    } else {
      // A blank answer keeps what extra_a holds, and the loop ends once that is yes or no. Other
      // kinds of field use the same member for a digit or a height, which is why small values were
      // set to no above.
      do {
        std::string yn;
        int16_t k = choose_from_list(44, line, kHumanReadable, yn, 1, "Y N");
        if (leaves(k)) return static_cast<int16_t>(-k);
        if (!yn.empty()) f.extra_a.set_int16(yn[0]);
      } while (f.extra_a.as_int16() != kYes && f.extra_a.as_int16() != kNo);
    }
    return key;
  }
  if (is_graphic_font(shell_.printers, chosen)) {
    f.font = chosen;
    return key;
  }
  // A text font: the letter, then its pitch.
  std::string pitches = pitch_choices(lists.slot, chosen[0]);
  if (pitches.empty()) {
    // A letter the printer does not know: only a whole stored font stays.
    if (stored.size() < 2) return static_cast<int16_t>(-key);
    f.font = stored;
    return key;
  }
  for (;;) {
    std::string pitch;
    int16_t k = choose_from_list(44, line, std::string(kPitch) + " " + pitches, pitch, 1, pitches);
    if (leaves(k)) return static_cast<int16_t>(-k);
    if (pitch.empty()) {
      if (stored.size() < 2) continue;
      pitch = stored.substr(1, 1);
    }
    // A text font is stored as two characters, the letter and its pitch.
    f.font = chosen.substr(0, 1) + pitch;
    return key;
  }
}

// --- columns 6 to 9 ---

int16_t FieldEditor::edit_mag() {
  MaskField& f = current();
  int line = first_row_line();
  if (f.type_is("LI") || is_graphic(f)) return pass_on();
  if (is_barcode(f)) {
    // For a bar code mag is in tenths, so "1.5" is stored as 15. For text it is a plain factor.
    std::vector<int> accepted = barcode_mags(mask_.printer_type, f.font.view());
    if (accepted.empty()) return pass_on();
    std::string_view text = mask_.printer_type != model::kElk520 ? kMagElk
                            : is_upc_ean_family(f.font.view())   ? kMagFamily520
                                                                 : kMagOther520;
    for (;;) {
      prompt(text);
      char buf[16];
      std::snprintf(buf, sizeof buf, "%1.1f", f.mag / 10.0);
      std::string typed = buf;
      int16_t key = read_cell(48, line, 3, typed);
      int tenths = 0;
      bool typed_ok = !typed.empty() && !cancelled(key) && read_tenths(typed, tenths) &&
                      std::find(accepted.begin(), accepted.end(), tenths) != accepted.end();
      if (typed_ok) {
        f.mag = static_cast<int16_t>(tenths);
        mask_.modified = true;
      }
      // A blank or cancelled input may leave only if the stored value suits the present font.
      // After a change of font an old value can be out of the list, and the question then repeats.
      bool current_ok = std::find(accepted.begin(), accepted.end(), f.mag) != accepted.end();
      if (typed_ok || ((typed.empty() || cancelled(key)) && current_ok)) {
        redraw_current();
        return key;
      }
    }
  }
  const PrinterFont* pf = slot_font(mask_slot(shell_.printers, mask_.printer_type), f.font.view());
  // The slot's font entry says whether factor 1 is possible. A font without an entry counts as not
  // allowing it.
  bool one_allowed = pf && pf->esc_end.view().substr(0, 1) == "1";
  // The minimum is applied before the printer test, so it also holds for printers where this cell
  // is passed over.
  if (!one_allowed && f.mag < 2) {
    f.mag = 2;
    mask_.modified = true;
    redraw_current();
  }
  if (mask_.printer_type != model::kElk520) return pass_on();
  for (;;) {
    prompt(one_allowed ? kXMag1 : kXMag2);
    std::string typed = format_int("%2d", f.mag);
    int16_t key = read_cell(47, line, 2, typed);
    long v = 0;
    bool typed_ok = !typed.empty() && !cancelled(key) && read_number(typed, v) &&
                    one_of_values(static_cast<int>(v), {1, 2, 4, 8, 16}) && (one_allowed || v != 1);
    if (typed_ok) {
      f.mag = static_cast<int16_t>(v);
      mask_.modified = true;
    }
    bool current_ok = one_of_values(f.mag, {1, 2, 4, 8, 16}) && (one_allowed || f.mag != 1);
    if (typed_ok || ((typed.empty() || cancelled(key)) && current_ok)) {
      redraw_current();
      return key;
    }
  }
}

int16_t FieldEditor::edit_height() {
  MaskField& f = current();
  int line = first_row_line();
  bool barcode = is_barcode(f);
  // The height cell serves bar codes on every printer, in mm. For text it is a factor, asked for
  // on kElk520 alone.
  if (!barcode && (mask_.printer_type != model::kElk520 || f.type_is("LI") || is_graphic(f)))
    return pass_on();
  for (;;) {
    prompt(barcode ? kBarHeight : kYMag);
    std::string typed = format_int(barcode ? "%3d" : "%2d", f.height);
    int16_t key = read_cell(barcode ? 52 : 53, line, barcode ? 3 : 2, typed);
    long v = 0;
    // One test serves both the typed and the stored height, so a blank input cannot leave a value
    // that typing would refuse, such as a bar code height of 3.
    auto fits = [&](long h) {
      return barcode ? (h >= 5 && h <= 250) : one_of_values(static_cast<int>(h), {1, 2, 4, 8, 16});
    };
    bool typed_ok = !typed.empty() && !cancelled(key) && read_number(typed, v) && fits(v);
    if (typed_ok) {
      f.height = static_cast<int16_t>(v);
      mask_.modified = true;
    }
    if (typed_ok || ((typed.empty() || cancelled(key)) && fits(f.height))) {
      redraw_current();
      return key;
    }
  }
}

int16_t FieldEditor::edit_rotation() {
  MaskField& f = current();
  for (;;) {
    prompt(info(rotation_limited(f.font.view()) ? 228 : 229));
    std::string typed = format_int("%3d", f.rotation);
    int16_t key = read_cell(57, first_row_line(), 3, typed);
    long v = 0;
    bool typed_ok = !typed.empty() && !cancelled(key) && read_number(typed, v) &&
                    rotation_ok(f.font.view(), static_cast<int>(v));
    if (typed_ok) {
      f.rotation = static_cast<int16_t>(v);
      mask_.modified = true;
      table_.show_print_area();
    }
    // Which rotations are possible depends on the font, so a value stored under another font may
    // no longer pass. The cursor then stays until a valid one is given.
    if (typed_ok || ((typed.empty() || cancelled(key)) && rotation_ok(f.font.view(), f.rotation))) {
      redraw_current();
      return key;
    }
  }
}

int16_t FieldEditor::edit_column9() {
  MaskField& f = current();
  int line = first_row_line();
  if (is_dw(f)) {
    prompt(info(117));
    std::string typed = format_int("%2d", f.value.as_int16());
    int16_t key = read_cell(62, line, 2, typed);
    long v = 0;
    // The first character must lie inside the field: with length 12, 1 to 12 are taken. Anything
    // else keeps the old value and does not ask again.
    if (!typed.empty() && !cancelled(key) && read_number(typed, v) && v >= 1 && v <= f.length) {
      f.value.set_int16(static_cast<int16_t>(v));
      mask_.modified = true;
      table_.show_print_area();
    }
    redraw_current();
    return key;
  }
  std::string text = info(120);
  for (int m = 0; m < 3; ++m) text += " " + info(10 + m) + info(121 + m);
  prompt(text);
  // A stored mode outside 0 to 2 is shown as the nearest valid one, which keeps the text number
  // within 10 to 12.
  int mode = std::clamp<int>(f.entry_mode, 0, 2);
  std::string typed = info(10 + mode).substr(0, 1);
  int16_t key = read_cell(63, line, 1, typed);
  if (!typed.empty() && !cancelled(key)) {
    char ch = upper_ascii(typed[0]);
    // The mode is found by the first letter of texts 10 to 12. The typed letter is in upper case,
    // so these texts must begin with a capital, and if two share a letter the first one wins.
    for (int m = 0; m < 3; ++m) {
      std::string name = info(10 + m);
      if (!name.empty() && name[0] == ch) {
        f.entry_mode = static_cast<int16_t>(m);
        mask_.modified = true;
        break;
      }
    }
  }
  redraw_current();
  return key;
}

// --- columns 10 and 11 ---

int16_t FieldEditor::edit_position(bool y) {
  MaskField& f = current();
  bool more = y && has_second_row_cells(f);
  prompt(info(y ? (more ? kYSecondRowPrompt : kYPrompt) : kXPrompt));
  // A reference, so the assignment below writes straight into the x or y of the field.
  float& v = y ? f.y : f.x;
  std::string typed = format_mm(v);
  int16_t key = read_cell(y ? 74 : 67, first_row_line(), 5, typed);
  if (!typed.empty() && !cancelled(key)) {
    v = parse_millimetres(typed);
    mask_.modified = true;
    table_.show_print_area();
  }
  redraw_current();
  return key;
}

int16_t FieldEditor::edit_second_row(bool y) {
  MaskField& f = current();
  int line = c_.current_line;
  bool graphic = is_graphic(f);
  // In the y column the second row of a line field holds its length, which must be above 0.
  if (f.type_is("LI") && y) {
    prompt(info(kLineLengthPrompt));
    std::string typed = format_mm(f.value.as_float());
    int16_t key = read_cell(74, line, 5, typed);
    float v = parse_millimetres(typed);
    if (!typed.empty() && !cancelled(key) && v > 0.0f) {
      f.value.set_float(v);
      mask_.modified = true;
    }
    redraw_current();
    return key;
  }
  if (graphic) {
    prompt(info(y ? kGraphicHeightPrompt : kGraphicWidthPrompt));
    // A graphic keeps its height in extra_a and its width in extra_b, with limits of 43.0 and 38.0
    // mm. Other input leaves the old size.
    float old = y ? f.extra_a.as_float() : f.extra_b;
    std::string typed = format_mm(old);
    int16_t key = read_cell(y ? 74 : 67, line, 5, typed);
    float v = parse_millimetres(typed);
    if (!typed.empty() && !cancelled(key) && v > 0.0f && v <= (y ? 43.0f : 38.0f)) {
      if (y)
        f.extra_a.set_float(v);
      else
        f.extra_b = v;
      mask_.modified = true;
    }
    redraw_current();
    return key;
  }
  if (!y || f.type_is("LI")) return pass_on();
  prompt(info(kDigitPrompt));
  // The stored digit is forced into 0 to 9 for display, since the cell has one place.
  std::string typed = format_int("%1d", std::clamp<int16_t>(f.extra_a.as_int16(), 0, 9));
  int16_t key = read_cell(75, line, 1, typed);
  if (!typed.empty() && !cancelled(key) && is_digit(typed[0])) {
    f.extra_a.set_int16(static_cast<int16_t>(typed[0] - '0'));
    mask_.modified = true;
  }
  redraw_current();
  return key;
}

// --- key handling ---

int16_t FieldEditor::handle_field_key(int16_t key) {
  // A new field can only go forward, column by column, until the y column clears the flag. The
  // keys that would move back, change fields, redraw or leave are answered with a message.
  if (c_.new_field) {
    bool refused = key == fkey::kF1 || key == fkey::kF2 || key == fkey::kF3 || key == fkey::kF5 ||
                   key == fkey::kF6 || key == fkey::kF9 || key == fkey::kF10;
    if (refused) {
      shell_.messages.info_message(18, 19);
      return 0;
    }
    next_column();
    return 0;
  }
  switch (key) {
    case fkey::kF1:
      // F1 on the last field offers to append another one instead of moving.
      if (c_.current_field >= mask_.field_count) {
        ask_insert(true);
      } else {
        next_field();
        column_after_field_change();
      }
      return 0;
    case fkey::kF2:
      previous_field();
      column_after_field_change();
      return 0;
    case fkey::kF3:
      previous_column();
      return 0;
    case fkey::kF5:
      ask_insert(false);
      return 0;
    case fkey::kF6:
      ask_delete();
      return 0;
    case fkey::kF7:
    case fkey::kF8:
      return 0;
    case fkey::kF9:
      table_.draw_table(kTop, 1);
      return 0;
    case fkey::kF10:
      return leave_checks_pass() ? 1 : 0;
    default:
      next_column();
      return 0;
  }
}

void FieldEditor::column_after_field_change() {
  MaskField& f = current();
  int16_t& col = c_.current_column;
  // Moves the cursor off a cell the new field does not edit. From column 6 of a bar code, F1 to a
  // text field gives column 5; that one passes F1 on as a backward key, so the cursor ends at the
  // font in column 4.
  if (col == 3 && (f.type_is("ID") || f.type_is("FT") || f.type_is("SUM"))) col = 2;
  if (col == 9 && is_barcode(f)) col = 8;
  if ((col == 6 || col == 7) && !is_barcode(f)) col = 5;
  // Moving between fields lands on a first row; the second-row cells are
  // reached from the y column.
  if (col == 10 || col == 11) return;
}

void FieldEditor::next_column() {
  MaskField& f = current();
  int16_t& col = c_.current_column;
  // Column 2 of an IF field has two cells: the caption on the first row, then the increment on the
  // second. After that the cursor goes back up and on to column 3.
  if (f.type_is("IF") && col == 2) {
    if (c_.sub_row == 1) {
      step_down(c_.current_field, 1);
      c_.sub_row = 2;
      return;
    }
    if (c_.sub_row == 2) {
      --c_.current_line;
      if (c_.current_line < kTop) {
        c_.current_line = kTop;
        table_.scr_down(kTop);
        table_.draw_field_line(kTop, c_.current_field, 0);
      }
      c_.sub_row = 1;
      col = 3;
      return;
    }
  }
  // The second-row cells of LI, graphic and text-digit fields follow y.
  if (col == 11 && c_.sub_row == 1 && has_second_row_cells(f)) {
    step_down(c_.current_field, 1);
    c_.sub_row = 2;
    // A graphic has its width in column 10 and its height in column 11; the other fields have one
    // second-row cell, in column 11.
    col = is_graphic(f) ? 10 : 11;
    return;
  }
  // On the second row the cursor goes from 10 to 11 and then stays there. Leaving the field takes
  // one of the keys that change fields.
  if (c_.sub_row == 2 && col != 2) {
    col = 11;
    return;
  }
  col = std::min<int16_t>(col + 1, 11);
}

void FieldEditor::previous_column() {
  int16_t& col = c_.current_column;
  if (c_.sub_row == 2 && col != 2) {
    // Runs through the second row in reverse: height, width, then up to y on the first row. Fields
    // with a single second-row cell go up at once.
    if (col == 11 && is_graphic(current())) {
      col = 10;
      return;
    }
    --c_.current_line;
    if (c_.current_line < kTop) {
      c_.current_line = kTop;
      table_.scr_down(kTop);
      table_.draw_field_line(kTop, c_.current_field, 0);
    }
    c_.sub_row = 1;
    col = 11;
    return;
  }
  // Stops at 2, since the type in column 1 is not edited again.
  col = std::max<int16_t>(col - 1, 2);
}

// One line down, scrolling at the bottom: the line that comes into view is
// the given field's row.
void FieldEditor::step_down(int16_t field, int16_t which) {
  if (c_.current_line >= kBottom) {
    table_.scr_up(kBottom);
    table_.draw_field_line(kBottom, field, which);
    c_.current_line = kBottom;
  } else {
    ++c_.current_line;
  }
}

// The mirror of step_down: at the top the table moves down first, and then the given row is drawn
// on the line that became free.
void FieldEditor::step_up(int16_t field, int16_t which) {
  if (c_.current_line <= kTop) {
    table_.scr_down(kTop);
    table_.draw_field_line(kTop, field, which);
    c_.current_line = kTop;
  } else {
    --c_.current_line;
  }
}

void FieldEditor::next_field() {
  if (c_.current_field >= mask_.field_count) return;
  if (has_two_rows(current()) && c_.sub_row == 1) step_down(c_.current_field, 1);
  ++c_.current_field;
  c_.sub_row = has_two_rows(current()) ? 1 : 0;
  step_down(c_.current_field, 0);
}

void FieldEditor::previous_field() {
  if (c_.current_field <= 1) return;
  if (c_.sub_row == 2) step_up(c_.current_field, 0);
  --c_.current_field;
  bool two = has_two_rows(current());
  c_.sub_row = two ? 1 : 0;
  if (two) {
    // A two-row field is entered from below, so its second row comes before its first. If the
    // table scrolls, the rows then appear in the right order.
    step_up(c_.current_field, 1);
    step_up(c_.current_field, 0);
  } else {
    step_up(c_.current_field, 0);
  }
}

void FieldEditor::ask_insert(bool append) {
  Messages& msg = shell_.messages;
  if (mask_.field_count >= Mask::kSlots) {
    msg.message(msg.format_info_text(103, Mask::kSlots), info(22));
    return;
  }
  std::string yes = info(2);
  int16_t answer = msg.ask(info(append ? 225 : 104), info(1), yes);
  // The answer is compared with the first letter of the yes text; if that text is empty, nothing
  // is inserted.
  if (yes.empty() || answer != yes[0]) return;
  if (append) {
    if (insert_field(mask_, static_cast<int16_t>(mask_.field_count + 1)) != 0) return;
    next_field();
  } else if (insert_field(mask_, c_.current_field) != 0) {
    return;
  }
  int line = first_row_line();
  c_.sub_row = 0;
  table_.draw_table(static_cast<int16_t>(line), c_.current_field);
  c_.current_column = 1;
  c_.new_field = true;
  mask_.modified = true;
}

void FieldEditor::ask_delete() {
  if (mask_.field_count < 1) return;
  std::string yes = info(2);
  int16_t answer = shell_.messages.ask(info(226), info(1), yes);
  if (yes.empty() || answer != yes[0]) return;
  // Kept because delete_current sets the cursor to field 1.
  int16_t number = c_.current_field;
  if (!delete_current()) return;
  table_.draw_table(kTop, 1);
  // The cursor returns to the same number, or to the last field if there are fewer now: after
  // deleting field 6 of 6 it stands on 5.
  int16_t target = std::min<int16_t>(number, mask_.field_count);
  while (c_.current_field < target) next_field();
  column_after_field_change();
}

bool FieldEditor::delete_current() {
  int16_t n = c_.current_field;
  MaskField* f = mask_.field_by_number(n);
  if (!f) return false;
  // The removal below frees the field's slot, while its type is still needed afterwards.
  const MaskField gone = *f;

  // Look-up upkeep while the mask still holds the field. A column that
  // could not be taken out of its file keeps the field, so the file and the
  // mask never disagree.
  bool note_multi = false;
  // Read before the multi-field flags change, because the column reset at the end needs the count
  // as it was.
  int16_t old_count = layout_.layout_multi_count();
  if (gone.type_is("ID")) {
    layout_.drop_id_field_file(n);
  } else if (gone.type_is("AN") || gone.type_is("IF") || gone.type_is("MFH") ||
             gone.type_is("MFV")) {
    int width = layout_.field_width(gone);
    if (width > 0 && layout_.remove_columns(static_cast<int16_t>(width), n) != layout_status::kDone)
      return false;
    note_multi = gone.type_is("MFV") && mask_.has_mfh && old_count != 12;
  }

  if (gone.type_is("MFH")) mask_.has_mfh = false;
  if (gone.type_is("MFV")) mask_.has_mfv = false;
  if (gone.type_is("AN") || gone.type_is("ID")) --mask_.an_or_id_count;
  if (gone.type_is("AN")) --mask_.an_count;
  if (is_tz(gone)) --mask_.tz_count;

  // The fields that depend on it, and a dependent TZ field's RF fields after
  // the SUM field. Every removal renumbers, so both numbers are followed.
  int16_t& cur = c_.current_field;
  cur = n;
  // Deletes field k and lowers a second number that lies above it: with that one at 7 and k at 5,
  // it becomes 6. The cursor number is followed by delete_field through its pointer.
  auto remove = [&](int16_t k, int16_t* also) {
    delete_field(mask_, k, &cur);
    if (also && *also > k) --*also;
  };
  for (int16_t k = 1; k <= mask_.field_count;) {
    MaskField* d = mask_.field_by_number(k);
    if (k == cur || !d) {
      ++k;
      continue;
    }
    // The comparison uses cur and not n, as deletions below the field have lowered its number by
    // then.
    bool depends = ((is_dw(*d) || is_tz(*d)) && referenced_field(*d) == cur) || rf_uses(*d, cur);
    if (!depends) {
      ++k;
      continue;
    }
    if (is_tz(*d)) {
      // RF fields after SUM may use the TZ field that is about to go, so they are removed first,
      // while its number still identifies it.
      for (int16_t j = static_cast<int16_t>(mask_.sum_number + 1); j <= mask_.field_count;) {
        MaskField* r = mask_.field_by_number(j);
        if (j != k && r && rf_uses(*r, k)) {
          remove(j, &k);
          continue;
        }
        ++j;
      }
      --mask_.tz_count;
    }
    remove(k, nullptr);
  }
  if (gone.type_is("SUM")) {
    while (mask_.field_count > cur) delete_field(mask_, mask_.field_count, &cur);
    mask_.tz_count = 0;
  }
  // The field itself goes after its dependents, since they are found by its number.
  delete_field(mask_, cur, &cur);
  if (note_multi) layout_.reset_multi_columns(old_count);
  mask_.modified = true;
  c_.current_field = 1;
  return true;
}

bool FieldEditor::leave_checks_pass() {
  Messages& msg = shell_.messages;
  if (free_disk_space(shell_.dos) < kLeaveSpace) {
    mask_.modified = false;
    msg.info_message(131, 67);
  }
  bool has_sum = false;
  bool mfh = false, mfv = false;
  for (const MaskField& f : mask_.fields) {
    // Number 0 marks a free slot, whose old contents must not count.
    if (f.number == 0) continue;
    mfh |= f.type_is("MFH");
    mfv |= f.type_is("MFV");
    has_sum |= f.type_is("SUM");
  }
  // The first rule that fails is the one reported: MFH and MFV are allowed only together, and
  // print mode 3 needs a SUM field. A refusal keeps the user in the editor.
  int refusal = 0;
  if (mfh && !mfv)
    refusal = 31;
  else if (mfv && !mfh)
    refusal = 32;
  else if (mask_.print_mode == 3 && !has_sum)
    refusal = 100;
  if (refusal != 0) {
    msg.info_message(refusal, 22);
    return false;
  }
  if (mask_.modified) normalise_field_slots(mask_, shell_.printers, shell_.dos);
  return true;
}

}  // namespace kro
