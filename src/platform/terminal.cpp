// The ncursesw terminal: renderer, key source, and putting the terminal back.
// SIGTERM and SIGHUP are handled in terminal_signals.cpp; no other handler is
// ours (a resize reaches us as curses' KEY_RESIZE).
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include "platform/terminal.h"

#include <curses.h>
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

#include "platform/cp437.h"
#include "platform/terminal_signals.h"
#include "platform/terminal_type.h"

namespace kro {

namespace {

Terminal* g_open_terminal = nullptr;

void restore_at_exit() {
  if (g_open_terminal) g_open_terminal->restore();
}

// The wide-character functions need a multibyte locale. An unset locale (C,
// plain ASCII) is taken to mean a UTF-8 terminal, as nearly every terminal is
// today; a locale that names another character set is respected.
void choose_ctype_locale() {
  if (!std::setlocale(LC_CTYPE, "")) std::setlocale(LC_CTYPE, "C");
  const char* codeset = nl_langinfo(CODESET);
  if (std::strcmp(codeset, "UTF-8") == 0) return;
  if (std::strcmp(codeset, "ANSI_X3.4-1968") == 0) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C");
  }
}

// A glyph the terminal cannot show in one column becomes an ASCII stand-in.
wchar_t glyph_for(uint8_t byte) {
  wchar_t w = static_cast<wchar_t>(cp437_to_unicode(byte));
  char mb[MB_LEN_MAX];
  std::mbstate_t state{};
  if (wcwidth(w) == 1 && std::wcrtomb(mb, w, &state) != static_cast<size_t>(-1)) return w;
  return (byte >= 0x20 && byte < 0x7F) ? static_cast<wchar_t>(byte) : L'?';
}

TermInput input_from_curses_key(wint_t key) {
  using Kind = TermInput::Kind;
  if (key >= static_cast<wint_t>(KEY_F(1)) && key <= static_cast<wint_t>(KEY_F(10)))
    return TermInput::function_key(static_cast<int>(key) - KEY_F0);
  switch (key) {
    case KEY_UP:
      return TermInput::named(Kind::kUp);
    case KEY_DOWN:
      return TermInput::named(Kind::kDown);
    case KEY_LEFT:
      return TermInput::named(Kind::kLeft);
    case KEY_RIGHT:
      return TermInput::named(Kind::kRight);
    case KEY_DC:
      return TermInput::named(Kind::kDelete);
    case KEY_ENTER:
      return TermInput::named(Kind::kEnter);
    case KEY_BACKSPACE:
      return TermInput::named(Kind::kBackspace);
    default:
      return TermInput::named(Kind::kOther);
  }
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
  if (!terminal_type_known(error)) return false;
  choose_ctype_locale();
  terminal_signals::install_handlers();
  screen_ = newterm(nullptr, stdout, stdin);
  if (!screen_) {
    terminal_signals::remove_handlers();
    const char* type = std::getenv("TERM");
    *error = std::string("cannot use the terminal type \"") + (type ? type : "") + "\"";
    return false;
  }
  set_term(screen_);
  // Until a screen has once been left and resumed, ncurses writes to the
  // terminal after every cursor move, so a frame went out as some fifty
  // writes. Left at once (nothing is drawn yet), the first refresh resumes
  // it and every frame goes out whole.
  endwin();
  terminal_signals::arm(::fileno(stdout));
  g_open_terminal = this;
  static bool exit_hook_installed = false;
  if (!exit_hook_installed) {
    std::atexit(restore_at_exit);
    exit_hook_installed = true;
  }
  open_ = true;

  raw();  // Ctrl-C, Ctrl-Z, Ctrl-\ are keys, not signals
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  // Waiting input must not cut a frame short: the program may not present again.
  typeahead(-1);
  set_escdelay(25);
  if (has_colors()) start_color();
  depth_ = kro::colour_depth(has_colors(), COLORS, COLOR_PAIRS);
  for (int b = 0; b < 256; ++b) glyphs_[b] = glyph_for(static_cast<uint8_t>(b));
  shown_cursor_state_ = -1;
  clear();
  refresh();
  return true;
}

Terminal::~Terminal() {
  restore();
}

void Terminal::restore() {
  if (!open_) return;
  open_ = false;
  terminal_signals::disarm();
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  terminal_signals::restore_settings();
  terminal_signals::remove_handlers();
  g_open_terminal = nullptr;
  std::fflush(stdout);
}

int Terminal::columns() const {
  return open_ ? COLS : 0;
}
int Terminal::rows() const {
  return open_ ? LINES : 0;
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

void Terminal::repaint() {
  int lines = LINES, cols = COLS;
  bool small = lines < Display::kRows || cols < Display::kColumns;
  int hint_row = small ? lines - 1 : -1;
  int visible_rows = std::min(lines, Display::kRows);
  int visible_cols = std::min(cols, Display::kColumns);
  bool full = full_repaint_;
  bool changed = full;
  if (full) clear();
  for (int row = 0; row < visible_rows; ++row) {
    if (row == hint_row) continue;
    for (int col = 0; col < visible_cols; ++col) {
      int i = row * Display::kColumns + col;
      if (!full && frame_[i] == drawn_[i]) continue;
      paint_cell(col, row, frame_[i]);
      drawn_[i] = frame_[i];
      changed = true;
    }
  }
  if (full && small) paint_size_hint(hint_row);
  full_repaint_ = false;

  bool cursor_shown = !cursor_hidden_ && cursor_row_ < visible_rows && cursor_col_ < visible_cols &&
                      cursor_row_ != hint_row;
  int state = cursor_shown ? 1 : 0;
  if (state != shown_cursor_state_) {
    curs_set(state);
    shown_cursor_state_ = state;
    changed = true;
  }
  int cy, cx;
  getyx(stdscr, cy, cx);
  if (cursor_shown && (cy != cursor_row_ || cx != cursor_col_)) {
    move(cursor_row_, cursor_col_);
    changed = true;
  }
  if (changed) refresh();
}

void Terminal::ensure_pair(int16_t pair, const TextStyle& style) {
  if (pair <= 0 || static_cast<size_t>(pair) >= pair_ready_.size() || pair_ready_[pair]) return;
  init_pair(pair, style.fg, style.bg);
  pair_ready_[pair] = true;
}

void Terminal::paint_cell(int col, int row, Cell cell) {
  TextStyle style = style_for_attribute(cell.attr, depth_);
  int16_t pair = colour_pair(style, depth_);
  ensure_pair(pair, style);
  attr_t attrs = A_NORMAL;
  if (style.bold) attrs |= A_BOLD;
  if (style.reverse) attrs |= A_REVERSE;
  wchar_t text[2] = {glyphs_[cell.ch], L'\0'};
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  // The bottom right cell reports ERR (the cursor cannot move on) but is drawn.
  mvwadd_wch(stdscr, row, col, &cc);
}

void Terminal::paint_size_hint(int row) {
  if (row < 0) return;
  char text[128];
  std::snprintf(text, sizeof text, " Terminal %dx%d: please enlarge it to 80x25 ", COLS, LINES);
  std::string line(text);
  line.resize(static_cast<size_t>(std::max(COLS, 0)), ' ');
  attrset(A_REVERSE);
  mvaddnstr(row, 0, line.c_str(), COLS);
  attrset(A_NORMAL);
}

void Terminal::on_resize() {
  full_repaint_ = true;
  if (have_frame_) {
    repaint();
  } else {
    clear();
    refresh();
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

void Terminal::read_input() {
  auto now = TermKeyDecoder::Clock::now();
  bool got_input = false;
  wint_t ch;
  int kind;
  while ((kind = wget_wch(stdscr, &ch)) != ERR) {
    got_input = true;
    TermInput input;
    if (kind == KEY_CODE_YES) {
      if (ch == static_cast<wint_t>(KEY_RESIZE)) {
        on_resize();
        continue;
      }
      input = input_from_curses_key(ch);
    } else {
      input = TermInput::character(static_cast<char32_t>(ch));
    }
    if (auto key = decoder_.feed(input, now)) queue_.push_back(*key);
  }
  decoder_.expire(now);
  if (!got_input) {
    // A terminal that has gone away keeps the descriptor readable forever;
    // end as a hang-up does rather than spin.
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) ::raise(SIGHUP);
  }
}

}  // namespace kro
