// Mask model operations: reset, numbering, bookkeeping and font kinds.
#include "masks/mask.h"

#include "platform/ascii_case.h"

namespace kro {

namespace {
bool iequal_prefix(std::string_view a, std::string_view b, size_t n) {
  // Checked first because the loop indexes both texts up to n; a text shorter than n is no match.
  if (a.size() < n || b.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
  }
  return true;
}
}  // namespace

MaskField MaskField::new_field(int16_t number) {
  MaskField f;
  f.number = number;
  f.x = -1.0f;
  f.y = -1.0f;
  f.mag = 1;
  f.height = 1;
  return f;
}

bool MaskField::type_is(std::string_view code) const {
  std::string_view t = type.view();
  // Equal sizes turn the prefix test into a whole-code test: "sum" matches "SUM", "SUM1" does not.
  return t.size() == code.size() && iequal_prefix(t, code, code.size());
}

bool MaskField::type_starts(std::string_view prefix) const {
  return iequal_prefix(type.view(), prefix, prefix.size());
}

void Mask::reset_to_new() {
  label_length = 0.0f;
  label_width = 0.0f;
  label_gap = 0.0f;
  param_o = 1;
  labels_across = 1;
  param_hi = 0;
  param_k = 1;
  param21 = 2;
  print_mode = 0;
  param_rt = 1;
  printer_type = model::kNone;
  field_count = 0;
  copy_source.fill(0);
  // Number 0 alone marks a slot as free; the other members keep their old values, and row_index
  // stays stale until rebuild_row_index runs.
  for (auto& f : fields) f.number = 0;
}

void Mask::rebuild_row_index() {
  row_index.fill(-1);
  for (int i = 0; i < kSlots; ++i) {
    int n = fields[i].number;
    // Indexed directly by field number, so entry 0 stays -1. If two slots carry the same number,
    // the later one wins.
    if (n >= 1 && n <= kSlots) row_index[n] = static_cast<int16_t>(i);
  }
}

void Mask::rebuild_bookkeeping() {
  has_mfh = has_mfv = false;
  an_or_id_count = an_count = tz_count = 0;
  sum_number = kNoSum;
  id_field_count = 0;
  id_fields.fill(0);
  rebuild_row_index();
  for (int i = 0; i < kSlots; ++i) {
    const MaskField& f = fields[i];
    if (f.number == 0) continue;
    if (f.type_is("MFH")) has_mfh = true;
    if (f.type_is("MFV")) has_mfv = true;
    if (f.type_is("AN")) ++an_count;
    // An AN field counts here as well as in an_count.
    if (f.type_is("AN") || f.type_is("ID")) ++an_or_id_count;
    if (f.type_starts("TZ")) ++tz_count;
    // With several SUM fields the last slot's number remains; with none, kNoSum does.
    if (f.type_is("SUM")) sum_number = f.number;
    if (f.type_is("ID") && id_field_count < kSlots) id_fields[id_field_count++] = f.number;
  }
}

MaskField* Mask::field_by_number(int n) {
  if (n < 1 || n > kSlots) return nullptr;
  // Relies on row_index matching the slots, so rebuild it after records move or are renumbered.
  int slot = row_index[n];
  return slot < 0 ? nullptr : &fields[slot];
}

const MaskField* Mask::field_by_number(int n) const {
  // The cast is harmless: the other overload only reads the mask.
  return const_cast<Mask*>(this)->field_by_number(n);
}

FontKind font_kind(const PrinterTable& table, std::string_view font) {
  if (font.size() < 2) return FontKind::kText;
  for (const PrinterSlot& slot : table.slots) {
    int count = std::min<int>(slot.font_count, PrinterTable::kMaxFonts);
    for (int i = 0; i < count; ++i) {
      // The first match returns at once, so a later slot listing the same prefix with another pass
      // has no say.
      if (iequal_prefix(slot.fonts[i].name.view(), font, 2)) {
        int16_t pass = slot.fonts[i].pass;
        if (pass == 0) return FontKind::kBarcode;
        if (pass == -1) return FontKind::kGraphic;
        return FontKind::kText;
      }
    }
  }
  return FontKind::kText;
}

bool is_upc_ean_family(std::string_view font) {
  if (font.size() < 2) return false;
  std::string_view two = font.substr(0, 2);
  return two == "UP" || two == "EL" || two == "EK" || two == "E5" || two == "E2";
}

}  // namespace kro
