// PC attribute bytes to terminal colours and attributes, without a terminal.
#include "platform/terminal_colours.h"

#include <gtest/gtest.h>

namespace kro {
namespace {

// ANSI numbers: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white.
TEST(TerminalColours, PcColourOrderToAnsi) {
  // The PC counts blue as 1 and red as 4, ANSI the other way round, so the mapping swaps bits 0
  // and 2 and keeps green and intensity: 3 (0011) becomes 6 (0110) and 11 (1011) becomes 14
  // (1110).
  const int16_t expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(pc_to_ansi(pc), expected[pc]) << "PC colour " << pc;
}

// One attribute byte, with the background in the high half, and its style at each depth. For 0x1F,
// bright white on blue, sixteen colours give 15 on 4; eight give 7 on 4 with bold for the
// intensity; monochrome gives bold and reverse, the latter because the background is not black.
struct StyleCase {
  uint8_t attribute;
  TextStyle sixteen, eight, mono;
};

// TextStyle{fg, bg, bold, reverse}
const StyleCase kStyleCases[] = {
    {0x07, {7, 0, false, false}, {7, 0, false, false}, {7, 0, false, false}},
    {0x70, {0, 7, false, false}, {0, 7, false, false}, {7, 0, false, true}},
    {0x1F, {15, 4, false, false}, {7, 4, true, false}, {7, 0, true, true}},
    {0x4E, {11, 1, false, false}, {3, 1, true, false}, {7, 0, true, true}},
    {0x0B, {14, 0, false, false}, {6, 0, true, false}, {7, 0, true, false}},
    {0x01, {4, 0, false, false}, {4, 0, false, false}, {7, 0, false, false}},
    {0x06, {3, 0, false, false}, {3, 0, false, false}, {7, 0, false, false}},
    // The blink bit is not shown: the background stays 0-7.
    {0x8F, {15, 0, false, false}, {7, 0, true, false}, {7, 0, true, false}},
    {0xF0, {0, 7, false, false}, {0, 7, false, false}, {7, 0, false, true}},
    {0xC4, {1, 1, false, false}, {1, 1, false, false}, {7, 0, false, true}},
};

TEST(TerminalColours, AttributeStylesAtEachDepth) {
  for (const auto& c : kStyleCases) {
    // Without the int the attribute would be printed as a character.
    SCOPED_TRACE(::testing::Message() << "attribute " << std::hex << int{c.attribute});
    EXPECT_EQ(style_for_attribute(c.attribute, ColourDepth::kSixteen), c.sixteen);
    EXPECT_EQ(style_for_attribute(c.attribute, ColourDepth::kEight), c.eight);
    EXPECT_EQ(style_for_attribute(c.attribute, ColourDepth::kMonochrome), c.mono);
  }
}

TEST(TerminalColours, DepthFromColoursAndPairs) {
  EXPECT_EQ(colour_depth(false, 256, 65536), ColourDepth::kMonochrome);
  EXPECT_EQ(colour_depth(true, 2, 1), ColourDepth::kMonochrome);
  // Eight colours on eight backgrounds need 8 x 8 = 64 pairs, so 32 pairs fall back to monochrome.
  EXPECT_EQ(colour_depth(true, 8, 32), ColourDepth::kMonochrome);
  EXPECT_EQ(colour_depth(true, 8, 64), ColourDepth::kEight);
  EXPECT_EQ(colour_depth(true, 16, 64), ColourDepth::kEight);  // too few pairs for 16
  EXPECT_EQ(colour_depth(true, 16, 256), ColourDepth::kSixteen);
  EXPECT_EQ(colour_depth(true, 256, 65536), ColourDepth::kSixteen);
}

}  // namespace
}  // namespace kro
