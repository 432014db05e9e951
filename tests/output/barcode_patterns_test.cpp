// The pattern-form encoders, checked against a decoder written from the unit
// rule alone (a bar module is "10", a run of m space modules 2m + 1 zeros):
// the pattern bytes are unpacked, decoded into modules and compared with the
// module sequence built here from the published symbol tables.
#include "output/barcode_patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pattern_units.h"

namespace kro {
namespace {

using test::modules_of;
using test::units_of;

// --- the independent side -------------------------------------------------

// EAN/UPC left-hand odd parity codes (published table); the right-hand codes
// are their complements and the even-parity codes the right-hand ones read
// backwards.
constexpr std::string_view kL[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                     "0110001", "0101111", "0111011", "0110111", "0001011"};
std::string r_code(int d) {
  std::string s(kL[d]);
  for (char& c : s) c = c == '0' ? '1' : '0';
  return s;
}
std::string g_code(int d) {
  std::string s = r_code(d);
  return std::string(s.rbegin(), s.rend());
}
// First-digit parity of EAN-13 (L odd, G even).
constexpr std::string_view kParity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                          "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

// Code 39: nine elements (bar, space, ...), "w" wide (3 modules), "n" narrow.
struct Code39Row {
  char c;
  std::string_view widths;
};
constexpr Code39Row kCode39[] = {
    {'0', "nnnwwnwnn"}, {'1', "wnnwnnnnw"}, {'2', "nnwwnnnnw"}, {'3', "wnwwnnnnn"},
    {'4', "nnnwwnnnw"}, {'5', "wnnwwnnnn"}, {'6', "nnwwwnnnn"}, {'7', "nnnwnnwnw"},
    {'8', "wnnwnnwnn"}, {'9', "nnwwnnwnn"}, {'A', "wnnnnwnnw"}, {'B', "nnwnnwnnw"},
    {'C', "wnwnnwnnn"}, {'D', "nnnnwwnnw"}, {'E', "wnnnwwnnn"}, {'F', "nnwnwwnnn"},
    {'G', "nnnnnwwnw"}, {'H', "wnnnnwwnn"}, {'I', "nnwnnwwnn"}, {'J', "nnnnwwwnn"},
    {'K', "wnnnnnnww"}, {'L', "nnwnnnnww"}, {'M', "wnwnnnnwn"}, {'N', "nnnnwnnww"},
    {'O', "wnnnwnnwn"}, {'P', "nnwnwnnwn"}, {'Q', "nnnnnnwww"}, {'R', "wnnnnnwwn"},
    {'S', "nnwnnnwwn"}, {'T', "nnnnwnwwn"}, {'U', "wwnnnnnnw"}, {'V', "nwwnnnnnw"},
    {'W', "wwwnnnnnn"}, {'X', "nwnnwnnnw"}, {'Y', "wwnnwnnnn"}, {'Z', "nwwnwnnnn"},
    {'-', "nwnnnnwnw"}, {'.', "wwnnnnwnn"}, {' ', "nwwnnnwnn"}, {'*', "nwnnwnwnn"},
    {'$', "nwnwnwnnn"}, {'/', "nwnwnnnwn"}, {'+', "nwnnnwnwn"}, {'%', "nnnwnwnwn"},
};
// 2 of 5 widths, five per digit.
constexpr std::string_view kTwoOfFive[10] = {"nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw",
                                             "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"};

std::string code39_modules(char c) {
  for (const auto& row : kCode39) {
    if (row.c != c) continue;
    std::string m;
    for (size_t i = 0; i < 9; ++i) m.append(row.widths[i] == 'w' ? 3 : 1, i % 2 == 0 ? '1' : '0');
    return m;
  }
  ADD_FAILURE() << "no Code 39 row for " << c;
  return "";
}

int digit(char c) {
  return c - '0';
}

// --- the tests ----------------------------------------------------------

TEST(PatternPacker, BytesAndFlush) {
  PatternBuffer b;
  pack_units(b, "101010");
  EXPECT_EQ(b.bytes, std::string(1, static_cast<char>(0x40 | 0x2A)));
  EXPECT_EQ(flush_units(b), 0);  // a multiple of six leaves nothing
  EXPECT_EQ(b.bytes.size(), 1u);

  pack_units(b, "1101");
  EXPECT_EQ(flush_units(b), 2);  // four units: two of padding
  ASSERT_EQ(b.bytes.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(b.bytes[1]), 0x40 | 0x34);  // 110100
  EXPECT_EQ(flush_units(b), 0);
  EXPECT_EQ(b.bytes.size(), 2u);

  PatternBuffer blank;
  pack_units(blank, "000000");
  EXPECT_EQ(blank.bytes, "@");
}

TEST(PatternEncoders, Ean8) {
  std::string human, pattern;
  encode_ean8("1234567", human, pattern);
  // The check digit 0 is added; 4 blank bytes, 166 units = 27 full bytes and
  // one flushed byte with two padding units.
  ASSERT_EQ(pattern.size(), 4u + 27u + 1u);
  EXPECT_EQ(pattern.substr(0, 4), "@@@@");
  EXPECT_EQ(static_cast<unsigned char>(pattern.back()) & 0x03, 0);
  std::string units = units_of(pattern).substr(24);
  EXPECT_EQ(units.substr(0, 166).size(), 166u);

  const std::string d = "12345670";
  std::string expected = "101";
  for (int i = 0; i < 4; ++i) expected += kL[digit(d[i])];
  expected += "01010";
  for (int i = 4; i < 8; ++i) expected += r_code(digit(d[i]));
  expected += "101";
  EXPECT_EQ(modules_of(units), expected);

  EXPECT_EQ(human, std::string(9, ' ') + "@~QRSTBUVWP[   ");
}

TEST(PatternEncoders, Ean13) {
  for (std::string_view value : {"400638133393", "590123412345", "000000000000", "999999999999"}) {
    std::string human, pattern;
    encode_ean13(value, human, pattern);
    std::string d(value);
    // Check digit by the published rule, independently.
    int s = 0;
    for (int i = 0; i < 12; ++i) s += digit(d[i]) * (i % 2 ? 3 : 1);
    d += static_cast<char>('0' + (10 - s % 10) % 10);

    std::string expected = "101";
    for (int i = 1; i < 7; ++i)
      expected +=
          kParity[digit(d[0])][i - 1] == 'L' ? std::string(kL[digit(d[i])]) : g_code(digit(d[i]));
    expected += "01010";
    for (int i = 7; i < 13; ++i) expected += r_code(digit(d[i]));
    expected += "101";
    EXPECT_EQ(modules_of(units_of(pattern)), expected) << value;

    std::string h = std::string(6, ' ') + static_cast<char>(d[0] + 32) + "   ~";
    for (int i = 1; i < 7; ++i) h += static_cast<char>(d[i] + 32);
    h += "\x7F   ";
    for (int i = 7; i < 13; ++i) h += static_cast<char>(d[i] + 32);
    h += 'B';
    EXPECT_EQ(human, h) << value;
  }
}

TEST(PatternEncoders, UpcA) {
  std::string human, longs, full;
  encode_upc_a("03600029145", human, longs, full);
  const std::string d = "036000291452";
  std::string expected = "101";
  for (int i = 0; i < 6; ++i) expected += kL[digit(d[i])];
  expected += "01010";
  for (int i = 6; i < 12; ++i) expected += r_code(digit(d[i]));
  expected += "101";
  std::string full_units = units_of(full);
  EXPECT_EQ(modules_of(full_units), expected);

  // The long-bar pattern is the full one with digits 2-11 left blank: units
  // 44-123 (digits 2-6) and 138-217 (digits 7-11) after the 28-unit start,
  // the 16 units of digit 1 and the 14 of the centre guard.
  std::string blanked = full_units;
  for (size_t i = 44; i < 124; ++i) blanked[i] = '0';
  for (size_t i = 138; i < 218; ++i) blanked[i] = '0';
  EXPECT_EQ(units_of(longs), blanked);

  EXPECT_EQ(human, std::string("P") + std::string(18, ' ') + "@SVPPP@RYQTU@@@");
}

TEST(PatternEncoders, Code39) {
  std::string pattern;
  encode_code39("a-1", pattern);
  std::string expected;
  for (char c : std::string_view("*A-1*")) expected += code39_modules(c) + "0";
  expected.pop_back();  // the gap after the stop character is trailing space
  EXPECT_EQ(modules_of(units_of(pattern)), expected);

  // Characters without a Code 39 form print as blanks; "@" is the blank too.
  std::string with_hash, with_blank, with_at;
  encode_code39("A#B", with_hash);
  encode_code39("A B", with_blank);
  encode_code39("A@B", with_at);
  EXPECT_EQ(with_hash, with_blank);
  EXPECT_EQ(with_at, with_blank);
}

TEST(PatternEncoders, Code39EveryCharacter) {
  for (const auto& row : kCode39) {
    if (row.c == '*') continue;
    std::string pattern;
    encode_code39(std::string(1, row.c), pattern);
    std::string expected =
        code39_modules('*') + "0" + code39_modules(row.c) + "0" + code39_modules('*');
    EXPECT_EQ(modules_of(units_of(pattern)), expected) << row.c;
  }
}

TEST(PatternEncoders, InterleavedTwoOfFive) {
  std::string odd, even;
  encode_itf("12345", odd);
  encode_itf("1234", even);
  EXPECT_EQ(odd, even);  // the last odd digit is not encoded

  std::string expected = "1010";
  for (std::string_view pair : {"12", "34"}) {
    for (int k = 0; k < 5; ++k) {
      expected.append(kTwoOfFive[digit(pair[0])][k] == 'w' ? 3 : 1, '1');
      expected.append(kTwoOfFive[digit(pair[1])][k] == 'w' ? 3 : 1, '0');
    }
  }
  expected += "11101";
  EXPECT_EQ(modules_of(units_of(even)), expected);
}

}  // namespace
}  // namespace kro
