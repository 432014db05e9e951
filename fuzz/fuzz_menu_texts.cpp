// Fuzz target: the menu line reader and drawing every menu screen.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/menus.h"

// Loads the input as menu lines, checks that each line of each block fits 80 characters, then
// draws menus 0 to 26 on a display kept between inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kro;
  static Display display;
  static Screen screen(display);
  static PrinterTable printers;
  MenuTexts menus(screen, printers);
  // Gives -1 to 3: 10 bytes make -1, 14 make 3.
  int16_t type = static_cast<int16_t>(size % 5) - 1;
  menus.set_printer_type_source(&type);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  menus.load_menu_texts(&bytes);
  for (int b = 1; b <= MenuTexts::kBlocks; ++b)
    for (int k = 1; k <= menu_block_size(b); ++k)
      if (menus.line(b, k).size() > 80) __builtin_trap();
  for (int n = 0; n <= 26; ++n) menus.draw_menu(n);
  return 0;
}
