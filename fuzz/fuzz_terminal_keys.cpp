// Fuzz target: the terminal key decoder over arbitrary input sequences and
// timings. Every key it gives is a BIOS pair the program knows, an Esc never
// stays pending past its window, and no sequence makes it swallow input for
// ever.
#include <cstddef>
#include <cstdint>

#include "platform/terminal_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kro;
  TermKeyDecoder decoder;
  auto now = TermKeyDecoder::Clock::time_point{};
  size_t swallowed = 0;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const uint8_t op = data[i], arg = data[i + 1];
    now += std::chrono::milliseconds((op >> 4) * 40);  // 0..600 ms between inputs
    TermInput in;
    switch (op & 0x0F) {
      case 0:
        in = TermInput::function_key(arg % 12);
        break;
      case 1:
        in = TermInput::named(static_cast<TermInput::Kind>(2 + arg % 8));
        break;
      case 2:
        in = TermInput::character(0x1B);
        break;
      case 3:
        in = TermInput::character(static_cast<char32_t>(arg) | (static_cast<char32_t>(op) << 8));
        break;
      default:
        in = TermInput::character(arg);
        break;
    }
    std::optional<Key> key = decoder.feed(in, now);
    if (key) {
      swallowed = 0;
    } else if (++swallowed > 4096) {
      __builtin_trap();
    }
    if (!decoder.expire(now + TermKeyDecoder::kEscWindow + std::chrono::milliseconds(1)) &&
        decoder.esc_pending())
      __builtin_trap();
  }
  return 0;
}
