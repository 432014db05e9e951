// Test scaffolding of the mask editor screens: the shell over a temporary
// data directory with the shipped texts and printers, and a mask with one
// field of every type and every bar code.
#pragma once

#include <string>
#include <string_view>

#include "masks/mask.h"
#include "support/mask_fields.h"
#include "support/shell_fixture.h"

namespace kro::test {

// Appends a field to the mask (slot = number - 1) and rebuilds its bookkeeping.
MaskField& add_field(Mask& mask, MaskField f);

// Every type and every bar code of the ELK family, as the shipped printers
// know the fonts.
void fill_every_kind(Mask& mask);

// Attributes of a row as letters: N normal, I inverse, ? anything else.
std::string attribute_row(const HeadlessShell& pc, int row);

struct EditorRig : ShellFixture {
  EditorRig();
  Mask mask;
};

}  // namespace kro::test
