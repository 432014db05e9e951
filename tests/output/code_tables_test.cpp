// The character pitch of the ELK font letters and the ELK520 one-character
// codes (magnification letters, element widths, size letters).
#include <gtest/gtest.h>

#include <cmath>

#include "output/char_pitch.h"
#include "output/elk520_codes.h"

namespace kro {
namespace {

TEST(CharPitch, Table) {
  struct Case {
    char letter;
    double mm;
  };
  const Case cases[] = {{'F', 1.0},  {'E', 1.125}, {'A', 1.625}, {'9', 1.75}, {'G', 1.875},
                        {'0', 2.0},  {'4', 2.5},   {'8', 3.0},   {'H', 3.25}, {'K', 4.0},
                        {'N', 4.75}, {'O', 5.0},   {'P', 5.0},   {'Q', 6.0},  {'Z', 15.0},
                        {'a', 16.0}, {'z', 41.0},  {'#', 5.0},   {'\0', 5.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(char_pitch(c.letter), c.mm) << c.letter;
}

TEST(Elk520Codes, MagLetterAndDotCode) {
  EXPECT_EQ(mag_letter(1), '1');
  EXPECT_EQ(mag_letter(2), '2');
  EXPECT_EQ(mag_letter(4), '4');
  EXPECT_EQ(mag_letter(8), '8');
  EXPECT_EQ(mag_letter(16), 'G');
  EXPECT_EQ(mag_letter(3), '1');
  EXPECT_EQ(dot_code(0), '0');
  EXPECT_EQ(dot_code(9), '9');
  EXPECT_EQ(dot_code(10), 'A');
  EXPECT_EQ(dot_code(35), 'Z');
  EXPECT_EQ(dot_code(36), '\xFF');
  EXPECT_EQ(dot_code(-1), '\xFF');
}

TEST(Elk520Codes, SizeLetterEdges) {
  struct Case {
    int dots;
    char letter;
  };
  const Case cases[] = {{-5, 'F'},  {8, 'F'},   {9, 'E'},   {13, 'A'},  {14, '9'},  {15, 'G'},
                        {16, '0'},  {24, '8'},  {25, 'H'},  {27, 'H'},  {28, 'I'},  {29, 'I'},
                        {32, 'K'},  {33, 'K'},  {41, 'O'},  {42, 'Q'},  {52, 'Q'},  {53, 'R'},
                        {60, 'R'},  {61, 'S'},  {124, 'Z'}, {125, 'a'}, {132, 'a'}, {133, 'b'},
                        {324, 'y'}, {325, 'z'}, {5000, 'z'}};
  for (const auto& c : cases) EXPECT_EQ(size_letter(c.dots), c.letter) << c.dots;
}

// Each size goes to the pitch letter nearest to it at 8 dots per mm: checked
// against the pitch table for the letters that table has.
TEST(Elk520Codes, SizeLetterMatchesPitchTable) {
  for (char letter :
       std::string_view("FEDCBA9G012345678HIJKLMNOQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) {
    int dots = static_cast<int>(std::lround(char_pitch(letter) * 8));
    EXPECT_EQ(size_letter(dots), letter) << letter << " " << dots;
  }
}

}  // namespace
}  // namespace kro
