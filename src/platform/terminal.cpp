// The full-screen terminal: frames written with the strings of the terminal's
// own description, keys read from its line, and the terminal put back. A
// frame goes out in one write: each write to a pseudo terminal wakes its
// reader, and a start that wrote a dozen small pieces spent more on that than
// on drawing. The ending signals and resizes are handled in
// terminal_signals.cpp.
#include "platform/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>

#include "platform/ascii_case.h"
#include "platform/cp437.h"
#include "platform/fd_write.h"
#include "platform/terminal_signals.h"
#include "platform/tty_size.h"

namespace kro {

namespace {

Terminal* g_open_terminal = nullptr;

// How long the rest of a key's sequence may take to arrive after its first
// bytes: an Esc on its own is told from the start of a sequence by this.
constexpr int kSequenceWaitMs = 25;

void restore_at_exit() {
  if (g_open_terminal) g_open_terminal->restore();
}

// Whether the locale the environment names is UTF-8 or none at all (C, plain
// ASCII, is taken to mean a UTF-8 terminal, as nearly every terminal is
// today). Then the C library's locale is not needed: loading it was a good
// part of the start.
bool environment_names_utf8() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name != nullptr && *name != '\0') break;
  }
  if (name == nullptr || *name == '\0') return true;
  std::string n = upper_ascii(name);
  if (n == "C" || n == "POSIX") return true;
  size_t dot = n.find('.');
  if (dot == std::string::npos) return false;
  std::string codeset = n.substr(dot + 1, n.find('@', dot) - dot - 1);
  return codeset == "UTF-8" || codeset == "UTF8";
}

// A locale that names another character set is respected; one that cannot
// be loaded is taken for C, and so for UTF-8 again.
bool choose_ctype_locale() {
  if (!std::setlocale(LC_CTYPE, "")) std::setlocale(LC_CTYPE, "C");
  const char* codeset = nl_langinfo(CODESET);
  if (std::strcmp(codeset, "UTF-8") == 0) return true;
  if (std::strcmp(codeset, "ANSI_X3.4-1968") == 0) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8")) return true;
    std::setlocale(LC_CTYPE, "C");
  }
  return false;
}

// A glyph the terminal cannot show in one column becomes an ASCII stand-in.
// Every glyph of the code page is one column wide in UTF-8.
std::string glyph_for(uint8_t byte, bool utf8) {
  if (byte >= 0x20 && byte < 0x7F) return std::string(1, static_cast<char>(byte));
  char32_t cp = cp437_to_unicode(byte);
  if (utf8) {
    std::string s;
    append_utf8(s, cp);
    return s;
  }
  wchar_t w = static_cast<wchar_t>(cp);
  char mb[MB_LEN_MAX];
  std::mbstate_t state{};
  size_t n = std::wcrtomb(mb, w, &state);
  if (wcwidth(w) == 1 && n != static_cast<size_t>(-1)) return std::string(mb, n);
  return "?";
}

// What gives the terminal back: attributes off, cursor visible, keypad and
// margins as they were, the normal screen.
std::string reset_strings(const TerminalCaps& caps) {
  std::string reset = caps.attributes_off + caps.cursor_shown + caps.keypad_off;
  if (caps.auto_margins && !caps.margin_glitch) reset += caps.margins_on;
  return reset + caps.leave_screen;
}

}  // namespace

std::unique_ptr<Terminal> Terminal::open(std::string* error) {
  std::unique_ptr<Terminal> terminal(new Terminal());
  std::string message;
  if (!terminal->start(&message)) {
    if (error) *error = message;
    return nullptr;
  }
  return terminal;
}

bool Terminal::start(std::string* error) {
  if (g_open_terminal) {
    *error = "the terminal is already open";
    return false;
  }
  if (!::isatty(0) || !::isatty(1)) {
    *error = "standard input and output must be a terminal";
    return false;
  }
  if (!terminal_signals::save_settings()) {
    *error = std::string("cannot read the terminal settings: ") + std::strerror(errno);
    return false;
  }
  if (!load_terminal_caps(&caps_, error)) return false;
  bool utf8 = environment_names_utf8() || choose_ctype_locale();
  terminal_signals::install_handlers();
  if (!terminal_signals::enter_raw_mode()) {
    *error = std::string("cannot set the terminal settings: ") + std::strerror(errno);
    terminal_signals::restore_settings();
    terminal_signals::remove_handlers();
    return false;
  }
  std::string reset = reset_strings(caps_);
  terminal_signals::arm(STDOUT_FILENO, reset.data(), reset.size());
  g_open_terminal = this;
  static bool exit_hook_installed = false;
  if (!exit_hook_installed) {
    std::atexit(restore_at_exit);
    exit_hook_installed = true;
  }
  open_ = true;

  depth_ = kro::colour_depth(caps_.can_colour(), caps_.colours, caps_.colour_pairs);
  for (int b = 0; b < 256; ++b) glyphs_[b] = glyph_for(static_cast<uint8_t>(b), utf8);
  styled_.reset();
  reader_ = TermByteReader(std::move(caps_.keys), utf8);
  if (!terminal_size(STDOUT_FILENO, &cols_, &lines_) || cols_ <= 0 || lines_ <= 0) {
    cols_ = caps_.columns > 0 ? caps_.columns : Display::kColumns;
    lines_ = caps_.lines > 0 ? caps_.lines : Display::kRows;
  }
  // Nothing is written yet: the first frame takes over the screen in the same write.
  out_.reserve(16384);
  out_ += take_screen_strings();
  shown_cursor_state_ = -1;
  full_repaint_ = true;
  return true;
}

std::string Terminal::take_screen_strings() const {
  std::string s = caps_.enter_screen + caps_.keypad_on;
  if (caps_.auto_margins && !caps_.margin_glitch) s += caps_.margins_off;
  return s;
}

Terminal::~Terminal() {
  restore();
}

void Terminal::restore() {
  if (!open_) return;
  open_ = false;
  terminal_signals::disarm();
  // A terminal that was never drawn on only gets its settings back.
  if (screen_taken_) {
    out_ += reset_strings(caps_);
    write_out();
  }
  out_.clear();
  terminal_signals::restore_settings();
  terminal_signals::remove_handlers();
  g_open_terminal = nullptr;
  std::fflush(stdout);
}

int Terminal::columns() const {
  return open_ ? cols_ : 0;
}
int Terminal::rows() const {
  return open_ ? lines_ : 0;
}

void Terminal::present(const Display& display, bool /*force*/) {
  if (!open_) return;
  for (int row = 0; row < Display::kRows; ++row)
    for (int col = 0; col < Display::kColumns; ++col)
      frame_[row * Display::kColumns + col] = display.cell(col, row);
  cursor_col_ = display.cursor_col();
  cursor_row_ = display.cursor_row();
  cursor_hidden_ = (display.cursor_start_line() & 0x20) != 0;  // the BIOS "no cursor" bit
  have_frame_ = true;
  repaint();
}

void Terminal::move_to(int row, int col) {
  if (row == at_row_ && col == at_col_) return;
  // The starts of the rows are where a whole frame moves to: kept once made.
  if (col == 0 && row >= 0 && row < Display::kRows) {
    std::string& start = row_starts_[static_cast<size_t>(row)];
    if (start.empty()) start = caps_.move_to(row, 0);
    out_ += start;
  } else {
    out_ += caps_.move_to(row, col);
  }
  at_row_ = row;
  at_col_ = col;
}

void Terminal::clear_screen() {
  out_ += caps_.attributes_off + caps_.clear_screen;
  written_attr_ = -1;
  at_row_ = at_col_ = 0;  // the clear homes the cursor
}

void Terminal::repaint() {
  bool small = lines_ < Display::kRows || cols_ < Display::kColumns;
  int hint_row = small ? lines_ - 1 : -1;
  int visible_rows = std::min(lines_, Display::kRows);
  int visible_cols = std::min(cols_, Display::kColumns);
  bool full = full_repaint_;
  if (full) clear_screen();
  for (int row = 0; row < visible_rows; ++row) {
    if (row == hint_row) continue;
    for (int col = 0; col < visible_cols; ++col) {
      int i = row * Display::kColumns + col;
      if (!full && frame_[i] == drawn_[i]) continue;
      paint_cell(col, row, frame_[i]);
      drawn_[i] = frame_[i];
    }
  }
  if (full && small) paint_size_hint(hint_row);
  full_repaint_ = false;

  bool cursor_shown = !cursor_hidden_ && cursor_row_ < visible_rows && cursor_col_ < visible_cols &&
                      cursor_row_ != hint_row;
  if (cursor_shown) move_to(cursor_row_, cursor_col_);
  int state = cursor_shown ? 1 : 0;
  if (state != shown_cursor_state_) {
    out_ += cursor_shown ? caps_.cursor_shown : caps_.cursor_hidden;
    shown_cursor_state_ = state;
  }
  write_out();
}

// The strings that set an attribute, made when it is first drawn: a frame
// uses a handful of the 256.
const std::string& Terminal::style(uint8_t attr) {
  std::string& s = styles_[attr];
  if (styled_[attr]) return s;
  styled_[attr] = true;
  TextStyle style = style_for_attribute(attr, depth_);
  s = caps_.attributes_off;
  if (style.bold) s += caps_.bold;
  if (style.reverse) s += caps_.reverse;
  if (depth_ != ColourDepth::kMonochrome)
    s += caps_.foreground(style.fg) + caps_.background(style.bg);
  return s;
}

void Terminal::paint_cell(int col, int row, Cell cell) {
  bool last_cell = row == lines_ - 1 && col == cols_ - 1;
  // The bottom right cell of a terminal that moves on as soon as it is
  // written would scroll the screen: drawn only where the margins switch off.
  if (last_cell && caps_.auto_margins && !caps_.margin_glitch && caps_.margins_off.empty()) return;
  move_to(row, col);
  if (written_attr_ != cell.attr) {
    out_ += style(cell.attr);
    written_attr_ = cell.attr;
  }
  out_ += glyphs_[cell.ch];
  // At the right edge the terminal's cursor is where its margin rules put it.
  at_col_ = col + 1 < cols_ ? col + 1 : -1;
  if (at_col_ < 0) at_row_ = -1;
}

void Terminal::paint_size_hint(int row) {
  if (row < 0) return;
  char text[128];
  std::snprintf(text, sizeof text, " Terminal %dx%d: please enlarge it to 80x25 ", cols_, lines_);
  std::string line(text);
  // On a terminal whose margins scroll at the last cell, that cell stays empty.
  int width = cols_ - (caps_.auto_margins && !caps_.margin_glitch ? 1 : 0);
  line.resize(static_cast<size_t>(std::max(width, 0)), ' ');
  move_to(row, 0);
  out_ += caps_.attributes_off + caps_.reverse + line + caps_.attributes_off;
  written_attr_ = -1;
  at_row_ = at_col_ = -1;
}

void Terminal::write_out() {
  if (out_.empty()) return;
  write_all(STDOUT_FILENO, out_.data(), out_.size());
  out_.clear();
  screen_taken_ = true;
}

void Terminal::on_resize() {
  int cols = 0, lines = 0;
  if (terminal_size(STDOUT_FILENO, &cols, &lines) && cols > 0 && lines > 0) {
    cols_ = cols;
    lines_ = lines;
  }
  full_repaint_ = true;
  if (have_frame_) {
    repaint();
  } else {
    clear_screen();
    write_out();
  }
}

bool Terminal::key_waiting() {
  if (!open_) return false;
  // Input left in the terminal while keys are queued keeps the queue bounded.
  if (queue_.empty()) read_input();
  return !queue_.empty();
}

Key Terminal::read_key() {
  if (queue_.empty() && !key_waiting()) return Key{};
  Key k = queue_.front();
  queue_.pop_front();
  return k;
}

// Reads what the line holds now; with wait_for_rest, first waits a moment for
// more. False when nothing came; a line that has gone away ends the program
// as a hang-up does, rather than spin on a descriptor that stays readable.
bool Terminal::read_available(bool wait_for_rest) {
  bool got = false;
  int timeout = wait_for_rest ? kSequenceWaitMs : 0;
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r = ::poll(&p, 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return got;
    if ((p.revents & POLLIN) == 0) {
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ::raise(SIGHUP);
      return got;
    }
    char buf[512];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) ::raise(SIGHUP);
    if (n <= 0) return got;
    reader_.add(buf, static_cast<size_t>(n));
    got = true;
    timeout = 0;
    if (static_cast<size_t>(n) < sizeof buf) return true;
  }
}

void Terminal::read_input() {
  if (terminal_signals::take_resume()) {
    out_ += take_screen_strings();
    shown_cursor_state_ = -1;
    on_resize();
  } else if (terminal_signals::take_resize()) {
    on_resize();
  }
  auto now = TermKeyDecoder::Clock::now();
  read_available(false);
  TermInput input;
  for (;;) {
    if (!reader_.next(&input, false)) {
      if (!reader_.has_bytes()) break;
      // The start of a sequence or of a character: the rest follows at once
      // when a key sent it.
      if (read_available(true)) continue;
      if (!reader_.next(&input, true)) break;
    }
    if (auto key = decoder_.feed(input, now)) queue_.push_back(*key);
  }
  decoder_.expire(now);
}

}  // namespace kro
