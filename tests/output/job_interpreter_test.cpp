// The job reader against the generators: the golden jobs read without a
// problem; broken jobs are reported at the offset of the fault and read on.
// (The demo masks' jobs are read back beside the batch commands' tests.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "generator_fixture.h"
#include "golden_masks.h"
#include "output/check_digits.h"
#include "output/job_interpreter.h"
#include "output/value_preparation.h"
#include "platform/ascii_case.h"
#include "support/temp_dir.h"

namespace kro {
namespace {

namespace fs = std::filesystem;

TEST(JobInterpreter, GoldenJobsReadWithoutProblems) {
  // The stored files are read, not freshly generated streams, so this test needs the golden files
  // to be written first.
  PrinterTable printers = test::generator_printers();
  for (const test::GoldenCase& c : test::golden_cases()) {
    for (bool elk520 : {false, true}) {
      SCOPED_TRACE(c.name + (elk520 ? " ELK520" : " ELK"));
      std::string bytes = test::file_text(fs::path(KRO_SOURCE_DIR) / "tests/data" /
                                          (elk520 ? "elk520" : "elk") / (c.name + ".prn"));
      // An empty stream could pass the problem check below without having tested anything.
      ASSERT_FALSE(bytes.empty());
      InterpretedJob job =
          interpret_job(bytes, elk520 ? PrinterLanguage::kElk520 : PrinterLanguage::kElk,
                        printers.slots[elk520 ? test::kElk520Slot : test::kElkSlot]);
      for (const JobProblem& p : job.problems) ADD_FAILURE() << p.offset << ": " << p.text;
      EXPECT_FALSE(job.definitions.empty());
    }
  }
}

const PrinterSlot& test_slot(bool elk520) {
  // Static, so the returned reference stays valid after the call.
  static PrinterTable t = test::generator_printers();
  return t.slots[elk520 ? test::kElk520Slot : test::kElkSlot];
}

TEST(JobInterpreter, BarCodesOfBothLanguages) {
  // One record of each kind as the generators write them (the fixture's
  // set-up gives the ELK bar codes a WIDTH of 10, 1.0 mm).
  struct Case {
    const char* name;
    bool elk520;
    // An ELK record gives x and y in three digits each and the height in two: #S401014130 is 10,
    // 141 and 30 mm. In the ELK520 records the height stands in the #] command instead, as the 025
    // of #]4400025004.
    std::string record;
    BarSymbology symbology;
    std::string value;
    // Millimetres, as the interpreter returns them. The ELK520 module comes from the record, where
    // #]44 reads as 0.5 and #]66 as 0.75; the ELK one depends on the slot's set-up.
    double x, y, height, narrow;
    bool line;
  };
  const Case cases[] = {
      {"ELK EAN-8 with its line", false, "#S301002025#ZB12345670#Q012044S1234  5670",
       BarSymbology::kEan8, "12345670", 10, 20, 25, 1.0, true},
      {"ELK large EAN-13", false, "#S401014130#ZB4006381333931#Q007140C4 006381 333931",
       BarSymbology::kEan13, "4006381333931", 10, 141, 30, 1.5, true},
      {"ELK add-on 5", false, "#SF0102631252495#Q013260S52495", BarSymbology::kAddOn5, "52495", 10,
       263, 12, 1.0, true},
      {"ELK Code 39 without start and stop", false, "#SA00500512*AB-1*", BarSymbology::kCode39,
       "AB-1", 5, 5, 12, 1.0, false},
      {"ELK Code 93 full ASCII", false, "#SB00503012A>B<A", BarSymbology::kCode93, "Ab!", 5, 30, 12,
       1.0, false},
      {"ELK Code 128 escapes", false, "#SC005075031234&EA&H", BarSymbology::kCode128, "1234A#", 5,
       75, 3, 1.0, false},
      {"ELK520 EAN-8 at mag 20", true, "#S301002000#]4400025004#P12345670#Q014043S#]22#P1234  5670",
       BarSymbology::kEan8, "12345670", 10, 20, 25, 0.5, true},
      {"ELK520 EAN-8 without its line", true, "#S306006000#]6600025000#P12345670",
       BarSymbology::kEan8, "12345670", 60, 60, 25, 0.75, false},
      {"ELK520 Interleaved 2 of 5 wide elements", true, "#SI00504500#]44AA012000#P123456",
       BarSymbology::kItf, "123456", 5, 45, 12, 0.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The smallest job around one record: header, the record's block and the closing #T with one
    // label. Only the ELK header carries the G part.
    std::string job = "\n\n\r(#RF9950#N" + std::string(c.elk520 ? "" : "G000004") +
                      "D04RTK1#P\n\rC\n\r" + c.record + "\n\r#T0001T#M)";
    InterpretedJob r = interpret_job(
        job, c.elk520 ? PrinterLanguage::kElk520 : PrinterLanguage::kElk, test_slot(c.elk520));
    // Reported before the ASSERTs, which would leave the test and hide the reader's own
    // explanation.
    for (const JobProblem& p : r.problems) ADD_FAILURE() << p.offset << ": " << p.text;
    ASSERT_EQ(r.definitions.size(), 1u);
    const auto& items = r.definitions[0].items;
    // Item 0 is the label outline, so the bar code is item 1 and its human-readable line, where
    // there is one, item 2.
    ASSERT_EQ(items.size(), c.line ? 3u : 2u);
    const DrawnItem& bar = items[1];
    EXPECT_EQ(bar.kind, DrawnKind::kBarcode);
    EXPECT_EQ(bar.symbology, c.symbology) << symbology_name(bar.symbology);
    EXPECT_EQ(bar.value, c.value);
    EXPECT_EQ(bar.x, c.x);
    EXPECT_EQ(bar.y, c.y);
    EXPECT_EQ(bar.height, c.height);
    EXPECT_DOUBLE_EQ(bar.narrow, c.narrow);
    EXPECT_EQ(bar.human_readable, c.line);
    if (c.line) {
      EXPECT_EQ(items[2].kind, DrawnKind::kHumanReadable);
      // The line refers to its bar code by index in the same item list.
      EXPECT_EQ(items[2].barcode, 1);
    }
  }
}

TEST(JobInterpreter, RotationComesFromTheLetterThatClosesTheBlock) {
  std::string job =
      "(#RF9950#ND04RTK1#P\n\r00\n\r#Q001002AONE\n\r#T0001G#K\n\r#Q003004ATWO\n\r#T0003Y#M)";
  InterpretedJob r = interpret_job(job, PrinterLanguage::kElk520, test_slot(true));
  EXPECT_TRUE(r.problems.empty());
  ASSERT_EQ(r.definitions.size(), 1u);
  const auto& items = r.definitions[0].items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].rotation, 180);
  EXPECT_EQ(items[2].rotation, 90);
  // The count comes from the #T that ends the label, 0003; the 0001 of the block continued by #K
  // does not add to it.
  EXPECT_EQ(r.definitions[0].copies, 3);
  // Font A with the line's letter 0: the set-up's A0, 2.0 mm pitch, 3.0 mm high.
  EXPECT_DOUBLE_EQ(items[1].pitch, 2.0);
  EXPECT_DOUBLE_EQ(items[1].height, 3.0);
}

TEST(JobInterpreter, CountersStepAsThePrinterStepsThem) {
  // In #OD1010 followed by 0098 the D counts up by 1; in #OH1020 followed by 0001, further down,
  // the H counts down by 2.
  std::string job =
      "(#RF9950#ND04RTK1#P\n\r0C\n\r#Q002002A#OD10100098\n\r"
      "#S301002025#ZB#OD10101234567#P0#Q012044S1234  5670\n\r#T0005T#M)";
  InterpretedJob r = interpret_job(job, PrinterLanguage::kElk, test_slot(false));
  for (const JobProblem& p : r.problems) ADD_FAILURE() << p.offset << ": " << p.text;
  ASSERT_EQ(r.definitions.size(), 1u);
  // Labels count from 0, so 2 is the third one: 0098 + 2 = 0100 and 1234567 + 2 = 1234569.
  std::vector<DrawnItem> third = label_print(r.definitions[0], 2);
  ASSERT_EQ(third.size(), 4u);
  EXPECT_EQ(third[1].value, "0100");
  // Only the seven digits are counted and the check digit is worked out anew: 1234567 ends in 0,
  // but 1234569 has the sum 66 and ends in 4.
  EXPECT_EQ(third[2].value, "1234569" + std::string(1, ean8_check_digit("1234569")));
  // The line steps with the bar code and keeps its gap after the fourth digit.
  EXPECT_EQ(third[3].value, "1234  569" + std::string(1, ean8_check_digit("1234569")));
  // A step down borrows, and what passes the leftmost digit is dropped.
  std::string down = "(#RF9950#ND04RTK1#P\n\r0\n\r#Q002002A#OH10200001\n\r#T0005T#M)";
  InterpretedJob d = interpret_job(down, PrinterLanguage::kElk, test_slot(false));
  ASSERT_EQ(d.definitions.size(), 1u);
  // 0001 - 2 is -1, which the four digits show as 9999.
  EXPECT_EQ(label_print(d.definitions[0], 1)[1].value, "9999");
  // Five labels as #T0005 asks; the limit of 100 is not reached.
  EXPECT_EQ(printed_labels(d, 100).size(), 5u);
}

TEST(JobInterpreter, FeedAndHaltBlocksAreNotLabels) {
  std::string job =
      "(#RF9950#ND04RTK1#P\n\r0\n\r#Q001001ALABEL\n\r#T0002T#M)" + feed_block() + halt_block();
  InterpretedJob r = interpret_job(job, PrinterLanguage::kElk, test_slot(false));
  // The feed block becomes a definition of its own, marked as feed, while the halt is only
  // counted. Neither adds to the two labels of #T0002.
  ASSERT_EQ(r.definitions.size(), 2u);
  EXPECT_FALSE(r.definitions[0].feed);
  EXPECT_TRUE(r.definitions[1].feed);
  EXPECT_EQ(r.halts, 1);
  EXPECT_EQ(printed_labels(r, 100).size(), 2u);
}

TEST(JobInterpreter, BrokenJobsAreReportedAtTheFaultAndReadOn) {
  struct Case {
    const char* name;
    std::string job;
    size_t offset;
    size_t items;  // of the last definition, outline included
  };
  const std::string head = "(#RF9950#ND04RTK1#P\n\r00\n\r";
  // Offsets are relative to the end of the head, where the first record starts. "#Q001002AOK" is
  // 11 bytes, so a cut job is reported at h + 11, and with its line end 13, where the #T with the
  // unknown letter starts.
  const size_t h = head.size();
  const Case cases[] = {
      {"unknown command", head + "#X1\n\r#Q001002AOK\n\r#T0001T#M)", h, 2},
      {"unknown rotation letter", head + "#Q001002AOK\n\r#T0001Q#M)", h + 13, 2},
      {"bar code cut short", head + "#S30\n\r#T0001T#M)", h, 1},
      {"text without place", head + "#Q0x\n\r#T0001T#M)", h, 1},
      {"bytes before the label", "xyz" + head + "#Q001002AOK\n\r#T0001T#M)", 0, 2},
      {"job cut inside a label", head + "#Q001002AOK", h + 11, 2},
      {"unknown bar-code letter", head + "#S%01002025#ZB1234\n\r#T0001T#M)", h, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterpretedJob r = interpret_job(c.job, PrinterLanguage::kElk, test_slot(false));
    ASSERT_FALSE(r.problems.empty());
    // Only the first problem is pinned, as reading on may report more after it.
    EXPECT_EQ(r.problems[0].offset, c.offset) << r.problems[0].text;
    ASSERT_FALSE(r.definitions.empty());
    // Two items mean the outline and the good text survived; one means the broken record was
    // dropped and nothing drawn in its place.
    EXPECT_EQ(r.definitions.back().items.size(), c.items);
  }
}

}  // namespace
}  // namespace kro
