// Display memory and the video BIOS: the 80 x 25 text cells (a CP437 byte and
// an attribute byte each), the cursor, and the rectangle scroll/clear services.
// The program writes cells here; a Renderer shows them.
#pragma once

#include <functional>

#include <array>
#include <cstdint>
#include <string>

namespace kro {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class Display {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  // INT 10h function 0Fh: 7 on a monochrome screen, else 3.
  int video_mode() const { return monochrome_ ? 7 : 3; }
  void set_monochrome(bool mono) { monochrome_ = mono; }

  Cell cell(int col, int row) const { return cells_[index(col, row)]; }
  void set_char(int col, int row, uint8_t ch);
  void set_attr(int col, int row, uint8_t attr);
  void set_cell(int col, int row, Cell c);

  // INT 10h functions 02h/03h.
  void set_cursor(int col, int row);
  int cursor_col() const { return cursor_col_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_start_line() const { return cursor_start_; }
  int cursor_end_line() const { return cursor_end_; }

  // INT 10h function 06h (lines 0 clears the window) and 07h.
  void scroll_up(int left, int top, int right, int bottom, int lines, uint8_t fill_attr);
  void scroll_down(int left, int top, int right, int bottom, int lines, uint8_t fill_attr);

  // Bumped by every change, so a renderer knows when there is something to show.
  uint64_t generation() const { return generation_; }

  // The characters of a row as CP437 bytes, and the whole screen as UTF-8 text
  // (rows separated by newlines), for tests and diagnostics.
  std::string row_bytes(int row) const;
  std::string row_text(int row) const;
  std::string dump() const;

 private:
  static int index(int col, int row) { return row * kColumns + col; }
  static bool inside(int col, int row) {
    return col >= 0 && col < kColumns && row >= 0 && row < kRows;
  }

  std::array<Cell, kColumns * kRows> cells_{};
  int cursor_col_ = 0, cursor_row_ = 0;
  int cursor_start_ = 6, cursor_end_ = 7;
  bool monochrome_ = false;
  uint64_t generation_ = 1;
};

// Shows display memory somewhere: a terminal, or nowhere (tests).
class Renderer {
 public:
  virtual ~Renderer() = default;
  // Show the display; unless force is set the renderer may skip the frame to
  // keep its rate bounded.
  virtual void present(const Display& display, bool force) = 0;
  // Fewer than 8 colours: the program runs in video mode 7.
  virtual bool monochrome() const { return false; }
};

// Keeps nothing beyond the Display itself; counts frames for tests.
class HeadlessRenderer : public Renderer {
 public:
  void present(const Display& d, bool) override {
    ++frames_;
    if (on_present) on_present(d);
  }
  int frames() const { return frames_; }
  // Tests see each frame as it is shown (what the operator saw, and when).
  std::function<void(const Display&)> on_present;

 private:
  int frames_ = 0;
};

}  // namespace kro
