// The Code 93 full-ASCII table (the published one, shift characters written
// as the ELK family expects them).
#include "output/code93.h"

#include <array>
#include <string_view>

namespace kro {

namespace {

// Turns text into the Code 93 full-ASCII form by table lookup. build_table fills one entry per
// ASCII character at compile time, either the character itself or a shift character with a letter.
// code93_char reads that table for one byte, and code93_text joins the results for a whole string.
struct FullAsciiEntry {
  char c;
  char first;
  char second;  // 0 when the character stands for itself
};

// ($) ":", (%) ";", (/) "<", (+) ">".
constexpr std::array<FullAsciiEntry, 128> build_table() {
  std::array<FullAsciiEntry, 128> t{};
  for (int c = 0; c < 128; ++c) t[c] = {static_cast<char>(c), 0, 0};
  auto shift = [&t](int c, char s, char letter) { t[c] = {static_cast<char>(c), s, letter}; };
  auto self = [&t](int c) { t[c] = {static_cast<char>(c), static_cast<char>(c), 0}; };
  shift(0, ';', 'U');                                                             // NUL (%)U
  for (int c = 1; c <= 26; ++c) shift(c, ':', static_cast<char>('A' + c - 1));    // ($)A-Z
  for (int c = 27; c <= 31; ++c) shift(c, ';', static_cast<char>('A' + c - 27));  // (%)A-E
  self(' ');
  constexpr std::string_view kSlashRow = "!\"#$%&'()*+,";  // (/)A .. (/)L
  for (size_t i = 0; i < kSlashRow.size(); ++i)
    shift(kSlashRow[i], '<', static_cast<char>('A' + i));
  // Has to come after the slash row, which has just given "$", "%" and "+" shifted pairs ("$"
  // would go out as "<D"). Writing the entries again makes them single characters.
  for (char c : std::string_view("$%+-./")) self(c);  // native in Code 93
  for (int c = '0'; c <= '9'; ++c) self(c);
  shift(':', '<', 'Z');
  constexpr std::string_view kPercentRow1 = ";<=>?";  // (%)F .. (%)J
  for (size_t i = 0; i < kPercentRow1.size(); ++i)
    shift(kPercentRow1[i], ';', static_cast<char>('F' + i));
  shift('@', ';', 'V');
  for (int c = 'A'; c <= 'Z'; ++c) self(c);
  constexpr std::string_view kPercentRow2 = "[\\]^_";  // (%)K .. (%)O
  for (size_t i = 0; i < kPercentRow2.size(); ++i)
    shift(kPercentRow2[i], ';', static_cast<char>('K' + i));
  shift('`', ';', 'W');
  for (int c = 'a'; c <= 'z'; ++c) shift(c, '>', static_cast<char>('A' + c - 'a'));
  constexpr std::string_view kPercentRow3 = "{|}~";  // (%)P .. (%)S
  for (size_t i = 0; i < kPercentRow3.size(); ++i)
    shift(kPercentRow3[i], ';', static_cast<char>('P' + i));
  shift(127, ';', 'T');
  return t;
}

constexpr std::array<FullAsciiEntry, 128> kFullAscii = build_table();

}  // namespace

int code93_char(char out[2], unsigned char c) {
  if (c > 127) return 0;
  const FullAsciiEntry& e = kFullAscii[c];
  if (e.c != static_cast<char>(c)) return 0;
  out[0] = e.first;
  // A zero second byte means one character, and out[1] is then left as it was.
  if (e.second == 0) return 1;
  out[1] = e.second;
  return 2;
}

std::string code93_text(std::string_view text) {
  std::string s;
  char buf[2];
  // The cast makes bytes above 127 arrive as 128-255, for which code93_char returns 0, so they are
  // dropped from the result. The call fills buf before append reads it.
  for (char c : text)
    s.append(buf, static_cast<size_t>(code93_char(buf, static_cast<unsigned char>(c))));
  return s;
}

}  // namespace kro
