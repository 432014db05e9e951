// Reader of "system.kro": a fixed sequence of "KEYWORD = value" lines.
#include "shell/system_config.h"

#include <strings.h>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <vector>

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
  std::string text;  // at most 120 characters, leading blanks kept
  int number;
};

// Counted lines: blank lines are skipped and not counted.
std::vector<Line> counted_lines(const std::string& file) {
  std::vector<Line> lines;
  int number = 0;
  size_t pos = 0;
  while (pos < file.size()) {
    size_t end = file.find('\n', pos);
    if (end == std::string::npos) end = file.size();
    std::string text = file.substr(pos, end - pos);
    pos = end + 1;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    size_t first = 0;
    while (first < text.size() && blank(text[first])) ++first;
    if (first == text.size()) continue;
    ++number;
    if (text.size() > kExamined) text.resize(kExamined);
    lines.push_back(Line{text, number});
  }
  return lines;
}

enum class Outcome { kOk, kComment, kWrongKeyword, kNoValue };

struct Entry {
  std::string keyword;
  std::string rest;  // from the value on
};

Outcome read_entry(const std::string& line, Entry& e) {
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
  return strcasecmp(e.keyword.c_str(), expected) == 0;
}

std::string word_of(const std::string& rest, bool stop_at_semicolon = false) {
  size_t n = 0;
  while (n < rest.size() && !blank(rest[n]) && !(stop_at_semicolon && rest[n] == ';')) ++n;
  return rest.substr(0, n);
}

std::optional<long> int_of(const std::string& rest) {
  const char* s = rest.c_str();
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s) return std::nullopt;
  return v;
}

std::optional<double> float_of(const std::string& rest) {
  const char* s = rest.c_str();
  char* end = nullptr;
  double v = std::strtod(s, &end);
  if (end == s) return std::nullopt;
  return v;
}

int16_t clamp16(long v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

class Reader {
 public:
  Reader(const std::string& text) : lines_(counted_lines(text)) {}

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
  void unread() { --pos_; }

 private:
  std::vector<Line> lines_;
  size_t pos_ = 0;
};

}  // namespace

SystemConfigResult read_system_config(const std::string* text, PrinterTable& table) {
  SystemConfigResult result;
  auto finish = [&](int status) {
    for (auto& s : table.last_label_settings) s = LastLabelSettings{};
    table.model_variety = 0;
    if (table.printer_count > 1) {
      int16_t t0 = table.slots[0].type, t1 = table.slots[1].type, t2 = table.slots[2].type;
      if (t1 != t0) table.model_variety = 1;
      if (table.printer_count == 3 && t2 != t0 && t2 != t1) ++table.model_variety;
    }
    result.status = status;
    return result;
  };
  if (!text) return finish(-1);

  Reader reader(*text);
  result.lines_read = reader.lines_read();
  Entry e;
  Outcome oc;
  int line = 0;

  // Reads the next entry, which must carry the expected keyword. 1 = read,
  // 0 = end of file, -1 = error at `line`.
  auto expect = [&](const char* keyword) -> int {
    if (!reader.next(e, oc, line)) return 0;
    if (!keyword_is(e, keyword)) return -1;
    if (oc == Outcome::kNoValue) return -1;
    return 1;
  };

  // PROT
  int r = expect("PROT");
  if (r == 0) return finish(0);
  if (r < 0) return finish(-line);
  {
    std::string w = word_of(e.rest);
    if (strcasecmp(w.c_str(), "COM1") == 0) {
      table.prot_port = 1;
      table.printer_label[3] = " COM1";
    } else if (strcasecmp(w.c_str(), "LPT1") == 0) {
      table.prot_port = 0;
      table.printer_label[3] = " LPT1";
    } else {
      table.prot_port = -1;
    }
  }

  // PRINTERS
  r = expect("PRINTERS");
  if (r == 0) return finish(0);
  if (r < 0) return finish(-line);
  {
    auto v = int_of(e.rest);
    result.printers_line = line;
    if (!v || *v < 0 || *v > PrinterTable::kSlots) return finish(-line);
    table.printer_count = static_cast<int16_t>(*v);
  }
  table.printer_summary = "    ";

  for (int block = 0; block < table.printer_count; ++block) {
    r = expect("PRINTER");
    if (r == 0) return finish(0);
    if (r < 0) return finish(-line);
    auto n = int_of(e.rest);
    if (!n || *n < 1 || *n > PrinterTable::kSlots) return finish(-line);
    int index = static_cast<int>(*n) - 1;
    PrinterSlot& slot = table.slots[static_cast<size_t>(index)];
    FixedText<12>& label = table.printer_label[static_cast<size_t>(index)];

    r = expect("TYPE");
    if (r == 0) return finish(0);
    if (r < 0) return finish(-line);
    table.printer_summary += " " + std::to_string(index + 1) + " = ";
    {
      std::string w = word_of(e.rest);
      if (strcasecmp(w.c_str(), "ELK") == 0) {
        slot.type = model::kElk;
        table.printer_summary += "ELK,";
        label = "ELK -> ";
      } else if (strcasecmp(w.c_str(), "ELK520") == 0) {
        slot.type = model::kElk520;
        table.printer_summary += "ELK520,";
        label = "520 -> ";
      } else if (strcasecmp(w.c_str(), "ORM") == 0) {
        slot.type = model::kOrm;
        table.printer_summary += "ORM,";
        label = "ORM -> ";
      } else if (strcasecmp(w.c_str(), "FEN") == 0) {
        result.fen_refused = true;
        return finish(0);
      } else {
        slot.type = model::kNone;
        table.printer_summary += "NONE,";
        label = "NONE";
      }
    }

    r = expect("PORT");
    if (r == 0) return finish(0);
    if (r < 0) return finish(-line);
    {
      struct Port {
        const char* name;
        int16_t serial, number;
      };
      static const Port kPorts[] = {
          {"COM1", 1, 0}, {"COM2", 1, 1}, {"LPT1", 0, 0}, {"LPT2", 0, 1}, {"LPT3", 0, 2}};
      std::string w = word_of(e.rest);
      for (const Port& p : kPorts) {
        if (strcasecmp(w.c_str(), p.name) == 0) {
          slot.serial = p.serial;
          slot.port_number = p.number;
          label = label.str() + p.name;
        }
      }
    }

    // PRIO may be left out: an LF line in its place is the LF entry.
    if (!reader.next(e, oc, line)) return finish(0);
    if (keyword_is(e, "PRIO")) {
      if (oc == Outcome::kNoValue) return finish(-line);
      auto v = int_of(e.rest);
      if (!v) return finish(-line);
      slot.prio = clamp16(*v);
      r = expect("LF");
      if (r == 0) return finish(0);
      if (r < 0) return finish(-line);
    } else if (keyword_is(e, "LF")) {
      slot.prio = 0;
      if (oc == Outcome::kNoValue) return finish(-line);
    } else {
      return finish(-line);
    }
    {
      auto v = float_of(e.rest);
      if (!v) return finish(-line);
      slot.lf = static_cast<float>(*v);
    }

    r = expect("MS");
    if (r == 0) return finish(0);
    if (r < 0) return finish(-line);
    {
      auto v = float_of(e.rest);
      if (!v) return finish(-line);
      slot.ms = static_cast<float>(*v);
    }

    r = expect("FONTS");
    if (r == 0) return finish(0);
    if (r < 0) return finish(-line);
    {
      auto v = int_of(e.rest);
      if (!v || *v < 0 || *v > PrinterTable::kMaxFonts) return finish(-line);
      slot.font_count = static_cast<int16_t>(*v);
    }

    int declared = slot.font_count;
    int named = 0;
    bool list_ended = false;
    for (int f = 0; f < declared && !list_ended; ++f) {
      PrinterFont& font = slot.fonts[static_cast<size_t>(f)];
      static const char* const kKeys[] = {"FONT", "WIDTH", "HEIGTH", "PASS", "ESCS", "ESCE"};
      for (int k = 0; k < 6; ++k) {
        if (!reader.next(e, oc, line)) {
          slot.font_count = static_cast<int16_t>(named);
          return finish(0);
        }
        if (!keyword_is(e, kKeys[k])) return finish(-line);
        if (oc == Outcome::kNoValue) {  // ends this printer's font list early
          list_ended = true;
          break;
        }
        bool ok = true;
        switch (k) {
          case 0:
            font.name = word_of(e.rest, true);
            ++named;
            break;
          case 1: {
            auto v = int_of(e.rest);
            ok = v.has_value();
            if (ok) font.width = clamp16(*v);
            break;
          }
          case 2: {
            auto v = float_of(e.rest);
            ok = v.has_value();
            if (ok) font.height = static_cast<float>(*v);
            break;
          }
          case 3: {
            auto v = int_of(e.rest);
            ok = v.has_value();
            if (ok) font.pass = clamp16(*v);
            break;
          }
          case 4:
            font.esc_start = word_of(e.rest);
            break;
          case 5:
            font.esc_end = word_of(e.rest);
            break;
        }
        if (!ok) return finish(-line);
      }
    }
    if (list_ended) slot.font_count = static_cast<int16_t>(named);
  }
  return finish(0);
}

}  // namespace kro
