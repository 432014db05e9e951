// Generator test scaffolding.
#include "output/generator_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/mask_fields.h"
#include "support/temp_dir.h"

namespace kro::test {

namespace {

// Sets up printers, masks and fields for the generator tests, runs either generator and compares
// the bytes it sends. A test starts with small_mask, adds fields with add_field or barcode, may
// change them through the returned reference, and then calls generate. The result goes through
// visible or expect_golden. The mask is shared with the generator, which can change it.
PrinterFont font(std::string_view name, int16_t pass, float height, std::string_view escs,
                 std::string_view esce) {
  PrinterFont f;
  f.name = name;
  f.pass = pass;
  f.width = 10;
  f.height = height;
  f.esc_start = escs;
  f.esc_end = esce;
  return f;
}

// Both printers get the same fonts. A2 equals A1 except for its end string, so a test can isolate
// the effect of "1F" against "2F".
void fill_slot(PrinterSlot& slot, int16_t type) {
  slot.type = type;
  const PrinterFont fonts[] = {
      font("A1", 1, 3.0f, "A0", "1F"), font("H2", 2, 5.5f, "BK", "2F"), font("EK", 0, 0, "E", "0E"),
      font("EL", 0, 0, "E", "0E"),     font("UP", 0, 0, "E", "0E"),     font("E5", 0, 0, "E", "0E"),
      font("E2", 0, 0, "E", "0E"),     font("39", 0, 0, "A*", "0Z"),    font("93", 0, 0, "B", "0Z"),
      font("25", 0, 0, "I", "0Z"),     font("28", 0, 0, "C", "0Z"),     font("WS", 0, 0, "W", "0V"),
      font("GR", -1, 0, "G", "0G"),    font("A2", 1, 3.0f, "A0", "2F"),
  };
  slot.font_count = 0;
  for (const PrinterFont& f : fonts) slot.fonts[slot.font_count++] = f;
}

}  // namespace

PrinterTable generator_printers() {
  PrinterTable t;
  t.printer_count = 2;
  fill_slot(t.slots[kElkSlot], model::kElk);
  fill_slot(t.slots[kElk520Slot], model::kElk520);
  return t;
}

Mask small_mask() {
  Mask m;
  m.name = "TEST";
  m.printer_type = model::kElk;
  m.label_width = 50.0f;
  m.label_length = 40.0f;
  m.param_d = 4;
  return m;
}

// A negative length means the size of the data. The field number counts from 1, the index from 0,
// and copy_source starts as the plain order of adding.
MaskField& add_field(Mask& mask, std::string_view type, std::string_view font, float x, float y,
                     std::string_view data, int16_t length) {
  int i = mask.field_count;
  MaskField& f = append_field(
      mask, make_field(i + 1, type, "-", font, length >= 0 ? length : static_cast<int>(data.size()),
                       x, y, data));
  mask.copy_source[i] = static_cast<int16_t>(i);
  return f;
}

MaskField& barcode(Mask& m, std::string_view font, float x, float y, std::string_view data,
                   int16_t mag, int16_t height, int16_t rotation, bool hr) {
  MaskField& f = add_field(m, "AN", font, x, y, data);
  f.mag = mag;
  f.height = height;
  f.rotation = rotation;
  f.extra_a.set_int16(hr ? kYes : kNo);
  return f;
}

// The slot chosen by the flag decides the language; the printer type in the mask stays as it is.
// The bookkeeping is rebuilt here because tests set field members directly after adding them.
Generated generate(Mask& mask, bool elk520, int16_t copies, MultiValueMatrix* matrix,
                   int16_t across_remainder) {
  static const PrinterTable printers = generator_printers();
  MultiValueMatrix none;
  mask.rebuild_bookkeeping();
  // Both arms of the choice are lvalues, so no matrix is copied and the caller sees the quantities
  // the generator uses up.
  GeneratorInput in{printers, elk520 ? kElk520Slot : kElkSlot, mask, matrix ? *matrix : none};
  Generated g;
  g.job.copies = copies;
  g.job.across_remainder = across_remainder;
  g.report = elk520 ? generate_elk520_job(in, g.job, g.data, g.name)
                    : generate_elk_job(in, g.job, g.data, g.name);
  return g;
}

// A real line break follows "<CR>" so that differences show line by line. The unsigned loop
// variable makes byte 255 print as "<FF>" and not as a sign-extended number.
std::string visible(std::string_view bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      s += "<LF>";
    } else if (c == '\r') {
      s += "<CR>\n";
    } else if (c < 32 || c > 126) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02X>", c);
      s += buf;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

// Exactly "1" in the variable writes the file and returns without comparing, so such a run proves
// nothing about the output. A failed ASSERT leaves this helper, not the calling test.
void expect_golden(const std::string& relative, const std::string& actual) {
  const char* update = std::getenv("KRO_UPDATE_GOLDEN");
  if (update && std::string_view(update) == "1") {
    std::filesystem::path p = std::filesystem::path(KRO_SOURCE_DIR) / "tests/data" / relative;
    std::filesystem::create_directories(p.parent_path());
    // Binary mode keeps the "\n\r" pairs of the stream unchanged on Windows too.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(actual.data(), static_cast<std::streamsize>(actual.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << p;
    return;
  }
  std::optional<std::string> expected = read_source_file("tests/data/" + relative);
  ASSERT_TRUE(expected.has_value())
      << "golden file tests/data/" << relative << " is missing (KRO_UPDATE_GOLDEN=1 writes it)";
  EXPECT_EQ(visible(*expected), visible(actual)) << "golden file tests/data/" << relative;
}

}  // namespace kro::test
