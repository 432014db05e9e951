// Occupied-row map and blank-band search.
#include "output/band_map.h"

#include <algorithm>
#include <cmath>

#include "output/char_pitch.h"
#include "output/truncation.h"

namespace kro {

namespace {

constexpr int16_t kFirstMinimum = 4;

// The occupied rows r to r + 3 (rows past the map are free).
bool window_empty(const BandMap& map, int row) {
  for (int r = row; r < row + 4; ++r)
    if (map.occupied(r)) return false;
  return true;
}

struct ScanResult {
  int16_t counted = 0;
  bool open_at_end = false;
};

// One pass of the band search over the rows of bytes 0..last_byte. A band
// that would be counted beyond max_bands restarts the search with a longer
// minimum, as the head has room for no more.
ScanResult scan_bands(const BandMap& map, int last_byte, int max_bands, BlankBands& bands) {
  int16_t minimum = kFirstMinimum;
  for (;;) {
    bands = BlankBands{};
    ScanResult res;
    bool in_band = false;
    bool restart = false;
    int last_row = (last_byte + 1) * 8 - 1;
    for (int row = 0; row <= last_row && !restart; ++row) {
      bool empty = window_empty(map, row);
      if (!in_band) {
        if (empty) {
          in_band = true;
          bands.starts[res.counted] = static_cast<int16_t>(row);
          bands.lengths[res.counted] = 4;
        }
        continue;
      }
      if (empty) {
        ++bands.lengths[res.counted];
        continue;
      }
      in_band = false;
      if (bands.lengths[res.counted] < minimum) {
        bands.lengths[res.counted] = 0;
        bands.starts[res.counted] = 0;
      } else if (res.counted == max_bands) {
        restart = true;
      } else {
        ++res.counted;
      }
    }
    if (restart) {
      minimum = static_cast<int16_t>(minimum + 2);
      continue;
    }
    res.open_at_end = in_band;
    return res;
  }
}

}  // namespace

void mark_field_rows(const MaskField& field, const PrinterFont& font, BandMap& map) {
  // A field above the label (negative y) is drawn from row 0.
  int top = static_cast<int>(trunc_in_range(field.y, 0, BandMap::kRows));
  if (top > 0) --top;
  if (top > BandMap::kRows - 1) top = BandMap::kRows - 1;
  if (map.highest_top < top) map.highest_top = static_cast<int16_t>(top);

  long extent;
  bool text = font.pass > 0;
  bool turned = field.rotation == 90 || field.rotation == 270;
  if (text && !turned) {
    extent = trunc_in_range(font.height, -1, 2 * BandMap::kRows) + 1;
  } else if (text) {
    double len = std::max<int16_t>(field.length, 0);
    extent = trunc_in_range(len * char_pitch(font.esc_start[1]), 0, 2 * BandMap::kRows) + 1;
  } else {
    extent = std::max<long>(static_cast<long>(field.height) + 3, 6);
  }
  extent = std::max<long>(extent, 0);

  map.bytes[0] |= 0x80;  // row 0 is always occupied
  long last = std::min<long>(top + extent, BandMap::kRows - 1);
  for (long r = top; r <= last; ++r) map.bytes[r / 8] |= static_cast<uint8_t>(0x80 >> (r % 8));
}

int16_t find_blank_bands(const BandMap& map, BlankBands& bands) {
  int last_byte = std::min(map.highest_top / 8 + 1, BandMap::kRows / 8 - 1);
  return scan_bands(map, last_byte, 18, bands).counted;
}

int16_t used_area(const BandMap& map, float width, int16_t labels_across) {
  BlankBands bands;
  ScanResult res = scan_bands(map, BandMap::kRows / 8 - 1, 19, bands);
  int32_t blank = 0;
  for (int i = 0; i < res.counted; ++i) blank += bands.lengths[i];
  // The search window looks three rows past the map, so an open band at the
  // end would count rows the label does not have: it ends with the map.
  if (res.open_at_end) blank += BandMap::kRows - bands.starts[res.counted];
  int64_t area = static_cast<int64_t>(BandMap::kRows - blank) *
                 trunc_in_range(width, -32768, 32767) * labels_across;
  // used_area is a 16-bit word: the product wraps, and the editor shows it so.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(area) & 0xFFFF));
}

}  // namespace kro
