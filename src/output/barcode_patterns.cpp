// The pattern-form encoders. Every piece below is the unit string of one
// symbol character by the rule: a bar module "10", a space module "00", and
// one more "0" after every run of spaces. A piece that ends in a bar leaves
// out that bar's last "0", which the next piece begins with.
#include "output/barcode_patterns.h"
#include "platform/ascii_case.h"

#include <algorithm>
#include <array>

#include "output/check_digits.h"

namespace kro {

namespace {

// EAN/UPC left-hand odd parity (set A), with the leading "0" owed by the bar
// before it. Standard patterns 0001101 ... 0001011.
constexpr std::array<std::string_view, 10> kSetA = {
    "0000000010100001", "0000001010000001", "0000001000000101", "0000101010100001",
    "0000100000000101", "0000101000000001", "0000100001010101", "0000101010000101",
    "0000101000010101", "0000000010000101"};
// Left-hand even parity (set B): 0100111 ... 0010111.
constexpr std::array<std::string_view, 10> kSetB = {
    "0000100000010101", "0000101000000101", "0000001010000101", "0000100000000001",
    "0000001010100001", "0000101010000001", "0000000000100001", "0000001000000001",
    "0000000010000001", "0000001000010101"};
// Right-hand patterns (set C): 1110010 ... 1110100; they begin with a bar.
constexpr std::array<std::string_view, 10> kSetC = {
    "1010100000010000", "1010000001010000", "1010000101000000", "1000000000010000",
    "1000010101000000", "1000000101010000", "1000010000000000", "1000000001000000",
    "1000000100000000", "1010100001000000"};
// The EAN-13 first-digit parity table: 0 set A, 1 set B (0: AAAAAA .. 9: ABBABA).
constexpr std::array<std::array<uint8_t, 6>, 10> kEan13Parity = {{{0, 0, 0, 0, 0, 0},
                                                                  {0, 0, 1, 0, 1, 1},
                                                                  {0, 0, 1, 1, 0, 1},
                                                                  {0, 0, 1, 1, 1, 0},
                                                                  {0, 1, 0, 0, 1, 1},
                                                                  {0, 1, 1, 0, 0, 1},
                                                                  {0, 1, 1, 1, 0, 0},
                                                                  {0, 1, 0, 1, 0, 1},
                                                                  {0, 1, 0, 1, 1, 0},
                                                                  {0, 1, 1, 0, 1, 0}}};

// The units come to 33 because six narrow and three wide elements make 15 modules, or 30 units,
// the four space runs add one "0" each, and the closing bar leaves one out. A new entry must keep
// this count and must not come last, as the lookup falls back on the last entry.
struct Code39Piece {
  char c;
  std::string_view units;  // 33 units, wide elements three modules wide
};
// The 43 Code 39 characters, the start/stop "*", and "@" for the blank.
constexpr std::array<Code39Piece, 45> kCode39 = {{
    {'0', "100001000000001010100001010100001"}, {'1', "101010000100000000100001000010101"},
    {'2', "100001010100000000100001000010101"}, {'3', "101010000101010000000010000100001"},
    {'4', "100001000000001010100001000010101"}, {'5', "101010000100000000101010000100001"},
    {'6', "100001010100000000101010000100001"}, {'7', "100001000000001000010101000010101"},
    {'8', "101010000100000000100001010100001"}, {'9', "100001010100000000100001010100001"},
    {'A', "101010000100001000000001000010101"}, {'B', "100001010100001000000001000010101"},
    {'C', "101010000101010000100000000100001"}, {'D', "100001000010101000000001000010101"},
    {'E', "101010000100001010100000000100001"}, {'F', "100001010100001010100000000100001"},
    {'G', "100001000010000000010101000010101"}, {'H', "101010000100001000000001010100001"},
    {'I', "100001010100001000000001010100001"}, {'J', "100001000010101000000001010100001"},
    {'K', "101010000100001000010000000010101"}, {'L', "100001010100001000010000000010101"},
    {'M', "101010000101010000100001000000001"}, {'N', "100001000010101000010000000010101"},
    {'O', "101010000100001010100001000000001"}, {'P', "100001010100001010100001000000001"},
    {'Q', "100001000010000101010000000010101"}, {'R', "101010000100001000010101000000001"},
    {'S', "100001010100001000010101000000001"}, {'T', "100001000010101000010101000000001"},
    {'U', "101010000000010000100001000010101"}, {'V', "100000000101010000100001000010101"},
    {'W', "101010000000010101000010000100001"}, {'X', "100000000100001010100001000010101"},
    {'Y', "101010000000010000101010000100001"}, {'Z', "100000000101010000101010000100001"},
    {'-', "100000000100001000010101000010101"}, {'.', "101010000000010000100001010100001"},
    {' ', "100000000101010000100001010100001"}, {'*', "100000000100001010100001010100001"},
    {'$', "100000000100000000100000000100001"}, {'/', "100000000100000000100001000000001"},
    {'+', "100000000100001000000001000000001"}, {'%', "100001000000001000000001000000001"},
    {'@', "100000000101010000100001010100001"},
}};
// The 2 of 5 width table, 1 = wide (0: NNWWN .. 9: NWNWN).
constexpr std::array<std::array<uint8_t, 5>, 10> kTwoOfFive = {{{0, 0, 1, 1, 0},
                                                                {1, 0, 0, 0, 1},
                                                                {0, 1, 0, 0, 1},
                                                                {1, 1, 0, 0, 0},
                                                                {0, 0, 1, 0, 1},
                                                                {1, 0, 1, 0, 0},
                                                                {0, 1, 1, 0, 0},
                                                                {0, 0, 0, 1, 1},
                                                                {1, 0, 0, 1, 0},
                                                                {0, 1, 0, 1, 0}}};

// Six blank units, then bar, space, bar: "10", "000", "1". The last bar still owes its "0", so a
// piece that begins with that "0" has to follow, as the set A and set B rows do.
constexpr std::string_view kEanStart = "000000100001";  // blank lead and left guard
// The first "0" closes the last bar of the left half. The rest is space, bar, space, bar, space,
// which ends complete, so the set C rows can begin with a bar.
constexpr std::string_view kEanCentre = "00001000010000";
constexpr std::string_view kEan8End = "100001000000";  // right guard and blank tail
constexpr std::string_view kEan13End = "10000100";
constexpr std::string_view kUpcEnd = "10000100000000000000";
// One narrow space between characters: the "0" owed by the bar before it, "00" for the module and
// "0" for the end of the run.
constexpr std::string_view kCode39Gap = "0000";
constexpr std::string_view kItfStart = "1000010000";
constexpr std::string_view kItfStop = "10101000010000";
// Both bar widths leave out their last "0" and both space widths begin with it, so a bar must be
// followed by a space from the next table. A wide space is 1 + 6 + 1 = 8 units.
constexpr std::string_view kItfBar[2] = {"1", "10101"};          // narrow, wide
constexpr std::string_view kItfSpace[2] = {"0000", "00000000"};  // narrow, wide
// Stored bytes, not units: each "@" is 0x40 with no unit set, so these are 24 blank units that do
// not go through the packer.
constexpr std::string_view kFourBlankBytes = "@@@@";

std::string upc_start() {
  return std::string(22, '0') + "100001";
}
// Two fillers are 80 units, the room of five digits of 16 units each. This keeps the long-bar
// pattern in step with the full one.
std::string upc_filler() {
  return std::string(40, '0');
}

// A digit's table row. The callers pass digits; anything else is taken as
// its code modulo 10 so that no table is read outside its rows.
size_t digit_index(char c) {
  // The second modulo brings negative remainders into range: a blank gives 32 - 48 = -16, then -6,
  // then row 4.
  int d = c - '0';
  return static_cast<size_t>(((d % 10) + 10) % 10);
}

// Moves "0" to "9" onto "P" to "Y", the codes the human-readable lines use for their digits.
char human_digit(char c) {
  return static_cast<char>(c + 32);
}

std::string_view code39_piece(char c) {
  c = upper_ascii(c);
  // The "*" entry is passed over because a start/stop character inside the data would end the
  // symbol early. A blank is passed over too and gets the same units from the "@" entry below.
  for (const Code39Piece& p : kCode39)
    if (p.c == c && c != ' ' && c != '*') return p.units;
  return kCode39.back().units;  // "@": the blank
}

std::string_view code39_star() {
  for (const Code39Piece& p : kCode39)
    if (p.c == '*') return p.units;
  return {};
}

// Call this last: it stores the rest of the units and then moves the bytes out, so the buffer is
// used up afterwards.
std::string finished(PatternBuffer& buf) {
  flush_units(buf);
  return std::move(buf.bytes);
}

}  // namespace

// The leading 1 bit is pushed up by each unit and becomes the 0x40 of the finished byte. "100001"
// turns 1 into binary 1100001, which is 0x61. Units left over stay pending for the next call, so
// pieces need not be multiples of six long.
void pack_units(PatternBuffer& buffer, std::string_view units) {
  for (char u : units) {
    buffer.pending_byte = static_cast<int16_t>((buffer.pending_byte << 1) | (u == '1' ? 1 : 0));
    // The count starts at 1 for the marker bit, so 7 means six units are in. Both fields go back
    // to 1 together; otherwise the next byte would lose its marker or its length.
    if (++buffer.pending_count == 7) {
      buffer.bytes.push_back(static_cast<char>(buffer.pending_byte));
      buffer.pending_byte = 1;
      buffer.pending_count = 1;
    }
  }
}

int16_t flush_units(PatternBuffer& buffer) {
  int held = buffer.pending_count - 1;
  if (held <= 0) return 0;
  // The shift brings the marker bit up to 0x40. With "101" pending, binary 1101 moves up by 3 to
  // 1101000, and 3 is returned.
  buffer.bytes.push_back(static_cast<char>(buffer.pending_byte << (6 - held)));
  buffer.pending_byte = 1;
  buffer.pending_count = 1;
  return static_cast<int16_t>(6 - held);
}

// The digits are copied before an output is written, so value may be a view of one of the output
// strings.
void encode_ean8(std::string_view value, std::string& human_line, std::string& pattern_bytes) {
  // Short values are filled with zeros on the right and longer ones cut, so a check digit passed
  // in as the eighth is dropped and worked out anew. "1234567" has the weighted sum 60 and becomes
  // "12345670".
  std::string d(value.substr(0, std::min<size_t>(value.size(), 7)));
  d.resize(7, '0');
  d += ean8_check_digit(d);

  human_line = std::string(9, ' ') + "@~";
  for (int i = 0; i < 4; ++i) human_line += human_digit(d[i]);
  human_line += 'B';
  for (int i = 4; i < 8; ++i) human_line += human_digit(d[i]);
  human_line += "[   ";

  PatternBuffer buf;
  // This replaces the whole byte string, so it must come before the first units are packed.
  buf.bytes = kFourBlankBytes;
  pack_units(buf, kEanStart);
  for (int i = 0; i < 4; ++i) pack_units(buf, kSetA[digit_index(d[i])]);
  pack_units(buf, kEanCentre);
  for (int i = 4; i < 8; ++i) pack_units(buf, kSetC[digit_index(d[i])]);
  pack_units(buf, kEan8End);
  pattern_bytes = finished(buf);
}

// The first digit gets no bars of its own. It chooses the set for each of the six left-hand
// digits, and a reader gets it back from that choice.
void encode_ean13(std::string_view value, std::string& human_line, std::string& pattern_bytes) {
  std::string d(value.substr(0, std::min<size_t>(value.size(), 12)));
  d.resize(12, '0');
  d += ean13_check_digit(d);

  human_line = std::string(6, ' ');
  human_line += human_digit(d[0]);
  human_line += "   ~";
  for (int i = 1; i < 7; ++i) human_line += human_digit(d[i]);
  human_line += '\x7F';
  human_line += "   ";
  for (int i = 7; i < 13; ++i) human_line += human_digit(d[i]);
  human_line += 'B';

  PatternBuffer buf;
  buf.bytes = kFourBlankBytes;
  pack_units(buf, kEanStart);
  // With a first digit of 4 the row is 0, 1, 0, 0, 1, 1, so the left half is drawn from sets A, B,
  // A, A, B, B. Both sets have 16 units to a digit, so the length does not depend on the choice.
  const auto& parity = kEan13Parity[digit_index(d[0])];
  for (int i = 1; i < 7; ++i)
    pack_units(buf, parity[i - 1] ? kSetB[digit_index(d[i])] : kSetA[digit_index(d[i])]);
  pack_units(buf, kEanCentre);
  for (int i = 7; i < 13; ++i) pack_units(buf, kSetC[digit_index(d[i])]);
  pack_units(buf, kEan13End);
  pattern_bytes = finished(buf);
}

// Both patterns are 254 units, or 43 bytes with the padding, and their guards and outer digits
// fall on the same units, so they can be laid over each other. A change to the start, filler or
// end must keep them equal.
void encode_upc_a(std::string_view value, std::string& human_line, std::string& long_bar_pattern,
                  std::string& full_pattern) {
  std::string d(value.substr(0, std::min<size_t>(value.size(), 11)));
  d.resize(11, '0');
  d += upc_a_check_digit(d);

  human_line.assign(1, human_digit(d[0]));
  human_line += std::string(18, ' ') + "@";
  // The line takes the digits up to the eleventh; the check digit goes into the two patterns only.
  for (int i = 1; i < 6; ++i) human_line += human_digit(d[i]);
  human_line += '@';
  for (int i = 6; i < 11; ++i) human_line += human_digit(d[i]);
  human_line += "@@@";

  PatternBuffer longs;
  pack_units(longs, upc_start());
  pack_units(longs, kSetA[digit_index(d[0])]);
  // Blank room for digits 2 to 6; the second pair of fillers stands for digits 7 to 11.
  pack_units(longs, upc_filler());
  pack_units(longs, upc_filler());
  pack_units(longs, kEanCentre);
  pack_units(longs, upc_filler());
  pack_units(longs, upc_filler());
  pack_units(longs, kSetC[digit_index(d[11])]);
  pack_units(longs, kUpcEnd);
  long_bar_pattern = finished(longs);

  PatternBuffer full;
  pack_units(full, upc_start());
  for (int i = 0; i < 6; ++i) pack_units(full, kSetA[digit_index(d[i])]);
  pack_units(full, kEanCentre);
  for (int i = 6; i < 12; ++i) pack_units(full, kSetC[digit_index(d[i])]);
  pack_units(full, kUpcEnd);
  full_pattern = finished(full);
}

// Each character takes 33 + 4 = 37 units, the two stars included, so "A1" makes 148 units and 25
// bytes. An empty value still gives both stars. No check character is added.
void encode_code39(std::string_view value, std::string& pattern_bytes) {
  PatternBuffer buf;
  const std::string_view star = code39_star();
  pack_units(buf, star);
  pack_units(buf, kCode39Gap);
  for (char c : value) {
    pack_units(buf, code39_piece(c));
    pack_units(buf, kCode39Gap);
  }
  pack_units(buf, star);
  pack_units(buf, kCode39Gap);
  pattern_bytes = finished(buf);
}

// A digit pair takes 41 units, since each digit has two wide and three narrow elements. "12" gives
// 10 + 41 + 14 = 65 units, stored as 11 bytes.
void encode_itf(std::string_view value, std::string& pattern_bytes) {
  PatternBuffer buf;
  pack_units(buf, kItfStart);
  // The halved size drops an odd last digit and keeps the second index of the pair inside the
  // value.
  for (size_t pair = 0; pair < value.size() / 2; ++pair) {
    const auto& bars = kTwoOfFive[digit_index(value[2 * pair])];
    const auto& spaces = kTwoOfFive[digit_index(value[2 * pair + 1])];
    // The first digit of the pair sets the bars and the second the spaces between them. For "12"
    // the first step is a wide bar and a narrow space, "10101" and "0000".
    for (int k = 0; k < 5; ++k) {
      pack_units(buf, kItfBar[bars[k]]);
      pack_units(buf, kItfSpace[spaces[k]]);
    }
  }
  pack_units(buf, kItfStop);
  pattern_bytes = finished(buf);
}

}  // namespace kro
