// The left-to-right order of a mask's fields, section by section, kept in the
// mask's copy_source list (the mask file stores it, the label copies use it).
#pragma once

#include "masks/mask.h"

namespace kro {

// Fills copy_source: the record indices of the fields before the first SUM
// field sorted by x, then those from the SUM field to the last sorted by x.
void sort_fields_by_x(Mask& mask);

}  // namespace kro
