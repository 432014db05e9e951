// The map of occupied label rows (1 mm each) and the search for blank bands
// in it: the ELK head lists the bands the printer may pass over quickly, and
// the mask editor shows how much of the label is used.
#pragma once

#include <array>
#include <cstdint>

#include "masks/mask.h"
#include "shell/system_config.h"

namespace kro {

struct BandMap {
  static constexpr int kRows = 1024;
  // One bit per row, row 0 in the top bit of byte 0; set = occupied.
  std::array<uint8_t, kRows / 8> bytes{};
  // The highest first row of any field marked since the map was cleared.
  int16_t highest_top = 0;

  void clear() {
    bytes.fill(0);
    highest_top = 0;
  }
  bool occupied(int row) const {
    return row >= 0 && row < kRows && (bytes[row / 8] & (0x80 >> (row % 8))) != 0;
  }
};

// Up to 18 counted bands for the head (19 for the used area) and the entry
// after the last counted one, which holds a band still open at the scan end.
struct BlankBands {
  static constexpr int kEntries = 20;
  std::array<int16_t, kEntries> starts{};
  std::array<int16_t, kEntries> lengths{};
};

// Marks the rows a field covers, from the row above its y on; rows beyond the
// last of the map are not marked.
void mark_field_rows(const MaskField& field, const PrinterFont& font, BandMap& map);

// The blank bands of the rows up to just below the highest field top; returns
// how many were counted (at most 18).
int16_t find_blank_bands(const BandMap& map, BlankBands& bands);

// The label area in use: (1,024 minus the rows of every blank band of the
// whole map, an open one included) x trunc(width) x labels_across, kept as
// the 16-bit value the editor has always shown.
int16_t used_area(const BandMap& map, float width, int16_t labels_across);

}  // namespace kro
