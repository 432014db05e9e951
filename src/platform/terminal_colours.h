// How a PC text attribute byte is drawn on a terminal: PC colour order to the
// ANSI order of the terminal's colour strings, bright foregrounds, the blink bit dropped, and the
// monochrome fallback. Pure, so the mapping is tested without a terminal.
#pragma once

#include <cstdint>

namespace kro {

// What the terminal can show, from its colour and colour-pair counts.
enum class ColourDepth : uint8_t {
  kMonochrome,  // fewer than 8 colours: normal, bold and reverse only
  kEight,       // 8 colours; bright foregrounds drawn bold
  kSixteen,     // 16 or more: bright foregrounds are palette colours 8-15
};

ColourDepth colour_depth(bool has_colours, int colours, int colour_pairs);

// The ANSI colour number of a PC colour 0-15: PC 1 blue is
// ANSI 4, PC 4 red is ANSI 1, PC 6 brown is ANSI 3; 8-15 are the bright ones.
int16_t pc_to_ansi(int pc_colour);

struct TextStyle {
  int16_t fg = 7;  // ANSI colour numbers; unused when monochrome
  int16_t bg = 0;
  bool bold = false;
  bool reverse = false;
  bool operator==(const TextStyle&) const = default;
};

TextStyle style_for_attribute(uint8_t attribute, ColourDepth depth);

// The colour pairs a terminal must offer for a depth: one for each
// combination of colours the depth shows.
int colour_pairs_needed(ColourDepth depth);

}  // namespace kro
