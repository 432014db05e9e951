// The quantity matrix of masks with multi-value fields: how many labels of
// each combination of an MFH value (row) and an MFV value (column).
#pragma once

#include <array>
#include <cstdint>

#include "lookup/record_layout.h"
#include "masks/mask.h"
#include "shell/shell.h"

namespace kro {

class QuantityEntry {
 public:
  static constexpr int kMaxTotal = 32000;

  QuantityEntry(Shell& shell, Mask& mask, LookupState& state)
      : shell_(shell), mask_(mask), state_(state) {}

  // The screen of menu 24 (id_field: the current ID field's slot, or -1);
  // returns the total of the matrix.
  int16_t quantity_entry(int16_t id_field);

  std::array<std::array<int16_t, 12>, 12> quantity_matrix{};  // [MFH row][MFV column]
  int16_t total() const;
  void clear() {
    for (auto& row : quantity_matrix) row.fill(0);
  }

 private:
  void draw(int16_t id_field);
  void draw_cell(int r, int c, bool current);
  void draw_total();
  int rows() const;
  int columns() const;
  int mfv_length() const;
  int cell_width() const;
  int cell_column(int c) const;

  Shell& shell_;
  Mask& mask_;
  LookupState& state_;
  int total_row_ = 0;
};

// The MFV field of the mask, or null.
const MaskField* find_mfv_field(const Mask& mask);
const MaskField* find_mfh_field(const Mask& mask);

}  // namespace kro
