// The field definition editor: the mask's fields as a table, one column
// editor per MaskField member, and the key handler that moves the cursor,
// inserts and deletes fields (with their dependants and the look-up upkeep)
// and leaves the editor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/field_table.h"
#include "lookup/field_changes.h"
#include "masks/mask.h"
#include "shell/shell.h"

namespace kro {

class FieldEditor {
 public:
  FieldEditor(Shell& shell, Mask& mask, LookupLayout& layout, FieldTable& table, EditorState& state)
      : shell_(shell), mask_(mask), layout_(layout), table_(table), c_(state) {}

  // Entered from the layout editor; returns when the operator left with F10
  // and the checks passed.
  void edit_fields();

  // The current column's editor: last_key is the key that ended it.
  void run_column();
  // 1 when the editor is to be left, else 0.
  int16_t handle_field_key(int16_t key);
  void next_field();
  void previous_field();

  // The list chooser: value keeps what it held on an empty input.
  int16_t choose_from_list(int col, int line, std::string_view prompt, std::string& value,
                           int width, std::string_view allowed);
  // The bar-code length rule with its message; false when refused.
  bool barcode_length_ok(std::string_view font, int length);

  // A field has a second row in the table.
  bool has_two_rows(const MaskField& f) const;
  // The field carries cells on its second row beyond the IF increment: an LI
  // length, a graphic's size or a text font's digit.
  bool has_second_row_cells(const MaskField& f) const;

  // The column where the cursor stood when the editor was last left.
  int16_t remembered_column = 1;

 private:
  MaskField& current();
  bool is_barcode(const MaskField& f) const;
  bool is_graphic(const MaskField& f) const;
  int first_row_line() const;
  void redraw_current();
  void follow_row_count();
  void prompt(std::string_view text);
  std::string info(int n) const { return shell_.messages.get_info_text(n); }
  // Reads width characters at (col, line), pre-filled with text.
  int16_t read_cell(int col, int line, int width, std::string& text);
  bool cancelled(int16_t key) const;

  // The column editors.
  int16_t choose_type();
  bool apply_type(const std::string& code);
  int16_t ask_reference(bool dw);
  int16_t edit_text_or_caption();
  int16_t edit_increment();
  int16_t edit_length();
  bool set_length(int16_t length);
  void follow_length(int16_t field_number, bool set_lengths);
  int16_t choose_font();
  int16_t choose_font_elk(MaskField& f);
  int16_t edit_mag();
  int16_t edit_height();
  int16_t edit_rotation();
  int16_t edit_column9();
  int16_t edit_position(bool y);
  int16_t edit_second_row(bool y);
  int16_t pass_on() const;

  // The key handler's steps.
  void column_after_field_change();
  void next_column();
  void previous_column();
  void step_down(int16_t field, int16_t which);
  void step_up(int16_t field, int16_t which);
  void ask_insert(bool append);
  void ask_delete();
  bool delete_current();
  bool leave_checks_pass();

  Shell& shell_;
  Mask& mask_;
  LookupLayout& layout_;
  FieldTable& table_;
  EditorState& c_;
};

}  // namespace kro
