// The entry display of a mask's variable fields (rows 3 to 21) and the
// data-entry screen of the print menu: typing the values, looking records up
// by their ID value, storing and deleting them, and moving through the
// fields with the display scrolling to follow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lookup/lookup_file.h"
#include "lookup/lookup_maintenance.h"
#include "lookup/record_layout.h"
#include "masks/mask.h"
#include "shell/line_editor.h"
#include "shell/shell.h"

namespace kro {

// The screen state kept while the mask stays loaded.
struct EntryState {
  int16_t current_id = 0;  // field slot of the current ID field; 0 when none
  bool no_id = false;      // the mask has no ID field: no look-up key works
  int16_t position = 0;    // current entry position
  int16_t row = 5;         // screen row of the current entry
  int16_t column = 0;      // column of the value being edited
  int16_t mfv_index = 0;
  int16_t mfh_index = 0;
  int16_t mfh_row = 1;  // 1-based
  // From prepare_entry.
  int16_t value_column = 0;
  int16_t mfh_per_row = 1;
  int16_t mfh_rows = 0;
};

// The label preview of the data-entry screen (Tab): the values as they stand,
// with the text typed so far into field `field` (-1: none, or a value slot
// of a multi-value field, which the preview shows as stored).
class EntryPreviewer {
 public:
  virtual ~EntryPreviewer() = default;
  virtual void preview(int16_t field, std::string_view typed) = 0;
};

// The record listings, which the data-entry screen opens with F8.
class RecordBrowser {
 public:
  virtual ~RecordBrowser() = default;
  virtual void browse_records() = 0;
};

class EntryScreen {
 public:
  EntryScreen(Shell& shell, Mask& mask, LookupState& state, LookupFile& files)
      : shell_(shell), mask_(mask), state_(state), files_(files) {}

  void set_maintenance(LookupMaintenance* m) { maintenance_ = m; }
  LookupMaintenance* maintenance() const { return maintenance_; }
  void set_browser(RecordBrowser* b) { browser_ = b; }
  // The label preview that Tab shows while the print menu's values are typed.
  void set_preview(EntryPreviewer* p) { preview_key_.previewer = p; }

  EntryState& entry_state() { return es_; }
  const EntryState& entry_state() const { return es_; }

  // The entry list and the display layout; bar-code values start as digits.
  // The slot of the first ID field, or -1.
  int16_t prepare_entry();
  // Draws the display from the given field's group.
  void paint_entry_screen(int16_t field_index);
  // -1 when the value is refused (InfoText 83), 0 otherwise; zero-filled
  // fields get their digits in place.
  int16_t check_entry_value(const MaskField& field, std::string& value);
  int16_t check_entry_value(int16_t field_index);
  void clear_dependents(int16_t id_field);
  // The slot of the ID field whose caption is the text, or -1.
  int16_t find_id_field_by_prompt(std::string_view text) const;

  // print_entry: 0 from the main menu (store, delete and browse offered).
  void data_entry_screen(int16_t print_entry);
  // Edits the current entry; the key that ended it (Enter as F1 or F4).
  int16_t edit_entry_field();
  void scroll_entry_screen();

  // --- pieces the look-up menu shares ---
  int16_t spacing() const;
  // Prompt and value of the current ID field at row 2 (blanks without one).
  void show_id_line();
  void show_mask_name();
  // Entry display state back to the top of the current ID field's group.
  void reset_to_group_top();

 private:
  // One entry on a row: prompt, ":" and value(s); for an MFH field the values
  // of one of its rows (1-based).
  void draw_entry(int16_t position, int16_t row, int16_t mfh_row);
  MaskField& field_at(int16_t position) {
    return mask_.fields[static_cast<size_t>(state_.entry(position))];
  }
  void key_next();
  void key_previous();
  void key_multi(int direction);
  void show_no_id();

  Shell& shell_;
  Mask& mask_;
  LookupState& state_;
  LookupFile& files_;
  LookupMaintenance* maintenance_ = nullptr;
  RecordBrowser* browser_ = nullptr;
  EntryState es_;
  // Tab while a value is typed: the preview with the field being edited.
  struct PreviewKey : SideKeyHook {
    EntryScreen* screen = nullptr;
    EntryPreviewer* previewer = nullptr;
    void side_key(std::string_view typed) override;
  } preview_key_;
};

// Fonts whose values are digits: EK, EL, 25 and those beginning with UP.
bool is_digit_font(std::string_view font);

}  // namespace kro
