// The mask menu loop.
#include "editor/mask_menu.h"

#include "masks/field_order.h"

namespace kro {

namespace {

using namespace fkey;

// Runs the main loop of the mask menu: it reads a mask name and the key that ended the input,
// loads the named mask if the key calls for it, and then carries out the key's action. Actions
// that take over the screen are followed by show_menu, and those that work on a mask first pass
// need_mask. The loop ends only with F10.
constexpr int kNoMaskSelected = 3;
constexpr int kPressAnyKey = 22;
constexpr int kNoMaskFile = 69;
constexpr int kMaskMenu = menu_screen::kMaskMenu;
constexpr int kNameWidth = 8;

}  // namespace

std::string_view MaskMenu::first_word(std::string_view typed) {
  size_t start = typed.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  size_t end = typed.find(' ', start);
  // The result is a view into typed, so the text must outlive it; mask_menu copies it into a
  // string at once. "  ABC DEF" gives "ABC".
  return typed.substr(start, end == std::string_view::npos ? end : end - start);
}

void MaskMenu::show_menu() {
  shell_.menus.draw_menu(kMaskMenu);
  mask_file_.show_name_line();
}

bool MaskMenu::need_mask() {
  if (mask_.loaded()) return true;
  shell_.messages.info_line(kNoMaskSelected);
  return false;
}

void MaskMenu::run_or_say_not_available(const std::function<void()>& operation) {
  if (!operation) {
    shell_.messages.info_line(info::kNotAvailableYet);
    return;
  }
  operation();
  show_menu();
}

void MaskMenu::mask_menu() {
  Screen& s = shell_.screen;
  Messages& msg = shell_.messages;
  show_menu();
  for (bool leave = false; !leave;) {
    std::string typed = mask_.name.str();
    s.set_cursor(7, 1);
    int16_t key = shell_.editor.edit_line(kNameWidth, typed);
    s.clear_row(22, s.scheme().keep_attribute);

    // Loading comes before the switch, so a name typed and ended with F1 opens the layout editor
    // on the new mask. typed starts as the current name, so load_mask is called for an unchanged
    // name too.
    if (!typed.empty() && key != kF3 && key != kF4 && key != kF9) {
      std::string word(first_word(typed));
      if (!word.empty()) {
        int16_t result = mask_file_.load_mask(word);
        // The save question of a modified mask leaves the main menu's screen.
        if (shell_.menus.current_menu() != kMaskMenu)
          show_menu();
        else
          mask_file_.show_name_line();
        if (result != load_result::kLoaded)
          msg.message(msg.format_info_text(kNoMaskFile, word), msg.get_info_text(kPressAnyKey));
      }
    }

    switch (key) {
      case kF1:
        if (!need_mask()) break;
        layout_.edit_layout();
        show_menu();
        break;
      case kF2:
        if (!need_mask()) break;
        sort_fields_by_x(mask_);
        print_.print_entry = 1;
        print_.print_menu();
        show_menu();
        break;
      case kF3:
        // Switches one way only, from ELK to ELK520; for any other type the key does nothing.
        if (mask_.printer_type == model::kElk) {
          mask_.printer_type = model::kElk520;
          shell_.menus.show_printer_model();
          mask_.modified = true;
        }
        break;
      case kF5:
        if (!need_mask()) break;
        mask_file_.save_mask();
        show_menu();
        break;
      case kF6:
        if (need_mask()) run_or_say_not_available(delete_mask_files);
        break;
      case kF7:
        run_or_say_not_available(mask_directory);
        break;
      case kF8:
        if (need_mask()) run_or_say_not_available(mask_listing_menu);
        break;
      case kF10:
        // Sorted before the save question, so a mask saved there has its fields in the new order.
        sort_fields_by_x(mask_);
        // Without a name there is no file to save the changes to.
        if (mask_.modified && mask_.loaded()) mask_file_.ask_save_mask(true);
        leave = true;
        break;
      default:
        break;
    }
  }
}

}  // namespace kro
