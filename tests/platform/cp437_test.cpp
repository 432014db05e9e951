// Unicode back to CP437: every byte's glyph finds its byte again, the glyph
// two bytes share finds the lower one, and what the code page lacks is -1.
#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace kro::test {
namespace {

TEST(Cp437, EveryGlyphFindsItsByteBack) {
  for (int b = 1; b < 256; ++b) {
    const char32_t cp = cp437_to_unicode(static_cast<uint8_t>(b));
    if (cp < 0x80) continue;  // ASCII stands for itself
    EXPECT_EQ(unicode_to_cp437(cp), b) << "byte " << b;
  }
}

TEST(Cp437, SpecialAndMissingCodePoints) {
  struct Case {
    const char* name;
    char32_t cp;
    int byte;
  };
  const Case cases[] = {
      {"ascii", U'A', 'A'},
      {"beta drawn as sharp s", 0x03B2, 0xE1},
      {"sharp s", 0x00DF, 0xE1},
      {"double box corner", 0x2554, 0xC9},
      {"last of the table", 0x00A0, 0xFF},
      {"not in the code page", 0x20AC, -1},
      {"below the first", 0x0080, -1},
      {"above the last", 0x10FFFF, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(unicode_to_cp437(c.cp), c.byte) << c.name;
  EXPECT_EQ(utf8_or_cp437_to_cp437("\xE2\x95\x94\xE2\x82\xAC"), std::string("\xC9?"));
}

}  // namespace
}  // namespace kro::test
