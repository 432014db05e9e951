// The look-up menu (main menu F3): pick a mask and one of its ID fields,
// type a key and see the stored record; store, delete, list the keys and
// browse the records on the screen and on the report printer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lookup/entry_screen.h"
#include "lookup/lookup_file.h"
#include "masks/mask_file.h"
#include "platform/printer_ports.h"
#include "shell/shell.h"

namespace kro {

// The report printer's two streams; prot_port picks one (0 PRN, 1 AUX).
struct ReportPrinters {
  ReportStream* prn = nullptr;
  ReportStream* aux = nullptr;
};

class LookupMenu : public RecordBrowser {
 public:
  LookupMenu(Shell& shell, Mask& mask, LookupState& state, LookupFile& files, EntryScreen& entry,
             MaskFile& mask_file, ReportPrinters printers)
      : shell_(shell),
        mask_(mask),
        state_(state),
        files_(files),
        entry_(entry),
        mask_file_(mask_file),
        printers_(printers) {}

  // The program knows its report printer's ports only once the host
  // settings are read.
  void set_report_printers(ReportPrinters printers) { printers_ = printers; }

  void lookup_menu();
  // The keys of the current ID field's file, on the screen and the printer.
  void key_listing();
  // The records between a start and an end key.
  void browse_records() override;
  // The loaded record as text for the report printer.
  void print_record(ReportStream& stream, int16_t id_field);

 private:
  enum class Listing { kNone, kPaged, kContinuous, kPrinted };

  // One listing of the keys (the file opened and closed at each step).
  void list_keys(int16_t id, Listing how, ReportStream* stream);
  // The stream prot_port chooses, or null after InfoText 127 over 67.
  ReportStream* report_stream();
  // Waits for F1, F2 or F3 (F10: kNone); F3 falls back to F1 without a printer.
  Listing choose_listing(ReportStream*& stream);
  void prepare_current_mask();
  void act_on_mask_name(const std::string& typed);
  void act_on_prompt(std::string typed);
  void act_on_value(std::string typed);
  void show_inputs();
  void redraw();
  // A key (F10 gives true: stop); the cell under the cursor is kept.
  bool wait_key_stops();
  // F9 of a running listing: InfoText 166 over 167, true when F10 ends it.
  bool pause_stops();
  // Polls the keyboard once in a running listing: true when it is to end.
  bool poll_stops();
  void spooler_passes(int n);
  bool usable() const { return mask_counts_loaded_ && !entry_.entry_state().no_id; }

  Shell& shell_;
  Mask& mask_;
  LookupState& state_;
  LookupFile& files_;
  EntryScreen& entry_;
  MaskFile& mask_file_;
  ReportPrinters printers_;
  bool mask_counts_loaded_ = false;
};

}  // namespace kro
