// What the generators do to the loaded mask just before they write a job:
// the font lookup in a printer slot, the DW and multi-value field values, the
// copies of the fields for labels side by side with their own counter start
// values and matrix cells, and the job's counter tables afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "masks/mask.h"
#include "output/print_job.h"
#include "shell/system_config.h"

namespace kro {

// Index of the first font of the slot (among its FONTS entries) whose name
// begins with the same two characters as font, without regard to case; -1
// when none does or the slot index is not 0-2.
int16_t find_printer_font(const PrinterTable& printers, int printer_index, std::string_view font);

// The font entry for find_printer_font's index, or null for -1.
const PrinterFont* printer_font(const PrinterTable& printers, int printer_index,
                                std::string_view font);

// One field copied for a label across: everything but extra_b; value only for
// LI, IF (32 bits) and RF (16 bits).
void copy_field(MaskField& to, const MaskField& from);

// Adds amount to the number formed by the digits of text, digit by digit from
// the right with carry and borrow; other characters stay where they are, and a
// carry or borrow out of the leftmost digit is dropped (0000 - 1 = 9999).
void add_to_digits(FixedText<57>& text, int64_t amount);

// What prepare_values decided; fill_counter_tables needs it back.
struct PreparedValues {
  int16_t record_count = 0;  // records the first label definition covers
  int16_t boundary = 0;      // index of the SUM field, or field_count
  int16_t across = 1;        // labels across the job is made for (1 when refused)
  bool across_copies_refused = false;
  // The IF steps scaled by `across` for the time of the job, restored after.
  std::array<bool, Mask::kSlots> step_scaled{};
  std::array<int32_t, Mask::kSlots> saved_step{};
};

// Prepares the loaded mask's values for one job (see the file comment). The
// matrix is the printer queue's; its counts are taken for the first label row.
PreparedValues prepare_values(const PrinterTable& printers, int printer_index, Mask& mask,
                              MultiValueMatrix& matrix, PrintJob& job);

// After the last label definition: the counter tables (no field holds counter
// positions in this program), copies per label row, and the IF steps back.
void fill_counter_tables(const PreparedValues& prepared, Mask& mask, PrintJob& job);

}  // namespace kro
