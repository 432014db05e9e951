// Fuzz target for the ELK and ELK520 generators: a mask of up to 70 fields
// with any types, fonts, places, lengths, magnifications and values, and a
// printer table whose fonts vary, must always give a well-formed job: every
// fixed-width number of the command language holds digits of its width.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "../tests/support/elk_stream_check.h"
#include "masks/mask.h"
#include "output/generators.h"

namespace {

using namespace kro;

// Hands out the fuzzer's input from front to back. Each draw moves i_ on, so the order of the
// calls in printers(), mask() and the entry point fixes which byte decides what; adding or moving
// a draw changes what a saved input means. The bytes are borrowed, not copied, and must outlive
// the object.
class Bytes {
 public:
  Bytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  // Past the end this gives 0, so a short or empty input still builds a whole job and no caller
  // has to test for the end.
  uint8_t u8() { return i_ < n_ ? d_[i_++] : 0; }
  int16_t i16() { return static_cast<int16_t>(u8() | (u8() << 8)); }
  // Masking the low half keeps its sign out of the high half: -1 becomes 0xFFFF there, not
  // 0xFFFFFFFF.
  int32_t i32() {
    return static_cast<int32_t>(static_cast<uint32_t>(i16() & 0xFFFF) |
                                (static_cast<uint32_t>(i16()) << 16));
  }
  template <size_t N>
  std::string_view pick(const std::string_view (&list)[N]) {
    return list[u8() % N];
  }
  // Millimetres: mostly ordinary places, sometimes far off, negative or NaN.
  float mm() {
    // An input that has run out lands in case 0, so measures drawn after the end are NaN. Case 1
    // spans -3276.8 to 3276.7. The default spans 0 to 255.9: a whole part of 12 and a tenths byte
    // of 25 give 12.5.
    switch (u8() % 8) {
      case 0:
        return std::numeric_limits<float>::quiet_NaN();
      case 1:
        return static_cast<float>(i16()) / 10.0f;
      case 2:
        return -1.0f;
      default:
        return static_cast<float>(u8()) + static_cast<float>(u8() % 10) / 10.0f;
    }
  }
  // The length runs from 0 to max inclusive. A zero byte becomes the digit 0, so the text holds no
  // NUL, and one cut short by the end of the input is filled up with that digit.
  std::string text(size_t max) {
    size_t n = u8() % (max + 1);
    std::string s;
    for (size_t i = 0; i < n; ++i) {
      char c = static_cast<char>(u8());
      s += c == 0 ? '0' : c;
    }
    return s;
  }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t i_ = 0;
};

constexpr std::string_view kTypes[] = {"AN",  "IF", "ID",  "FT", "SUM", "MFV", "MFH", "DW1",
                                       "DW3", "DW", "TZ1", "PU", "LI",  "RF",  "NR",  "if"};
// UP14, UPx9, ZZ, the empty name and e are not in kFontNames, so a field can ask for a name that
// the printer table does not list.
constexpr std::string_view kFonts[] = {"A1", "H2", "EK", "EL", "UP", "UP14", "UPx9", "E5", "E2",
                                       "39", "93", "25", "28", "WS", "GR",   "ZZ",   "",   "e"};
constexpr std::string_view kFontNames[] = {"A1", "H2", "EK", "EL", "UP", "E5", "E2",
                                           "39", "93", "25", "28", "WS", "GR"};
constexpr std::string_view kAlnum =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The font table comes from the trusted configuration file: its sequences
// are letters and digits; sizes and kinds vary.
PrinterTable printers(Bytes& in) {
  PrinterTable t;
  t.printer_count = 2;
  // Slot 0 is the ELK and slot 1 the ELK520; the loop in the entry point counts in the same order.
  for (int s = 0; s < 2; ++s) {
    PrinterSlot& slot = t.slots[s];
    slot.type = s == 0 ? model::kElk : model::kElk520;
    slot.font_count = 0;
    for (std::string_view name : kFontNames) {
      PrinterFont& f = slot.fonts[slot.font_count++];
      f.name = name;
      // False only for A1 and H2, which alone draw a byte for their pass (0 to 3). The others get
      // 0, and GR is then set to -1.
      bool barcode = !(name[0] >= 'A' && name[0] <= 'H' && name[1] >= '0' && name[1] <= '9' &&
                       name != "E5" && name != "E2");
      f.pass = barcode ? 0 : static_cast<int16_t>(in.u8() % 4);
      if (name == "GR") f.pass = -1;
      f.height = in.mm();
      std::string escs, esce;
      for (int i = 0; i < 2; ++i) escs += kAlnum[in.u8() % kAlnum.size()];
      for (int i = 0; i < 2; ++i) esce += kAlnum[in.u8() % kAlnum.size()];
      f.esc_start = escs;
      f.esc_end = esce;
    }
  }
  return t;
}

Mask mask(Bytes& in) {
  Mask m;
  m.name = "FUZZ";
  m.label_width = in.mm();
  m.label_gap = in.mm();
  // From -1 to 10, so zero and negative counts are tried as well.
  m.labels_across = static_cast<int16_t>(static_cast<int>(in.u8() % 12) - 1);
  m.param_hi = in.i16();
  m.param_k = static_cast<int16_t>(static_cast<int>(in.u8() % 14) - 2);
  m.param_rt = static_cast<int16_t>(in.u8() % 4);
  m.param_d = static_cast<int16_t>(static_cast<int>(in.u8()) - 20);
  m.param_o = in.i16();
  m.print_mode = static_cast<int16_t>(static_cast<int>(in.u8() % 6) - 1);
  m.field_count = static_cast<int16_t>(in.u8() % 71);
  for (int i = 0; i < m.field_count; ++i) {
    MaskField& f = m.fields[i];
    f = MaskField::new_field(static_cast<int16_t>(i + 1));
    f.type = in.pick(kTypes);
    f.font = in.pick(kFonts);
    f.x = in.mm();
    f.y = in.mm();
    const int16_t rotations[] = {0, 90, 180, 270, 45};
    f.rotation = rotations[in.u8() % 5];
    f.entry_mode = static_cast<int16_t>(in.u8() % 4);
    // One draw in four allows any 16-bit length, negative ones included; the rest stay within 0 to
    // 59. The magnification and height below go wide one time in eight.
    f.length = in.u8() % 4 == 0 ? in.i16() : static_cast<int16_t>(in.u8() % 60);
    const int16_t mags[] = {1, 2, 4, 8, 16, 10, 15, 20, 30, 40, 0, -5, 500};
    f.mag = in.u8() % 8 == 0 ? in.i16() : mags[in.u8() % 13];
    f.height = in.u8() % 8 == 0 ? in.i16() : static_cast<int16_t>(in.u8());
    f.extra_a.set_int16(in.u8() % 2 ? kYes : kNo);
    f.value.set_int32(in.i32());
    f.data = in.text(60);
    // Drawn without regard to field_count, so it may equal i or lie beyond the last field in use.
    m.copy_source[i] = static_cast<int16_t>(in.u8() % 70);
  }
  return m;
}

// Aborting ends the process, which is how the fuzzer learns that this input failed.
void check(bool ok, const char* what, const std::string& detail = "") {
  if (ok) return;
  std::fprintf(stderr, "fuzz_generators: %s %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const PrinterTable table = printers(in);
  const Mask base = mask(in);
  const int16_t copies = in.i16();
  const int16_t remainder = static_cast<int16_t>(in.u8() % 10);
  MultiValueMatrix matrix;
  for (int i = 0; i < 12; ++i) {
    matrix.mfv_values[i] = in.text(14);
    matrix.mfh_values[i] = in.text(14);
  }
  // Up to seven cells are filled; the same cell may be drawn twice, and the later quantity then
  // stays.
  for (int i = in.u8() % 8; i > 0; --i) matrix.quantities[in.u8() % 12][in.u8() % 12] = in.i16();

  for (int elk520 = 0; elk520 < 2; ++elk520) {
    // Each generator gets its own copy of mask and matrix, so the second run starts from the same
    // data whatever the first did to its own.
    Mask m = base;
    MultiValueMatrix mx = matrix;
    PrintJob job;
    job.copies = copies;
    job.across_remainder = remainder;
    std::string out;
    JobName name;
    GeneratorInput input{table, elk520, m, mx};
    GenerationReport report = elk520 ? generate_elk520_job(input, job, out, name)
                                     : generate_elk_job(input, job, out, name);
    (void)report;
    // The sign is tested before the cast, which would turn a negative length into a huge one.
    check(job.data_length >= 0 && static_cast<size_t>(job.data_length) == out.size(),
          "data_length differs from the data");
    check(name[name.size() - 1] == 0, "job name not terminated");
    std::string problem = kro::test::check_elk_stream(out, elk520 == 1);
    check(problem.empty(), "malformed stream:", problem);
  }
  return 0;
}
