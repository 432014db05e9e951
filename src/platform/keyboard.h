// The keyboard BIOS stand-in: keys as (character code, scan code) pairs, a
// non-blocking "is a key waiting", and the sources that produce them.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace kro {

struct Key {
  uint8_t code = 0;  // character code; 0 for an extended key
  uint8_t scan = 0;  // scan code
  uint16_t word() const { return static_cast<uint16_t>(scan << 8 | code); }
  bool operator==(const Key&) const = default;
};

namespace keys {
// Character codes of the control keys.
constexpr uint8_t kBackspaceCode = 8, kTabCode = 9, kEnterCode = 13, kEscCode = 27;
// Scan codes: the function keys, the cursor keys, the control keys.
constexpr uint8_t kF1 = 59, kF10 = 68;
constexpr uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D, kDel = 0x53;
constexpr uint8_t kEscScan = 0x01, kBackspaceScan = 0x0E, kTabScan = 0x0F, kEnterScan = 0x1C,
                  kSpaceScan = 0x39;
// The German letters in CP437 and the scan codes of their own keys.
constexpr uint8_t kAeSmall = 132, kAeCapital = 142, kUeSmall = 129, kUeCapital = 154,
                  kOeSmall = 148, kOeCapital = 153, kSharpS = 225;
constexpr uint8_t kAeScan = 0x28, kUeScan = 0x1A, kOeScan = 0x27, kSharpSScan = 0x0C;

// The scan code of the key of an umlaut (either case), 0 for any other code.
constexpr uint8_t umlaut_scan(uint8_t code) {
  switch (code) {
    case kAeSmall:
    case kAeCapital:
      return kAeScan;
    case kUeSmall:
    case kUeCapital:
      return kUeScan;
    case kOeSmall:
    case kOeCapital:
      return kOeScan;
    default:
      return 0;
  }
}

inline Key function(int n) {
  return Key{0, static_cast<uint8_t>(kF1 + n - 1)};
}
inline Key enter() {
  return Key{kEnterCode, kEnterScan};
}
inline Key backspace() {
  return Key{kBackspaceCode, kBackspaceScan};
}
inline Key escape() {
  return Key{kEscCode, kEscScan};
}
inline Key tab() {
  return Key{kTabCode, kTabScan};
}
inline Key extended(uint8_t scan) {
  return Key{0, scan};
}
// A printable ASCII character with its US-layout scan code.
Key ascii(char c);
// The key that gives a CP437 code: German letters carry the scan code of their
// own key on a German keyboard; other codes come with scan code 0.
Key from_cp437(uint8_t code);
}  // namespace keys

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Never blocks.
  virtual bool key_waiting() = 0;
  // Only called when key_waiting() said yes.
  virtual Key read_key() = 0;
  // A descriptor that becomes readable when input arrives, or -1.
  virtual int poll_fd() const { return -1; }
  // Called when the program has nothing to do for up to timeout_ms: a source
  // without a descriptor decides here what idleness means (a script that has
  // run out of keys reports it).
  virtual void idle(int timeout_ms) { (void)timeout_ms; }
};

// Keys from a text such as "LABEL1{Enter}{F2}{Down}", for tests and scripts.
// Names in braces: F1-F10, Enter, Esc, Backspace, Del, Up, Down, Left, Right,
// Tab, and raw pairs {code,scan} in decimal. "{{" is a literal brace.
// Multi-byte UTF-8 characters give their CP437 key (umlauts with their scan codes).
class ScriptKeySource : public KeySource {
 public:
  // What idle() does once every key has been read.
  enum class WhenDone { kWait, kThrow };
  struct Exhausted {};  // thrown by idle() under kThrow: the test script ran out

  ScriptKeySource() = default;
  explicit ScriptKeySource(std::string_view script, WhenDone when_done = WhenDone::kThrow);

  // Parses and appends keys; returns an error text for a bad script, else "".
  std::string append(std::string_view script);
  void push(Key k) { keys_.push_back(k); }
  size_t remaining() const { return keys_.size(); }
  void set_when_done(WhenDone w) { when_done_ = w; }
  // Idle calls tolerated with no key left before kThrow throws.
  void set_idle_allowance(int n) { idle_allowance_ = n; }

  bool key_waiting() override { return !keys_.empty(); }
  Key read_key() override;
  void idle(int timeout_ms) override;

 private:
  std::deque<Key> keys_;
  WhenDone when_done_ = WhenDone::kThrow;
  int idle_allowance_ = 0;
  int idle_count_ = 0;
};

// Parses a key script; nullopt (with the reason) when it is malformed.
std::optional<std::deque<Key>> parse_key_script(std::string_view script, std::string* error);

}  // namespace kro
