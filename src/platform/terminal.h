// The terminal the operator sits at, through ncursesw: it shows display memory
// and it is the keyboard. Only one can be open at a time. The terminal is put
// back as it was by restore(), by the destructor, at exit() and on every
// signal that ends the program (SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1,
// SIGUSR2, SIGALRM; status 128 + the signal), so that no way of ending the
// program leaves it in raw mode.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/terminal_colours.h"
#include "platform/terminal_keys.h"

struct screen;  // the curses SCREEN, kept opaque here

namespace kro {

class Terminal : public Renderer, public KeySource {
 public:
  // Takes over the terminal on standard input and output; nullptr with a
  // message in *error when they are not a terminal or it cannot be used.
  static std::unique_ptr<Terminal> open(std::string* error);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Gives the terminal back (normal screen, cursor, line mode). Safe to call
  // more than once; afterwards present() and the key source do nothing.
  void restore();
  bool is_open() const { return open_; }

  // Renderer: repaints the cells that changed since the last frame.
  void present(const Display& display, bool force) override;
  bool monochrome() const override { return depth_ == ColourDepth::kMonochrome; }
  ColourDepth colour_depth() const { return depth_; }

  // KeySource: reads whatever input is there without waiting.
  bool key_waiting() override;
  Key read_key() override;
  int poll_fd() const override { return 0; }

  // The terminal size as last seen.
  int columns() const;
  int rows() const;

 private:
  Terminal() = default;
  bool start(std::string* error);
  void read_input();
  void on_resize();
  void repaint();
  void paint_cell(int col, int row, Cell cell);
  void paint_size_hint(int row);
  void place_cursor();
  void ensure_pair(int16_t pair, const TextStyle& style);

  static constexpr int kCells = Display::kColumns * Display::kRows;

  ::screen* screen_ = nullptr;
  bool open_ = false;
  ColourDepth depth_ = ColourDepth::kMonochrome;
  std::array<wchar_t, 256> glyphs_{};
  std::array<bool, 129> pair_ready_{};

  // The last frame the program presented, and what the terminal shows of it.
  std::array<Cell, kCells> frame_{};
  std::array<Cell, kCells> drawn_{};
  int cursor_col_ = 0, cursor_row_ = 0;
  bool cursor_hidden_ = false;
  bool have_frame_ = false;
  bool full_repaint_ = true;
  int shown_cursor_state_ = -1;  // curs_set value last used

  std::deque<Key> queue_;
  TermKeyDecoder decoder_;
};

}  // namespace kro
