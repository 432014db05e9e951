// The rules the field editor's columns enforce, apart from the screen: which
// types a field may take, the lengths and bar-code lengths it may have, the
// fonts its printer offers it, and the values of magnification, height and
// rotation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "masks/mask.h"
#include "shell/system_config.h"

namespace kro {

// --- type choice ---
// The field before the current one is an ID field.
bool previous_is_id(const Mask& mask, int16_t current_field);
// The current field lies after the SUM field.
inline bool in_section2(const Mask& mask, int16_t current_field) {
  return current_field > mask.sum_number;
}
// The words shown after the list's InfoText (13, or 20 after the SUM field).
std::vector<std::string> type_words(const Mask& mask, int16_t current_field);
// A typed type code (upper case, a blank third character dropped) that the
// field may take. TZ after the SUM field is accepted without being listed
// (its InfoText names it).
bool type_accepted(const Mask& mask, int16_t current_field, std::string_view code);

// --- lengths ---
// The InfoText that refuses a typed length for the type (114, 115, 116), or 0.
int length_refusal(std::string_view type, int length);
// The length rule of a bar code: 0 when the length passes (or the code has
// no rule), the InfoText 111, 112 or 113, or -1 for a silent refusal (E5, E2).
int barcode_length_rule(std::string_view font, int length);
// A typed RF digits cell "d.d": integer digits 0-9 and decimals 0-8.
bool parse_rf_digits(std::string_view typed, int16_t& digits, int16_t& decimals);

// --- fonts ---
// The FONT entries of the first printer slot of the mask's model, sorted
// into what the font column offers.
struct FontLists {
  const PrinterSlot* slot = nullptr;
  std::vector<std::string> text;     // ELK, ELK520: the letters; others: the names
  std::vector<std::string> graphic;  // full names
  std::vector<std::string> barcode;  // the bar-code codes available (two letters)
  bool has(std::string_view code) const;
};
const PrinterSlot* mask_slot(const PrinterTable& table, int16_t printer_type);
FontLists font_lists(const PrinterTable& table, int16_t printer_type);
// The words offered for the field, in the order shown.
std::vector<std::string> offered_fonts(const FontLists& lists, const Mask& mask,
                                       const MaskField& field);
// The pitch characters the slot has for a font letter.
std::string pitch_choices(const PrinterSlot* slot, char letter);
// The slot's FONT entry for the first two characters of a font, or null.
const PrinterFont* slot_font(const PrinterSlot* slot, std::string_view font);

// --- magnification, height, rotation ---
// Accepted bar-code mag values (times 10) on the mask's model; empty when the
// column only shows the value.
std::vector<int> barcode_mags(int16_t printer_type, std::string_view font);
// The bar codes whose rotation is 0 or 180 only.
bool rotation_limited(std::string_view font);
bool rotation_ok(std::string_view font, int degrees);

// One of the words, as a blank-separated list.
bool one_of(std::string_view word, std::string_view blank_separated);

}  // namespace kro
