// The Code 128 escape encoding of the ELK family's bar-code command.
#include "output/code128.h"

#include <gtest/gtest.h>

namespace kro {
namespace {

TEST(Code128, Encoding) {
  struct Case {
    const char* text;
    bool starts_in_c;
    const char* encoded;
  };
  const Case cases[] = {
      // The printer language's own examples.
      {"12345678", true, "12345678"},
      {"1234A", true, "1234&EA"},
      {"AB1234", false, "AB&D1234"},
      {"A#B", false, "A&HB"},
      {"123AB", false, "123AB"},
      {"\\1#", false, "&G&H"},
      // The remaining reserved characters and backslash pairs.
      {"&()", false, "&I&J&K"},
      {"\\\\", false, "\\"},
      {"\\2\\3\\4", false, "&B&A&E"},
      {"\\x", false, "\\x"},
      {"x\\", false, "x\\"},
      // Odd digit runs: subset C takes pairs, the odd digit goes to B.
      {"12345", true, "1234&E5"},
      {"A123456B", false, "A&D123456&EB"},
      {"ab12", false, "ab12"},
      {"", false, ""},
      // A reserved character after a backslash is still escaped.
      {"\\#", false, "\\&H"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(code128_starts_in_c(c.text), c.starts_in_c) << c.text;
    EXPECT_EQ(encode_code128(c.text), c.encoded) << c.text;
  }
}

TEST(Code128, NoBareReservedCharacterEverGoesOut) {
  const std::string alphabet = std::string("#&()\\1234AZaz09 \r\n\x1b\x7f");
  // Every text of up to 4 characters over the alphabet.
  std::string text;
  auto check = [](const std::string& t) {
    std::string e = encode_code128(t);
    for (size_t i = 0; i < e.size(); ++i) {
      ASSERT_NE(e[i], '#') << t;
      ASSERT_NE(e[i], '(') << t;
      ASSERT_NE(e[i], ')') << t;
      ASSERT_FALSE(static_cast<unsigned char>(e[i]) < 0x20 || e[i] == 0x7f) << t;
      if (e[i] == '&') {
        ASSERT_LT(i + 1, e.size()) << t;
        ASSERT_TRUE(e[i + 1] >= 'A' && e[i + 1] <= 'K') << t;
        ++i;
      }
    }
  };
  for (char a : alphabet)
    for (char b : alphabet)
      for (char c : alphabet)
        for (char d : alphabet) check(std::string{a, b, c, d});
}

}  // namespace
}  // namespace kro
