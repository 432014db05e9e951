// The printer-language generators: the loaded mask and the values of one run
// become the byte stream of one print job in the ELK or ELK520 language.
// Pure: no screen, no files, no ports; conditions the operator must hear of
// are reported to the caller, which shows the message.
#pragma once

#include <array>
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
