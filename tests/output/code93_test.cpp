// Code 93 full ASCII with the ELK family's shift characters: ($) ":",
// (%) ";", (/) "<", (+) ">".
#include "output/code93.h"

#include <gtest/gtest.h>

#include <string>

namespace kro {
namespace {

std::string form(unsigned char c) {
  char out[2];
  int n = code93_char(out, c);
  return std::string(out, static_cast<size_t>(n));
}

// Source: the published Code 93 full-ASCII table (shift characters mapped as
// above).
TEST(Code93, FullAsciiTable) {
  struct Case {
    unsigned char c;
    const char* expected;
  };
  const Case cases[] = {
      {'a', ">A"},
      {'z', ">Z"},
      {'!', "<A"},
      {'"', "<B"},
      {'#', "<C"},
      {'&', "<F"},
      {'\'', "<G"},
      {'(', "<H"},
      {')', "<I"},
      {'*', "<J"},
      {',', "<L"},
      {':', "<Z"},
      {'@', ";V"},
      {'`', ";W"},
      {127, ";T"},
      {0, ";U"},
      {1, ":A"},
      {26, ":Z"},
      {27, ";A"},
      {31, ";E"},
      {';', ";F"},
      {'<', ";G"},
      {'=', ";H"},
      {'>', ";I"},
      {'?', ";J"},
      {'[', ";K"},
      {'\\', ";L"},
      {']', ";M"},
      {'^', ";N"},
      {'_', ";O"},
      {'{', ";P"},
      {'|', ";Q"},
      {'}', ";R"},
      {'~', ";S"},
      // Characters Code 93 holds itself.
      {'0', "0"},
      {'9', "9"},
      {'A', "A"},
      {'Z', "Z"},
      {' ', " "},
      {'-', "-"},
      {'.', "."},
      {'$', "$"},
      {'/', "/"},
      {'+', "+"},
      {'%', "%"},
  };
  for (const auto& c : cases) EXPECT_EQ(form(c.c), c.expected) << int(c.c);
}

TEST(Code93, AboveAsciiGivesNothing) {
  for (int c = 128; c < 256; ++c) EXPECT_EQ(form(static_cast<unsigned char>(c)), "") << c;
}

TEST(Code93, EveryAsciiCharacterHasAForm) {
  for (int c = 0; c < 128; ++c) {
    std::string f = form(static_cast<unsigned char>(c));
    ASSERT_FALSE(f.empty()) << c;
    // A two-byte form is always a shift character and an upper-case letter,
    // so no form ever carries the command character "#".
    if (f.size() == 2) {
      EXPECT_NE(std::string_view(":;<>").find(f[0]), std::string_view::npos) << c;
      EXPECT_TRUE(f[1] >= 'A' && f[1] <= 'Z') << c;
    }
  }
}

TEST(Code93, Text) {
  EXPECT_EQ(code93_text("Ab-1!"), "A>B-1<A");
}

}  // namespace
}  // namespace kro
