// The terminal's key table: named keys to their BIOS scan codes, characters to
// their CP437 code and the scan code of their key.
#include "platform/terminal_keys.h"

#include "platform/cp437.h"

namespace kro {

namespace {

// Turns terminal bytes into BIOS keys in two stages. TermByteReader cuts its pending bytes into
// named keys and characters; TermKeyDecoder watches those for Esc prefixes and unnamed sequences
// and translates the rest. Both keep state between calls, so input must be handed over in the
// order it arrived.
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
  // A character the code page lacks gives no key.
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

// An Esc gives no key itself but marks the next input: within kEscWindow, Esc 5 becomes F5 and Esc
// 0 becomes F10, while Esc x is just x.
std::optional<Key> TermKeyDecoder::feed(const TermInput& input, Clock::time_point now) {
  bool after_esc = esc_pending_ && now - esc_time_ <= kEscWindow;
  esc_pending_ = false;
  bool is_char = input.kind == TermInput::Kind::kChar;
  // A sequence the terminal description does not name arrives as plain
  // characters; none of them may reach a field.
  if (sequence_ != Sequence::kNone) {
    // Each swallowed character restarts the window. After Esc [, the characters 1 ; 5 keep the
    // sequence open and ~ ends it. A late input, a named key or a control character drops the
    // sequence and is handled below as fresh input.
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
  // The same limit as in feed(): an Esc exactly kEscWindow old still counts.
  if (now - esc_time_ > kEscWindow) {
    esc_pending_ = false;
    sequence_ = Sequence::kNone;
  }
  return esc_pending_;
}

// Takes the longest key sequence that starts the pending bytes, or else one character. False
// leaves the bytes in place for a later call; wait_over says no more will come, so whatever is
// there gets used.
bool TermByteReader::next(TermInput* input, bool wait_over) {
  if (pending_.empty()) return false;
  const KeySequence* best = nullptr;
  bool may_grow = false;
  for (const auto& key : keys_) {
    std::string_view k = key.bytes;
    if (k.size() <= pending_.size()) {
      if (pending_.compare(0, k.size(), k) == 0 && (!best || k.size() > best->bytes.size()))
        best = &key;
    } else if (k.substr(0, pending_.size()) == pending_) {
      may_grow = true;
    }
  }
  // Holds back even a complete match, since it may be the beginning of a longer key.
  if (may_grow && !wait_over) return false;
  if (best) {
    *input = best->input;
    pending_.erase(0, best->bytes.size());
    return true;
  }
  char32_t ch = 0;
  size_t n = next_character(&ch);
  if (n == 0) {
    if (!wait_over) return false;
    n = static_cast<size_t>(-1);  // cut short for good
  }
  // Only one byte is dropped, passed on by its value, so decoding picks up again at the very next
  // byte.
  if (n == static_cast<size_t>(-1)) {
    *input = TermInput::character(static_cast<unsigned char>(pending_[0]));
    pending_.erase(0, 1);
    return true;
  }
  *input = TermInput::character(ch);
  pending_.erase(0, n);
  return true;
}

// Returns the character's length in bytes, 0 when more bytes are needed, or size_t(-1) when the
// bytes cannot form one. In UTF-8, E2 82 gives 0, but E2 41 fails at once, so the 41 is still read
// as A.
size_t TermByteReader::next_character(char32_t* ch) const {
  constexpr size_t kNone = static_cast<size_t>(-1);
  if (utf8_) {
    auto lead = static_cast<uint8_t>(pending_[0]);
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    if (length == 0) return kNone;
    if (pending_.size() < length) {
      for (size_t i = 1; i < pending_.size(); ++i)
        if ((static_cast<uint8_t>(pending_[i]) & 0xC0) != 0x80) return kNone;
      return 0;
    }
    size_t n = decode_utf8(pending_, 0, *ch);
    return n == 0 ? kNone : n;
  }
  // A fresh state each time, because an incomplete character stays in pending_ and is decoded
  // again from its first byte.
  std::mbstate_t state{};
  wchar_t wc = 0;
  size_t n = std::mbrtowc(&wc, pending_.data(), pending_.size(), &state);
  if (n == static_cast<size_t>(-2)) return 0;
  if (n == kNone) return kNone;
  *ch = static_cast<char32_t>(wc);
  return n == 0 ? 1 : n;  // 0: the NUL character
}

}  // namespace kro
