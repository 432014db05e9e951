// What the terminal's description says it can do, read once from the
// terminal database: the strings that draw a frame, the colours, and the byte
// sequences its keys send. Plain strings, so the rest of the terminal code
// never sees the database's capability macros.
#pragma once

#include <string>
#include <vector>

#include "platform/terminal_keys.h"

namespace kro {

struct TerminalCaps {
  std::string enter_screen, leave_screen;  // the alternate screen
  std::string keypad_on, keypad_off;       // keys send their application sequences
  std::string clear_screen;                // clears and homes the cursor
  std::string attributes_off, bold, reverse;
  std::string cursor_shown, cursor_hidden;
  std::string margins_off, margins_on;  // automatic margins, where they can be switched
  bool auto_margins = false;            // writing the last column moves on...
  bool margin_glitch = false;           // ...unless the move waits for the next character
  int colours = 0, colour_pairs = 0;
  int lines = 0, columns = 0;
  // The parameterised strings as the description has them; empty when absent.
  std::string cursor_address, set_foreground, set_background;
  std::vector<KeySequence> keys;  // handed to the key reader when the terminal opens

  bool can_colour() const { return !set_foreground.empty() && !set_background.empty(); }
  std::string move_to(int row, int col) const;
  std::string foreground(int colour) const;
  std::string background(int colour) const;
};

// Reads the description of $TERM. False with the reason when there is none,
// or when it cannot place the cursor (a full screen needs that).
bool load_terminal_caps(TerminalCaps* caps, std::string* reason);

// A capability string without its padding: the delays ($<5>) old terminals
// needed mean nothing on a terminal emulator or a modern line.
std::string without_padding(const char* capability);

}  // namespace kro
