// Value preparation: font lookup, field copies, DW parts, the copies for
// labels across with their counter values and matrix cells, and the counter
// tables after the job.
#include "output/value_preparation.h"

#include <gtest/gtest.h>

#include "output/generator_fixture.h"

namespace kro {
namespace {

using test::add_field;
using test::kElkSlot;

// Every test gets a fresh fixture, so it may change printers, mask, matrix and job freely.
// prepare_values works on these objects in place, which is why the tests read their results from
// the mask and the job as well as from the returned PreparedValues.
class ValuePreparation : public ::testing::Test {
 protected:
  PrinterTable printers = test::generator_printers();
  Mask mask = test::small_mask();
  MultiValueMatrix matrix;
  PrintJob job;

  // Tests alter types, values and the field count directly, so the bookkeeping is rebuilt before
  // every preparation.
  PreparedValues prepare() {
    mask.rebuild_bookkeeping();
    return prepare_values(printers, kElkSlot, mask, matrix, job);
  }
  // n AN text fields at x = 1, 2, ...
  void add_text_fields(int n) {
    for (int i = 0; i < n; ++i) add_field(mask, "AN", "A1", 1.0f + i, 5.0f, "V");
  }
};

TEST_F(ValuePreparation, FindPrinterFont) {
  // The result is the font's index in the slot's table, in the fixture's order: A1 first, EK
  // third. Unknown fonts, names of one character and slots outside the table give -1, which
  // printer_font turns into nullptr.
  EXPECT_EQ(find_printer_font(printers, kElkSlot, "A1"), 0);
  EXPECT_EQ(find_printer_font(printers, kElkSlot, "a1xy"), 0);  // two characters, any case
  EXPECT_EQ(find_printer_font(printers, kElkSlot, "EK10"), 2);
  EXPECT_EQ(find_printer_font(printers, kElkSlot, "ZZ"), -1);
  EXPECT_EQ(find_printer_font(printers, kElkSlot, "A"), -1);
  EXPECT_EQ(find_printer_font(printers, 2, "A1"), -1);  // slot without fonts
  EXPECT_EQ(find_printer_font(printers, 3, "A1"), -1);
  EXPECT_EQ(find_printer_font(printers, -1, "A1"), -1);
  EXPECT_EQ(printer_font(printers, kElkSlot, "ZZ"), nullptr);

  PrinterTable odd = printers;
  odd.slots[0].font_count = 500;  // beyond the table: only its 67 entries count
  EXPECT_EQ(find_printer_font(odd, 0, "ZZ"), -1);
  odd.slots[0].font_count = 1;  // only the first entry counts
  EXPECT_EQ(find_printer_font(odd, 0, "H2"), -1);
}

TEST_F(ValuePreparation, CopyFieldTakesValueOnlyForCountersLinesAndArithmetic) {
  MaskField from = MaskField::new_field(4);
  from.type = "AN";
  from.caption = "NAME";
  from.x = 3;
  from.y = 4;
  from.data = "ABC";
  from.extra_a.set_int16(kYes);
  from.extra_b = 7.5f;
  from.value.set_int32(0x01020304);
  MaskField to;
  // A value unlike the source's, so that an AN copy leaving it alone can be told from one that
  // overwrites it.
  to.value.set_int32(99);
  copy_field(to, from);
  EXPECT_EQ(to.number, 4);
  EXPECT_EQ(to.caption.view(), "NAME");
  EXPECT_EQ(to.data.view(), "ABC");
  EXPECT_EQ(to.extra_a.as_int16(), kYes);
  EXPECT_EQ(to.extra_b, 0.0f);         // never copied
  EXPECT_EQ(to.value.as_int32(), 99);  // AN: value not copied

  from.type = "IF";
  copy_field(to, from);
  EXPECT_EQ(to.value.as_int32(), 0x01020304);
  from.type = "RF";
  // Cleared first: the IF copy left 0x01020304 here, whose low half is already 0x0304, so the
  // check below would pass even if nothing were copied.
  to.value.set_int32(0);
  copy_field(to, from);
  EXPECT_EQ(to.value.as_int16(), 0x0304);  // 16 bits
}

// Digits are worked from the right and other characters are stepped over, so a carry crosses the
// dash: "12-98" + 5 gives "13-03". With no digit left to take it the carry is lost, as in "A-98" +
// 5 = "A-03", and the text never grows. Negative results wrap likewise: 5 - 123 = -118 shows as
// 9882 in four digits.
TEST(AddToDigits, CarryAndBorrow) {
  struct Case {
    const char* text;
    int64_t amount;
    const char* expected;
  };
  const Case cases[] = {
      {"0098", 1, "0099"}, {"0098", 2, "0100"},   {"0100", -1, "0099"},  {"0100", -2, "0098"},
      {"9999", 1, "0000"}, {"0000", -1, "9999"},  {"0098", 123, "0221"}, {"0005", -123, "9882"},
      {"A-98", 5, "A-03"}, {"12-98", 5, "13-03"}, {"", 5, ""},           {"ABC", 5, "ABC"},
      {"0001", 0, "0001"}, {"5", INT64_MIN, "7"},  // 9223372036854775808: 5 - 8 borrows
  };
  for (const auto& c : cases) {
    FixedText<57> t(c.text);
    add_to_digits(t, c.amount);
    EXPECT_EQ(t.view(), c.expected) << c.text << " + " << c.amount;
  }
}

TEST_F(ValuePreparation, PartFieldTakesTheReferencedValueFromItsStart) {
  add_field(mask, "AN", "A1", 1, 1, "ABCDEF");
  struct Case {
    int16_t start;
    const char* expected;
  };
  // The start counts from 1. Anything lower acts as 1, and a start behind the last of the six
  // characters gives an empty value.
  const Case cases[] = {{1, "ABCDEF"}, {0, "ABCDEF"}, {-4, "ABCDEF"}, {3, "CDEF"},
                        {6, "F"},      {7, ""},       {40, ""}};
  for (const auto& c : cases) {
    // Drops the DW field of the pass before, so the new one is again at index 1.
    mask.field_count = 1;
    MaskField& dw = add_field(mask, "DW1", "A1", 1, 10, "OLD");
    dw.value.set_int16(c.start);
    prepare();
    EXPECT_EQ(mask.fields[1].data.view(), c.expected) << c.start;
  }
  mask.field_count = 1;
  // A reference that finds no field clears the old data instead of leaving it.
  add_field(mask, "DW9", "A1", 1, 10, "OLD");  // no field 9
  prepare();
  EXPECT_EQ(mask.fields[1].data.view(), "");
}

TEST_F(ValuePreparation, LabelsAcrossCopyTheFirstSection) {
  mask.labels_across = 3;
  mask.label_width = 50.0f;
  mask.label_gap = 2.5f;
  add_text_fields(10);
  add_field(mask, "SUM", "A1", 1, 30, "TOTAL");  // index 10: the boundary
  add_text_fields(14);                           // 25 fields in all
  PreparedValues p = prepare();
  EXPECT_FALSE(p.across_copies_refused);
  EXPECT_EQ(p.boundary, 10);
  EXPECT_EQ(p.across, 3);
  EXPECT_EQ(p.record_count, 45);  // 25 + 2 x 10
  for (int k = 1; k <= 2; ++k) {
    for (int d = 0; d < 10; ++d) {
      // Copies follow the mask's own 25 records, ten per label: copy 2 of field 3 is record 25 +
      // 10 + 3 = 38, and its x is 4 + 2 x 52.5 = 109.
      const MaskField& c = mask.fields[25 + (k - 1) * 10 + d];
      EXPECT_EQ(c.number, 0);
      EXPECT_FLOAT_EQ(c.x, mask.fields[d].x + k * 52.5f);
      EXPECT_EQ(c.y, mask.fields[d].y);
      // The expected entry is the copy's own index, 38 at record 38, not the 3 of the field it was
      // made from.
      EXPECT_EQ(mask.copy_source[25 + (k - 1) * 10 + d], d + 25 + (k - 1) * 10);
    }
  }
  // No remainder was set, so the list of surplus records is empty; a 0 ends it.
  EXPECT_EQ(job.record_list[0], 0);
}

TEST_F(ValuePreparation, CopiesThatNeedSeventyRecordsAreRefused) {
  mask.labels_across = 3;
  add_text_fields(30);
  add_field(mask, "SUM", "A1", 1, 30, "TOTAL");  // index 30
  add_text_fields(9);                            // 40 fields: 30 x 2 + 40 = 100
  MaskField& counter = mask.fields[0];
  counter.type = "IF";
  counter.value.set_int32(2);
  job.copies = 25;
  PreparedValues p = prepare();
  // A refusal falls back to one label across as a whole. If the step were still scaled it would be
  // 6 here, and the numbers would skip on the printed labels.
  EXPECT_TRUE(p.across_copies_refused);
  EXPECT_EQ(p.across, 1);
  EXPECT_EQ(p.record_count, 40);  // the mask's own fields only
  EXPECT_EQ(counter.value.as_int32(), 2);
  fill_counter_tables(p, mask, job);
  // One label per row is printed: neither the copies nor the step are divided.
  EXPECT_EQ(job.copies, 25);
  EXPECT_EQ(counter.value.as_int32(), 2);
}

TEST_F(ValuePreparation, CounterCopiesStepTheirValueAndTheStepIsScaledForTheJob) {
  mask.labels_across = 3;
  MaskField& counter = add_field(mask, "IF", "A1", 1, 1, "0098");
  counter.value.set_int32(1);
  MaskField& id = add_field(mask, "ID", "A1", 1, 10, "KEY");
  id.value.set_text("ABC");
  MaskField& part = add_field(mask, "DW2", "A1", 1, 20, "");
  part.value.set_int16(2);
  job.copies = 25;
  PreparedValues p = prepare();
  // Three fields make records 0 to 2, so the counter's copies are records 3 and 6. Each adds the
  // step once more: 0098, 0099, 0100.
  EXPECT_EQ(mask.fields[3].data.view(), "0099");
  EXPECT_EQ(mask.fields[6].data.view(), "0100");
  // A row uses up three numbers, so all three counters must advance by 1 x 3 from one row to the
  // next; with the old step the second row would repeat 0099 and 0100.
  EXPECT_EQ(mask.fields[0].value.as_int32(), 3);
  EXPECT_EQ(mask.fields[3].value.as_int32(), 3);
  EXPECT_EQ(mask.fields[6].value.as_int32(), 3);
  // Only counter steps are scaled: the look-up suffix and the DW start keep
  // their bytes.
  EXPECT_EQ(mask.fields[1].value.as_text(), "ABC");
  EXPECT_EQ(mask.fields[2].value.as_int16(), 2);

  // The step is divided back only here, so it must run after whatever needs the scaled value.
  fill_counter_tables(p, mask, job);
  EXPECT_EQ(mask.fields[0].value.as_int32(), 1);
  // Rounded up: eight full rows hold 24 labels, and the 25th needs a ninth.
  EXPECT_EQ(job.copies, 9);  // 25 labels in rows of 3
  EXPECT_EQ(job.counter_count, 0);
}

TEST_F(ValuePreparation, NegativeCounterStepBorrows) {
  mask.labels_across = 2;
  MaskField& counter = add_field(mask, "IF", "A1", 1, 1, "0100");
  counter.value.set_int32(-1);
  prepare();
  EXPECT_EQ(mask.fields[1].data.view(), "0099");
  // Two labels across double the step and keep its sign.
  EXPECT_EQ(mask.fields[0].value.as_int32(), -2);
}

TEST_F(ValuePreparation, MultiValueFieldsTakeTheFirstCombination) {
  MaskField& mfv = add_field(mask, "MFV", "A1", 1, 1, "", 6);
  MaskField& mfh = add_field(mask, "MFH", "A1", 1, 10, "", 3);
  matrix.mfv_values[2] = "RED";
  matrix.mfh_values[4] = "LARGE";
  matrix.quantities[7][1] = 0;
  // The matrix is searched column by column, so row 4 of column 2 wins over row 0 of column 3, and
  // a cell with quantity 0 is passed over.
  matrix.quantities[4][2] = 5;  // column 2 comes after column 1 ...
  matrix.quantities[0][3] = 8;  // ... and before column 3
  prepare();
  EXPECT_EQ(mfv.data.view(), "RED   ");  // filled to its length
  EXPECT_EQ(mfh.data.view(), "LAR");     // cut to its length
  // The flags hold the cell's column and row counted from 1 (2 + 1 and 4 + 1), so that 0 can mean
  // no cell.
  EXPECT_EQ(job.mfv_flag, 3);
  EXPECT_EQ(job.mfh_flag, 5);
  EXPECT_EQ(matrix.quantities[4][2], 4);  // one label of it is this one
  EXPECT_EQ(matrix.across, 1);
}

TEST_F(ValuePreparation, EmptyMatrixGivesBlankValuesAndNoMatrixJob) {
  MaskField& mfv = add_field(mask, "MFV", "A1", 1, 1, "OLD", 4);
  add_field(mask, "MFH", "A1", 1, 10, "OLD", 2);
  prepare();
  // Blanks to the field's length replace the old data, so nothing stale is printed.
  EXPECT_EQ(mfv.data.view(), "    ");
  EXPECT_EQ(job.mfv_flag, 0);
  EXPECT_EQ(job.mfh_flag, 0);
  EXPECT_FALSE(job.is_matrix_job());
}

// Twelve distinct MFV and MFH values, so that a text such as "V0  /H5  " names the cell it came
// from: column 0, row 5.
class AcrossMatrix : public ValuePreparation {
 protected:
  void SetUp() override {
    mask.labels_across = 3;
    add_field(mask, "MFV", "A1", 1, 1, "", 4);
    add_field(mask, "MFH", "A1", 1, 10, "", 4);
    for (int i = 0; i < 12; ++i) {
      matrix.mfv_values[i] = "V" + std::to_string(i);
      matrix.mfh_values[i] = "H" + std::to_string(i);
    }
  }
  // The MFV and MFH values of copy k (1-based).
  std::string values_of_copy(int k) {
    // Two fields per label: copy 1 is records 2 and 3, copy 2 records 4 and 5.
    const MaskField& v = mask.fields[2 + (k - 1) * 2];
    const MaskField& h = mask.fields[3 + (k - 1) * 2];
    return std::string(v.data.view()) + "/" + std::string(h.data.view());
  }
};

TEST_F(AcrossMatrix, ACellWithEnoughLabelsFillsTheRow) {
  matrix.quantities[1][0] = 5;
  prepare();
  // One row takes all its three labels from the cell: 5 - 3 = 2.
  EXPECT_EQ(matrix.quantities[1][0], 2);
  EXPECT_EQ(values_of_copy(1), "V0  /H1  ");
  EXPECT_EQ(values_of_copy(2), "V0  /H1  ");
  EXPECT_EQ(matrix.across, 3);

  // Exactly one row's worth also stays in one cell and empties it.
  matrix.quantities[1][0] = 3;
  prepare();
  EXPECT_EQ(matrix.quantities[1][0], 0);
}

TEST_F(AcrossMatrix, FurtherCellsFillTheRestInMatrixOrder) {
  matrix.quantities[1][0] = 1;  // the first label
  matrix.quantities[0][4] = 9;  // later column: visited after row 5 of column 0
  matrix.quantities[5][0] = 1;  // copy 1
  prepare();
  EXPECT_EQ(matrix.quantities[1][0], 0);
  EXPECT_EQ(matrix.quantities[5][0], 0);
  // The first label and copy 1 use up the two cells of column 0; copy 2 then takes one of the 9.
  EXPECT_EQ(matrix.quantities[0][4], 8);
  EXPECT_EQ(values_of_copy(1), "V0  /H5  ");
  EXPECT_EQ(values_of_copy(2), "V4  /H0  ");
}

TEST_F(AcrossMatrix, CopiesTheMatrixCannotFillAreBlank) {
  matrix.quantities[2][2] = 2;
  prepare();
  EXPECT_EQ(matrix.quantities[2][2], 0);
  EXPECT_EQ(values_of_copy(1), "V2  /H2  ");
  // The first label and copy 1 take both labels, so copy 2 gets spaces to the field length, not a
  // repeat of the last cell.
  EXPECT_EQ(values_of_copy(2), "    /    ");
}

TEST_F(ValuePreparation, RemainderCopiesAreListedPerFontUnit) {
  mask.labels_across = 3;
  add_field(mask, "AN", "H2", 1, 1, "A");         // PASS 2
  add_field(mask, "AN", "A1", -1, 1, "B");        // not placed, on the copies too
  add_field(mask, "EK", "EK", 1, 10, "1234567");  // bar code: PASS 0
  job.across_remainder = 2;                       // the last row holds 2 labels: copy 2 is surplus
  prepare();
  // Copy 2 starts at record 3 + 3 = 6; its H2 field is listed twice.
  EXPECT_EQ(job.record_list[0], 6);
  EXPECT_EQ(job.record_list[1], 6);
  EXPECT_EQ(job.record_list[2], 0);
  // Record 7 is the unplaced field on copy 2. Adding the label offset would turn -1 into a real
  // position and print it.
  EXPECT_EQ(mask.fields[7].x, -1.0f);
}

}  // namespace
}  // namespace kro
