// The menu lines of "menudata.txt" (225 lines in 55 blocks) and draw_menu,
// which clears the screen and draws menu screen n from them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/screen.h"
#include "shell/system_config.h"

namespace kro {

class MenuTexts {
 public:
  static constexpr int kBlocks = 55;
  static constexpr int kLines = 225;

  MenuTexts(Screen& screen, const PrinterTable& printers) : screen_(screen), printers_(printers) {}

  // Parses the bytes of "menudata.txt" (null: cannot be opened). 0 or 1.
  int load_menu_texts(const std::string* bytes);

  // Line k (1-based) of block b (1-based); "" when absent.
  const std::string& line(int block, int k) const;

  void draw_menu(int n);
  void show_printer_model();
  int current_menu() const { return current_menu_; }

  // Where the current mask's printer type lives (the printer line of menus 0-4).
  void set_printer_type_source(const int16_t* type) { printer_type_ = type; }

 private:
  Screen& screen_;
  const PrinterTable& printers_;
  std::array<std::vector<std::string>, kBlocks + 1> blocks_;
  int current_menu_ = -1;
  const int16_t* printer_type_ = nullptr;
};

// Block sizes in file order (block 1 first).
int menu_block_size(int block);

}  // namespace kro
