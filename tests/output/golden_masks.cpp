// Golden-file masks for the generator tests.
#include "output/golden_masks.h"

#include "output/generator_fixture.h"

namespace kro::test {

namespace {

// Every bar code of both languages, in both sizes and both rotations, with and
// without the human-readable line, plus the fonts nothing is drawn for.
Mask all_barcodes() {
  Mask m = small_mask();
  // Fields are placed down to y 280 with a height of 15 mm, so the 40 mm of small_mask() would not
  // hold them.
  m.label_length = 300.0f;
  barcode(m, "EK", 10, 20, "1234567", 10, 25);
  barcode(m, "EK", 10, 60, "96385074", 15, 20);
  barcode(m, "EK", 60, 20, "1234567", 20, 25, 180);
  barcode(m, "EK", 60, 60, "1234567", 30, 25, 0, false);
  // The first EL field gives 12 digits and the next one the same number with its thirteenth: the
  // EAN-13 sum is 20 + 3 x 23 = 89, so the check digit is 1. Both input forms are thereby covered,
  // as EK is above with 7 and 8 digits.
  barcode(m, "EL", 10, 100, "400638133393", 10, 30);
  barcode(m, "EL", 10, 140, "4006381333931", 15, 30, 180);
  barcode(m, "EL", 60, 100, "590123412345", 20, 30);
  barcode(m, "UP", 10, 180, "3600029145", 10, 30);
  // Font look-up compares two characters, so "UP14" finds the same font as "UP".
  barcode(m, "UP14", 10, 220, "3600029145", 15, 30, 180);
  barcode(m, "UP", 60, 180, "3600029145", 20, 30, 180);
  barcode(m, "E5", 10, 260, "52495", 10, 15);
  barcode(m, "E5", 40, 260, "52495", 15, 15, 180);
  barcode(m, "E5", 70, 260, "52495", 20, 15, 0, false);
  barcode(m, "E2", 10, 280, "12", 10, 15);
  barcode(m, "E2", 40, 280, "12", 15, 15, 180);
  barcode(m, "E2", 70, 280, "12", 30, 15);
  barcode(m, "39", 5, 5, "ab-1", 15, 12);
  barcode(m, "93", 5, 30, "Ab!", 10, 12);
  barcode(m, "25", 5, 45, "123456", 20, 12);
  barcode(m, "28", 5, 75, "1234A", 10, 2);
  barcode(m, "WS", 5, 90, "X", 10, 10);        // drawn by no command
  add_field(m, "AN", "GR", 5, 95, "G");        // graphic font: no command
  add_field(m, "AN", "ZZ", 5, 96, "UNKNOWN");  // font the printer does not know
  return m;
}

// Three fields put 4 characters into a length of 7, one for each entry mode, and the last placed
// one puts 14 into a length of 3. A block has one rotation, given by the letter that closes it, so
// the order of the rotations below decides where blocks end; reordering the fields changes the
// golden files.
Mask text_and_breaks() {
  Mask m = small_mask();
  MaskField& left = add_field(m, "AN", "A1", 2.5f, 3.9f, "abcd", 7);
  left.entry_mode = 0;
  MaskField& centre = add_field(m, "AN", "A1", 2, 8, "ABCD", 7);
  centre.entry_mode = 1;
  MaskField& right = add_field(m, "AN", "H2", 2, 13, "ABCD", 7);
  right.entry_mode = 2;
  right.mag = 2;
  right.height = 4;
  MaskField& turned = add_field(m, "AN", "A1", 40, 2, "TURNED");
  turned.rotation = 90;
  // Same rotation as the field before, so this one needs no block change, while the 180 that
  // follows does.
  MaskField& same = add_field(m, "FT", "A1", 44, 2, "Fixed #1");
  same.rotation = 90;
  MaskField& down = add_field(m, "AN", "A2", 30, 30, "UPSIDE");
  down.rotation = 180;
  down.mag = 8;
  down.height = 16;
  MaskField& counter = add_field(m, "IF", "A1", 2, 20, "0098");
  counter.value.set_int32(-5);
  MaskField& counter2 = add_field(m, "IF", "A1", 2, 24, "12");
  counter2.value.set_int32(12);
  MaskField& cut = add_field(m, "AN", "A1", 20, 24, "TOO LONG VALUE", 3);
  cut.rotation = 270;
  // A negative position marks a field as not placed.
  add_field(m, "AN", "A1", -1, -1, "NOT PLACED");
  return m;
}

// Long text fields: a block break after every 250 bytes.
Mask long_block() {
  Mask m = small_mask();
  // A record such as #Q001002A puts nine bytes before its text, so six texts of 40 characters make
  // at least 294 bytes and pass the 250 once.
  for (int i = 0; i < 6; ++i)
    add_field(m, "FT", "A1", 1, 1.0f + 5 * i, "0123456789012345678901234567890123456789", 56);
  return m;
}

Mask code128_examples() {
  Mask m = small_mask();
  m.label_length = 120.0f;
  float y = 2;
  // The values mix digit runs of even and odd length, letters before and after digits, lower case,
  // and characters that need an escape; "\\1#" is the three characters \1#.
  for (std::string_view v : {"12345678", "1234A", "AB1234", "A#B", "123AB", "\\1#", "ab12"}) {
    barcode(m, "28", 2, y, v, 10, 10);
    y += 15;
  }
  return m;
}

Mask header_params() {
  Mask m = small_mask();
  m.label_width = 60.0f;
  m.label_gap = 3.5f;
  m.labels_across = 2;  // W 126, written 99
  // Two values share the 16 bits: 7 in the high byte and 12 in the low one, 1804 as a number.
  m.param_hi = static_cast<int16_t>((7 << 8) | 12);
  m.param_rt = 2;
  m.param_k = 3;
  m.param_d = 9;
  m.param_o = 25;
  add_field(m, "AN", "A1", 1, 1, "X");
  MaskField& c = add_field(m, "IF", "A1", 1, 5, "001");
  c.value.set_int32(3);
  return m;
}

Mask counters_as_barcodes() {
  Mask m = small_mask();
  m.label_length = 150.0f;
  struct C {
    std::string_view font;
    std::string_view data;
  };
  float y = 2;
  for (C c : {C{"EK", "1234567"}, C{"EL", "400638133393"}, C{"UP", "3600029145"}, C{"39", "ab12"},
              C{"93", "ab12"}, C{"25", "0012"}}) {
    MaskField& f = barcode(m, c.font, 5, y, c.data, 10, 10);
    // barcode() appends an AN field, so the type is changed afterwards. EK, EL and UP get their
    // digits without a check digit, because that digit changes with every counter step.
    f.type = "IF";
    f.value.set_int32(1);
    y += 20;
  }
  return m;
}

Mask multi_values() {
  Mask m = small_mask();
  m.label_length = 60.0f;
  // Data stays empty because preparation fills it from the matrix, padded or cut to the length:
  // "RED" becomes "RED " here.
  add_field(m, "MFV", "A1", 2, 2, "", 4);
  add_field(m, "MFH", "A1", 2, 8, "", 3);
  MaskField& v39 = barcode(m, "39", 2, 15, "", 10, 10);
  v39.type = "MFV";
  v39.length = 4;
  MaskField& hean = barcode(m, "EK", 20, 30, "", 10, 10);
  hean.type = "MFH";
  hean.length = 7;
  return m;
}

MultiValueMatrix small_matrix() {
  MultiValueMatrix mx;
  mx.mfv_values[0] = "RED";
  mx.mfv_values[1] = "BLUE";
  mx.mfh_values[0] = "S";
  mx.mfh_values[1] = "M";
  // The first index selects the MFH value and the second the MFV value, so this is one label of
  // RED/M and the next line four of BLUE/S, five in all like the case's copies.
  mx.quantities[1][0] = 1;
  mx.quantities[0][1] = 4;
  return mx;
}

Mask with_sum(int16_t mode) {
  Mask m = small_mask();
  m.print_mode = mode;
  add_field(m, "AN", "A1", 1, 1, "ITEM");
  add_field(m, "SUM", "A1", 1, 10, "TOTAL");
  MaskField& t = add_field(m, "TZ1", "A1", 20, 10, "0042");
  t.rotation = 90;
  return m;
}

Mask mode(int16_t print_mode) {
  Mask m = small_mask();
  m.print_mode = print_mode;
  add_field(m, "AN", "A1", 1, 1, "LABEL");
  return m;
}

Mask labels_across() {
  Mask m = small_mask();
  m.labels_across = 3;
  m.label_width = 30.0f;
  m.label_gap = 2.0f;
  // The copies print 0099 and 0100 beside this 0098, and the step becomes 3 for the job.
  MaskField& c = add_field(m, "IF", "A1", 2, 2, "0098");
  c.value.set_int32(1);
  add_field(m, "MFV", "A1", 2, 8, "", 4);
  add_field(m, "MFH", "A1", 2, 14, "", 3);
  add_field(m, "AN", "A1", -1, 3, "HIDDEN");
  // SUM ends the part that is repeated across: the four fields before it are copied twice, while
  // SUM and the field after it stay single.
  add_field(m, "SUM", "A1", 2, 20, "SUM");
  add_field(m, "FT", "A1", 2, 25, "ONCE");
  return m;
}

Mask labels_across_plain() {
  Mask m = small_mask();
  m.labels_across = 3;
  m.label_width = 30.0f;
  m.label_gap = 2.0f;
  MaskField& c = add_field(m, "IF", "A1", 2, 2, "0098");
  c.value.set_int32(1);
  barcode(m, "EK", 2, 8, "1234567", 10, 10);
  return m;
}

MultiValueMatrix across_matrix() {
  MultiValueMatrix mx = small_matrix();
  // A row of three takes both RED/M labels and one BLUE/S, so the row itself mixes two cells.
  mx.quantities[1][0] = 2;  // two labels of RED/M, then BLUE/S
  return mx;
}

}  // namespace

const std::vector<GoldenCase>& golden_cases() {
  // Each name is also the golden file's name, so renaming a case needs its .prn files renamed in
  // both directories. The last number is the count of labels in the last, partly filled row: 25
  // copies three across leave 1.
  static const std::vector<GoldenCase> cases = {
      {"no_fields", [] { return small_mask(); }, 7, {}, 0},
      {"all_barcodes", all_barcodes, 1, {}, 0},
      {"text_and_breaks", text_and_breaks, 25, {}, 0},
      {"long_block", long_block, 1, {}, 0},
      {"code128", code128_examples, 1, {}, 0},
      {"header_params", header_params, 1, {}, 0},
      {"counters_as_barcodes", counters_as_barcodes, 1, {}, 0},
      {"multi_values", multi_values, 5, small_matrix, 0},
      {"print_mode_1", [] { return mode(1); }, 2, {}, 0},
      {"print_mode_2", [] { return mode(2); }, 2, {}, 0},
      {"print_mode_3", [] { return with_sum(3); }, 4, {}, 0},
      {"print_mode_3_no_sum", [] { return mode(3); }, 4, {}, 0},
      {"labels_across", labels_across, 7, across_matrix, 1},
      {"labels_across_plain", labels_across_plain, 25, {}, 1},
  };
  return cases;
}

}  // namespace kro::test
