// The rows of the field list as text: the frame of the field table with a
// field's values in their columns, one row or two. The mask listings print
// them; they are the rows the field table shows.
#pragma once

#include <string>

#include "masks/mask.h"
#include "shell/messages.h"
#include "shell/system_config.h"

namespace kro {

// FT, SUM, LI, IF and fields with a graphic font have a second row.
bool has_second_row(const MaskField& field, const PrinterTable& printers);

// Row 1 or 2 of a field: 80 CP437 characters.
std::string field_list_row(const MaskField& field, int which, const PrinterTable& printers,
                           const Messages& messages);

// The bare frame of a table row.
std::string bare_table_row();

}  // namespace kro
