// PC attribute bytes to terminal colours and attributes.
#include "platform/terminal_colours.h"

namespace kro {

// Picks the colour depth a terminal can manage, then turns attribute bytes into styles for it. The
// depth falls back in steps: 256 colours with only 64 pairs give kEight, and fewer pairs give
// kMonochrome. The style code splits the byte into foreground and background and reorders both
// through pc_to_ansi().
ColourDepth colour_depth(bool has_colours, int colours, int colour_pairs) {
  if (!has_colours || colours < 8) return ColourDepth::kMonochrome;
  if (colours >= 16 && colour_pairs >= colour_pairs_needed(ColourDepth::kSixteen))
    return ColourDepth::kSixteen;
  if (colour_pairs >= colour_pairs_needed(ColourDepth::kEight)) return ColourDepth::kEight;
  return ColourDepth::kMonochrome;
}

int16_t pc_to_ansi(int pc_colour) {
  // PC order is blue-green-red in bits 0-2, ANSI order red-green-blue.
  static constexpr int16_t kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return static_cast<int16_t>(kAnsi[pc_colour & 7] + (pc_colour & 8));
}

// Attribute 0x1E has fg 14 and bg 1: kEight gives ANSI 3 on 4 in bold, kSixteen gives 11 on 4.
TextStyle style_for_attribute(uint8_t attribute, ColourDepth depth) {
  int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 0x07;  // bit 7 is blink: not shown
  TextStyle style;
  switch (depth) {
    case ColourDepth::kMonochrome:
      style.bold = (fg & 8) != 0;
      style.reverse = bg != 0;
      break;
    case ColourDepth::kEight:
      style.fg = pc_to_ansi(fg & 7);
      style.bg = pc_to_ansi(bg);
      style.bold = (fg & 8) != 0;
      break;
    case ColourDepth::kSixteen:
      style.fg = pc_to_ansi(fg);
      style.bg = pc_to_ansi(bg);
      break;
  }
  return style;
}

int colour_pairs_needed(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kMonochrome:
      return 1;
    case ColourDepth::kEight:
      return 64;
    case ColourDepth::kSixteen:
      return 129;
  }
  return 1;
}

}  // namespace kro
