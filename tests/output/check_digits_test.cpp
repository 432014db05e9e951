// Check digits of the EAN/UPC family and the German letter mapping.
#include "output/check_digits.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kro {
namespace {

// Tables of known inputs and results drive the check digit functions and the printer character
// mapping. A CheckCase holds the digits without the last one, the digit expected there and a text
// for the failure message. Weights alternate 3 and 1 from the right: 7351353 sums to
// 21+3+15+1+9+5+9 = 63, and 7 fills it up to 70.
struct CheckCase {
  std::string_view digits;
  char expected;
  const char* source;
};

TEST(CheckDigits, Ean8) {
  const CheckCase cases[] = {
      {"1234567", '0', "value of the generator edge case, GS1 check digit calculator"},
      {"9638507", '4', "EAN-8 sample 96385074 of the published symbology description"},
      {"7351353", '7', "EAN-8 sample 73513537"},
      {"0000000", '0', "all zero: sum 0 gives 0, not 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(ean8_check_digit(c.digits), c.expected) << c.source;
}

// With twelve digits the leftmost weight is 1, not 3 as for seven: 400638133393 sums to 89, which
// leaves 1.
TEST(CheckDigits, Ean13) {
  const CheckCase cases[] = {
      {"400638133393", '1', "EAN-13 sample 4006381333931"},
      {"590123412345", '7', "GS1 sample 5901234123457"},
      {"000000000000", '0', "all zero"},
  };
  for (const auto& c : cases) EXPECT_EQ(ean13_check_digit(c.digits), c.expected) << c.source;
}

TEST(CheckDigits, UpcA) {
  const CheckCase cases[] = {
      {"03600029145", '2', "UPC-A sample 036000291452"},
      {"03600024145", '7', "UPC-A sample 036000241457"},
      {"72527273070", '6', "UPC-A sample 725272730706"},
  };
  for (const auto& c : cases) EXPECT_EQ(upc_a_check_digit(c.digits), c.expected) << c.source;
}

// Letters, raw bytes and the empty text pin the range of the result, not which digit comes out.
TEST(CheckDigits, NonDigitsStillGiveADigit) {
  for (std::string_view bad : {"ABCDEFG", "\xff\xfe\x01####", ""}) {
    char c = ean8_check_digit(bad);
    EXPECT_TRUE(c >= '0' && c <= '9') << bad;
  }
}

// The two functions differ in their fallback: '@' against a blank. A blank itself has no place in
// the plain mapping and gives '@' there.
TEST(PrinterChars, GermanLettersAndOthers) {
  struct Case {
    unsigned char in;
    char plain;
    char or_blank;
  };
  // Code page 437 umlauts to the German places of ISO 646.
  const Case cases[] = {
      {0x81, '}', '}'}, {0x84, '{', '{'}, {0x8E, '[', '['}, {0x94, '|', '|'}, {0x99, '\\', '\\'},
      {0x9A, ']', ']'}, {'A', 'A', 'A'},  {'!', '!', '!'},  {'}', '}', '}'},  {' ', '@', ' '},
      {'~', '@', ' '},  {0x7F, '@', ' '}, {0xE1, '@', ' '}, {0x00, '@', ' '}, {0x8F, '@', ' '},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_printer_char(c.in), c.plain) << int(c.in);
    EXPECT_EQ(to_printer_char_or_blank(c.in), c.or_blank) << int(c.in);
  }
}

}  // namespace
}  // namespace kro
