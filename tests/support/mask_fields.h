// Fields for test masks: a field as the field list operations make a new
// one, with the members tests set most, and appending it to a mask.
#pragma once

#include <cstdint>
#include <string_view>

#include "masks/mask.h"

namespace kro::test {

inline MaskField make_field(int number, std::string_view type, std::string_view caption,
                            std::string_view font, int length, float x = -1.0f, float y = -1.0f,
                            std::string_view data = "") {
  MaskField f = MaskField::new_field(static_cast<int16_t>(number));
  f.type = type;
  f.caption = caption;
  f.font = font;
  f.length = static_cast<int16_t>(length);
  f.x = x;
  f.y = y;
  f.data = data;
  return f;
}

// Puts the field into the mask's next slot and counts it; the field in its slot.
inline MaskField& append_field(Mask& mask, const MaskField& f) {
  MaskField& slot = mask.fields[static_cast<size_t>(mask.field_count)];
  slot = f;
  ++mask.field_count;
  return slot;
}

}  // namespace kro::test
