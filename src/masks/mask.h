// The current mask: the label header, its 70 field slots and the editor
// bookkeeping rebuilt from the fields. Every other subsystem reads it; the
// data entry and the generators fill its values at print time.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/fixed_text.h"
#include "shell/system_config.h"

namespace kro {

// Four bytes whose meaning depends on the field's font kind or type, kept as
// bytes so that every view of them reads the same four bytes of the file.
class Word4 {
 public:
  int16_t as_int16() const { return load<int16_t>(); }
  int32_t as_int32() const { return load<int32_t>(); }
  float as_float() const { return load<float>(); }
  // The ID field's look-up suffix: up to 3 characters and a terminator.
  std::string_view as_text() const {
    return std::string_view(bytes_.data(), strnlen(bytes_.data(), 4));
  }
  void set_int16(int16_t v) { store(v); }
  void set_int32(int32_t v) { store(v); }
  void set_float(float v) { store(v); }
  void set_text(std::string_view s) {
    bytes_.fill(0);
    std::memcpy(bytes_.data(), s.data(), std::min<size_t>(s.size(), 3));
  }
  void clear() { bytes_.fill(0); }
  const std::array<char, 4>& bytes() const { return bytes_; }
  bool operator==(const Word4&) const = default;

 private:
  template <typename T>
  T load() const {
    T v{};
    std::memcpy(&v, bytes_.data(), sizeof(T));
    return v;
  }
  template <typename T>
  void store(T v) {
    bytes_.fill(0);
    std::memcpy(bytes_.data(), &v, sizeof(T));
  }
  std::array<char, 4> bytes_{};
};

// Human-readable flag values of bar-code fields.
constexpr int16_t kYes = 'Y', kNo = 'N';

struct MaskField {
  int16_t number = 0;  // 1..field_count; 0 = free slot
  FixedText<6> type;
  FixedText<14> caption;
  float x = -1.0f;
  float y = -1.0f;
  int16_t entry_mode = 0;
  int16_t rotation = 0;
  int16_t scratch = 0;
  int16_t length = 0;
  FixedText<5> font;
  FixedText<57> data;
  int16_t mag = 1;
  int16_t height = 1;
  Word4 extra_a;  // bar code: int16 'Y'/'N'; graphic: float height; text: digit
  float extra_b = 0.0f;
  Word4 value;  // LI float; DW, RF int16; ID text; IF int32

  // The record of a new field, as the field list operations insert it.
  static MaskField new_field(int16_t number);
  bool type_is(std::string_view code) const;  // case-insensitive, whole code
  bool type_starts(std::string_view prefix) const;
};

struct Mask {
  static constexpr int kSlots = 70;
  static constexpr int16_t kNoSum = 71;

  // --- header ---
  FixedText<9> name;
  int16_t printer_type = model::kNone;
  float label_length = 0.0f;
  float label_width = 0.0f;
  int16_t param_o = 1;
  float label_gap = 0.0f;
  int16_t labels_across = 1;
  int16_t param_hi = 0;
  int16_t param_k = 1;
  int16_t param21 = 2;
  int16_t print_mode = 0;
  int16_t param_rt = 1;
  int16_t param_d = 0;
  int16_t field_count = 0;
  std::array<int16_t, kSlots> copy_source{};
  std::array<MaskField, kSlots> fields{};

  // --- bookkeeping, rebuilt from the fields ---
  bool modified = false;
  int16_t file_version = 0;
  std::array<int16_t, kSlots + 1> row_index{};
  int16_t sum_number = kNoSum;
  std::array<int16_t, kSlots> id_fields{};
  int16_t id_field_count = 0;
  bool has_mfh = false;
  bool has_mfv = false;
  int16_t an_or_id_count = 0;
  int16_t an_count = 0;
  int16_t tz_count = 0;
  std::array<int16_t, 10> entry_asked{};

  Mask() { row_index.fill(-1); }

  // Resets the header and frees every slot as a new mask (param_d is kept).
  void reset_to_new();
  // row_index from the slots' numbers.
  void rebuild_row_index();
  // Every bookkeeping member from the fields (the field editor's entry step).
  void rebuild_bookkeeping();
  // The record for a field number, or null.
  MaskField* field_by_number(int n);
  const MaskField* field_by_number(int n) const;
  bool loaded() const { return !name.empty(); }
};

// Font kinds, resolved against the printer table by the first two characters
// of a font: the first slot (in table order) with a FONT entry of that prefix
// decides. Unknown fonts count as text.
enum class FontKind { kText, kBarcode, kGraphic };
FontKind font_kind(const PrinterTable& table, std::string_view font);
inline bool is_barcode_font(const PrinterTable& t, std::string_view font) {
  return font_kind(t, font) == FontKind::kBarcode;
}
inline bool is_graphic_font(const PrinterTable& t, std::string_view font) {
  return font_kind(t, font) == FontKind::kGraphic;
}
// The UPC/EAN family: UP, EL, EK, E5, E2.
bool is_upc_ean_family(std::string_view font);

// Characters a mask name may hold.
inline constexpr std::string_view kMaskNameChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789$&#%'()-@^{}!";

}  // namespace kro
