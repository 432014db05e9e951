// The mask menu (main-menu F1): selects the current mask by name and offers
// the layout editor, a test print, the ELK to ELK520 conversion, saving, and
// the mask file operations of the disk utilities.
#pragma once

#include <functional>
#include <string_view>

#include "editor/layout_editor.h"
#include "masks/mask.h"
#include "masks/mask_file.h"
#include "queue/print_menu.h"
#include "shell/shell.h"

namespace kro {

class MaskMenu {
 public:
  MaskMenu(Shell& shell, Mask& mask, MaskFile& mask_file, LayoutEditor& layout,
           PrintMenu& print_menu)
      : shell_(shell), mask_(mask), mask_file_(mask_file), layout_(layout), print_(print_menu) {}

  // The menu loop; returns to the main menu on F10.
  void mask_menu();

  // The disk utilities' operations on the current mask's files (F6, F8) and
  // the directory of masks (F7); each key says "not available yet" while
  // its operation is not wired.
  std::function<void()> delete_mask_files;
  std::function<void()> mask_directory;
  std::function<void()> mask_listing_menu;

  // The first word of a typed name ("" when there is none).
  static std::string_view first_word(std::string_view typed);

 private:
  void show_menu();
  // True with a mask selected; otherwise InfoText 3 on the message line.
  bool need_mask();
  void run_or_say_not_available(const std::function<void()>& operation);

  Shell& shell_;
  Mask& mask_;
  MaskFile& mask_file_;
  LayoutEditor& layout_;
  PrintMenu& print_;
};

}  // namespace kro
