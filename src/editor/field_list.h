// The field list of the current mask as the field editor changes it: a new
// field at a number and the removal of one, each keeping every reference
// between fields right (DW and TZ references, RF operands, the SUM field's
// number, the ID field list), and the slot order put back into number order
// when the editor is left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "masks/mask.h"
#include "platform/dos.h"
#include "shell/system_config.h"

namespace kro {

// An arithmetic expression: a field number, an operator, then a field
// number, "M" (the label count) or "K" and a digit.
struct RfExpression {
  enum class Second { kField, kLabels, kConstant };
  int first = 0;
  char op = '+';
  Second second_kind = Second::kField;
  int second = 0;  // the field number, or the constant's digit
  std::string text() const;
};
// The whole text must be one expression (already upper-cased).
std::optional<RfExpression> parse_rf_expression(std::string_view text);

// The number a DW or TZ type refers to (0 when there is none).
int referenced_field(const MaskField& f);
bool is_dw(const MaskField& f);
bool is_tz(const MaskField& f);
// The field's RF operands that are field numbers refer to n.
bool rf_uses(const MaskField& f, int n);

// A new empty field gets number n (1 to field_count + 1); the fields from n
// on move up by one. 0, or -1 when all 70 slots are used or n is out of range.
int16_t insert_field(Mask& mask, int16_t n);
// Field n is removed; the fields above it move down by one, and so does
// *current_field when it stood above n. 0, or -1 when there is no field n.
int16_t delete_field(Mask& mask, int16_t n, int16_t* current_field = nullptr);

// Slot i holds field i + 1 afterwards. The fields go out to the work file
// "fi.tmp" in number order and are read back from it, as a mask file's
// records are read (so data is emptied except for FT and SUM). Should the
// work file fail, the same order is made in memory: no field is ever lost.
// 0, or 1 when the work file could not be used.
int16_t normalise_field_slots(Mask& mask, const PrinterTable& table, Dos& dos);
inline constexpr std::string_view kFieldWorkFile = "fi.tmp";

}  // namespace kro
