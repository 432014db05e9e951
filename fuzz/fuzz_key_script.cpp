// Fuzz target: the key script parser, and the line editor fed by it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console.h"
#include "shell/line_editor.h"

// Ends early when the script is refused; otherwise its keys feed up to 64 edits, each starting
// from the same old text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kro;
  std::string script(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto keys = parse_key_script(script, &error);
  if (!keys) return 0;
  Display display;
  HeadlessRenderer renderer;
  ScriptKeySource source;
  // Running out of keys in mid-edit throws Exhausted, which the empty catch below takes as a
  // normal end.
  source.set_when_done(ScriptKeySource::WhenDone::kThrow);
  for (const Key& k : *keys) source.push(k);
  Console console(display, renderer, source);
  Screen screen(display);
  LineEditor editor(console, screen);
  editor.arrows_as_function_keys = size % 2;
  try {
    for (int round = 0; round < 64 && source.remaining() > 0; ++round) {
      std::string buffer = "OLDVALUE";
      int16_t width = static_cast<int16_t>(round % 21);
      int16_t r = editor.edit_line(width, buffer);
      // With width 5, results 0 to 5 and 59 to 68 pass, while 6 traps.
      if (r < 0 || (r > width && (r < 59 || r > 68))) __builtin_trap();
      // The 8 is the length of OLDVALUE, which may outlast a narrower field.
      if (static_cast<int>(buffer.size()) > std::max<int>(width, 8)) __builtin_trap();
    }
  } catch (const ScriptKeySource::Exhausted&) {
  }
  return 0;
}
