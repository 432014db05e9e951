// The look-up subsystem as the program owns it: the entry list and value
// slots, the file access, the layout upkeep for the field editors, the
// data-entry screen and the look-up menu, wired to each other.
#pragma once

#include "lookup/entry_screen.h"
#include "lookup/field_changes.h"
#include "lookup/lookup_file.h"
#include "lookup/lookup_maintenance.h"
#include "lookup/lookup_menu.h"
#include "lookup/record_layout.h"
#include "masks/mask_file.h"
#include "shell/shell.h"

namespace kro {

class Lookup {
 public:
  Lookup(Shell& shell, Mask& mask, MaskFile& mask_file, ReportPrinters printers)
      : files(mask, state, shell.messages, shell.dos),
        layout(mask, shell.messages, shell.dos, &files),
        entry(shell, mask, state, files),
        menu(shell, mask, state, files, entry, mask_file, printers) {
    entry.set_browser(&menu);
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  // The re-sort and pack, once the maintenance exists.
  void set_maintenance(LookupMaintenance* m) { entry.set_maintenance(m); }
  void set_report_printers(ReportPrinters printers) { menu.set_report_printers(printers); }
  // Main menu F3.
  void lookup_menu() { menu.lookup_menu(); }

  LookupState state;
  LookupFile files;
  LookupLayout layout;
  EntryScreen entry;
  LookupMenu menu;
};

}  // namespace kro
