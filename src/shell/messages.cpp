// Reading the message catalogue, number and text entry by entry as the file
// gives them, and the message box.
#include "shell/messages.h"
#include "platform/ascii_case.h"

#include <climits>
#include <vector>

#include "platform/cp437.h"
#include "shell/text_format.h"

namespace kro {

namespace {
// Parses numbered texts into one CP437 string with a span for each number, so a number that was
// not read gives an empty text. The get and format methods check the number, then look the text up
// through entry(). message_box draws on rows 22 and 23 and, in the waiting modes, loops on the
// line editor; once set_batch has given it a stream, it writes there instead and leaves the
// display alone.
constexpr size_t kTextMax = 80;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
}  // namespace

int Messages::load_info_texts(const std::string* text) {
  // A null text returns before anything is cleared, so the entries loaded earlier stay.
  if (!text) return 1;
  text_.clear();
  spans_.fill(Span{});
  const std::string& s = *text;
  // The entries never grow in CP437: one allocation holds them all.
  text_.reserve(s.size());
  size_t pos = 0;
  int counted = 0;
  // Steps over at least one character unless the text is at its end, so the main loop moves on
  // after a bad entry.
  auto skip_rest = [&] {  // the text up to the end of the line or an apostrophe, and that character
    while (pos < s.size() && s[pos] != '\n' && s[pos] != '\'') ++pos;
    if (pos < s.size()) ++pos;
  };
  while (pos < s.size()) {
    // "%d:" - white space, an optional sign, digits, then the colon directly.
    while (pos < s.size() && is_space(s[pos])) ++pos;
    if (pos >= s.size()) break;
    bool negative = false;
    if (s[pos] == '+' || s[pos] == '-') {
      negative = s[pos] == '-';
      ++pos;
    }
    long number = 0;
    size_t digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Stops adding digits once the value reaches 100000, so a long digit run cannot overflow; it
      // is still consumed and then rejected by the range check.
      if (number < 100000) number = number * 10 + (s[pos] - '0');
      ++pos;
      ++digits;
    }
    if (negative) number = -number;
    bool ok = digits > 0 && pos < s.size() && s[pos] == ':';
    if (!ok) {
      skip_rest();
      continue;
    }
    ++pos;  // the colon
    if (number < 0 || number >= kCount) {
      skip_rest();
      continue;
    }
    // The text starts right after the colon. In "12:Ready'note" entry 12 becomes "Ready", and
    // "note" is then tried as a new entry, has no digits and is skipped.
    size_t text_start = pos;
    while (pos < s.size() && s[pos] != '\n' && s[pos] != '\'') ++pos;
    std::string_view raw(s.data() + text_start, pos - text_start);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);  // DOS line end
    const size_t begin = text_.size();
    append_as_cp437(text_, raw);
    if (text_.size() - begin > kTextMax) text_.resize(begin + kTextMax);
    // A number that occurs twice keeps its last text; the earlier one stays in text_ without a
    // span.
    spans_[static_cast<size_t>(number)] =
        Span{static_cast<uint32_t>(begin), static_cast<uint32_t>(text_.size() - begin)};
    if (pos < s.size()) ++pos;  // the ending character
    ++counted;
  }
  return counted == 0 ? 1 : 0;
}

// The view points into text_, so a load or set_info_text can invalidate it. The index is not
// checked here; callers test the range first.
std::string_view Messages::entry(int n) const {
  const Span& s = spans_[static_cast<size_t>(n)];
  return std::string_view(text_).substr(s.begin, s.size);
}

std::string Messages::get_info_text(int n) const {
  if (n < 0 || n >= kCount) return "";
  return std::string(entry(n));
}

std::string Messages::format_info_text(int n, long value) const {
  if (n < 0 || n >= kCount) return "";
  return format_message(entry(n), {MessageArg{value}});
}

std::string Messages::format_info_text(int n, long a, long b, long c, long d) const {
  if (n < 0 || n >= kCount) return "";
  return format_message(entry(n), {MessageArg{a}, MessageArg{b}, MessageArg{c}, MessageArg{d}});
}

std::string Messages::format_info_text(int n, std::string_view text) const {
  if (n < 0 || n >= kCount) return "";
  return format_message(entry(n), {MessageArg{text}});
}

void Messages::set_info_text(int n, std::string_view text) {
  if (n < 0 || n >= kCount) return;
  // The start is the size of text_ before the append, so the span has to be set first. The text is
  // stored as given, neither converted nor cut to 80.
  spans_[static_cast<size_t>(n)] =
      Span{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(text.size())};
  text_.append(text);
}

void Messages::set_batch(std::ostream* out, AnswerChooser chooser) {
  batch_out_ = out;
  chooser_ = std::move(chooser);
}

int16_t Messages::message_box(int mode, uint16_t attr, std::string line1, std::string_view line2,
                              std::string_view answers) {
  if (batch_out_) {
    // Drops the blanks around a line; a line of blanks alone writes nothing.
    auto emit = [&](std::string_view t) {
      size_t a = t.find_first_not_of(' ');
      if (a == std::string_view::npos) return;
      size_t b = t.find_last_not_of(' ');
      *batch_out_ << cp437_to_utf8(t.substr(a, b - a + 1)) << '\n';
    };
    emit(line1);
    if (mode != box::kLine) emit(line2);
    if (mode == box::kQuestion) {
      char answer = chooser_ ? chooser_(line1, answers) : (answers.empty() ? 0 : answers[0]);
      // Goes through uint8_t so that a character above 127 does not come back negative.
      return static_cast<uint8_t>(answer);
    }
    return 0;
  }

  const ScreenScheme& sc = screen_.scheme();
  // Attribute 0 selects the inverse colour. The fill below sets it, and the texts are then written
  // with keep_attribute, which changes characters only.
  uint16_t colour = attr == sc.keep_attribute ? sc.inverse_attribute : attr;
  Display& d = screen_.display();
  int last_row = mode == box::kLine ? 22 : 23;

  // Only a box that waits for a key puts back what it covered.
  std::vector<Cell> saved;
  if (mode != box::kLine && mode != box::kShow) {
    saved.reserve(static_cast<size_t>(80 * (last_row - 21)));
    for (int row = 22; row <= last_row; ++row)
      for (int col = 0; col < 80; ++col) saved.push_back(d.cell(col, row));
  }
  for (int row = 22; row <= last_row; ++row)
    for (int col = 0; col < 80; ++col)
      d.set_cell(col, row, Cell{' ', static_cast<uint8_t>(colour)});

  if (mode == box::kLine) {
    screen_.put_text(-1, 22, sc.keep_attribute, line1);
    return 0;
  }

  // Cut to the row width, so that centring starts a full line at column 0.
  if (line1.size() > 80) line1.resize(80);
  screen_.put_text(-1, 22, sc.keep_attribute, line1);
  screen_.put_text(-1, 23, sc.keep_attribute, line2);
  // One blank after the centred second line: 20 characters fill columns 30 to 49, and the cursor
  // goes to 51. A result past 79 is clamped by set_cursor.
  int answer_col = (80 - static_cast<int>(line2.size())) / 2 + static_cast<int>(line2.size()) + 1;
  int save_col = d.cursor_col(), save_row = d.cursor_row();

  if (mode == box::kShow) return 0;

  int16_t answer = 0;
  for (;;) {
    screen_.set_cursor(answer_col, 23);
    std::string input;
    int16_t r = editor_.edit_line(1, input);
    uint8_t ch = 0;
    // Without a typed character ch stays 0: a message box returns 0, a question asks again.
    if (r == 1 && !input.empty()) ch = static_cast<uint8_t>(input[0]);
    ch = static_cast<uint8_t>(upper_ascii(static_cast<char>(ch)));
    if (mode == box::kMessage) {
      answer = ch;
      break;
    }
    // The key is already in upper case, so the letters in answers must be too.
    if (ch != 0 && answers.find(static_cast<char>(ch)) != std::string_view::npos) {
      answer = ch;
      break;
    }
  }

  // Puts the cells back in the row by row order in which they were saved.
  size_t i = 0;
  for (int row = 22; row <= last_row; ++row)
    for (int col = 0; col < 80; ++col) d.set_cell(col, row, saved[i++]);
  screen_.set_cursor(save_col, save_row);
  return answer;
}

}  // namespace kro
