// The job reader against the generators: every demo mask's job, read back,
// holds the items its fields say (kind, place, rotation, font or
// symbology, value, the human-readable line exactly when asked, the copies
// for labels across side by side); the golden jobs read without a problem;
// broken jobs are reported at the offset of the fault and read on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "generator_fixture.h"
#include "golden_masks.h"
#include "masks/mask_file.h"
#include "output/check_digits.h"
#include "output/job_interpreter.h"
#include "output/value_preparation.h"
#include "platform/ascii_case.h"

namespace kro {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const PrinterTable& shipped_printers() {
  static PrinterTable table = [] {
    PrinterTable t;
    std::string text = read_text(fs::path(KRO_SOURCE_DIR) / "data/system/system.kro");
    read_system_config(&text, t);
    return t;
  }();
  return table;
}

int slot_of_type(const PrinterTable& t, int16_t type) {
  for (int s = 0; s < t.printer_count && s < 3; ++s)
    if (t.slots[static_cast<size_t>(s)].type == type) return s;
  return -1;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

std::string upper(std::string s) {
  for (char& c : s) c = upper_ascii(c);
  return s;
}

BarSymbology expected_symbology(std::string_view code) {
  if (code == "EK") return BarSymbology::kEan8;
  if (code == "EL") return BarSymbology::kEan13;
  if (code == "UP") return BarSymbology::kUpcA;
  if (code == "E5") return BarSymbology::kAddOn5;
  if (code == "E2") return BarSymbology::kAddOn2;
  if (code == "39") return BarSymbology::kCode39;
  if (code == "93") return BarSymbology::kCode93;
  if (code == "25") return BarSymbology::kItf;
  if (code == "28") return BarSymbology::kCode128;
  return BarSymbology::kNone;
}

// The value a bar code of the field holds: the field's characters, with the
// check digit that the job carries for EAN/UPC.
std::string expected_bar_value(const MaskField& f, BarSymbology s) {
  std::string d(f.data.view().substr(0, static_cast<size_t>(std::max<int16_t>(f.length, 0))));
  // EAN/UPC values the operator left short are sent filled with zeros.
  auto fixed = [&](size_t n) {
    std::string v(f.data.view().substr(0, n));
    return v + std::string(n - v.size(), '0');
  };
  switch (s) {
    case BarSymbology::kEan8:
      return f.length == 7 ? fixed(7) + ean8_check_digit(fixed(7)) : fixed(8);
    case BarSymbology::kEan13:
      return f.length == 12 ? fixed(12) + ean13_check_digit(fixed(12)) : fixed(13);
    case BarSymbology::kUpcA: {
      char ns = f.font[3] >= '0' && f.font[3] <= '9' ? f.font[3] : '0';
      std::string v = std::string("0") + ns + fixed(10);
      return v + ean13_check_digit(v);
    }
    case BarSymbology::kAddOn5:
      return fixed(5);
    case BarSymbology::kAddOn2:
      return fixed(2);
    case BarSymbology::kCode39:
      return upper(d);
    default:
      return d;
  }
}

bool family(BarSymbology s) {
  return s == BarSymbology::kEan8 || s == BarSymbology::kEan13 || s == BarSymbology::kUpcA ||
         s == BarSymbology::kAddOn5 || s == BarSymbology::kAddOn2;
}

// One mask's job read back against the fields of the mask as loaded.
void check_mask_job(const std::string& name, const Mask& loaded, const PrinterTable& printers,
                    int slot_index) {
  SCOPED_TRACE(name);
  Mask mask = loaded;
  MultiValueMatrix matrix;
  PrintJob job;
  job.copies = 1;
  std::string data;
  JobName job_name{};
  GeneratorInput in{printers, slot_index, mask, matrix};
  const bool elk520 = printers.slots[static_cast<size_t>(slot_index)].type == model::kElk520;
  GenerationReport report = elk520 ? generate_elk520_job(in, job, data, job_name)
                                   : generate_elk_job(in, job, data, job_name);
  const PrinterSlot& slot = printers.slots[static_cast<size_t>(slot_index)];
  InterpretedJob read =
      interpret_job(data, elk520 ? PrinterLanguage::kElk520 : PrinterLanguage::kElk, slot);
  for (const JobProblem& p : read.problems) ADD_FAILURE() << p.offset << ": " << p.text;
  ASSERT_GE(read.definitions.size(), 1u);
  const LabelDefinition& def = read.definitions[0];
  EXPECT_EQ(def.items[0].kind, DrawnKind::kOutline);
  EXPECT_EQ(def.width, std::min(99, static_cast<int>(loaded.label_width + loaded.label_gap) *
                                        (report.across_copies_refused ? 1 : loaded.labels_across)));

  // Drawn items in field order: the fields, then their copies across.
  std::vector<const DrawnItem*> drawn;
  for (const DrawnItem& it : def.items)
    if (it.kind == DrawnKind::kText || it.kind == DrawnKind::kBarcode) drawn.push_back(&it);
  int sum = loaded.field_count;
  for (int r = 0; r < loaded.field_count; ++r)
    if (loaded.fields[static_cast<size_t>(r)].type_is("SUM")) {
      sum = r;
      break;
    }
  const int across = report.across_copies_refused ? 1 : std::max<int16_t>(1, loaded.labels_across);
  size_t next = 0;
  for (int k = 0; k < across; ++k) {
    for (int r = 0; r < (k == 0 ? loaded.field_count : sum); ++r) {
      const MaskField& f = loaded.fields[static_cast<size_t>(r)];
      const PrinterFont* font = printer_font(printers, slot_index, f.font.view());
      if (!font || f.x < 0 || f.y < 0) continue;
      BarSymbology s = expected_symbology(f.font.view().substr(0, 2));
      if (font->pass < 0 || (font->pass == 0 && s == BarSymbology::kNone)) continue;
      SCOPED_TRACE("field " + std::to_string(r + 1) + " copy " + std::to_string(k));
      ASSERT_LT(next, drawn.size());
      const DrawnItem& it = *drawn[next++];
      const double x = static_cast<int>(f.x + k * (loaded.label_width + loaded.label_gap));
      EXPECT_EQ(it.x, x);
      EXPECT_EQ(it.rotation, f.rotation);
      if (font->pass > 0) {
        ASSERT_EQ(it.kind, DrawnKind::kText);
        EXPECT_EQ(it.y, static_cast<int>(f.y));
        EXPECT_EQ(it.font_letter, font->esc_start[0]);
        EXPECT_GT(it.pitch, 0);
        EXPECT_GT(it.height, 0);
        if (k == 0 && !f.type_is("IF") && !f.type_is("MFH") && !f.type_is("MFV")) {
          EXPECT_EQ(
              trimmed(it.value),
              trimmed(upper(std::string(f.data.view().substr(0, static_cast<size_t>(f.length))))));
        }
        EXPECT_EQ(it.counter, f.type_is("IF"));
        continue;
      }
      ASSERT_EQ(it.kind, DrawnKind::kBarcode);
      EXPECT_EQ(it.symbology, s) << symbology_name(it.symbology);
      if (family(s)) {
        EXPECT_GE(it.y, static_cast<int>(f.y));
        EXPECT_LE(it.y, static_cast<int>(f.y) + f.mag / 5 + 1);
      } else {
        EXPECT_EQ(it.y, static_cast<int>(f.y));
      }
      if (k == 0 && !f.type_is("IF") && !f.type_is("MFH") && !f.type_is("MFV")) {
        EXPECT_EQ(it.value, expected_bar_value(f, s));
      }
      // The ELK prints the line of every EAN/UPC symbol; the ELK520 when asked.
      bool asked = family(s) && (!elk520 || f.extra_a.as_int16() == kYes);
      EXPECT_EQ(it.human_readable, asked);
      EXPECT_GT(it.narrow, 0);
    }
  }
  EXPECT_EQ(next, drawn.size()) << "items the mask's fields do not account for";
}

TEST(JobInterpreter, DemoMaskJobsHoldWhatTheirFieldsSay) {
  const PrinterTable& printers = shipped_printers();
  int masks = 0;
  for (const auto& e : fs::directory_iterator(fs::path(KRO_SOURCE_DIR) / "data/demo")) {
    if (e.path().extension() != ".MSK") continue;
    Mask mask;
    ASSERT_EQ(read_mask_text(read_text(e.path()), printers, mask), 0) << e.path();
    int slot = slot_of_type(printers, mask.printer_type);
    if (mask.printer_type != model::kElk && mask.printer_type != model::kElk520) continue;
    ASSERT_GE(slot, 0);
    check_mask_job(e.path().stem().string(), mask, printers, slot);
    ++masks;
  }
  EXPECT_GE(masks, 10);
}

TEST(JobInterpreter, GoldenJobsReadWithoutProblems) {
  PrinterTable printers = test::generator_printers();
  for (const test::GoldenCase& c : test::golden_cases()) {
    for (bool elk520 : {false, true}) {
      SCOPED_TRACE(c.name + (elk520 ? " ELK520" : " ELK"));
      std::string bytes = read_text(fs::path(KRO_SOURCE_DIR) / "tests/data" /
                                    (elk520 ? "elk520" : "elk") / (c.name + ".prn"));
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
  static PrinterTable t = test::generator_printers();
  return t.slots[elk520 ? test::kElk520Slot : test::kElkSlot];
}

TEST(JobInterpreter, BarCodesOfBothLanguages) {
  // One record of each kind as the generators write them (the fixture's
  // set-up gives the ELK bar codes a WIDTH of 10, 1.0 mm).
  struct Case {
    const char* name;
    bool elk520;
    std::string record;
    BarSymbology symbology;
    std::string value;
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
    std::string job = "\n\n\r(#RF9950#N" + std::string(c.elk520 ? "" : "G000004") +
                      "D04RTK1#P\n\rC\n\r" + c.record + "\n\r#T0001T#M)";
    InterpretedJob r = interpret_job(
        job, c.elk520 ? PrinterLanguage::kElk520 : PrinterLanguage::kElk, test_slot(c.elk520));
    for (const JobProblem& p : r.problems) ADD_FAILURE() << p.offset << ": " << p.text;
    ASSERT_EQ(r.definitions.size(), 1u);
    const auto& items = r.definitions[0].items;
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
  EXPECT_EQ(r.definitions[0].copies, 3);
  // Font A with the line's letter 0: the set-up's A0, 2.0 mm pitch, 3.0 mm high.
  EXPECT_DOUBLE_EQ(items[1].pitch, 2.0);
  EXPECT_DOUBLE_EQ(items[1].height, 3.0);
}

TEST(JobInterpreter, CountersStepAsThePrinterStepsThem) {
  std::string job =
      "(#RF9950#ND04RTK1#P\n\r0C\n\r#Q002002A#OD10100098\n\r"
      "#S301002025#ZB#OD10101234567#P0#Q012044S1234  5670\n\r#T0005T#M)";
  InterpretedJob r = interpret_job(job, PrinterLanguage::kElk, test_slot(false));
  for (const JobProblem& p : r.problems) ADD_FAILURE() << p.offset << ": " << p.text;
  ASSERT_EQ(r.definitions.size(), 1u);
  std::vector<DrawnItem> third = label_print(r.definitions[0], 2);
  ASSERT_EQ(third.size(), 4u);
  EXPECT_EQ(third[1].value, "0100");
  EXPECT_EQ(third[2].value, "1234569" + std::string(1, ean8_check_digit("1234569")));
  EXPECT_EQ(third[3].value, "1234  569" + std::string(1, ean8_check_digit("1234569")));
  // A step down borrows, and what passes the leftmost digit is dropped.
  std::string down = "(#RF9950#ND04RTK1#P\n\r0\n\r#Q002002A#OH10200001\n\r#T0005T#M)";
  InterpretedJob d = interpret_job(down, PrinterLanguage::kElk, test_slot(false));
  ASSERT_EQ(d.definitions.size(), 1u);
  EXPECT_EQ(label_print(d.definitions[0], 1)[1].value, "9999");
  EXPECT_EQ(printed_labels(d, 100).size(), 5u);
}

TEST(JobInterpreter, FeedAndHaltBlocksAreNotLabels) {
  std::string job =
      "(#RF9950#ND04RTK1#P\n\r0\n\r#Q001001ALABEL\n\r#T0002T#M)" + feed_block() + halt_block();
  InterpretedJob r = interpret_job(job, PrinterLanguage::kElk, test_slot(false));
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
    EXPECT_EQ(r.problems[0].offset, c.offset) << r.problems[0].text;
    ASSERT_FALSE(r.definitions.empty());
    EXPECT_EQ(r.definitions.back().items.size(), c.items);
  }
}

}  // namespace
}  // namespace kro
