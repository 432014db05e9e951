// The terminal the operator sits at, driven by the strings of its description
// in the terminal database: it shows display memory and it is the keyboard.
// Only one can be open at a time. The terminal is put back as it was by
// restore(), by the destructor, at exit() and on every signal that ends the
// program (SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM; status
// 128 + the signal), so that no way of ending the program leaves it in raw
// mode; and while a stop from outside (SIGTSTP) holds the program, after which
// it is taken and drawn again.
#pragma once

#include <array>
#include <bitset>
#include <deque>
#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_colours.h"
#include "platform/terminal_keys.h"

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
  bool read_available(bool wait_for_rest);
  void on_resize();
  void repaint();
  void paint_cell(int col, int row, Cell cell);
  void paint_size_hint(int row);
  void move_to(int row, int col);
  void clear_screen();
  const std::string& style(uint8_t attr);
  void write_out();
  // The alternate screen, the keypad's own sequences and the margins.
  std::string take_screen_strings() const;

  static constexpr int kCells = Display::kColumns * Display::kRows;

  bool open_ = false;
  bool screen_taken_ = false;  // something was written: the screen is ours
  TerminalCaps caps_;
  ColourDepth depth_ = ColourDepth::kMonochrome;
  int lines_ = 0, cols_ = 0;
  // Each CP437 byte as the terminal's encoding writes it, and each attribute
  // byte as the strings that set it.
  std::array<std::string, 256> glyphs_;
  std::array<std::string, 256> styles_;
  std::bitset<256> styled_;
  std::array<std::string, Display::kRows> row_starts_;

  // The last frame the program presented, and what the terminal shows of it.
  std::array<Cell, kCells> frame_{};
  std::array<Cell, kCells> drawn_{};
  int cursor_col_ = 0, cursor_row_ = 0;
  bool cursor_hidden_ = false;
  bool have_frame_ = false;
  bool full_repaint_ = true;
  int shown_cursor_state_ = -1;  // 1 shown, 0 hidden, -1 not yet set

  // Where the terminal's cursor is and which attribute it writes with, as far
  // as known (-1: not known); and the bytes of the frame being built.
  int at_row_ = -1, at_col_ = -1;
  int written_attr_ = -1;
  std::string out_;

  std::deque<Key> queue_;
  TermByteReader reader_;
  TermKeyDecoder decoder_;
};

}  // namespace kro
