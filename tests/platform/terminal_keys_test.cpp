// The terminal key table and the Esc-digit convention, without a terminal.
#include "platform/terminal_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kro {
namespace {

using Kind = TermInput::Kind;
using std::chrono::milliseconds;

// A key is a character code and a PC scan code; the character is 0 for function and cursor keys.
// No value means that the input yields no key.
struct KeyCase {
  const char* what;
  TermInput input;
  std::optional<Key> key;
};

// Function key n has scan code 58 + n, so F1 is 59 and F10 is 68. Plain letters use US positions,
// while umlauts and sharp s use the positions of a German keyboard; upper and lower case share one
// scan code. Characters outside ASCII get their CP437 code.
const KeyCase kKeyCases[] = {
    {"F1", TermInput::function_key(1), Key{0, 59}},
    {"F5", TermInput::function_key(5), Key{0, 63}},
    {"F10", TermInput::function_key(10), Key{0, 68}},
    {"F11 is not a key here", TermInput::function_key(11), std::nullopt},
    {"Up", TermInput::named(Kind::kUp), Key{0, 0x48}},
    {"Down", TermInput::named(Kind::kDown), Key{0, 0x50}},
    {"Left", TermInput::named(Kind::kLeft), Key{0, 0x4B}},
    {"Right", TermInput::named(Kind::kRight), Key{0, 0x4D}},
    {"Del", TermInput::named(Kind::kDelete), Key{0, 0x53}},
    {"keypad Enter", TermInput::named(Kind::kEnter), Key{13, 0x1C}},
    {"keypad Backspace", TermInput::named(Kind::kBackspace), Key{8, 0x0E}},
    {"Home and the like", TermInput::named(Kind::kOther), std::nullopt},
    {"CR", TermInput::character('\r'), Key{13, 0x1C}},
    {"LF", TermInput::character('\n'), Key{13, 0x1C}},
    {"DEL", TermInput::character(127), Key{8, 0x0E}},
    {"Ctrl-H", TermInput::character(8), Key{8, 0x0E}},
    {"Tab", TermInput::character('\t'), Key{9, 0x0F}},
    {"a", TermInput::character('a'), Key{'a', 0x1E}},
    {"A", TermInput::character('A'), Key{'A', 0x1E}},
    {"z (US layout)", TermInput::character('z'), Key{'z', 0x2C}},
    {"1", TermInput::character('1'), Key{'1', 0x02}},
    {"blank", TermInput::character(' '), Key{' ', 0x39}},
    {"~", TermInput::character('~'), Key{'~', 0x29}},
    {"Ctrl-C is a key", TermInput::character(3), Key{3, 0}},
    {"Ctrl-Z is a key", TermInput::character(26), Key{26, 0}},
    {"NUL is no key", TermInput::character(0), std::nullopt},
    {"ae", TermInput::character(U'\u00E4'), Key{132, 0x28}},
    {"AE", TermInput::character(U'\u00C4'), Key{142, 0x28}},
    {"ue", TermInput::character(U'\u00FC'), Key{129, 0x1A}},
    {"UE", TermInput::character(U'\u00DC'), Key{154, 0x1A}},
    {"oe", TermInput::character(U'\u00F6'), Key{148, 0x27}},
    {"OE", TermInput::character(U'\u00D6'), Key{153, 0x27}},
    {"sharp s", TermInput::character(U'\u00DF'), Key{225, 0x0C}},
    {"e acute: CP437 code, no scan code", TermInput::character(U'\u00E9'), Key{130, 0}},
    {"box drawing", TermInput::character(U'\u2502'), Key{179, 0}},
    {"euro sign: not in CP437", TermInput::character(U'\u20AC'), std::nullopt},
    {"C1 control", TermInput::character(0x85), std::nullopt},
};

TEST(TerminalKeys, TranslatesTheKeyTable) {
  for (const auto& c : kKeyCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(translate_input(c.input), c.key);
  }
}

// Time is passed in as an offset from t0_, so the limits can be tested to the millisecond without
// sleeping.
class EscDigit : public ::testing::Test {
 protected:
  using Clock = TermKeyDecoder::Clock;
  std::optional<Key> feed(char32_t ch, int at_ms) {
    return decoder_.feed(TermInput::character(ch), t0_ + milliseconds(at_ms));
  }
  TermKeyDecoder decoder_;
  Clock::time_point t0_ = Clock::now();
};

TEST_F(EscDigit, EscThenDigitGivesFunctionKeys) {
  const std::pair<char32_t, int> cases[] = {{'1', 1}, {'5', 5}, {'9', 9}, {'0', 10}};
  for (auto [digit, n] : cases) {
    EXPECT_EQ(feed(27, 0), std::nullopt);
    EXPECT_EQ(feed(digit, 120), keys::function(n)) << "digit " << static_cast<char>(digit);
  }
}

TEST_F(EscDigit, EscAloneGivesNothingAndLapsesAfter300ms) {
  EXPECT_EQ(feed(27, 0), std::nullopt);
  // The result tells whether the Esc is still waiting. The limit belongs to the window: at 300 ms
  // it waits, at 301 it has lapsed.
  EXPECT_TRUE(decoder_.expire(t0_ + milliseconds(300)));
  EXPECT_FALSE(decoder_.expire(t0_ + milliseconds(301)));
  EXPECT_FALSE(decoder_.esc_pending());
  EXPECT_EQ(feed('2', 320), keys::ascii('2'));
}

TEST_F(EscDigit, LateDigitIsAnOrdinaryDigit) {
  feed(27, 0);
  // No expire call comes between, so feed has to check the age of the Esc itself.
  EXPECT_EQ(feed('3', 301), keys::ascii('3'));
}

TEST_F(EscDigit, EscBeforeAnotherKeyIsDropped) {
  feed(27, 0);
  EXPECT_EQ(feed('x', 10), keys::ascii('x'));
  EXPECT_EQ(feed('4', 20), keys::ascii('4'));  // the Esc was used up by x
  feed(27, 30);
  // A key that arrives as a function key also uses up the Esc and is passed on unchanged.
  EXPECT_EQ(decoder_.feed(TermInput::function_key(3), t0_ + milliseconds(40)), keys::function(3));
}

TEST_F(EscDigit, UnnamedControlSequencesAreSwallowedWhole) {
  struct Case {
    const char* what;
    std::u32string bytes;
  } cases[] = {
      {"ESC [ 4 ~ (End on a mismatched TERM)", U"\x1b[4~"},
      {"ESC [ 1 ; 5 C (Ctrl-Right)", U"\x1b[1;5C"},
      {"ESC [ 2 0 0 ~ (bracketed paste start)", U"\x1b[200~"},
      {"ESC O P (F1 in application mode)", U"\x1bOP"},
  };
  // The time grows by 1 ms a byte, 23 inputs in all, so no sequence is broken by the 300 ms limit.
  int t = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (char32_t ch : c.bytes) EXPECT_EQ(feed(ch, t++), std::nullopt);
    // The key after the sequence is itself again.
    EXPECT_EQ(feed('a', t++), keys::ascii('a'));
  }
  // A lone "[" typed long after an Esc is an ordinary character.
  feed(27, 1000);
  // This comes 400 ms after the Esc, which has lapsed, so the bracket opens no sequence.
  EXPECT_EQ(feed('[', 1400), keys::ascii('['));
}

TEST_F(EscDigit, SecondEscStartsTheWindowAgain) {
  feed(27, 0);
  feed(27, 250);
  // 500 ms after the first Esc but only 250 after the second, so the digit counts from the second.
  EXPECT_EQ(feed('2', 500), keys::function(2));
}

// The reader over a small key table: each case adds its chunks one by one
// (taking every input each makes available), then says that the wait is
// over; the inputs, in order, are written as F1, Up, Bs, Other or U+XXXX.
std::string describe(const TermInput& in) {
  switch (in.kind) {
    case Kind::kFunction:
      return "F" + std::to_string(in.function);
    case Kind::kUp:
      return "Up";
    case Kind::kBackspace:
      return "Bs";
    case Kind::kOther:
      return "Other";
    case Kind::kChar: {
      char text[16];
      std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(in.ch));
      return text;
    }
    default:
      return "?";
  }
}

// A case passes only if inputs come out at the right moment: those that are certain while more
// bytes may follow, and those released only once the wait is over.
struct ReaderCase {
  const char* what;
  std::vector<std::string> chunks;
  const char* before_wait_over;  // the inputs while more bytes may come
  const char* after_wait_over;   // the inputs once the wait is over
};

// Some literals are split because a hex escape takes in every hex digit after it: "\x1b0" would be
// one escape, not Esc and 0. NUL is built with a length, as the literal "\0" would convert to an
// empty string.
const ReaderCase kReaderCases[] = {
    {"a key whole", {"\x1bOP"}, "F1", ""},
    {"a key in two reads", {"\x1b", "OA"}, "Up", ""},
    {"Esc alone waits, then is a character", {"\x1b"}, "", "U+001B"},
    {"a key cut short gives its bytes", {"\x1bO"}, "", "U+001B U+004F"},
    {"Esc and a digit: no key starts so",
     {"\x1b"
      "0"},
     "U+001B U+0030",
     ""},
    {"the longest key wins", {"\x1b[2~"}, "Other", ""},
    {"the shorter key once the longer cannot follow", {"\x1b[2x"}, "F2 U+0078", ""},
    {"a one-byte key",
     {"\x7f"
      "a"},
     "Bs U+0061",
     ""},
    {"UTF-8 in one read", {"\xc3\xa4\xe2\x82\xac"}, "U+00E4 U+20AC", ""},
    {"UTF-8 across reads", {"\xe2\x82", "\xac"}, "U+20AC", ""},
    {"UTF-8 cut short for good", {"\xc3"}, "", "U+00C3"},
    {"a lead byte before ASCII",
     {"\xc3"
      "A"},
     "U+00C3 U+0041",
     ""},
    {"no character: the byte's own number",
     {"\xff"
      "b"},
     "U+00FF U+0062",
     ""},
    {"an overlong form is no character", {"\xc0\x80"}, "U+00C0 U+0080", ""},
    {"NUL", {std::string(1, '\0')}, "U+0000", ""},
};

TEST(TermByteReader, SplitsBytesIntoKeysAndCharacters) {
  // "\x1b[2" is also the start of "\x1b[2~", so the reader has to hold it back until the next byte
  // decides: "~" gives Other, while "x" gives F2 followed by U+0078.
  const std::vector<KeySequence> table = {
      {"\x1bOP", TermInput::function_key(1)},       {"\x1bOA", TermInput::named(Kind::kUp)},
      {"\x1b[2", TermInput::function_key(2)},       {"\x1b[2~", TermInput::named(Kind::kOther)},
      {"\x7f", TermInput::named(Kind::kBackspace)},
  };
  for (const auto& c : kReaderCases) {
    SCOPED_TRACE(c.what);
    TermByteReader reader(table, true);
    // Drains the reader. With wait_over false it stops at bytes that could still grow into a key
    // or character; with true those are given up one by one, so "\x1bO" ends as U+001B U+004F.
    auto take = [&](bool wait_over) {
      std::string got;
      TermInput in;
      while (reader.next(&in, wait_over)) got += (got.empty() ? "" : " ") + describe(in);
      return got;
    };
    std::string before;
    for (const auto& chunk : c.chunks) {
      reader.add(chunk.data(), chunk.size());
      std::string got = take(false);
      if (!got.empty()) before += (before.empty() ? "" : " ") + got;
    }
    EXPECT_EQ(before, c.before_wait_over);
    EXPECT_EQ(take(true), c.after_wait_over);
    // Once the wait is over, nothing may stay behind to mix with later input.
    EXPECT_FALSE(reader.has_bytes());
  }
}

}  // namespace
}  // namespace kro
