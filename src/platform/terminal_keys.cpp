// The terminal's key table: named keys to their BIOS scan codes, characters to
// their CP437 code and the scan code of their key.
#include "platform/terminal_keys.h"

#include "platform/cp437.h"

namespace kro {

namespace {

std::optional<Key> translate_character(char32_t ch) {
  switch (ch) {
    case 0:
      return std::nullopt;  // a code word of 0 means "no key" to the BIOS
    case '\r':
    case '\n':
      return keys::enter();
    case keys::kBackspaceCode:
    case 127:  // DEL, what most terminals send for Backspace
      return keys::backspace();
    default:
      break;
  }
  if (ch < 0x80) return keys::ascii(static_cast<char>(ch));
  int code = unicode_to_cp437(ch);
  if (code < 0) return std::nullopt;
  return keys::from_cp437(static_cast<uint8_t>(code));
}

}  // namespace

std::optional<Key> translate_input(const TermInput& input) {
  using Kind = TermInput::Kind;
  switch (input.kind) {
    case Kind::kChar:
      return translate_character(input.ch);
    case Kind::kFunction:
      if (input.function < 1 || input.function > 10) return std::nullopt;
      return keys::function(input.function);
    case Kind::kUp:
      return keys::extended(keys::kUp);
    case Kind::kDown:
      return keys::extended(keys::kDown);
    case Kind::kLeft:
      return keys::extended(keys::kLeft);
    case Kind::kRight:
      return keys::extended(keys::kRight);
    case Kind::kDelete:
      return keys::extended(keys::kDel);
    case Kind::kEnter:
      return keys::enter();
    case Kind::kBackspace:
      return keys::backspace();
    case Kind::kOther:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Key> TermKeyDecoder::feed(const TermInput& input, Clock::time_point now) {
  bool after_esc = esc_pending_ && now - esc_time_ <= kEscWindow;
  esc_pending_ = false;
  bool is_char = input.kind == TermInput::Kind::kChar;
  // A sequence the terminal description does not name arrives as plain
  // characters; none of them may reach a field.
  if (sequence_ != Sequence::kNone) {
    bool live = is_char && now - esc_time_ <= kEscWindow;
    Sequence was = sequence_;
    sequence_ = Sequence::kNone;
    if (live) {
      esc_time_ = now;
      if (was == Sequence::kSs3) return std::nullopt;                 // its one final character
      if (input.ch >= 0x40 && input.ch <= 0x7E) return std::nullopt;  // the final byte
      if (input.ch >= 0x20 && input.ch <= 0x3F) {  // parameters and intermediates
        sequence_ = Sequence::kCsi;
        return std::nullopt;
      }
    }
  }
  if (is_char) {
    if (input.ch == keys::kEscCode) {
      esc_pending_ = true;
      esc_time_ = now;
      return std::nullopt;
    }
    if (after_esc && input.ch >= '0' && input.ch <= '9')
      return keys::function(input.ch == '0' ? 10 : static_cast<int>(input.ch - '0'));
    if (after_esc && (input.ch == '[' || input.ch == 'O')) {
      sequence_ = input.ch == '[' ? Sequence::kCsi : Sequence::kSs3;
      esc_time_ = now;
      return std::nullopt;
    }
  }
  return translate_input(input);
}

bool TermKeyDecoder::expire(Clock::time_point now) {
  if (now - esc_time_ > kEscWindow) {
    esc_pending_ = false;
    sequence_ = Sequence::kNone;
  }
  return esc_pending_;
}

}  // namespace kro
