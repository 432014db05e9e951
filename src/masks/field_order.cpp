// Ordering the fields by their horizontal place.
#include "masks/field_order.h"

#include <algorithm>
#include <utility>

namespace kro {

namespace {

// An exchange sort, kept as it is: the mask file stores its result, so fields
// of equal x must come out in the same order as in the files already written.
void sort_range(Mask& mask, int from, int to) {
  for (int i = from; i < to; ++i) mask.copy_source[i] = static_cast<int16_t>(i);
  for (int j = from; j < to; ++j) {
    for (int k = j + 1; k < to; ++k) {
      if (mask.fields[mask.copy_source[j]].x > mask.fields[mask.copy_source[k]].x)
        std::swap(mask.copy_source[j], mask.copy_source[k]);
    }
  }
}

}  // namespace

void sort_fields_by_x(Mask& mask) {
  int count = std::clamp<int>(mask.field_count, 0, Mask::kSlots);
  int sum = count;
  for (int i = 0; i < count; ++i) {
    if (mask.fields[i].type_is("SUM")) {
      sum = i;
      break;
    }
  }
  sort_range(mask, 0, sum);
  sort_range(mask, sum, count);
}

}  // namespace kro
