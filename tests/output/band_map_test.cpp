// The occupied-row map, the blank-band search and the used area.
#include "output/band_map.h"

#include <gtest/gtest.h>

namespace kro {
namespace {

PrinterFont barcode_font() {
  PrinterFont f;
  f.name = "EK";
  f.pass = 0;
  return f;
}

PrinterFont text_font(float height, const char* escs) {
  PrinterFont f;
  f.name = "A1";
  f.pass = 1;
  f.height = height;
  f.esc_start = escs;
  return f;
}

MaskField field_at(float y, int16_t height = 5) {
  MaskField f = MaskField::new_field(1);
  f.x = 0;
  f.y = y;
  f.height = height;
  return f;
}

std::vector<int> occupied_rows(const BandMap& m) {
  std::vector<int> rows;
  for (int r = 0; r < BandMap::kRows; ++r)
    if (m.occupied(r)) rows.push_back(r);
  return rows;
}

std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int r = from; r <= to; ++r) v.push_back(r);
  return v;
}

TEST(BandMap, TwoBarCodesMarkTheirRowsAndLeaveOneBand) {
  BandMap map;
  mark_field_rows(field_at(0.0f), barcode_font(), map);
  mark_field_rows(field_at(20.0f), barcode_font(), map);
  std::vector<int> expected = range(0, 8);
  for (int r : range(19, 27)) expected.push_back(r);
  EXPECT_EQ(occupied_rows(map), expected);
  EXPECT_EQ(map.highest_top, 19);

  BlankBands bands;
  ASSERT_EQ(find_blank_bands(map, bands), 1);
  EXPECT_EQ(bands.starts[0], 9);
  EXPECT_EQ(bands.lengths[0], 10);
  // The scan ends with byte 3 (row 31): the free rows after the last field
  // are a band still open there, kept behind the counted one, not counted.
  EXPECT_EQ(bands.starts[1], 28);
  EXPECT_EQ(bands.lengths[1], 7);
}

TEST(BandMap, FirstMarkedRowIsTheOneAboveY) {
  BandMap map;
  mark_field_rows(field_at(10.0f), barcode_font(), map);
  EXPECT_TRUE(map.occupied(0));  // row 0 is always occupied
  EXPECT_FALSE(map.occupied(8));
  EXPECT_TRUE(map.occupied(9));
  EXPECT_TRUE(map.occupied(17));  // height 5 + 3 = extent 8: rows 9-17
  EXPECT_FALSE(map.occupied(18));
}

TEST(BandMap, ExtentByFontKindAndRotation) {
  struct Case {
    PrinterFont font;
    int16_t rotation;
    int16_t height;
    int16_t length;
    int last_row;  // field at y 10: first row 9
  };
  const Case cases[] = {
      {text_font(3.0f, "A0"), 0, 1, 4, 9 + 4},    // trunc(3.0) + 1
      {text_font(3.9f, "A0"), 180, 1, 4, 9 + 4},  // trunc(3.9) + 1
      {text_font(3.0f, "AK"), 90, 1, 5, 9 + 21},  // trunc(5 x 4.0) + 1
      {text_font(3.0f, "A4"), 270, 1, 3, 9 + 8},  // trunc(3 x 2.5) + 1
      {barcode_font(), 0, 1, 4, 9 + 6},           // height + 3 is below 6
      {barcode_font(), 0, 30, 4, 9 + 33},
  };
  for (const auto& c : cases) {
    BandMap map;
    MaskField f = field_at(10.0f, c.height);
    f.rotation = c.rotation;
    f.length = c.length;
    mark_field_rows(f, c.font, map);
    std::vector<int> expected{0};
    for (int r : range(9, c.last_row)) expected.push_back(r);
    EXPECT_EQ(occupied_rows(map), expected) << c.rotation << " " << c.last_row;
  }
}

TEST(BandMap, ThreeFreeRowsAreNeverABand) {
  BandMap map;
  mark_field_rows(field_at(0.0f, 3), barcode_font(), map);   // rows 0-6
  mark_field_rows(field_at(11.0f, 3), barcode_font(), map);  // rows 10-16: 7-9 free
  mark_field_rows(field_at(30.0f, 3), barcode_font(), map);  // rows 29-35
  BlankBands bands;
  ASSERT_EQ(find_blank_bands(map, bands), 1);
  EXPECT_EQ(bands.starts[0], 17);
  EXPECT_EQ(bands.lengths[0], 12);
}

TEST(BandMap, RowsPastTheMapAreNotMarked) {
  BandMap map;
  mark_field_rows(field_at(1020.0f, 250), barcode_font(), map);
  EXPECT_TRUE(map.occupied(1023));
  EXPECT_EQ(map.highest_top, 1019);
  BlankBands bands;
  EXPECT_EQ(find_blank_bands(map, bands), 1);  // rows 1-1018
  EXPECT_EQ(bands.starts[0], 1);
  EXPECT_EQ(bands.lengths[0], 1018);
}

// Twenty fields with gaps of four free rows between them make nineteen
// bands: the head has room for 18, so the search starts over with a minimum
// of 6 rows and finds none.
TEST(BandMap, TooManyBandsRaiseTheMinimum) {
  BandMap map;
  for (int i = 0; i < 20; ++i) mark_field_rows(field_at(1.0f + 11.0f * i, 3), barcode_font(), map);
  BlankBands bands;
  EXPECT_EQ(find_blank_bands(map, bands), 0);
}

TEST(BandMap, EighteenBandsFit) {
  BandMap map;
  for (int i = 0; i < 19; ++i) mark_field_rows(field_at(1.0f + 11.0f * i, 3), barcode_font(), map);
  BlankBands bands;
  ASSERT_EQ(find_blank_bands(map, bands), 18);
  EXPECT_EQ(bands.starts[0], 7);
  EXPECT_EQ(bands.lengths[0], 4);
  EXPECT_EQ(bands.starts[17], 7 + 17 * 11);
}

TEST(BandMap, UsedAreaIsA16BitProduct) {
  BandMap empty;
  // Nothing marked: the whole map is one open band.
  EXPECT_EQ(used_area(empty, 50.0f, 1), 0);

  BandMap map;
  mark_field_rows(field_at(0.0f), barcode_font(), map);
  mark_field_rows(field_at(20.0f), barcode_font(), map);
  // Bands: rows 9-18 (10) and the open rows 28-1023 (996): 18 rows used.
  EXPECT_EQ(used_area(map, 50.9f, 1), 18 * 50);
  EXPECT_EQ(used_area(map, 50.0f, 2), 18 * 50 * 2);

  BandMap full;
  mark_field_rows(field_at(0.0f, 1100), barcode_font(), full);  // every row
  // 1024 x 100 x 9 = 921,600 does not fit 16 bits: the editor has always
  // shown the low word as a signed number.
  EXPECT_EQ(used_area(full, 100.0f, 9), static_cast<int16_t>(921600 & 0xFFFF));
}

}  // namespace
}  // namespace kro
