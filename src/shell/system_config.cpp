// Reader of "system.kro": a fixed sequence of "KEYWORD = value" lines.
#include "shell/system_config.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/ascii_case.h"

namespace kro {

PrinterTable::PrinterTable() {
  for (auto& l : printer_label) l = " NONE";
}

bool port_usable(const PrinterSlot& slot) {
  if (slot.serial == 0) return slot.port_number >= 0 && slot.port_number <= 2;
  if (slot.serial == 1) return slot.port_number >= 0 && slot.port_number <= 1;
  return false;
}

namespace {

constexpr size_t kExamined = 120;

bool blank(char c) {
  return c == ' ' || c == '\t';
}

struct Line {
  std::string_view text;  // at most 120 characters, leading blanks kept
  int number;
};

// Counted lines: blank lines are skipped and not counted.
std::vector<Line> counted_lines(std::string_view file) {
  std::vector<Line> lines;
  lines.reserve(static_cast<size_t>(std::count(file.begin(), file.end(), '\n')) + 1);
  int number = 0;
  size_t pos = 0;
  while (pos < file.size()) {
    size_t end = file.find('\n', pos);
    if (end == std::string_view::npos) end = file.size();
    std::string_view text = file.substr(pos, end - pos);
    pos = end + 1;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    size_t first = 0;
    while (first < text.size() && blank(text[first])) ++first;
    if (first == text.size()) continue;
    ++number;
    lines.push_back(Line{text.substr(0, kExamined), number});
  }
  return lines;
}

enum class Outcome { kOk, kComment, kWrongKeyword, kNoValue };

struct Entry {
  std::string_view keyword;
  std::string_view rest;  // from the value on
};

Outcome read_entry(std::string_view line, Entry& e) {
  size_t p = 0;
  while (p < line.size() && blank(line[p])) ++p;
  if (p >= line.size() || line[p] == ';') return Outcome::kComment;
  size_t k = p;
  while (k < line.size() && !blank(line[k])) ++k;
  e.keyword = line.substr(p, k - p);
  if (k >= line.size()) return Outcome::kNoValue;  // a keyword must be followed by a blank
  while (k < line.size() && (blank(line[k]) || line[k] == '=')) ++k;
  if (k >= line.size()) return Outcome::kNoValue;
  e.rest = line.substr(k);
  return Outcome::kOk;
}

bool keyword_is(const Entry& e, const char* expected) {
  return equal_nocase(e.keyword, expected);
}

std::string_view word_of(std::string_view rest, bool stop_at_semicolon = false) {
  size_t n = 0;
  while (n < rest.size() && !blank(rest[n]) && !(stop_at_semicolon && rest[n] == ';')) ++n;
  return rest.substr(0, n);
}

// The C conversions read up to a NUL: the value goes to them on its own, so
// that they stop where the examined line ends, or at a NUL in it.
struct CValue {
  explicit CValue(std::string_view rest) {
    size_t n = std::min(rest.size(), kExamined);
    std::memcpy(text, rest.data(), n);
    text[n] = '\0';
  }
  char text[kExamined + 1];
};

std::optional<long> int_of(std::string_view rest) {
  CValue c(rest);
  char* end = nullptr;
  long v = std::strtol(c.text, &end, 10);
  if (end == c.text) return std::nullopt;
  return v;
}

std::optional<double> float_of(std::string_view rest) {
  CValue c(rest);
  char* end = nullptr;
  double v = std::strtod(c.text, &end);
  if (end == c.text) return std::nullopt;
  return v;
}

int16_t clamp16(long v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

class Reader {
 public:
  explicit Reader(std::string_view text) : lines_(counted_lines(text)) {}

  int lines_read() const { return lines_.empty() ? 0 : lines_.back().number; }

  // The next entry that is not a comment. false at the end of the file.
  bool next(Entry& e, Outcome& outcome, int& line_number) {
    while (pos_ < lines_.size()) {
      const Line& l = lines_[pos_++];
      outcome = read_entry(l.text, e);
      if (outcome == Outcome::kComment) continue;
      line_number = l.number;
      return true;
    }
    return false;
  }

 private:
  std::vector<Line> lines_;
  size_t pos_ = 0;
};

// What the readers of the values fill: the table, and the printer and font
// the entries being read belong to.
struct Target {
  PrinterTable& table;
  SystemConfigResult& result;
  int line = 0;
  PrinterSlot* slot = nullptr;
  FixedText<12>* label = nullptr;
  PrinterFont* font = nullptr;
  int fonts_named = 0;
};

enum class Value { kTaken, kBad, kStop };  // kStop: the file is read no further

Value taken_if(bool ok) {
  return ok ? Value::kTaken : Value::kBad;
}

struct Keyword {
  const char* name;
  Value (*read)(Target&, std::string_view rest);
  // Set for an entry that may be left out; what it leaves in the table then.
  void (*when_absent)(Target&) = nullptr;
};

Value read_prot(Target& t, std::string_view rest) {
  std::string_view w = word_of(rest);
  if (equal_nocase(w, "COM1")) {
    t.table.prot_port = 1;
    t.table.printer_label[3] = " COM1";
  } else if (equal_nocase(w, "LPT1")) {
    t.table.prot_port = 0;
    t.table.printer_label[3] = " LPT1";
  } else {
    t.table.prot_port = -1;
  }
  return Value::kTaken;
}

Value read_printer_count(Target& t, std::string_view rest) {
  auto v = int_of(rest);
  t.result.printers_line = t.line;
  if (!v || *v < 0 || *v > PrinterTable::kSlots) return Value::kBad;
  t.table.printer_count = static_cast<int16_t>(*v);
  t.table.printer_summary = "    ";
  return Value::kTaken;
}

Value read_printer_number(Target& t, std::string_view rest) {
  auto n = int_of(rest);
  if (!n || *n < 1 || *n > PrinterTable::kSlots) return Value::kBad;
  size_t index = static_cast<size_t>(*n - 1);
  t.slot = &t.table.slots[index];
  t.label = &t.table.printer_label[index];
  return Value::kTaken;
}

Value read_type(Target& t, std::string_view rest) {
  struct Model {
    const char* name;
    int16_t type;
    const char* label;
  };
  static const Model kModels[] = {{"ELK", model::kElk, "ELK -> "},
                                  {"ELK520", model::kElk520, "520 -> "},
                                  {"ORM", model::kOrm, "ORM -> "}};
  t.table.printer_summary += " " + std::to_string(t.slot - t.table.slots.data() + 1) + " = ";
  std::string_view w = word_of(rest);
  if (equal_nocase(w, "FEN")) {
    t.result.fen_refused = true;
    return Value::kStop;
  }
  t.slot->type = model::kNone;
  std::string name = "NONE";
  *t.label = "NONE";
  for (const Model& m : kModels) {
    if (!equal_nocase(w, m.name)) continue;
    t.slot->type = m.type;
    name = m.name;
    *t.label = m.label;
  }
  t.table.printer_summary += name + ",";
  return Value::kTaken;
}

Value read_port(Target& t, std::string_view rest) {
  struct Port {
    const char* name;
    int16_t serial, number;
  };
  static const Port kPorts[] = {
      {"COM1", 1, 0}, {"COM2", 1, 1}, {"LPT1", 0, 0}, {"LPT2", 0, 1}, {"LPT3", 0, 2}};
  std::string_view w = word_of(rest);
  for (const Port& p : kPorts) {
    if (!equal_nocase(w, p.name)) continue;
    t.slot->serial = p.serial;
    t.slot->port_number = p.number;
    *t.label = t.label->str() + p.name;
  }
  return Value::kTaken;
}

Value read_prio(Target& t, std::string_view rest) {
  auto v = int_of(rest);
  if (v) t.slot->prio = clamp16(*v);
  return taken_if(v.has_value());
}

void no_prio(Target& t) {
  t.slot->prio = 0;
}

template <float PrinterSlot::*member>
Value read_slot_float(Target& t, std::string_view rest) {
  auto v = float_of(rest);
  if (v) t.slot->*member = static_cast<float>(*v);
  return taken_if(v.has_value());
}

Value read_font_count(Target& t, std::string_view rest) {
  auto v = int_of(rest);
  if (!v || *v < 0 || *v > PrinterSlot::kMaxFonts) return Value::kBad;
  t.slot->font_count = static_cast<int16_t>(*v);
  return Value::kTaken;
}

Value read_font_name(Target& t, std::string_view rest) {
  t.font->name = word_of(rest, true);
  ++t.fonts_named;
  return Value::kTaken;
}

template <int16_t PrinterFont::*member>
Value read_font_int(Target& t, std::string_view rest) {
  auto v = int_of(rest);
  if (v) t.font->*member = clamp16(*v);
  return taken_if(v.has_value());
}

Value read_font_height(Target& t, std::string_view rest) {
  auto v = float_of(rest);
  if (v) t.font->height = static_cast<float>(*v);
  return taken_if(v.has_value());
}

template <FixedText<8> PrinterFont::*member>
Value read_font_escape(Target& t, std::string_view rest) {
  t.font->*member = word_of(rest);
  return Value::kTaken;
}

// The file is these entries in this order: the header, then a block per
// printer, each followed by its fonts.
const Keyword kHeader[] = {{"PROT", read_prot}, {"PRINTERS", read_printer_count}};
const Keyword kPrinterBlock[] = {
    {"PRINTER", read_printer_number},
    {"TYPE", read_type},
    {"PORT", read_port},
    {"PRIO", read_prio, no_prio},
    {"LF", read_slot_float<&PrinterSlot::lf>},
    {"MS", read_slot_float<&PrinterSlot::ms>},
    {"FONTS", read_font_count},
};
const Keyword kFontBlock[] = {
    {"FONT", read_font_name},
    {"WIDTH", read_font_int<&PrinterFont::width>},
    {"HEIGTH", read_font_height},
    {"PASS", read_font_int<&PrinterFont::pass>},
    {"ESCS", read_font_escape<&PrinterFont::esc_start>},
    {"ESCE", read_font_escape<&PrinterFont::esc_end>},
};

enum class Block { kRead, kEndOfFile, kNoValue, kBad, kStop };

// Reads the entries of one block in their order; on kNoValue and kBad the
// line in question is in t.line.
template <size_t N>
Block read_block(Reader& reader, const Keyword (&keywords)[N], Target& t) {
  Entry e;
  Outcome oc;
  for (size_t k = 0; k < N; ++k) {
    if (!reader.next(e, oc, t.line)) return Block::kEndOfFile;
    // An entry that may be left out: the line may be the next entry's.
    if (keywords[k].when_absent && k + 1 < N && !keyword_is(e, keywords[k].name) &&
        keyword_is(e, keywords[k + 1].name)) {
      keywords[k].when_absent(t);
      ++k;
    }
    if (!keyword_is(e, keywords[k].name)) return Block::kBad;
    if (oc == Outcome::kNoValue) return Block::kNoValue;
    switch (keywords[k].read(t, e.rest)) {
      case Value::kTaken:
        break;
      case Value::kBad:
        return Block::kBad;
      case Value::kStop:
        return Block::kStop;
    }
  }
  return Block::kRead;
}

void finish_table(PrinterTable& table) {
  for (auto& s : table.last_label_settings) s = LastLabelSettings{};
  table.model_variety = 0;
  if (table.printer_count > 1) {
    int16_t t0 = table.slots[0].type, t1 = table.slots[1].type, t2 = table.slots[2].type;
    if (t1 != t0) table.model_variety = 1;
    if (table.printer_count == 3 && t2 != t0 && t2 != t1) ++table.model_variety;
  }
}

// 0 for the whole file (or what there was of it), minus the line in error.
int read_entries(Reader& reader, Target& t) {
  auto status = [&](Block b) { return b == Block::kNoValue || b == Block::kBad ? -t.line : 0; };
  Block b = read_block(reader, kHeader, t);
  if (b != Block::kRead) return status(b);
  for (int printer = 0; printer < t.table.printer_count; ++printer) {
    b = read_block(reader, kPrinterBlock, t);
    if (b != Block::kRead) return status(b);
    t.fonts_named = 0;
    for (int f = 0; f < t.slot->font_count; ++f) {
      t.font = &t.slot->fonts[static_cast<size_t>(f)];
      b = read_block(reader, kFontBlock, t);
      if (b == Block::kRead) continue;
      if (b == Block::kBad) return -t.line;
      // An entry without a value ends the printer's font list; the end of
      // the file ends it too.
      t.slot->font_count = static_cast<int16_t>(t.fonts_named);
      if (b == Block::kEndOfFile) return 0;
      break;
    }
  }
  return 0;
}

}  // namespace

SystemConfigResult read_system_config(const std::string* text, PrinterTable& table) {
  SystemConfigResult result;
  if (!text) {
    result.status = -1;
  } else {
    Reader reader(*text);
    result.lines_read = reader.lines_read();
    Target target{table, result};
    result.status = read_entries(reader, target);
  }
  finish_table(table);
  return result;
}

}  // namespace kro
