// The field table of the mask editor: the framed rows on screen lines 7 to
// 21, one or two per field, the highlight of the current field, the one-line
// scrolls of the table window, and the "Print Area Used" indicator. The
// field definition editor and the field list operations draw through it.
#pragma once

#include <cstdint>
#include <string>

#include "masks/mask.h"
#include "shell/shell.h"

namespace kro {

// Where the cursor of the field definition editor stands. Shared by the
// field table, the column editors and the key handler.
struct EditorState {
  int16_t current_field = 1;  // number of the field under the cursor
  int16_t current_line = 7;   // screen line of the cursor, 7 to 21
  // 0: the field has one row; 1: two rows, cursor on the first; 2: on the second.
  int16_t sub_row = 0;
  int16_t current_column = 1;  // 1 to 11
  bool new_field = false;      // a freshly inserted field is being defined
  int16_t last_key = 0;        // the key that ended the last input
};

class FieldTable {
 public:
  static constexpr int kFirstLine = 7;
  static constexpr int kLastLine = 21;
  static constexpr int kCapacity = 3980;  // used-area count of a full print area

  FieldTable(Shell& shell, Mask& mask, EditorState& state)
      : shell_(shell), mask_(mask), state_(state) {}

  // Fields from first_field on, one or two lines each, from first_line until
  // line 21 is filled; the lines below the last field get the bare frame.
  // The cursor goes to first_field on first_line.
  void draw_table(int first_line, int first_field);
  // One line of a field: which 0 is its first line, 1 its second.
  void draw_field_line(int line, int field_number, int which);
  // Lines 7-21 back to normal, then the cells of the current field on line
  // and, for a two-line field, on its other line.
  void highlight_current(int line);
  // The layout editor's current row: lines 4-21 back to normal, then its
  // label, value and help cells.
  void highlight_layout_row(int row);
  // The table window from line 7 to bottom one line up (scr_up) or from top
  // to line 21 one line down (scr_down); the freed line shows a warning text
  // until the caller draws over it. Outside the table nothing scrolls and the
  // text goes to line 7 (scr_up) or 21 (scr_down).
  void scr_up(int bottom);
  void scr_down(int top);
  // Snaps the current field's y to the printer's line pitch and, on ELK
  // masks, shows how much of the print area the fields use (InfoText 240
  // when it is more than all of it).
  void show_print_area();

  // Whether a field takes two lines: FT, SUM, LI, IF and graphic fonts.
  bool has_second_line(const MaskField& f) const;
  // The bare frame of a table line (80 CP437 bytes).
  static std::string bare_frame();
  // The slot whose line pitch governs the mask: the first of its model, else 0.
  int mask_printer_slot() const;

 private:
  std::string first_line_text(const MaskField& f) const;
  std::string second_line_text(const MaskField& f) const;

  Shell& shell_;
  Mask& mask_;
  EditorState& state_;
};

}  // namespace kro
