// The layout editor: the first screen of mask editing, a fixed form of the
// label size and the printer settings of the mask header, row by row; F9
// leads on to the field definition editor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editor/field_table.h"
#include "masks/mask.h"
#include "masks/mask_file.h"
#include "shell/shell.h"

namespace kro {

class LayoutEditor {
 public:
  LayoutEditor(Shell& shell, Mask& mask, FieldTable& table)
      : shell_(shell), mask_(mask), table_(table) {}

  // Runs the form until F10, or until the field definition editor returns.
  void edit_layout();

  // The field definition editor behind F9; while it is not wired, F9 says
  // that it is not available yet.
  std::function<void()> edit_fields;

  // The form rows a mask of the printer type offers, in order.
  static std::vector<int> rows_for(int16_t printer_type);
  // The choice of printers offered to a mask without one ("0=ELK, 1=520 :1"),
  // or "" when only one model is installed.
  static std::string printer_choice_text(const PrinterTable& printers);

 private:
  void choose_printer();
  void show_cells();
  void show_cell(int row);
  // Reads the row's cell(s); the key that ended the last input.
  int16_t edit_row(int row);
  int16_t read_cell(int col, int row, int width, std::string& text);
  void set_width(float width);
  void set_length(float length);
  // Sets the width or length; a smaller one unplaces the fields beyond it
  // (InfoText 24 once).
  void set_side(float& side, float value, float MaskField::*coordinate);
  int next_row(int row) const;
  int previous_row(int row) const;
  bool elk_family() const;

  Shell& shell_;
  Mask& mask_;
  FieldTable& table_;
};

}  // namespace kro
