// The mask menu's F6, F7 and F8: the current mask's files listed and
// deleted after a question, the directory of masks on the screen or the
// report printer (through the directory command's work file "DIR.TMP"),
// and the listing of the current mask's header and fields on the screen,
// the report printer or an ORM label printer through the print queue.
//
// A listing polls the keyboard between its lines; F9 pauses it, and a key
// that ends it is given back (a function-key scan code) for the menu to act
// on as if pressed there. Otherwise the result is 0, -1 when nothing could
// be shown, -2 when the printer refused.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/lookup_menu.h"
#include "masks/mask.h"
#include "queue/print_queue.h"
#include "shell/shell.h"

namespace kro {

inline constexpr std::string_view kDirFile = "DIR.TMP";

class MaskListings {
 public:
  MaskListings(Shell& shell, Mask& mask, PrintQueues& queues, const int16_t& selected_printer,
               ReportPrinters printers)
      : shell_(shell),
        mask_(mask),
        queues_(queues),
        selected_printer_(selected_printer),
        printers_(printers) {}

  void delete_mask_files();  // mask menu F6
  void mask_directory();     // mask menu F7
  void mask_listing_menu();  // mask menu F8

  int16_t show_directory_file(std::string_view file, bool with_keys);
  int16_t print_list_file(std::string_view file);
  int16_t list_to_screen();
  int16_t list_to_report_printer();
  int16_t list_to_label_printer();

  // Listing line 4 to 23 (CP437); "" for the empty lines 5 and 19.
  std::string listing_line(int number) const;
  // The field rows of the listing, in field order (two for a two-row field).
  std::vector<std::string> field_rows() const;

 private:
  // One look at the keyboard: 0 to go on, else the key that ends the
  // listing. F9 waits for one of pause_ends; of those, the keys in ends end
  // the listing, the others let it go on.
  int16_t poll(std::initializer_list<int16_t> pause_ends, std::initializer_list<int16_t> ends);
  // The stream prot_port chooses, or null after InfoText 127 over 67.
  ReportStream* report_stream();
  void show_mask_name();

  Shell& shell_;
  Mask& mask_;
  PrintQueues& queues_;
  const int16_t& selected_printer_;
  ReportPrinters printers_;
};

}  // namespace kro
