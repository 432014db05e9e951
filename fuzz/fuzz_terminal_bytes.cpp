// Fuzz target: the terminal byte reader over arbitrary bytes in arbitrary
// reads, in UTF-8 and in the C library's locale. No byte is lost or read
// twice (each input takes at least one byte, and once the wait is over
// nothing is left), and a key input is always one of the table's.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/terminal_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kro;
  using Kind = TermInput::Kind;
  // Sequences as terminals send them, some the start of others.
  static const std::vector<KeySequence> kTable = {
      {"\x1bOP", TermInput::function_key(1)},     {"\x1bOQ", TermInput::function_key(2)},
      {"\x1b[11~", TermInput::function_key(1)},   {"\x1b[1", TermInput::named(Kind::kOther)},
      {"\x1b[A", TermInput::named(Kind::kUp)},    {"\x1b[3~", TermInput::named(Kind::kDelete)},
      {"\x1bOM", TermInput::named(Kind::kEnter)}, {"\x7f", TermInput::named(Kind::kBackspace)},
      {"\x1b[[A", TermInput::function_key(1)},
  };
  if (size == 0) return 0;
  TermByteReader reader(kTable, (data[0] & 1) == 0);
  size_t added = 0, inputs = 0;
  auto take = [&](bool wait_over) {
    TermInput in;
    while (reader.next(&in, wait_over)) {
      if (++inputs > added) __builtin_trap();  // an input that took no byte
      if (in.kind != Kind::kChar) {
        bool known = false;
        for (const auto& k : kTable)
          known |= k.input.kind == in.kind && k.input.function == in.function;
        if (!known) __builtin_trap();
      }
    }
  };
  for (size_t i = 1; i < size;) {
    size_t n = 1 + data[i] % 8;  // one read of up to 8 bytes
    ++i;
    if (n > size - i) n = size - i;
    reader.add(reinterpret_cast<const char*>(data + i), n);
    added += n;
    i += n;
    take(false);
    // Now and then the rest of a sequence is late.
    if (i < size && (data[i - 1] & 0x40)) take(true);
  }
  take(true);
  if (reader.has_bytes()) __builtin_trap();
  return 0;
}
