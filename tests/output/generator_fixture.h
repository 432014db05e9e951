// Test scaffolding of the output tests for the printer-language generators: a printer table with
// one ELK and one ELK520 slot and a font of every kind, builders for small
// masks, a runner that generates a job, and golden files of byte streams
// under tests/data (KRO_UPDATE_GOLDEN=1 writes them anew).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "masks/mask.h"
#include "output/generators.h"
#include "output/print_job.h"
#include "shell/system_config.h"

namespace kro::test {

constexpr int kElkSlot = 0;
constexpr int kElk520Slot = 1;

// Fonts of both slots:
//   "A1" text, PASS 1, 3.0 mm high, ESCS "A0" (pitch 2.0 mm), ESCE "1F"
//   "H2" text, PASS 2, 5.5 mm high, ESCS "BK" (pitch 4.0 mm), ESCE "2F"
//   "EK", "EL", "UP", "E5", "E2" bar codes, ESCS "E", ESCE "0E"
//   "39" ESCS "A*", "93" ESCS "B", "25" ESCS "I", "28" ESCS "C" (ESCE "0Z")
//   "WS" bar code the generators do not draw, ESCE "0V"
//   "GR" graphic (PASS -1)
//   "A2" text like "A1" but ESCE "2F" (the ELK520 halves its size)
PrinterTable generator_printers();

// A mask with a 50 mm wide, 40 mm long label, one across, D 4, RT 1, K 1.
Mask small_mask();

// Appends a field (number = next) and returns it.
MaskField& add_field(Mask& mask, std::string_view type, std::string_view font, float x, float y,
                     std::string_view data, int16_t length = -1);

// Appends an AN field in a bar-code font with its module width (mag), bar
// height, rotation and human-readable choice.
MaskField& barcode(Mask& m, std::string_view font, float x, float y, std::string_view data,
                   int16_t mag, int16_t height, int16_t rotation = 0, bool hr = true);

struct Generated {
  std::string data;
  PrintJob job;
  GenerationReport report;
  JobName name{};
};

// Generates a job for the mask on the ELK (slot 0) or ELK520 (slot 1).
Generated generate(Mask& mask, bool elk520, int16_t copies = 1, MultiValueMatrix* matrix = nullptr,
                   int16_t across_remainder = 0);

// The stream with control bytes shown as <LF>, <CR>, <00> ..., for messages.
std::string visible(std::string_view bytes);

// Compares with tests/data/<relative>; with KRO_UPDATE_GOLDEN=1 the file is
// written instead. A missing file fails the test.
void expect_golden(const std::string& relative, const std::string& actual);

}  // namespace kro::test
