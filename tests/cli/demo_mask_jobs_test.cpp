// Every demo mask's job, read back by the job reader, holds the items its
// fields say: kind, place, rotation, font or symbology, value, the
// human-readable line exactly when asked, the copies for labels across side
// by side. (Beside the batch commands' tests: it reads the mask files.)
#include <gtest/gtest.h>

#include <filesystem>

#include "masks/mask_file.h"
#include "output/check_digits.h"
#include "output/generators.h"
#include "output/job_interpreter.h"
#include "output/value_preparation.h"
#include "platform/ascii_case.h"
#include "support/temp_dir.h"

namespace kro {
namespace {

namespace fs = std::filesystem;

// The table is read on the first call and kept in a function-local static, so the returned
// reference stays valid and later calls do not read the file again.
const PrinterTable& shipped_printers() {
  static PrinterTable table = [] {
    PrinterTable t;
    std::string text = test::source_text("data/system/system.kro");
    read_system_config(&text, t);
    return t;
  }();
  return table;
}

// Gives the index of the first slot of that type, or -1. At most three slots are looked at, even
// if printer_count is larger, and the caller must rule out -1 before indexing.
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

// Goes by the first two characters of the font name. kNone means no bar code known here, which
// check_mask_job uses to skip the field when the font's pass is 0.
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
  // A negative length is raised to 0 first, since a cast of -1 to size_t would make substr return
  // the whole text.
  std::string d(f.data.view().substr(0, static_cast<size_t>(std::max<int16_t>(f.length, 0))));
  // EAN/UPC values the operator left short are sent filled with zeros.
  auto fixed = [&](size_t n) {
    // Zeros go on the right: "12345" with n = 7 becomes "1234500". The view holds at most n
    // characters, so the subtraction cannot wrap.
    std::string v(f.data.view().substr(0, n));
    return v + std::string(n - v.size(), '0');
  };
  switch (s) {
    case BarSymbology::kEan8:
      // Seven digits get a computed check digit, so 9638507 becomes 96385074; eight digits already
      // contain theirs and are taken as they stand.
      return f.length == 7 ? fixed(7) + ean8_check_digit(fixed(7)) : fixed(8);
    case BarSymbology::kEan13:
      return f.length == 12 ? fixed(12) + ean13_check_digit(fixed(12)) : fixed(13);
    case BarSymbology::kUpcA: {
      // The number system is the font name's fourth character, or 0 if that is no digit. The value
      // is then built as an EAN-13: "0", the number system and ten digits make 12, and the check
      // digit makes 13.
      char ns = f.font[3] >= '0' && f.font[3] <= '9' ? f.font[3] : '0';
      std::string v = std::string("0") + ns + fixed(10);
      return v + ean13_check_digit(v);
    }
    case BarSymbology::kAddOn5:
      return fixed(5);
    case BarSymbology::kAddOn2:
      return fixed(2);
    case BarSymbology::kCode39:
      // Code 39 has no lower-case letters in its basic set, so the expected value is raised; the
      // codes under default keep their case.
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
  // The generator works on this copy while the expectations come from loaded, so nothing it
  // changes can alter what is expected.
  Mask mask = loaded;
  MultiValueMatrix matrix;
  PrintJob job;
  job.copies = 1;
  std::string data;
  JobName job_name{};
  GeneratorInput in{printers, slot_index, mask, matrix};
  // The slot's type, not the mask's own printer_type, picks both the generator and the reader's
  // language, which lets one mask be checked on both printers.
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
  // Width plus gap is cut to a whole number before the multiplication: 30.5 + 2 with three across
  // gives 32 * 3 = 96, not 97. The result is capped at 99.
  EXPECT_EQ(def.width, std::min(99, static_cast<int>(loaded.label_width + loaded.label_gap) *
                                        (report.across_copies_refused ? 1 : loaded.labels_across)));

  // Drawn items in field order: the fields, then their copies across.
  std::vector<const DrawnItem*> drawn;
  for (const DrawnItem& it : def.items)
    if (it.kind == DrawnKind::kText || it.kind == DrawnKind::kBarcode) drawn.push_back(&it);
  // Index of the first SUM field, or field_count if there is none. Copies after the first hold
  // only the fields before it: with SUM at index 5 of 8, copy 0 has eight fields and copy 1 has
  // five.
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
      // A skipped field must not advance next, or each later field would be compared with the
      // wrong item.
      if (!font || f.x < 0 || f.y < 0) continue;
      BarSymbology s = expected_symbology(f.font.view().substr(0, 2));
      if (font->pass < 0 || (font->pass == 0 && s == BarSymbology::kNone)) continue;
      SCOPED_TRACE("field " + std::to_string(r + 1) + " copy " + std::to_string(k));
      ASSERT_LT(next, drawn.size());
      const DrawnItem& it = *drawn[next++];
      // Here the cut comes after the multiplication, unlike the width above: with x = 0 and a step
      // of 32.5, copy 2 lies at 65.
      const double x = static_cast<int>(f.x + k * (loaded.label_width + loaded.label_gap));
      EXPECT_EQ(it.x, x);
      EXPECT_EQ(it.rotation, f.rotation);
      if (font->pass > 0) {
        ASSERT_EQ(it.kind, DrawnKind::kText);
        EXPECT_EQ(it.y, static_cast<int>(f.y));
        EXPECT_EQ(it.font_letter, font->esc_start[0]);
        EXPECT_GT(it.pitch, 0);
        EXPECT_GT(it.height, 0);
        // The text is compared in the first copy only, and not for IF, MFH and MFV; place,
        // rotation and font are checked in every copy.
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
        // An EAN/UPC symbol may start a little below its field: with y = 20 and mag 15, up to 20 +
        // 3 + 1 = 24.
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
  // The ASSERT_LT above catches missing items; this catches surplus ones.
  EXPECT_EQ(next, drawn.size()) << "items the mask's fields do not account for";
}

TEST(JobInterpreter, DemoMaskJobsHoldWhatTheirFieldsSay) {
  const PrinterTable& printers = shipped_printers();
  int masks = 0;
  for (const auto& e : fs::directory_iterator(fs::path(KRO_SOURCE_DIR) / "data/demo")) {
    if (e.path().extension() != ".MSK") continue;
    Mask mask;
    ASSERT_EQ(read_mask_text(test::file_text(e.path()), printers, mask), 0) << e.path();
    if (mask.printer_type != model::kElk && mask.printer_type != model::kElk520) continue;
    // On its own printer, and on the other language's as well (the fields
    // whose fonts that printer lacks are left out there).
    for (int16_t type : {model::kElk, model::kElk520}) {
      int slot = slot_of_type(printers, type);
      ASSERT_GE(slot, 0);
      check_mask_job(
          e.path().stem().string() + (type == model::kElk ? " on the ELK" : " on the ELK520"), mask,
          printers, slot);
    }
    ++masks;
  }
  // Guards against a pass with nothing checked; masks for other printer models are not counted.
  EXPECT_GE(masks, 10);
}

}  // namespace
}  // namespace kro
