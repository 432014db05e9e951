// The printer-language generators: the loaded mask and the values of one run
// become the byte stream of one print job in the ELK or ELK520 language.
// Pure: no screen, no files, no ports; conditions the operator must hear of
// are reported to the caller, which shows the message.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "masks/mask.h"
#include "output/print_job.h"
#include "shell/system_config.h"

namespace kro {

// The 21-byte job name buffer: up to 20 characters, NUL-filled.
using JobName = std::array<char, 21>;

struct GenerationReport {
  // The copies for labels across would need 70 or more records: the job was
  // made without them (the caller shows InfoText 85 over 67).
  bool across_copies_refused = false;
  // The label trailer holds four digits. A copy count beyond 9,999 (or below
  // 0) was written as 9999 (or 0) and the printer would print another number
  // of labels than asked: the caller must refuse the run or split it.
  bool copies_exceed_trailer = false;
  int32_t trailer_copies_asked = 0;  // the first trailer's count before it was held
  // Placed fields (x and y at least 0) that the job does not print: a font
  // the printer slot does not know, or a place beyond 999 mm.
  int16_t fields_left_out = 0;
  // Numbers held at the end of their fixed width: bar heights of 100 mm or
  // more on the ELK, human-readable lines pushed past 999 mm, magnifications
  // beyond the printer's codes and the like.
  int16_t values_clipped = 0;
};

struct GeneratorInput {
  const PrinterTable& printers;
  int printer_index;         // slot 0-2
  Mask& mask;                // read, and filled as the value preparation does
  MultiValueMatrix& matrix;  // the printer queue's matrix data
};

// data receives exactly job.data_length bytes.
GenerationReport generate_elk_job(const GeneratorInput& in, PrintJob& job, std::string& data,
                                  JobName& job_name);
GenerationReport generate_elk520_job(const GeneratorInput& in, PrintJob& job, std::string& data,
                                     JobName& job_name);

// The fixed feed label and halt sequence of the ELK family.
std::string feed_block();
std::string halt_block();

}  // namespace kro
