// The ELK and ELK520 command reader. It walks the job byte by byte with the
// grammar the generators write; every departure from it becomes a problem
// at its offset and the reader carries on at the next byte it understands.
#include "output/job_interpreter.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "output/char_pitch.h"
#include "output/check_digits.h"
#include "output/code93.h"
#include "output/elk520_codes.h"

namespace kro {

// Turns the bytes of a finished print job back into label definitions made of positioned items,
// and then into the labels that come out of the printer. interpret_job runs one Reader over the
// bytes: a definition's head is read first, its font line is kept aside as a string, and the
// commands behind it become items until the trailer. Some facts arrive late, so items are
// completed afterwards: the rotation when the next #T closes their block, the size letters and
// pitches when the definition has ended. Departures from the grammar are recorded with their
// offset and reading goes on. label_print works on a copy of a definition's items to step counters
// for one label, and printed_labels lists the labels of the job in order.
const char* symbology_name(BarSymbology s) {
  switch (s) {
    case BarSymbology::kEan8:
      return "EAN-8";
    case BarSymbology::kEan13:
      return "EAN-13";
    case BarSymbology::kUpcA:
      return "UPC-A";
    case BarSymbology::kAddOn5:
      return "add-on 5";
    case BarSymbology::kAddOn2:
      return "add-on 2";
    case BarSymbology::kCode39:
      return "Code 39";
    case BarSymbology::kCode93:
      return "Code 93";
    case BarSymbology::kItf:
      return "Interleaved 2 of 5";
    case BarSymbology::kCode128:
      return "Code 128";
    case BarSymbology::kNone:
      break;
  }
  return "none";
}

namespace {

// Turns dot counts into millimetres: 2 dots are 0.25 mm, 12 dots 1.5 mm.
constexpr double kDotsPerMm = 8.0;
constexpr size_t kMaxProblems = 200;  // the rest of a garbled job adds nothing

// What the printer's set-up says of its bar-code fonts.
struct SlotCodes {
  // A 0 means that the set-up names no such font; symbology_for relies on this and never matches a
  // 0 letter. start39 is the character expected at both ends of Code 39 data.
  char letter39 = 0, start39 = 0, letter93 = 0, letter25 = 0;
  // First entry with PASS 0 whose name begins with the two-character code, or null. The pointer
  // leads into the slot, so it is good only as long as the slot is.
  const PrinterFont* font(const PrinterSlot& slot, std::string_view code) const {
    for (int i = 0; i < slot.font_count && i < static_cast<int>(slot.fonts.size()); ++i) {
      const PrinterFont& f = slot.fonts[static_cast<size_t>(i)];
      if (f.pass == 0 && f.name.view().substr(0, 2) == code) return &f;
    }
    return nullptr;
  }
};

// The first entry with a letter other than 0 wins for each of the three codes; later ones of the
// same name are ignored. start39 comes from the same entry as letter39, so the two stay a pair.
SlotCodes slot_codes(const PrinterSlot& slot) {
  SlotCodes c;
  for (int i = 0; i < slot.font_count && i < static_cast<int>(slot.fonts.size()); ++i) {
    const PrinterFont& f = slot.fonts[static_cast<size_t>(i)];
    if (f.pass != 0) continue;
    std::string_view n = f.name.view().substr(0, 2);
    if (n == "39" && !c.letter39) {
      c.letter39 = f.esc_start[0];
      c.start39 = f.esc_start[1];
    } else if (n == "93" && !c.letter93) {
      c.letter93 = f.esc_start[0];
    } else if (n == "25" && !c.letter25) {
      c.letter25 = f.esc_start[0];
    }
  }
  return c;
}

// An unknown letter gives 0 degrees with known set to false, so the caller can report it and still
// place the items.
int rotation_of(char letter, bool* known) {
  *known = true;
  switch (letter) {
    case 'T':
      return 0;
    case 'Y':
      return 90;
    case 'G':
      return 180;
    case 'S':
      return 270;
    default:
      *known = false;
      return 0;
  }
}

// The unknown case gives 1 rather than 0, so sizes stay usable and assign_font_line can divide by
// the x magnification.
int mag_value(char c, bool* known) {
  *known = true;
  switch (c) {
    case '1':
      return 1;
    case '2':
      return 2;
    case '4':
      return 4;
    case '8':
      return 8;
    case 'G':
      return 16;
    default:
      *known = false;
      return 1;
  }
}

// One character holds a dot count up to 35: digits stand for themselves, "A" is 10, "C" 12, "Z"
// 35. Anything else, the 0 of an unfilled position included, gives -1.
int dot_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// Code 93 full ASCII back to the text: the pairs of code93_char's table.
std::string code93_plain(std::string_view s, bool* ok) {
  *ok = true;
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool found = false;
    // The pair is tried before the single character, otherwise a two-character form would be read
    // as two characters of text. The table is searched backwards: each of the 128 codes is encoded
    // and compared with the next two bytes.
    if (i + 1 < s.size()) {
      for (int c = 0; c < 128 && !found; ++c) {
        char form[2];
        if (code93_char(form, static_cast<unsigned char>(c)) == 2 && form[0] == s[i] &&
            form[1] == s[i + 1]) {
          out.push_back(static_cast<char>(c));
          i += 2;
          found = true;
        }
      }
    }
    if (found) continue;
    char form[2];
    // A single byte counts only if the table encodes it as itself. Any other byte is left out of
    // the text and clears ok, and decoding goes on behind it.
    if (code93_char(form, static_cast<unsigned char>(s[i])) == 1 && form[0] == s[i]) {
      out.push_back(s[i]);
    } else {
      *ok = false;
    }
    ++i;
  }
  return out;
}

// Code 128 text of the command back to the characters the symbol holds.
// Subset changes vanish; function characters cannot be shown as text.
std::string code128_plain(std::string_view s, bool* functions, bool* switches) {
  *functions = false;
  *switches = false;
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An "&" as the last byte has no letter behind it and stays as text.
    if (s[i] != '&' || i + 1 >= s.size()) {
      out.push_back(s[i]);
      continue;
    }
    // Takes the escape letter as well, so the loop goes on behind the pair: "A&HB" becomes "A#B".
    // A plain "#" cannot stand in the data, since the reader ends the data there.
    char e = s[++i];
    switch (e) {
      case 'H':
        out.push_back('#');
        break;
      case 'I':
        out.push_back('&');
        break;
      case 'J':
        out.push_back('(');
        break;
      case 'K':
        out.push_back(')');
        break;
      case 'D':  // Code C
      case 'E':  // Code B in subset C, FNC4 in subset B
        *switches = true;
        break;
      default:
        *functions = true;
        break;
    }
  }
  return out;
}

// Good for one run only, because run() moves the result out. The bytes and the slot are borrowed
// and must outlive the reader. i_ is the single read position; the item lists and the indexes into
// them start afresh with each definition.
class Reader {
 public:
  Reader(std::string_view b, PrinterLanguage lang, const PrinterSlot& slot)
      : b_(b), elk520_(lang == PrinterLanguage::kElk520), slot_(slot), codes_(slot_codes(slot)) {}

  // Between definitions only LF, CR, blanks and the halt "(#H)" are expected. The halt is tested
  // first because it opens with the same "(" as a definition. The loop ends on any input, since
  // each branch takes at least one byte.
  InterpretedJob run() {
    while (i_ < b_.size()) {
      char c = b_[i_];
      if (c == '\n' || c == '\r' || c == ' ') {
        ++i_;
      } else if (c == '(') {
        if (at("(#H)")) {
          ++job_.halts;
          i_ += 4;
        } else {
          definition();
        }
      } else {
        // A whole run of stray bytes up to the next "(" makes one problem, not one per byte.
        problem(i_, "bytes outside a label definition");
        while (i_ < b_.size() && b_[i_] != '(') ++i_;
      }
    }
    return std::move(job_);
  }

 private:
  // One record of a definition that may own a font-line character.
  struct Consumer {
    // Index into items_; SIZE_MAX marks a consumer that is to be removed before the letters are
    // dealt out.
    size_t item;
    // A required consumer takes the next letter whatever it is; an optional one takes it only if
    // it is the expected letter and enough are left for the required ones behind.
    bool required;
    char expected;  // optional ones: the character they would own
  };

  // i_ must never pass the end of the data, as substr throws there; exactly at the end the
  // comparison is simply false. Code that moves i_ has to check the length first.
  bool at(std::string_view s) const { return b_.substr(i_, s.size()) == s; }
  bool more() const { return i_ < b_.size(); }
  char peek(size_t ahead = 0) const { return i_ + ahead < b_.size() ? b_[i_ + ahead] : 0; }

  void problem(size_t at, std::string text) {
    if (job_.problems.size() < kMaxProblems) job_.problems.push_back({at, std::move(text)});
  }

  // All or nothing: i_ moves only if n digits are there, so after a failure the caller still
  // stands at the first of them and can report that place or try another reading.
  std::optional<int> digits(int n) {
    if (i_ + static_cast<size_t>(n) > b_.size()) return std::nullopt;
    int v = 0;
    for (int k = 0; k < n; ++k) {
      char c = b_[i_ + static_cast<size_t>(k)];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    i_ += static_cast<size_t>(n);
    return v;
  }

  // Stops in front of the LF, so that the loop in definition() sees it and ends the line.
  void skip_to_line_end() {
    while (more() && b_[i_] != '\n') ++i_;
  }

  // Entered at "(". Without "#RF" only that bracket is used up, and run() treats the rest as stray
  // bytes up to the next "(".
  void definition() {
    size_t start = i_++;
    if (!at("#RF")) {
      problem(start, "label definition without its #RF head");
      return;
    }
    i_ += 3;
    LabelDefinition d;
    d.offset = start;
    // The first two digits are read but not kept; the width is the second pair. In "#RF9905" the
    // width is 5.
    auto speed = digits(2);
    auto w = speed ? digits(2) : std::nullopt;
    if (!w) {
      problem(i_, "label width is not two digits");
    } else {
      d.width = *w;
    }
    if (!at("#N")) {
      problem(i_, "label head without #N");
    } else {
      i_ += 2;
      head_parameters();
    }
    d.feed = false;
    // The font line: one letter per record that has one; the feed label
    // carries its single letter without a line end.
    std::string font_line;
    // Both line ends are optional, which lets the feed label through. The font line can only be
    // stored here: who owns its letters is known once the records behind it have been read.
    if (at("\n\r")) i_ += 2;
    while (more() && b_[i_] != '#' && b_[i_] != '\n') font_line.push_back(b_[i_++]);
    if (at("\n\r")) i_ += 2;
    size_t font_line_at = i_;

    DrawnItem outline;
    outline.kind = DrawnKind::kOutline;
    outline.offset = start;
    outline.width = d.width;
    // The outline is item 0. pending_ therefore starts at 1, so that no block gives the outline a
    // rotation.
    items_ = {outline};
    consumers_.clear();
    pending_ = 1;
    line_barcode_ = -1;
    bool ended = false;
    // Whatever is found, a pass moves on by at least one byte or leaves the loop, so damaged data
    // cannot hold it here.
    while (more() && !ended) {
      char c = b_[i_];
      if (c == '\n') {
        end_line();
        ++i_;
        if (peek() == '\r') ++i_;
      } else if (c == '\r') {
        ++i_;
      } else if (at("#Q")) {
        text_command();
      } else if (at("#S")) {
        barcode_command();
      } else if (at("#T")) {
        ended = block_end(d);
      } else if (c == '(') {
        // The "(" is left unread, so run() starts the next definition with it and a missing
        // trailer costs only this label.
        problem(i_, "label definition not ended");
        break;
      } else {
        problem(i_, c == '#' ? std::string("unknown command #") + peek(1) : "unexpected byte");
        ++i_;
        while (more() && b_[i_] != '#' && b_[i_] != '\n' && b_[i_] != '(') ++i_;
      }
    }
    if (!ended && !more()) problem(b_.size(), "label definition not ended");
    end_line();
    // The fixed feed label: a font of the printer's own, not of the set-up.
    d.feed = b_.substr(start, 14) == "(#RF9999#NRT#P";
    // Must come after the last record: whether an ELK520 EAN/UPC bar code owns a letter depends on
    // the text that may follow it.
    assign_font_line(font_line, font_line_at, d.feed);
    d.items = std::move(items_);
    job_.definitions.push_back(std::move(d));
  }

  // Reads one-letter parameters up to "#P". An LF, a "(" or another "#" stops it with a problem
  // and stays unread for definition(). If the data simply ends, definition() reports it.
  void head_parameters() {
    while (more() && !at("#P")) {
      char c = b_[i_];
      size_t at_c = i_;
      if (c == '\n' || c == '(' || c == '#') {
        problem(at_c, "label head not ended by #P");
        return;
      }
      ++i_;
      bool ok = true;
      switch (c) {
        case 'G':
          // Takes groups of six digits as long as they last. With "G1234567" the 7 is left over
          // and is then reported as an unknown parameter.
          while (digits(6)) {
          }
          break;
        case 'D':
          ok = digits(2).has_value();
          break;
        case 'H':
        case 'I':
          ok = digits(3).has_value();
          break;
        case 'R':
        case 'T':
        case 'M':
          break;
        case 'K':
          // The byte behind "K" belongs to it, whatever it is.
          if (more()) ++i_;
          break;
        default:
          ok = false;
      }
      if (!ok) problem(at_c, std::string("unknown label head parameter ") + c);
    }
    if (at("#P")) i_ += 2;
  }

  // "#O", direction, every, "0", step, "0".
  void counter(DrawnItem& item) {
    // With "#OD2030" the value goes up by 3 after every 2 labels; with "H" it would go down. The
    // two "0" bytes are passed over without a check. On a malformed command the item stays without
    // a counter.
    size_t at_c = i_;
    i_ += 2;
    if (i_ + 5 > b_.size() || (b_[i_] != 'D' && b_[i_] != 'H')) {
      problem(at_c, "malformed increment command");
      return;
    }
    int sign = b_[i_] == 'D' ? 1 : -1;
    char every = b_[i_ + 1], step = b_[i_ + 3];
    if (every < '0' || every > '9' || step < '0' || step > '9') {
      problem(at_c, "malformed increment command");
      i_ += 5;
      return;
    }
    item.counter = true;
    // A 0 is read as 1, because label_print divides by this number.
    item.every = std::max(1, every - '0');
    item.step = sign * (step - '0');
    // The value read so far lies before the counter; the digits added from here on are the ones
    // that count.
    item.counter_from = item.value.size();
    i_ += 5;
  }

  // A text can be the human-readable line of a bar code only within the same line of the job, so a
  // line end drops the waiting bar code.
  void end_line() { line_barcode_ = -1; }

  // Reads "#Q", x and y in three digits each, the font letter, the ELK520's magnification, a
  // counter and the value. "#Q010025A" stands at x 10, y 25 in font A. The first text behind a bar
  // code on its line becomes that bar code's human-readable line; any other is a plain text.
  void text_command() {
    DrawnItem t;
    t.offset = i_;
    i_ += 2;
    auto x = digits(3);
    auto y = x ? digits(3) : std::nullopt;
    if (!y || !more()) {
      problem(t.offset, "text command without its place");
      skip_to_line_end();
      return;
    }
    t.x = *x;
    t.y = *y;
    t.font_letter = b_[i_++];
    if (elk520_ && at("#]")) {
      i_ += 2;
      bool ky = false, kx = false;
      // The y magnification comes first, then x.
      t.y_mag = mag_value(peek(0), &ky);
      t.x_mag = mag_value(peek(1), &kx);
      if (!ky || !kx) problem(i_, "unknown magnification letter");
      // The data may end within the two letters; the minimum keeps i_ inside it.
      i_ = std::min(b_.size(), i_ + 2);
      if (at("#P")) {
        i_ += 2;
      } else {
        problem(i_, "magnification not ended by #P");
      }
    }
    if (at("#O")) counter(t);
    while (more() && b_[i_] != '\n' && b_[i_] != '#') t.value.push_back(b_[i_++]);
    if (t.counter) t.counter_to = t.value.size();

    if (line_barcode_ >= 0 && !items_[static_cast<size_t>(line_barcode_)].human_readable) {
      // This reference dies with the push_back below, which may move the items; use the index
      // after that.
      DrawnItem& bar = items_[static_cast<size_t>(line_barcode_)];
      bar.human_readable = true;
      t.kind = DrawnKind::kHumanReadable;
      t.barcode = line_barcode_;
      const bool large = t.font_letter == 'C';
      // The ELK520 gives the line's size in the bar command; the ELK has
      // two fixed sizes, those of the ELK520 at the base magnifications.
      t.height = bar_hr_size_ > 0 ? bar_hr_size_ : (large ? 3.0 : 2.0) * t.y_mag;
      // The text has come, so this ELK520 bar code now owns a font-line letter. The text gets no
      // consumer of its own: it takes over the bar code's letter in assign_font_line.
      if (bar_consumer_ >= 0) consumers_[static_cast<size_t>(bar_consumer_)].required = true;
      items_.push_back(t);
      hr_of_bar_.push_back({items_.size() - 1, static_cast<size_t>(line_barcode_)});
      line_barcode_ = -1;
      return;
    }
    t.kind = DrawnKind::kText;
    items_.push_back(t);
    consumers_.push_back({items_.size() - 1, true, 0});
  }

  // A letter may be both fixed by the language and given to Code 39, Code 93 or ITF by the set-up,
  // so the data decides. The tests run from EAN/UPC over add-ons and set-up letters to Code 128,
  // the narrower conditions first. It needs the data as sent, before plain_value decodes it. No
  // match gives nullopt, and the bar code is not drawn.
  std::optional<BarSymbology> symbology_for(char letter, std::string_view data, bool zb,
                                            bool hr_follows) {
    const bool slot_letter = letter && (letter == codes_.letter39 || letter == codes_.letter93 ||
                                        letter == codes_.letter25);
    auto ean = [&](char l) -> std::optional<BarSymbology> {
      switch (l) {
        case '3':
          return BarSymbology::kEan8;
        case '2':
          return BarSymbology::kEan13;
        case 'D':
          return BarSymbology::kUpcA;
        default:
          break;
      }
      if (!elk520_) {
        if (l == '5') return BarSymbology::kEan8;
        if (l == '4') return BarSymbology::kEan13;
        if (l == 'E') return BarSymbology::kUpcA;
      }
      return std::nullopt;
    };
    auto add_on = [&](char l) -> std::optional<BarSymbology> {
      if (l == 'F' || (!elk520_ && l == 'I')) return BarSymbology::kAddOn5;
      if (l == 'G' || (!elk520_ && l == 'J')) return BarSymbology::kAddOn2;
      return std::nullopt;
    };
    if (auto e = ean(letter)) {
      // On the ELK "#ZB" settles it; without it the letter is looked up among the others.
      if (!elk520_ && zb) return e;
      // If the set-up also uses "2" for ITF, 13 characters make it an EAN-13 and 10 an ITF. UPC-A
      // is measured at 13 too, the length label_print expects.
      size_t want = *e == BarSymbology::kEan8 ? 8 : 13;
      if (elk520_ && (!slot_letter || data.size() == want)) return e;
    }
    if (auto a = add_on(letter)) {
      size_t want = *a == BarSymbology::kAddOn5 ? 5 : 2;
      // Two or five characters are also possible for a set-up code, so a shared letter is an
      // add-on only if a text follows as well.
      if (!slot_letter || (hr_follows && data.size() == want)) return a;
    }
    if (slot_letter) {
      if (letter == codes_.letter39) return BarSymbology::kCode39;
      if (letter == codes_.letter93) {
        // A set-up may give Code 93 a letter of Code 128: what the data can
        // be tells them apart ("&" escapes are no Code 93 character).
        bool ok = true;
        code93_plain(data, &ok);
        if (!ok && (letter == 'C' || letter == 'B')) return BarSymbology::kCode128;
        return BarSymbology::kCode93;
      }
      return BarSymbology::kItf;
    }
    if (letter == 'C' || letter == 'B') return BarSymbology::kCode128;
    return std::nullopt;
  }

  // The ELK's second set of EAN/UPC and add-on letters. They count as large only after the
  // symbology is known, as a set-up may give the same letters to other codes.
  static bool large_letter(char l) {
    return l == '5' || l == '4' || l == 'E' || l == 'I' || l == 'J';
  }

  // After "#S", the letter and the place, the ELK has a two-digit height: "#S201002515" is letter
  // 2, x 10, y 25, 15 mm high. The ELK520 has "00#]", four element-width characters, a three-digit
  // height, the three-digit size of the text line and "#P".
  void barcode_command() {
    DrawnItem bar;
    bar.kind = DrawnKind::kBarcode;
    bar.offset = i_;
    i_ += 2;
    if (!more()) {
      problem(bar.offset, "bar-code command without its letter");
      return;
    }
    bar.font_letter = b_[i_++];
    auto x = digits(3);
    auto y = x ? digits(3) : std::nullopt;
    std::optional<int> h;
    int hr_size = 0;
    char mags[4] = {0, 0, 0, 0};
    if (y && !elk520_) {
      h = digits(2);
    } else if (y) {
      // The eight bytes are "00#]" and the four characters copied next, so the copy stays within
      // the data.
      if (at("00#]") && i_ + 8 <= b_.size()) {
        i_ += 4;
        std::copy_n(b_.begin() + static_cast<long>(i_), 4, mags);
        i_ += 4;
        h = digits(3);
        auto s = h ? digits(3) : std::nullopt;
        if (!s || !at("#P")) {
          // A size that is only half there counts as missing, so one test of h below covers every
          // way this part can fail.
          h.reset();
        } else {
          hr_size = *s;
          i_ += 2;
        }
      }
    }
    if (!h) {
      problem(bar.offset, "bar-code command without its place and size");
      skip_to_line_end();
      return;
    }
    bar.x = *x;
    bar.y = *y;
    bar.height = *h;

    // The data: up to the line end or the human-readable line; "#ZB" opens
    // the ELK's EAN/UPC data, "#P" closes an increment's digits.
    bool zb = false;
    if (at("#ZB")) {
      zb = true;
      i_ += 3;
    }
    while (more() && b_[i_] != '\n') {
      // Only the first increment is taken. A second "#O" ends the data like any other command.
      if (at("#O") && !bar.counter) {
        counter(bar);
      } else if (at("#P")) {
        // counter_to of 0 means that the counter is still open. "AB#OD1010007#PX" gives the value
        // "AB007X" with the counter from 2 to 5: data may go on behind the "#P" without being
        // counted.
        if (bar.counter && bar.counter_to == 0) bar.counter_to = bar.value.size();
        i_ += 2;
      } else if (b_[i_] == '#') {
        break;
      } else {
        bar.value.push_back(b_[i_++]);
      }
    }
    // Without a "#P" the counter reaches to the end of the data.
    if (bar.counter && bar.counter_to == 0) bar.counter_to = bar.value.size();
    const bool hr_follows = at("#Q");
    auto s = symbology_for(bar.font_letter, bar.value, zb, hr_follows);
    if (!s) {
      problem(bar.offset, std::string("unknown bar-code letter ") + bar.font_letter);
      skip_to_line_end();
      return;
    }
    bar.symbology = *s;
    // Both steps need the symbology just set, and the decoding must wait until symbology_for has
    // seen the raw data.
    plain_value(bar);
    widths(bar, mags);
    items_.push_back(bar);
    line_barcode_ = static_cast<int>(items_.size() - 1);
    bar_hr_size_ = hr_size;

    // Whose font-line letter: the ELK gives one to every EAN/UPC bar code,
    // the ELK520 to those with their line, and to others whose mask asks
    // for one (which the job does not show).
    bar_consumer_ = -1;
    const bool family = *s == BarSymbology::kEan8 || *s == BarSymbology::kEan13 ||
                        *s == BarSymbology::kUpcA || *s == BarSymbology::kAddOn5 ||
                        *s == BarSymbology::kAddOn2;
    if (family) {
      // Entered now even if undecided, because letters are dealt out in the order of the records;
      // a later entry would shift the letters of those behind it.
      consumers_.push_back({items_.size() - 1, !elk520_, 0});
      if (elk520_) {
        // Settled when the line comes; until then it takes no letter.
        consumers_.back().expected = -1;
        bar_consumer_ = static_cast<int>(consumers_.size() - 1);
      }
    } else if (elk520_) {
      const char* code = *s == BarSymbology::kCode39   ? "39"
                         : *s == BarSymbology::kCode93 ? "93"
                         : *s == BarSymbology::kItf    ? "25"
                                                       : "28";
      const PrinterFont* f = codes_.font(slot_, code);
      // Optional: the job does not show whether the record had a letter, so the second end byte of
      // its font serves as the letter to look for.
      if (f) consumers_.push_back({items_.size() - 1, false, f->esc_end[1]});
    }
  }

  void plain_value(DrawnItem& bar) {
    switch (bar.symbology) {
      case BarSymbology::kCode39: {
        const char ss = codes_.start39;
        std::string& v = bar.value;
        if (v.size() >= 2 && v.front() == ss && v.back() == ss) {
          v = v.substr(1, v.size() - 2);
          if (bar.counter) {
            // Dropping the start character moves the counter one place left: "*A12*" with the
            // counter from 2 to 4 becomes "A12" with 1 to 3. The minimum cuts off the stop
            // character when the counter ran to the end of the data.
            bar.counter_from = bar.counter_from > 0 ? bar.counter_from - 1 : 0;
            bar.counter_to = std::min(bar.counter_to > 0 ? bar.counter_to - 1 : 0, v.size());
          }
        } else {
          problem(bar.offset, "Code 39 data without its start and stop character");
        }
        break;
      }
      case BarSymbology::kCode93: {
        bool ok = true;
        bar.value = code93_plain(bar.value, &ok);
        if (!ok) problem(bar.offset, "Code 93 data with characters it cannot hold");
        break;
      }
      case BarSymbology::kCode128: {
        bool functions = false, switches = false;
        bar.value = code128_plain(bar.value, &functions, &switches);
        bar.function_characters = functions;
        bar.code_set_changes = switches;
        break;
      }
      default:
        break;
    }
  }

  void widths(DrawnItem& bar, const char mags[4]) {
    if (elk520_) {
      // Only the first and third characters are used, for narrow and wide elements: "2" and "6"
      // give 0.25 and 0.75 mm. A wide element without a usable count is drawn as three narrow
      // ones.
      int n = dot_value(mags[0]), w = dot_value(mags[2]);
      if (n <= 0) {
        problem(bar.offset, "bar-code element width not a dot count");
        n = 2;
      }
      bar.narrow = n / kDotsPerMm;
      bar.wide = w > 0 ? w / kDotsPerMm : 3 * bar.narrow;
      return;
    }
    // The ELK takes its element width from its set-up: the font's WIDTH in
    // 1/10 mm, one and a half times for the large EAN/UPC letters; wide
    // elements are three narrow ones.
    const char* code = "28";
    switch (bar.symbology) {
      case BarSymbology::kEan8:
        code = "EK";
        break;
      case BarSymbology::kEan13:
        code = "EL";
        break;
      case BarSymbology::kUpcA:
        code = "UP";
        break;
      case BarSymbology::kAddOn5:
        code = "E5";
        break;
      case BarSymbology::kAddOn2:
        code = "E2";
        break;
      case BarSymbology::kCode39:
        code = "39";
        break;
      case BarSymbology::kCode93:
        code = "93";
        break;
      case BarSymbology::kItf:
        code = "25";
        break;
      default:
        break;
    }
    const PrinterFont* f = codes_.font(slot_, code);
    if (!f || f->width <= 0) {
      problem(bar.offset,
              std::string("no element width for bar code ") + code + " in the printer set-up");
      bar.narrow = 2 / kDotsPerMm;
    } else {
      // A WIDTH of 3 is 0.3 mm; a large letter makes it 0.45 mm, with wide elements of 1.35 mm.
      bar.narrow = f->width / 10.0;
    }
    if (large_letter(bar.font_letter) && bar.symbology != BarSymbology::kCode39 &&
        bar.symbology != BarSymbology::kCode93 && bar.symbology != BarSymbology::kItf)
      bar.narrow *= 1.5;
    bar.wide = 3 * bar.narrow;
  }

  // "#T", four digits, the block's rotation letter, then "#K" (a block
  // break) or "#M)" (the trailer, which ends the definition).
  bool block_end(LabelDefinition& d) {
    // A rotation letter stands behind the records it turns, so it is applied backwards to the
    // items since the last #T. "#T0005Y#M)" turns them by 90 degrees and sets 5 copies. The count
    // of a block break is checked but not used. True is returned only for the trailer.
    size_t at_c = i_;
    i_ += 2;
    auto count = digits(4);
    if (!count) {
      problem(at_c, "#T without its four-digit count");
      skip_to_line_end();
      return false;
    }
    char letter = 'T';
    if (more() && b_[i_] != '#') letter = b_[i_++];
    bool known = true;
    int rotation = rotation_of(letter, &known);
    if (!known) problem(at_c, std::string("unknown rotation letter ") + letter);
    for (size_t k = pending_; k < items_.size(); ++k) {
      items_[k].rotation = rotation;
      items_[k].rotation_letter = known ? letter : 'T';
    }
    // Moved on before the ending is checked, so a later block does not turn these items again.
    pending_ = items_.size();
    if (at("#K")) {
      i_ += 2;
      return false;
    }
    if (at("#M)")) {
      i_ += 3;
      d.copies = *count;
      return true;
    }
    problem(at_c, "#T not followed by #K or #M)");
    skip_to_line_end();
    return false;
  }

  // Which text font of the set-up a text command names: its font letter and
  // the letter of the font line (at a magnification, the letter of the
  // magnified size).
  const PrinterFont* text_font(const DrawnItem& t, double* pitch) const {
    // The first entry that fits both letters wins; pitch is written only then.
    for (int i = 0; i < slot_.font_count && i < static_cast<int>(slot_.fonts.size()); ++i) {
      const PrinterFont& f = slot_.fonts[static_cast<size_t>(i)];
      if (f.pass <= 0 || f.esc_start[0] != t.font_letter) continue;
      if (!elk520_ || t.x_mag <= 1) {
        if (f.esc_start[1] != t.size_letter) continue;
        *pitch = char_pitch(t.size_letter);
        return &f;
      }
      // At a magnification the font line names the size reached, so it is worked out here: a pitch
      // of 1.5 mm at 2 times is 24 dots, or 12 if the end byte is "2", and the letter for that
      // count must match. Fractions of a dot are cut off.
      long dots = static_cast<long>(t.x_mag * char_pitch(f.esc_start[1]) * kDotsPerMm);
      if (f.esc_end[0] == '2') dots /= 2;
      if (size_letter(static_cast<int>(dots)) != t.size_letter) continue;
      *pitch = static_cast<double>(dots) / kDotsPerMm;
      return &f;
    }
    return nullptr;
  }

  void assign_font_line(const std::string& line, size_t at_line, bool feed) {
    // An ELK520 EAN/UPC bar code owns a letter only with its line.
    for (Consumer& c : consumers_)
      if (c.expected == -1) {
        c.expected = 0;
        // No text followed this bar code, so it leaves the list and takes no letter.
        if (!c.required) c.item = SIZE_MAX;
      }
    consumers_.erase(std::remove_if(consumers_.begin(), consumers_.end(),
                                    [](const Consumer& c) { return c.item == SIZE_MAX; }),
                     consumers_.end());
    // Entry k counts the required consumers from k on; the extra last entry is 0, so k + 1 can be
    // looked up for the last one too.
    std::vector<size_t> required_after(consumers_.size() + 1, 0);
    for (size_t k = consumers_.size(); k-- > 0;)
      required_after[k] = required_after[k + 1] + (consumers_[k].required ? 1 : 0);
    size_t pos = 0;
    bool short_line = false;
    for (size_t k = 0; k < consumers_.size(); ++k) {
      const Consumer& c = consumers_[k];
      if (!c.required) {
        // The letter must match and enough must remain: with "AC" left and two required consumers
        // to come, an optional one expecting "A" gets nothing, or the last text would go without a
        // letter.
        if (pos < line.size() && line[pos] == c.expected &&
            line.size() - pos - 1 >= required_after[k + 1])
          ++pos;
        continue;
      }
      if (pos >= line.size()) {
        short_line = true;
        continue;
      }
      items_[c.item].size_letter = line[pos++];
    }
    if (short_line) problem(at_line, "font line shorter than the label's records");
    // Letters left over belong to records that draw nothing (bar-code fonts
    // the language has no command for).

    for (DrawnItem& t : items_) {
      if (t.kind != DrawnKind::kText) continue;
      double pitch = 0;
      if (const PrinterFont* f = text_font(t, &pitch)) {
        // This pitch already includes the x magnification; only the height is still multiplied.
        t.pitch = pitch;
        t.height = f->height * t.y_mag;
      } else {
        // Not a font of the set-up: the size letter alone gives the pitch,
        // and the character cell is drawn square.
        t.pitch = char_pitch(t.size_letter) * t.x_mag;
        // Dividing by the x magnification leads back to the base size: a base pitch of 2 mm at 4
        // times across and 2 times up gives a pitch of 8 and a height of 4.
        t.height = t.pitch * t.y_mag / t.x_mag;
        if (!feed)
          problem(t.offset, std::string("text font ") + t.font_letter +
                                (t.size_letter ? std::string(1, t.size_letter) : "") +
                                " not in the printer set-up");
      }
    }
    // Runs after the letters are dealt out, since the text takes over its bar code's letter. If
    // the bar code has none, a stand-by letter chosen by the text's font gives the pitch.
    for (auto [hr, bar] : hr_of_bar_) {
      DrawnItem& line_item = items_[hr];
      char letter = items_[bar].size_letter;
      line_item.size_letter = letter;
      line_item.pitch =
          letter ? char_pitch(letter) : char_pitch(line_item.font_letter == 'C' ? '4' : 'C');
    }
    // The pairs are indexes into this definition's items and would point at wrong ones in the
    // next.
    hr_of_bar_.clear();
  }

  std::string_view b_;
  size_t i_ = 0;
  bool elk520_;
  const PrinterSlot& slot_;
  SlotCodes codes_;
  InterpretedJob job_;
  std::vector<DrawnItem> items_;
  std::vector<Consumer> consumers_;
  // Index of the human-readable text, then index of its bar code; indexes stay good while items_
  // grows.
  std::vector<std::pair<size_t, size_t>> hr_of_bar_;
  size_t pending_ = 1;  // first item without its rotation letter yet
  // Index of the bar code still waiting for its text on this line, or -1. The two fields below are
  // set with it and mean something only while it is not -1.
  int line_barcode_ = -1;
  // Index into consumers_ for an EAN/UPC or add-on bar code of the ELK520, else -1.
  int bar_consumer_ = -1;
  // Text size given in the ELK520's bar command; 0 means none was given, and the font letter
  // decides.
  int bar_hr_size_ = 0;
};

// Adds delta to the digits of s[from, to) from the right, with carry and
// borrow; what passes the leftmost digit is dropped.
void step_digits(std::string& s, size_t from, size_t to, long delta) {
  to = std::min(to, s.size());
  if (from >= to || delta == 0) return;
  // The whole step starts as the carry, so steps above 9 work too: "05" plus 12 gives 7 and
  // carries 1, which makes "17".
  long carry = delta;
  for (size_t k = to; k-- > from && carry != 0;) {
    char c = s[k];
    // Other characters stay and the carry passes over them: "09-9" plus 1 is "10-0".
    if (c < '0' || c > '9') continue;
    long d = (c - '0') + carry;
    // The remainder of a negative number is negative in C++, so it is brought back to 0-9. "10"
    // less 1: 0 - 1 gives 9 and borrows 1, which makes "09".
    long r = ((d % 10) + 10) % 10;
    carry = (d - r) / 10;
    s[k] = static_cast<char>('0' + r);
  }
}

}  // namespace

// The language must be the one the job was written in; it is not detected from the bytes, and the
// two lay out their bar-code commands differently.
InterpretedJob interpret_job(std::string_view bytes, PrinterLanguage language,
                             const PrinterSlot& slot) {
  return Reader(bytes, language, slot).run();
}

// n counts from 0, and label 0 shows the values as they stand in the job. The definition is not
// changed, and the step is worked out from its first value, so labels can be asked for in any
// order.
std::vector<DrawnItem> label_print(const LabelDefinition& d, int n) {
  std::vector<DrawnItem> items = d.items;
  for (size_t k = 0; k < items.size(); ++k) {
    DrawnItem& it = items[k];
    if (!it.counter || n <= 0) continue;
    // Whole division keeps the value for a group of labels: with every 3 and step 2, labels 0 to 2
    // add nothing, 3 to 5 add 2, and label 7 adds 4.
    long delta = static_cast<long>(n / it.every) * it.step;
    step_digits(it.value, it.counter_from, it.counter_to, delta);
    if (it.kind != DrawnKind::kBarcode) continue;
    // The printer makes the check digit of the stepped number.
    std::string& v = it.value;
    // Done after the stepping, as the check digit depends on the new digits. A value of another
    // length is left as it is.
    if (it.symbology == BarSymbology::kEan8 && v.size() == 8)
      v[7] = ean8_check_digit(std::string_view(v).substr(0, 7));
    if ((it.symbology == BarSymbology::kEan13 || it.symbology == BarSymbology::kUpcA) &&
        v.size() == 13)
      v[12] = ean13_check_digit(std::string_view(v).substr(0, 12));
    // Its line shows the same digits, from the right.
    for (DrawnItem& line : items) {
      if (line.kind != DrawnKind::kHumanReadable || line.barcode != static_cast<int>(k)) continue;
      // Digits are filled from the right and blanks between the groups stay. If the text shows
      // fewer digits than the value, the leftmost are left out, as with the leading 0 of UPC-A.
      size_t src = v.size();
      for (size_t p = line.value.size(); p-- > 0 && src > 0;)
        if (line.value[p] >= '0' && line.value[p] <= '9') line.value[p] = v[--src];
    }
  }
  return items;
}

// The entries point to the definitions inside job, so job must outlive the result and its
// definitions must not be moved. limit holds for the whole list, not per definition; feed labels
// are left out.
std::vector<PrintedLabel> printed_labels(const InterpretedJob& job, size_t limit) {
  std::vector<PrintedLabel> out;
  for (const LabelDefinition& d : job.definitions) {
    if (d.feed) continue;
    for (int n = 0; n < d.copies && out.size() < limit; ++n) out.push_back({&d, n});
  }
  return out;
}

}  // namespace kro
