// Fuzz target for the mask file reader: arbitrary bytes as the text of a mask
// file. Whatever reads must never overrun a field, and a mask that was read
// must write out and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "masks/mask_file.h"

namespace {

kro::PrinterFont font(std::string_view name, int16_t pass, std::string_view esc_end) {
  kro::PrinterFont f;
  f.name = name;
  f.pass = pass;
  f.esc_end = esc_end;
  return f;
}

// Text, graphic and bar-code fonts in slots of three models, so every kind of
// record line 2 and both old-generation rules are reached.
const kro::PrinterTable& table() {
  static const kro::PrinterTable t = [] {
    kro::PrinterTable p;
    p.printer_count = 3;
    const int16_t types[] = {kro::model::kElk, kro::model::kOrm, kro::model::kElk520};
    for (int s = 0; s < 3; ++s) p.slots[s].type = types[s];
    auto& elk = p.slots[0];
    for (auto f : {font("A1", 1, "1"), font("B2", 2, "2"), font("GR", -1, "2"), font("UP", 0, "1"),
                   font("EL", 0, "1"), font("EK", 0, "1"), font("E5", 0, "1"), font("E2", 0, "1"),
                   font("39", 0, "1"), font("25", 0, "1")})
      elk.fonts[elk.font_count++] = f;
    p.slots[1].fonts[p.slots[1].font_count++] = font("F6", 1, "2");
    p.slots[2].fonts[p.slots[2].font_count++] = font("D4", 1, "1");
    return p;
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kro::Mask mask;
  if (kro::read_mask_text(text, table(), mask) != 0) {
    mask.reset_to_new();
    mask.rebuild_row_index();
    return 0;
  }
  mask.rebuild_bookkeeping();
  // The first write settles what the file left open (cut texts, run-time
  // values, number spellings); from then on the text must be stable.
  std::string once = kro::write_mask_text(table(), mask);
  kro::Mask again;
  if (kro::read_mask_text(once, table(), again) != 0) std::abort();
  std::string twice = kro::write_mask_text(table(), again);
  if (twice != once) std::abort();
  return 0;
}
