// Turning what the terminal delivers (a character, or one of the named keys of
// the keypad) into the (character code, scan code) pairs of the keyboard BIOS,
// including the Esc-digit convention for terminals without function keys.
// Pure, so the table is tested without a terminal; Terminal feeds it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace kro {

// One input from the terminal: a character, or a key its description names.
struct TermInput {
  enum class Kind : uint8_t {
    kChar,      // ch holds the character (a Unicode code point)
    kFunction,  // function holds 1-10
    kUp,
    kDown,
    kLeft,
    kRight,
    kDelete,
    kEnter,
    kBackspace,
    kOther,  // a key the program has no use for
  };
  Kind kind = Kind::kChar;
  char32_t ch = 0;
  int function = 0;

  static TermInput character(char32_t c) { return TermInput{Kind::kChar, c, 0}; }
  static TermInput function_key(int n) { return TermInput{Kind::kFunction, 0, n}; }
  static TermInput named(Kind k) { return TermInput{k, 0, 0}; }
};

// The bytes a key sends, as the terminal's description gives them (the
// description stays loaded while the terminal is open).
struct KeySequence {
  std::string_view bytes;
  TermInput input;
};

// Splits the bytes read from the terminal into inputs: the longest key
// sequence of the table that they start with, else one character of the
// locale's encoding. Bytes that may still become a key or a character wait
// for more, until the caller says the wait is over; a byte that is no
// character in the encoding is taken as the code of the same number.
class TermByteReader {
 public:
  // utf8: the terminal speaks UTF-8, whatever the C library's locale says;
  // otherwise characters are read in the encoding of the current locale.
  explicit TermByteReader(std::vector<KeySequence> keys = {}, bool utf8 = true)
      : keys_(std::move(keys)), utf8_(utf8) {}
  void add(const char* bytes, size_t n) { pending_.append(bytes, n); }
  // The next input; false when there is none yet. With wait_over, bytes that
  // could still grow into a key go out as characters.
  bool next(TermInput* input, bool wait_over);
  bool has_bytes() const { return !pending_.empty(); }

 private:
  // The length of the character at the front: 0 while it is cut short,
  // size_t(-1) when the bytes are no character.
  size_t next_character(char32_t* ch) const;

  std::vector<KeySequence> keys_;
  bool utf8_ = true;
  std::string pending_;
};

// The key one input gives, or nothing (characters without a CP437 code, keys
// the program does not know, NUL).
std::optional<Key> translate_input(const TermInput& input);

// Applies the Esc convention on top of translate_input: Esc followed within
// kEscWindow by 1-9 or 0 gives F1-F10; an Esc on its own gives nothing, and
// one followed by another key is dropped. A control sequence that the
// terminal's description did not turn into a key (Esc [ ... final byte, or
// Esc O and one character) is swallowed whole.
class TermKeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kEscWindow{300};

  std::optional<Key> feed(const TermInput& input, Clock::time_point now);
  // Forgets an Esc whose window has passed; true while one is still pending.
  bool expire(Clock::time_point now);
  bool esc_pending() const { return esc_pending_; }

 private:
  enum class Sequence : uint8_t { kNone, kCsi, kSs3 };
  bool esc_pending_ = false;
  Sequence sequence_ = Sequence::kNone;
  Clock::time_point esc_time_{};
};

}  // namespace kro
