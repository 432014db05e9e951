// The values that change from label to label inside a queued job: counter
// stepping, the quantity matrix's next value combination, and the blanking
// before a job's last label. They work on the job's data in its ring.
//
// Values are rewritten in the plain forms the generators write (text,
// digits of a bar-code command, the grouped digits of a human-readable
// line); the drawn pattern form of bar codes is never produced by the
// generators and is not stepped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "output/print_job.h"

namespace kro {

class PrintQueues;

namespace matrix_step {
constexpr int16_t kNotMatrix = 0, kFinished = 1, kMoved = 2, kSame = 3;
}

// Before each further copy of a job: steps the counters when due and the
// k period; may replace the head by a copy of itself (counters held in the
// job's text slots).
void advance_label(PrintQueues& queues, int printer, PrintJob& job);
// Whether advance_label would replace the head by a copy of itself (a
// counter held in the job's text slots is due to step).
bool advance_replaces_head(const PrintJob& job);
// Writes the next value combination of the matrix job into its data for
// each label across.
int16_t step_matrix(PrintQueues& queues, int printer, PrintJob& job);
// With one copy left, blanks the runs of the job's blank list.
void prepare_last_label(PrintQueues& queues, int printer, PrintJob& job);

// --- the byte work, on a job's data alone ---

// Adds step to the decimal number the digits spell, digit by digit from the
// right with carry and borrow; a carry or borrow out of the leftmost digit
// is dropped, characters that are not digits stay and pass the carry on.
void add_to_digits(std::string& digits, int32_t step);
// A counter's text at a data position: up to a control character, "#", "*"
// or the end of the data.
std::string read_counter_text(std::span<const uint8_t> data, int32_t pos);
// Writes a value over the one at pos, in the form found there: the text of a
// text field (lower-case letters as capitals, fitted to the old text's
// width); the digits of a bar-code command (with the EAN check digit
// recomputed when one follows the value); or the digits of a human-readable
// line, keeping its grouping blanks. Never changes the data's length.
void write_value_at(std::span<uint8_t> data, int32_t pos, std::string_view value);
// Blanks each run of the list (offsets closed by 0) up to the first
// character of code 32 or less, or 127.
void blank_runs(std::span<uint8_t> data, std::span<const int16_t> offsets);

}  // namespace kro
