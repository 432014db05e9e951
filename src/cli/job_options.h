// The options that describe one print run for the batch commands, and their
// application to the loaded mask through the data entry's own operations.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/batch_session.h"
#include "platform/clock.h"

namespace kro {

struct JobOptions {
  std::string mask;
  int printer = -1;  // slot, -1 = the first usable one
  std::optional<int> copies;
  std::vector<std::pair<std::string, std::string>> sets;  // NAME or #N, value
  std::vector<std::pair<int, std::string>> mfv, mfh;      // 1-based index, value
  struct Quantity {
    int h, v, n;
  };
  std::vector<Quantity> quantities;
  std::vector<std::pair<int, double>> constants;  // K digit, value
  std::optional<LocalTime> date;
};

// Parses one job option at argv[i] (advancing i past its value). Returns
// false with *error set for a malformed option; *matched tells whether the
// argument was a job option at all.
bool parse_job_option(int argc, char** argv, int& i, JobOptions& options, bool* matched,
                      std::string* error);

// Loads the mask, fills the values and prepares the job header exactly as
// the print menu would. On failure returns the exit status and has written
// the reason to err; 0 when the job is ready in the print menu's `job`.
int prepare_batch_job(BatchSession& session, const JobOptions& options, std::ostream& err);

// Enters the prepared job into its printer's queue with generation. 0, or
// the exit status of a refusal (the reason written to err).
int enter_batch_job(BatchSession& session, int placement, std::ostream& err);

}  // namespace kro
