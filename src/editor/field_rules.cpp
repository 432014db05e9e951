// The field editor's acceptance rules.
#include "editor/field_rules.h"

#include <algorithm>

#include "platform/ascii_case.h"

namespace kro {

namespace {

// Decides what the field editor may accept or offer, without changing the mask or the printer
// table. Types depend on where the field stands relative to the SUM and ID fields and on the
// mask's counts; lengths, magnification and rotation depend on the type or font code. For fonts,
// font_lists first sorts the entries of the model's slot into text, graphic and bar-code lists,
// and offered_fonts then picks from these by the field's type, length and data. Refusals come back
// as false, an InfoText number or -1, so showing a message is left to the caller.
bool elk_family(int16_t printer_type) {
  return printer_type == model::kElk || printer_type == model::kElk520;
}

// A mask has one SUM field: either the current field already is it, or there is none yet and the
// current field is the last one. With 8 fields and no SUM, only field 8 qualifies, and not if
// field 7 is an ID.
bool sum_allowed(const Mask& m, int16_t current) {
  if (previous_is_id(m, current)) return false;
  return current == m.sum_number || (m.sum_number == Mask::kNoSum && current == m.field_count);
}

// Compares the first two characters without regard to case; a name shorter than two never matches.
bool two_equal(std::string_view a, std::string_view b) {
  return a.size() >= 2 && b.size() >= 2 && upper_ascii(a[0]) == upper_ascii(b[0]) &&
         upper_ascii(a[1]) == upper_ascii(b[1]);
}

// Names that only mark a bar code as available.
std::string_view barcode_marker(std::string_view name) {
  // These codes must be the whole name, while those below need only begin it: UPA yields UP, but
  // 39A is no marker.
  for (std::string_view code : {"WS", "25", "39", "93", "28", "EL", "EA", "EK"})
    if (name == code) return code;
  for (std::string_view code : {"UP", "E5", "E2"})
    if (name.substr(0, 2) == code) return code;
  return {};
}

// Empty text gives false, which keeps a field without data from being treated as a bar code of
// length 0.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Runs of blanks and a trailing blank are skipped, and an empty word never matches.
bool one_of(std::string_view word, std::string_view list) {
  size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && list[at] == ' ') ++at;
    size_t end = list.find(' ', at);
    if (end == std::string_view::npos) end = list.size();
    if (end > at && list.substr(at, end - at) == word) return true;
    at = end;
  }
  return false;
}

bool previous_is_id(const Mask& m, int16_t current) {
  if (current <= 1) return false;
  const MaskField* f = m.field_by_number(current - 1);
  return f && f->type_is("ID");
}

// RF depends on a different count on each side of the SUM field: TZ fields after it, AN fields
// before it.
std::vector<std::string> type_words(const Mask& m, int16_t current) {
  std::vector<std::string> w;
  if (in_section2(m, current)) {
    w.push_back("FT");
    if (m.tz_count > 0) w.push_back("RF");
    return w;
  }
  if (!previous_is_id(m, current)) w.push_back("ID");
  for (const char* t : {"AN", "IF", "FT", "PU"}) w.push_back(t);
  if (!elk_family(m.printer_type)) w.push_back("LI");
  if (!m.has_mfh) w.push_back("MFH");
  if (!m.has_mfv) w.push_back("MFV");
  if (m.an_or_id_count > 0) w.push_back("DW");
  if (m.an_count > 0) w.push_back("RF");
  if (sum_allowed(m, current)) w.push_back("SUM");
  return w;
}

bool type_accepted(const Mask& m, int16_t current, std::string_view code) {
  if (in_section2(m, current)) {
    return code == "FT" || (code == "RF" && m.tz_count > 0) || (code == "TZ" && m.an_count > 0);
  }
  // Up to the SUM field the displayed list is itself the rule, so a word added to type_words
  // becomes acceptable here as well.
  std::vector<std::string> w = type_words(m, current);
  return std::find(w.begin(), w.end(), code) != w.end();
}

int length_refusal(std::string_view type, int length) {
  std::string t(type);
  make_upper_ascii(t);
  bool upto56 = t == "AN" || t == "IF" || t.rfind("TZ", 0) == 0;
  if (upto56 && (length < 1 || length > 56)) return 114;
  if (t == "PU" && (length < 1 || length > 10)) return 115;
  if ((t == "MFH" || t == "MFV") && (length < 1 || length > 12)) return 116;
  // Types without an upper limit above, such as FT, still need at least one character.
  if (length < 1) return 114;
  return 0;
}

// Only the first two characters count, and they must be upper case to match. For example, EL with
// 11 gives 111, 25 with 7 gives 113, and 39 passes with any length.
int barcode_length_rule(std::string_view font, int length) {
  std::string_view c = font.substr(0, std::min<size_t>(2, font.size()));
  if (c == "UP") return length == 10 ? 0 : 111;
  if (c == "EL") return length == 12 || length == 13 ? 0 : 111;
  if (c == "EA") return length == 12 ? 0 : 111;
  if (c == "EK") return length == 7 || length == 8 ? 0 : 112;
  if (c == "E5") return length == 5 ? 0 : -1;
  if (c == "E2") return length == 2 ? 0 : -1;
  if (c == "25") return length % 2 == 0 ? 0 : 113;
  return 0;
}

// 5.2 gives digits 5 and decimals 2, while 5.9 is refused. Text after the third character is
// ignored, and the outputs stay unset on refusal.
bool parse_rf_digits(std::string_view t, int16_t& digits, int16_t& decimals) {
  if (t.size() < 3 || t[0] < '0' || t[0] > '9' || t[1] != '.' || t[2] < '0' || t[2] > '8')
    return false;
  digits = static_cast<int16_t>(t[0] - '0');
  decimals = static_cast<int16_t>(t[2] - '0');
  return true;
}

// --- fonts ---

bool FontLists::has(std::string_view code) const {
  return std::find(barcode.begin(), barcode.end(), code) != barcode.end();
}

const PrinterSlot* mask_slot(const PrinterTable& table, int16_t printer_type) {
  for (const PrinterSlot& s : table.slots)
    if (s.type == printer_type) return &s;
  return nullptr;
}

// The result points into the slot's own table, so it must not outlive it. The first matching entry
// wins.
const PrinterFont* slot_font(const PrinterSlot* slot, std::string_view font) {
  if (!slot) return nullptr;
  int count = std::min<int>(slot->font_count, PrinterTable::kMaxFonts);
  for (int i = 0; i < count; ++i)
    if (two_equal(slot->fonts[i].name.view(), font)) return &slot->fonts[i];
  return nullptr;
}

FontLists font_lists(const PrinterTable& table, int16_t printer_type) {
  FontLists l;
  l.slot = mask_slot(table, printer_type);
  if (!l.slot) return l;
  int count = std::min<int>(l.slot->font_count, PrinterTable::kMaxFonts);
  for (int i = 0; i < count; ++i) {
    const PrinterFont& f = l.slot->fonts[i];
    std::string name = f.name.str();
    if (name.empty()) continue;
    // Tested before the pass value, so a bar-code marker never lands among the graphic fonts. UPA
    // and UPE together add UP once.
    if (std::string_view m = barcode_marker(name); !m.empty()) {
      if (!l.has(m)) l.barcode.emplace_back(m);
      continue;
    }
    if (f.pass == -1) {
      l.graphic.push_back(name);
      continue;
    }
    // The pitch is chosen apart on the ELK models: one word per letter.
    if (elk_family(printer_type)) name = name.substr(0, name.size() - 1);
    // Dropping the last character makes A1 and A2 both A on the ELK models, hence the duplicate
    // check; a one-letter name becomes empty and is left out.
    if (!name.empty() && std::find(l.text.begin(), l.text.end(), name) == l.text.end())
      l.text.push_back(name);
  }
  return l;
}

std::vector<std::string> offered_fonts(const FontLists& l, const Mask& m, const MaskField& f) {
  std::vector<std::string> w(l.text);
  auto offer = [&](std::string_view code) {
    // A code is added only if the printer has it and it is not yet listed, so the overlapping
    // rules below can offer the same code twice.
    if (l.has(code) && std::find(w.begin(), w.end(), code) == w.end()) w.emplace_back(code);
  };
  std::string_view el = m.printer_type == model::kFen ? "EA" : "EL";
  std::string type = f.type.str();
  make_upper_ascii(type);
  bool is_dw = type.rfind("DW", 0) == 0;
  bool own_list = type == "FT" || type == "PU" || type == "RF" || type == "MFH" || type == "MFV" ||
                  type == "SUM" || is_dw;
  if (!own_list) {
    bool id = type == "ID";
    bool nr = type == "NR";
    if (!id && f.length % 2 == 0) offer("25");
    offer("39");
    if (!id) {
      for (std::string_view c : {std::string_view("93"), el, std::string_view("EK")}) offer(c);
      if (!nr) offer("E5"), offer("E2");
      offer("UP");
      offer("28");
    }
  }
  bool ws = !(type == "IF" || type == "PU" || type == "RF" || type.rfind("TZ", 0) == 0);
  if (ws) offer("WS");
  if (type == "AN" || type == "ID" || type == "IF")
    for (const std::string& g : l.graphic) w.push_back(g);
  auto digit_codes = [&](int n) {
    if (n % 2 == 0) offer("25");
    if (n == 12 || n == 13) offer(el);
    if (n == 7 || n == 8) offer("EK");
  };
  // Counts the characters from position value to the end: length 15 with value 4 gives 12, which
  // offers 25 and the el code.
  if (is_dw) digit_codes(f.length - f.value.as_int16() + 1);
  if (type == "MFH" || type == "MFV") {
    if (f.length % 2 == 0) offer("25");
    offer("EK");
  }
  if ((type == "FT" || type == "SUM") && all_digits(f.data.view()))
    digit_codes(static_cast<int>(f.data.size()));
  return w;
}

// For letter A, the fonts A1, A2 and B3 give "1 2 ", a blank-separated list in the form one_of
// reads. The letter's case matters.
std::string pitch_choices(const PrinterSlot* slot, char letter) {
  std::string s;
  if (!slot) return s;
  int count = std::min<int>(slot->font_count, PrinterTable::kMaxFonts);
  for (int i = 0; i < count; ++i) {
    std::string_view name = slot->fonts[i].name.view();
    if (name.size() >= 2 && name[0] == letter) {
      s += name[1];
      s += ' ';
    }
  }
  return s;
}

// Values are tenths, so 15 means 1.5. Outside the ELK520, only the UPC/EAN family has a choice.
std::vector<int> barcode_mags(int16_t printer_type, std::string_view font) {
  bool family = is_upc_ean_family(font);
  if (printer_type == model::kElk520) {
    if (family) return {10, 15, 20, 30};
    return {10, 15, 20, 30, 40};
  }
  if (family) return {10, 15};
  return {};
}

bool rotation_limited(std::string_view font) {
  std::string_view c = font.substr(0, std::min<size_t>(2, font.size()));
  for (std::string_view code : {"UP", "EL", "EK", "25", "39", "93", "28", "E5", "E2"})
    if (c == code) return true;
  return false;
}

// Only the exact angles pass: 360 and -90 are refused rather than reduced.
bool rotation_ok(std::string_view font, int d) {
  if (rotation_limited(font)) return d == 0 || d == 180;
  return d == 0 || d == 90 || d == 180 || d == 270;
}

}  // namespace kro
