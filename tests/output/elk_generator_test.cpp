// The ELK generator: the edge cases of the language written out byte by
// byte (the golden files of both languages are in golden_files_test).
#include <gtest/gtest.h>

#include <string>

#include "output/generator_fixture.h"
#include "output/generators.h"
#include "support/elk_stream_check.h"

namespace kro {
namespace {

using test::add_field;
using test::generate;
using test::small_mask;
using test::visible;

// The head of small_mask on the ELK without blank bands: W 50, D 04, RT, K1.
const std::string kHead = "\n\n\r(#RF9950#ND04RTK1#P\n\r";

// Both sides go through visible() so that a failure shows control bytes as text. The stream check
// returns an empty string when it has nothing to report; its false argument selects the ELK form,
// as the generator runs here do.
void expect_stream(const std::string& actual, const std::string& expected) {
  EXPECT_EQ(visible(actual), visible(expected));
  EXPECT_EQ(test::check_elk_stream(actual, false), "");
}

// Without fields the line of font letters after the head stays empty, which leaves a bare "\n\r"
// before the trailer. The 25 copies go into "#T0025".
TEST(ElkGenerator, NoFields) {
  Mask m = small_mask();
  auto g = generate(m, false, 25);
  expect_stream(g.data, kHead + "\n\r#T0025T#M)");
  EXPECT_EQ(g.job.copies, 1);  // the printer repeats the label itself
  EXPECT_EQ(g.job.data_length, static_cast<int16_t>(g.data.size()));
  EXPECT_EQ(g.job.final_part_length, 0);
  EXPECT_FALSE(g.report.copies_exceed_trailer);
}

// Two labels of 60 + 3.5 mm make 127 mm, but W has two digits, so it stops at 99. The first "99"
// after "(#RF" is fixed text.
TEST(ElkGenerator, WidthAbove99IsWritten99) {
  Mask m = small_mask();
  m.label_width = 60.0f;
  m.label_gap = 3.5f;
  m.labels_across = 2;
  EXPECT_EQ(generate(m, false).data.substr(0, 11), "\n\n\r(#RF9999");
}

TEST(ElkGenerator, AcrossWidthAndCopiesShareOnePitch) {
  // The pitch is summed in float, as the copies are placed: 43.8 + 1.2 is
  // 45.0 there (in double 44.99999...), so the width is 2 x 45 and the copy
  // stands 45 mm to the right.
  struct Case {
    const char* what;
    float label_width, gap;
    int16_t across;
    const char* width;                  // W, the two digits after "(#RF99"
    std::vector<const char*> x_fields;  // "#Q" and x of the field and its copies
  } cases[] = {
      {"76.7 + 2.3, one across", 76.7f, 2.3f, 1, "79", {"#Q005"}},
      {"43.8 + 1.2, two across", 43.8f, 1.2f, 2, "90", {"#Q005", "#Q050"}},
      {"35.1 + 8.0, five across",
       35.1f,
       8.0f,
       5,
       "99",
       {"#Q005", "#Q048", "#Q091", "#Q134", "#Q177"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mask m = small_mask();
    m.label_width = c.label_width;
    m.label_gap = c.gap;
    m.labels_across = c.across;
    add_field(m, "AN", "A1", 5.0f, 5.0f, "X", 1);
    // As many copies as labels across give exactly one full row.
    auto g = generate(m, false, c.across);
    // Offset 3 skips the leading "\n\n\r"; the eight bytes after it end with the two digits of W.
    EXPECT_EQ(g.data.substr(3, 8), std::string("(#RF99") + c.width) << visible(g.data);
    size_t at = 0;
    for (const char* x : c.x_fields) {
      // The search goes on from the last hit, so the copies must also stand in the stream from
      // left to right. At a pitch of 43.1 mm they lie at 5, 48.1, 91.2, 134.3 and 177.4, and the
      // fraction is cut.
      at = g.data.find(std::string(x) + "005", at);
      EXPECT_NE(at, std::string::npos) << x << " in " << visible(g.data);
    }
  }
}

// Mode 0 aligns left, 1 centres and 2 aligns right; 7 behaves like 0. Centring "ABCD" in 7 places
// leaves 3 blanks, 1 before and 2 behind. Longer data loses its end, and "#" becomes a blank
// because it starts a command.
TEST(ElkGenerator, TextFieldIsUpperCasedAndAligned) {
  struct Case {
    int16_t mode;
    const char* data;
    int16_t length;
    const char* sent;
  };
  const Case cases[] = {{0, "abc", 5, "ABC  "},    {1, "ABCD", 7, " ABCD  "},
                        {2, "ABCD", 7, "   ABCD"}, {1, "ABCDEFGH", 4, "ABCD"},
                        {7, "AB", 4, "AB  "},      {0, "A#B", 3, "A B"}};
  for (const auto& c : cases) {
    Mask m = small_mask();
    // The x of 10.9 is cut to 010, not rounded to 011.
    MaskField& f = add_field(m, "AN", "A1", 10.9f, 5.0f, c.data, c.length);
    f.entry_mode = c.mode;
    auto g = generate(m, false);
    expect_stream(g.data, kHead + "0\n\r#Q010005A" + c.sent + "\n\r#T0001T#M)");
  }
}

// A and B share rotation 0 and so one block; C starts the next. "#K" goes on with another block,
// "#M)" ends the definition, and the letter before them is T for rotation 0 and Y for 90. A
// negative step is written with OH and its absolute value, so -5 gives "#OH1050" before the start
// value 7. A step of 12 gives the same "#OD1010" as a step of 1.
TEST(ElkGenerator, BlockBreakOnRotationChangeAndBeforeACounter) {
  Mask m = small_mask();
  add_field(m, "AN", "A1", 1, 1, "A", 1);
  add_field(m, "AN", "A1", 1, 5, "B", 1);
  add_field(m, "AN", "A1", 1, 9, "C", 1).rotation = 90;
  MaskField& down = add_field(m, "IF", "A1", 1, 13, "7", 1);
  down.value.set_int32(-5);
  MaskField& up = add_field(m, "IF", "A1", 1, 17, "8", 1);
  up.rotation = 90;
  up.value.set_int32(12);
  auto g = generate(m, false);
  // Fields at y 1-17 and font height 3: rows 0-20, no band within the scan.
  expect_stream(g.data, kHead +
                            "00000\n\r"
                            "#Q001001AA\n\r"
                            "#Q001005AB\n\r"
                            "#T0001T#K\n\r#Q001009AC\n\r"
                            "#T0001Y#K\n\r#Q001013A#OH10507\n\r"
                            "#T0001T#K\n\r#Q001017A#OD10108\n\r"
                            "#T0001Y#M)");
}

// The counter needs a block of its own even where the rotation gives no reason for a break.
TEST(ElkGenerator, IfAfterAnBreaksEvenAtTheSameRotation) {
  Mask m = small_mask();
  add_field(m, "AN", "A1", 1, 1, "A", 1);
  add_field(m, "IF", "A1", 1, 5, "1", 1).value.set_int32(1);
  std::string d = generate(m, false).data;
  EXPECT_NE(d.find("#Q001001AA\n\r#T0001T#K\n\r#Q001005A#OD1010"), std::string::npos) << visible(d);
}

// The check digit makes 12345670 of the seven digits, and the readable line splits it into two
// groups of four. The bars start at row 20 and are 25 high; the line goes to row 44, one less than
// their sum.
TEST(ElkGenerator, Ean8WithItsCheckDigitAndBandList) {
  Mask m = small_mask();
  MaskField& f = add_field(m, "AN", "EK", 10, 20, "1234567", 7);
  f.mag = 10;
  f.height = 25;
  f.extra_a.set_int16(kNo);
  auto g = generate(m, false);
  // Rows 19-47 occupied (height + 3): the band of rows 1-18 is listed.
  expect_stream(g.data,
                "\n\n\r(#RF9950#NG001018D04RTK1#P\n\r"
                "C\n\r"
                "#S301002025#ZB12345670#Q012044S1234  5670\n\r"
                "#T0001T#M)");
  // The generator writes this value back into the caller's mask, so a mask can differ after a run.
  EXPECT_EQ(m.fields[0].extra_a.as_int16(), kYes);  // the ELK always prints the line
}

TEST(ElkGenerator, Code128KeepsLowerCase) {
  Mask m = small_mask();
  MaskField& f = add_field(m, "AN", "28", 3, 4, "ab12");
  f.height = 2;  // at least 3
  // The offset skips the head and the empty font letter line, as a bar code without a readable
  // line adds no letter. The height 2 goes out as 03, and "ab12" is not upper-cased as text fields
  // are.
  expect_stream(generate(m, false).data.substr(kHead.size() + 2, 15), "#SB00300403ab12");
}

TEST(ElkGenerator, CopiesMoveIntoTheTrailerUnlessThereIsAnMfhField) {
  Mask plain = small_mask();
  add_field(plain, "AN", "A1", 1, 1, "A");
  auto g = generate(plain, false, 25);
  EXPECT_NE(g.data.find("#T0025T#M)"), std::string::npos);
  EXPECT_EQ(g.job.copies, 1);

  // With the MFH field the trailer asks for one label and the count of 25 stays in the job, in
  // contrast to the plain mask above.
  Mask matrix_mask = small_mask();
  add_field(matrix_mask, "MFV", "A1", 1, 1, "", 2);
  add_field(matrix_mask, "MFH", "A1", 1, 5, "", 2);
  MultiValueMatrix mx;
  mx.quantities[0][0] = 25;
  auto h = generate(matrix_mask, false, 25, &mx);
  EXPECT_NE(h.data.find("#T0001T#M)"), std::string::npos);
  EXPECT_EQ(h.job.copies, 25);
}

// The trailer count has four digits, so 12000 is cut to 9999 and the report keeps the number asked
// for.
TEST(ElkGenerator, CopyCountBeyondTheTrailerIsReported) {
  Mask m = small_mask();
  auto g = generate(m, false, 12000);
  EXPECT_NE(g.data.find("#T9999T#M)"), std::string::npos);
  EXPECT_TRUE(g.report.copies_exceed_trailer);
  EXPECT_EQ(g.report.trailer_copies_asked, 12000);
  EXPECT_EQ(test::check_elk_stream(g.data, false), "");

  // In rows of three the same count fits.
  m.labels_across = 3;
  m.label_width = 20;
  auto across = generate(m, false, 12000);
  EXPECT_NE(across.data.find("#T4000T#M)"), std::string::npos);
  EXPECT_FALSE(across.report.copies_exceed_trailer);
}

// The second definition has no fields, yet its trailer letter is G, from the rotation 180 of the
// field in the first one. It prints once although 4 copies were asked, and final_part_length
// covers exactly its bytes.
TEST(ElkGenerator, PrintMode3WithoutSumAppendsAnEmptyDefinition) {
  Mask m = small_mask();
  m.print_mode = 3;
  MaskField& f = add_field(m, "AN", "A1", 1, 1, "A", 1);
  f.rotation = 180;
  auto g = generate(m, false, 4);
  const std::string second = kHead + "\n\r#T0001G#M)";
  ASSERT_GE(g.data.size(), second.size());
  expect_stream(g.data.substr(g.data.size() - second.size()), second);
  EXPECT_EQ(g.job.final_part_length, static_cast<int16_t>(second.size()));
}

TEST(ElkGenerator, PrintModes1And2AppendFeedAndHalt) {
  EXPECT_EQ(feed_block(), "\n\r(#RF9999#NRT#P0#Q000006L}}}}}}}}}}#T0001#M) ");
  EXPECT_EQ(halt_block(), "\n\r(#H) ");
  for (int16_t mode : {1, 2}) {
    Mask m = small_mask();
    m.print_mode = mode;
    // The stream is split at the expected tail, which shows that the feed and halt blocks come
    // after a complete job and change nothing in front of them. Mode 2 needs the feed before the
    // halt.
    auto g = generate(m, false);
    std::string tail = mode == 1 ? feed_block() : feed_block() + halt_block();
    EXPECT_EQ(g.data.substr(g.data.size() - tail.size()), tail);
    EXPECT_EQ(g.data.substr(0, g.data.size() - tail.size()), kHead + "\n\r#T0001T#M)");
  }
}

// Without an ID field the name is the first field's data, cut to 20 characters with a zero behind
// them. An ID field wins even though it was added second, and the rest of the name is filled with
// zeros.
TEST(ElkGenerator, JobName) {
  Mask m = small_mask();
  add_field(m, "AN", "A1", 1, 1, "FIRST FIELD VALUE LONGER THAN TWENTY");
  auto g = generate(m, false);
  EXPECT_EQ(std::string(g.name.data()), "FIRST FIELD VALUE LO");
  EXPECT_EQ(g.name[20], 0);
  add_field(m, "ID", "A1", 1, 5, "KEY-4711");
  g = generate(m, false);
  EXPECT_EQ(std::string(g.name.data()), "KEY-4711");
  for (size_t i = 8; i < g.name.size(); ++i) EXPECT_EQ(g.name[i], 0);
}

TEST(ElkGenerator, ValuesThatDoNotFitTheirNumbers) {
  Mask m = small_mask();
  add_field(m, "AN", "A1", 1000.0f, 1, "FAR");                // x beyond 999: left out
  add_field(m, "AN", "ZZ", 1, 1, "FONT");                     // unknown font: left out
  add_field(m, "AN", "EK", -3.0f, 1, "1234567");              // bar code at negative x
  MaskField& tall = add_field(m, "AN", "39", 1, -4.0f, "X");  // negative y: written 0
  tall.height = 180;                                          // written 99
  auto g = generate(m, false);
  EXPECT_EQ(test::check_elk_stream(g.data, false), "");
  EXPECT_EQ(g.data.find("FAR"), std::string::npos);
  EXPECT_EQ(g.data.find("FONT"), std::string::npos);
  EXPECT_EQ(g.data.find("1234567"), std::string::npos);
  EXPECT_NE(g.data.find("#SA00100099*X*"), std::string::npos) << visible(g.data);
  // Three fields are gone from the stream but two are counted here, and of the two numbers changed
  // in the last field one counts as clipped. Code that reads the report must not take these as
  // totals.
  EXPECT_EQ(g.report.fields_left_out, 2);
  EXPECT_EQ(g.report.values_clipped, 1);
}

// Three counters stand side by side, so each starts one higher (98, 99, 100) and steps by 3 to
// continue in the next row. The generator changes the steps while it works and must put the 1
// back, or a second run on the same mask would count wrongly.
TEST(ElkGenerator, IfStepsAreRestoredAfterALabelsAcrossJob) {
  Mask m = small_mask();
  m.labels_across = 3;
  m.label_width = 20;
  MaskField& c = add_field(m, "IF", "A1", 1, 1, "0098");
  c.value.set_int32(1);
  auto g = generate(m, false, 25);
  EXPECT_NE(g.data.find("#Q001001A#OD10300098"), std::string::npos) << visible(g.data);
  EXPECT_NE(g.data.find("#Q021001A#OD10300099"), std::string::npos);
  EXPECT_NE(g.data.find("#Q041001A#OD10300100"), std::string::npos);
  EXPECT_NE(g.data.find("#T0009T#M)"), std::string::npos);  // 25 labels in rows of 3
  EXPECT_EQ(m.fields[0].value.as_int32(), 1);
  EXPECT_EQ(g.job.copies, 1);
}

// The positions are byte offsets into the job data, and a 0 marks the end of the list. The EAN-8
// field has two of them because its value is in the bars and in the readable line. "RED" is padded
// to the field length of 4.
TEST(ElkGenerator, MultiValuePositionsPointAtTheValues) {
  Mask m = small_mask();
  add_field(m, "MFV", "A1", 2, 2, "", 4);
  MaskField& h = add_field(m, "MFH", "EK", 20, 30, "", 7);
  h.mag = 10;
  h.height = 10;
  MaskField& v39 = add_field(m, "MFV", "39", 2, 15, "", 4);
  v39.height = 10;
  MultiValueMatrix mx;
  mx.mfv_values[0] = "RED";
  mx.mfh_values[0] = "1234567";
  mx.quantities[0][0] = 3;
  auto g = generate(m, false, 3, &mx);
  auto at = [&g](int16_t pos, size_t n) { return g.data.substr(static_cast<size_t>(pos), n); };
  EXPECT_EQ(at(g.job.mfv_positions[0], 4), "RED ");
  EXPECT_EQ(at(g.job.mfv_positions[1], 4), "RED ");  // one behind the start character
  EXPECT_EQ(g.job.mfv_positions[2], 0);
  EXPECT_EQ(at(g.job.mfh_positions[0], 7), "1234567");  // the bars
  EXPECT_EQ(at(g.job.mfh_positions[1], 4), "1234");     // the line
  EXPECT_EQ(g.job.mfh_positions[2], 0);
  EXPECT_EQ(g.job.mfv_flag, 1);
  EXPECT_EQ(g.job.mfh_flag, 1);
  // Generating the job uses up one label of the first quantity: 3 becomes 2.
  EXPECT_EQ(mx.quantities[0][0], 2);
}

// The section that starts with the SUM field gets its own head and band list. Its text at y 10
// occupies rows from 9 on, so rows 1-8 are listed as blank; the blank rows below it are not. ITEM
// belongs to the first section and is missing here.
TEST(ElkGenerator, PrintMode3SendsTheSecondSectionAsTheFinalPart) {
  Mask m = small_mask();
  m.print_mode = 3;
  add_field(m, "AN", "A1", 1, 1, "ITEM");
  add_field(m, "SUM", "A1", 1, 10, "TOTAL");
  auto g = generate(m, false, 4);
  const std::string second =
      "\n\n\r(#RF9950#NG001008D04RTK1#P\n\r0\n\r#Q001010ATOTAL\n\r#T0001T#M)";
  ASSERT_EQ(g.job.final_part_length, static_cast<int16_t>(second.size()));
  EXPECT_EQ(visible(g.data.substr(g.data.size() - second.size())), visible(second));
}

TEST(ElkGenerator, RefusedAcrossCopiesAreReported) {
  Mask m = small_mask();
  m.labels_across = 3;
  m.label_width = 20;
  for (int i = 0; i < 30; ++i) add_field(m, "AN", "A1", 1, 1.0f + i, "A");
  auto g = generate(m, false, 10);
  // When the copies across are refused, the row count must be refused too: 10 labels in rows of
  // three would give "#T0004" and print too few.
  EXPECT_TRUE(g.report.across_copies_refused);
  EXPECT_NE(g.data.find("#T0010"), std::string::npos);  // one label per row, all 10 of them
  EXPECT_EQ(test::check_elk_stream(g.data, false), "");
}

}  // namespace
}  // namespace kro
