// Unicode back to CP437: every byte's glyph finds its byte again, the glyph
// two bytes share finds the lower one, and what the code page lacks is -1;
// catalogue lines in UTF-8 become CP437, anything else stays as it is.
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

// The reverse map agrees with a plain search of the table for every code
// point around the pages it covers, not only for the glyphs it holds.
TEST(Cp437, EveryCodePointAgreesWithASearchOfTheTable) {
  auto searched = [](char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    if (cp == 0x03B2) return 0xE1;
    for (int b = 1; b < 256; ++b)
      if (cp437_to_unicode(static_cast<uint8_t>(b)) == cp) return b;
    return -1;
  };
  int wrong = 0;
  for (char32_t cp = 0; cp < 0x3000; ++cp) {
    if (unicode_to_cp437(cp) != searched(cp) && ++wrong <= 5)
      ADD_FAILURE() << "code point " << static_cast<unsigned>(cp);
  }
  EXPECT_EQ(wrong, 0);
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

TEST(Cp437, CatalogueLinesInUtf8OrCp437) {
  struct Case {
    const char* name;
    std::string line;
    std::string expected;
  };
  const Case cases[] = {
      {"ascii", "F1 Mask menu", "F1 Mask menu"},
      {"empty", "", ""},
      {"box and latin",
       "\xE2\x95\x94\xE2\x95\x90 Gr\xC3\xB6\xC3\x9F"
       "e",
       "\xC9\xCD Gr\x94\xE1"
       "e"},
      {"outside the code page",
       "a\xF0\x9F\x98\x80"
       "b\xE2\x82\xAC",
       "a?b?"},
      {"cp437 bytes", "\x84\x94\x81", "\x84\x94\x81"},
      {"utf-8 then a stray byte", "\xC3\xA9 x \xFF", "\xC3\xA9 x \xFF"},
      {"cut sequence at the end", "ab\xE2\x95", "ab\xE2\x95"},
      {"overlong slash", "\xC0\xAF", "\xC0\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"beyond unicode", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_or_cp437_to_cp437(c.line), c.expected) << c.name;
    std::string out = "kept\xC9";
    append_as_cp437(out, c.line);
    EXPECT_EQ(out, "kept\xC9" + c.expected) << c.name << ", appended";
  }
}

}  // namespace
}  // namespace kro::test
