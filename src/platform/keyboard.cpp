// Key tables (US scan codes, the German letters) and the script key source.
#include "platform/keyboard.h"

#include <cctype>
#include <cstdlib>

#include "platform/ascii_case.h"
#include "platform/cp437.h"

namespace kro {
namespace keys {

// The scan code is the row's first code plus the column, so both tables must keep the same column
// order: 'e' and 'E' are column 2 of the second row, 0x10 + 2 = 0x12. A character found nowhere
// keeps its code with scan code 0.
Key ascii(char c) {
  static const char* const kRows[] = {
      // scan codes 02h..0Dh, then 10h..1Bh, 1Eh..29h, 2Bh..35h
      "1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static const char* const kShifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                         "|ZXCVBNM<>?"};
  static const uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2B};
  uint8_t code = static_cast<uint8_t>(c);
  if (c == ' ') return Key{code, keys::kSpaceScan};
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; kRows[r][i]; ++i) {
      if (kRows[r][i] == c || kShifted[r][i] == c)
        return Key{code, static_cast<uint8_t>(kFirst[r] + i)};
    }
  }
  if (code == kTabCode) return tab();
  if (code == kEscCode) return escape();
  if (code == kEnterCode) return enter();
  if (code == kBackspaceCode) return backspace();
  return Key{code, 0};
}

Key from_cp437(uint8_t code) {
  if (uint8_t scan = umlaut_scan(code)) return Key{code, scan};
  if (code == kSharpS) return Key{code, kSharpSScan};
  if (code < 0x80) return ascii(static_cast<char>(code));
  return Key{code, 0};
}

}  // namespace keys

namespace {

// Names match in any case because the copy is lowered first. An F key out of range, such as f11,
// falls through the later tests to nullopt.
std::optional<Key> named_key(std::string name) {
  for (char& ch : name) ch = lower_ascii(ch);
  if (name.size() >= 2 && name[0] == 'f') {
    char* end = nullptr;
    long n = std::strtol(name.c_str() + 1, &end, 10);
    if (*end == 0 && n >= 1 && n <= 10) return keys::function(static_cast<int>(n));
  }
  if (name == "enter") return keys::enter();
  if (name == "esc") return keys::escape();
  if (name == "backspace" || name == "bs") return keys::backspace();
  if (name == "tab") return keys::tab();
  if (name == "del") return keys::extended(keys::kDel);
  if (name == "up") return keys::extended(keys::kUp);
  if (name == "down") return keys::extended(keys::kDown);
  if (name == "left") return keys::extended(keys::kLeft);
  if (name == "right") return keys::extended(keys::kRight);
  size_t comma = name.find(',');
  if (comma != std::string::npos) {
    char* end1 = nullptr;
    char* end2 = nullptr;
    long code = std::strtol(name.c_str(), &end1, 10);
    long scan = std::strtol(name.c_str() + comma + 1, &end2, 10);
    // Both numbers must end exactly at the comma and at the end of the name, so stray text is
    // refused. The range test comes before the casts, which would otherwise wrap 256 to 0. "13,28"
    // gives the same key as Enter.
    if (end1 == name.c_str() + comma && *end2 == 0 && code >= 0 && code <= 255 && scan >= 0 &&
        scan <= 255)
      return Key{static_cast<uint8_t>(code), static_cast<uint8_t>(scan)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::deque<Key>> parse_key_script(std::string_view script, std::string* error) {
  std::deque<Key> out;
  for (size_t i = 0; i < script.size();) {
    char c = script[i];
    if (c == '{') {
      // Tested before the search for '}', which would otherwise take the second brace as part of a
      // key name.
      if (i + 1 < script.size() && script[i + 1] == '{') {
        out.push_back(keys::ascii('{'));
        i += 2;
        continue;
      }
      size_t close = script.find('}', i + 1);
      if (close == std::string_view::npos) {
        if (error) *error = "unclosed '{' at position " + std::to_string(i);
        return std::nullopt;
      }
      auto k = named_key(std::string(script.substr(i + 1, close - i - 1)));
      if (!k) {
        if (error)
          *error = "unknown key {" + std::string(script.substr(i + 1, close - i - 1)) + "}";
        return std::nullopt;
      }
      out.push_back(*k);
      i = close + 1;
      continue;
    }
    // A script therefore has to spell the key as {Enter}.
    if (c == '\n' || c == '\r') {  // line breaks in a script file separate nothing
      ++i;
      continue;
    }
    char32_t cp;
    size_t len = decode_utf8(script, i, cp);
    if (len > 1) {
      int b = unicode_to_cp437(cp);
      // A character with no CP437 code is dropped without failing the script.
      if (b >= 0) out.push_back(keys::from_cp437(static_cast<uint8_t>(b)));
      i += len;
      continue;
    }
    out.push_back(keys::ascii(c));
    ++i;
  }
  return out;
}

ScriptKeySource::ScriptKeySource(std::string_view script, WhenDone when_done)
    : when_done_(when_done) {
  append(script);
}

// The script is parsed into a queue of its own first, so a malformed one adds no keys at all.
std::string ScriptKeySource::append(std::string_view script) {
  std::string error;
  auto parsed = parse_key_script(script, &error);
  if (!parsed) return error;
  for (const Key& k : *parsed) keys_.push_back(k);
  return "";
}

Key ScriptKeySource::read_key() {
  if (keys_.empty()) return Key{};
  Key k = keys_.front();
  keys_.pop_front();
  // The allowance thus counts idle calls since the last key read, not over the whole script.
  idle_count_ = 0;
  return k;
}

// Returns at once whatever the timeout. With an allowance of 2 the third call on an empty queue
// throws; with 0, the first does.
void ScriptKeySource::idle(int /*timeout_ms*/) {
  if (!keys_.empty()) return;
  if (when_done_ == WhenDone::kThrow && ++idle_count_ > idle_allowance_) throw Exhausted{};
}

}  // namespace kro
