// Fuzz target: the message catalogue reader and the formatting of its texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console.h"
#include "shell/messages.h"
#include "shell/text_format.h"

// Loads the input as the catalogue of a new Messages, then takes each number below kCount through
// lookup, three forms of formatting and output. A text over 80 characters traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kro;
  // Static, so the screen and editor are built once and keep their state between inputs; only
  // messages is built anew.
  static Display display;
  static HeadlessRenderer renderer;
  static ScriptKeySource keys;
  static Console console(display, renderer, keys);
  static Screen screen(display);
  static LineEditor editor(console, screen);
  Messages messages(screen, editor);
  std::string text(reinterpret_cast<const char*>(data), size);
  messages.load_info_texts(&text);
  for (int n = 0; n < Messages::kCount; ++n) {
    std::string t = messages.get_info_text(n);
    if (t.size() > 80) __builtin_trap();
    messages.format_info_text(n, 42L);
    messages.format_info_text(n, std::string_view("NAME"));
    messages.format_info_text(n, 1, 2, 3, 4);
    messages.line(t);
  }
  return 0;
}
