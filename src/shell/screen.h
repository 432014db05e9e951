// The text screen: all output of the program goes through here, in one of the
// seven attributes of the colour scheme chosen by SCRNTYPE.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/display.h"

namespace kro {

struct ScreenScheme {
  uint16_t keep_attribute = 0;
  uint16_t normal_attribute = 0x07;
  uint16_t inverse_attribute = 0x70;
  uint16_t mark_attribute = 0x0F;
  uint16_t bright_attribute = 0x0F;
  uint16_t emphasis_attribute = 0x0F;
  uint16_t select_attribute = 0x70;
  std::string scheme_name = "B&W";
};

// The scheme for a SCRNTYPE value (null when the variable is not set).
ScreenScheme select_scheme(const char* scrntype);

class Screen {
 public:
  explicit Screen(Display& display) : display_(display) {}

  // Picks the scheme, then fills all 2000 cells with blanks in normal_attribute.
  void init_screen(const char* scrntype);
  const ScreenScheme& scheme() const { return scheme_; }
  int video_mode() const { return display_.video_mode(); }

  // Column -1 centres the text, -2 ends it at column 79.
  void put_text(int col, int row, uint16_t attr, std::string_view text);
  void put_text_right(int col, int row, uint16_t attr, std::string_view text);
  void put_field(int col, int row, uint16_t attr, std::string_view text, int width);
  void set_attributes(int col, int row, uint16_t attr, int count);
  void clear_row(int row, uint16_t attr);
  void get_cursor(int& col, int& row, int& start_line, int& end_line) const;
  void set_cursor(int col, int row);
  // BIOS clear with attribute 7, whatever the scheme.
  void clear_window(int left, int top, int right, int bottom);
  // Direction 0 scrolls up and writes the text on the bottom line, else down
  // and on the top line.
  void scroll_window(int left, int top, int right, int bottom, uint16_t attr, int direction,
                     std::string_view text);

  Display& display() { return display_; }
  const Display& display() const { return display_; }

  // Convenience for the attributes of the scheme.
  uint16_t normal() const { return scheme_.normal_attribute; }
  uint16_t inverse() const { return scheme_.inverse_attribute; }
  uint16_t bright() const { return scheme_.bright_attribute; }
  uint16_t mark() const { return scheme_.mark_attribute; }
  uint16_t emphasis() const { return scheme_.emphasis_attribute; }
  uint16_t select() const { return scheme_.select_attribute; }

 private:
  void write_char(int col, int row, uint16_t attr, char ch);

  Display& display_;
  ScreenScheme scheme_;
};

}  // namespace kro
