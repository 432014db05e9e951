// The menu lines of "menudata.txt" (225 lines in 55 blocks) and draw_menu,
// which clears the screen and draws menu screen n from them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/screen.h"
#include "shell/system_config.h"

namespace kro {

// The menu screens by number, as draw_menu and current_menu count them.
namespace menu_screen {
constexpr int kMain = 0, kMaskMenu = 1, kLayout = 2, kFieldDefinitions = 3,
              kLookupFromPrintMenu = 4, kTestPrint = 5, kSaveMask = 6, kDeleteMaskFiles = 7,
              kMaskDirectory = 8, kMaskListing = 9, kLookupFiles = 10, kDataEntry = 11,
              kKeyListing = 14, kBrowseRecords = 15, kPrintMenu = 17, kPrintQueue = 18,
              kDiskUtilities = 23, kQuantityEntry = 24, kTestPrintDataEntry = 25;
constexpr int kLast = 25;
// Screens 0 to this one show the printer model of the current mask.
constexpr int kLastWithPrinterModel = kLookupFromPrintMenu;
// The two screens whose header has two lines, not four (neither is drawn).
constexpr int kShortHeaderA = 20, kShortHeaderB = 21;
}  // namespace menu_screen

class MenuTexts {
 public:
  static constexpr int kBlocks = 55;
  static constexpr int kLines = 225;

  MenuTexts(Screen& screen, const PrinterTable& printers) : screen_(screen), printers_(printers) {}

  // Parses the bytes of "menudata.txt" (null: cannot be opened). 0 or 1.
  int load_menu_texts(const std::string* bytes);

  // Line k (1-based) of block b (1-based); "" when absent. Valid until the
  // next load.
  std::string_view line(int block, int k) const;

  void draw_menu(int n);
  void show_printer_model();
  int current_menu() const { return current_menu_; }

  // Where the current mask's printer type lives (the printer line of menus 0-4).
  void set_printer_type_source(const int16_t* type) { printer_type_ = type; }

 private:
  Screen& screen_;
  const PrinterTable& printers_;
  struct Span {
    uint32_t begin = 0, size = 0;
  };
  std::string text_;                // the lines in CP437, one after another
  std::array<Span, kLines> lines_;  // in file order
  int current_menu_ = -1;
  const int16_t* printer_type_ = nullptr;
};

// Block sizes in file order (block 1 first).
int menu_block_size(int block);

}  // namespace kro
