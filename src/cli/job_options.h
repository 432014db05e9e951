// The options that describe one print run for the batch commands, and their
// application to the loaded mask through the data entry's own operations.
// render, print and preview share them, --rows included.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/batch_session.h"
#include "cli/options.h"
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
  // One job per row of a CSV file.
  std::optional<std::string> rows;  // absolute path
  std::optional<std::string> copies_column;
  bool skip_bad_rows = false;
  // Set when an option's value is well-formed but cannot be used (an
  // impossible date, a constant that is not a finite number): the status of
  // a refused value, not of wrong usage.
  std::string refused;
  std::optional<std::string> system_dir, data_dir;  // absolute paths
  int wait_seconds = 30;  // for a look-up file another process is changing
};

// The options above (ids below 100), for parse_options.
const std::vector<OptionSpec>& job_option_specs();
// Applies one of them; "" or the usage error.
std::string apply_job_option(int id, const std::string& value, JobOptions& options);

// The help lines of the job options.
extern const char* const kJobOptionsHelp;

// A field name as --set, --field, --copies-column and CSV headers give it:
// a blank stands for "_", letters match without regard to case.
bool same_field_name(std::string_view typed_utf8, std::string_view caption_cp437);

// Loads the mask, fills the values and prepares the job header exactly as
// the print menu would. On failure returns the exit status and has written
// the reason to err; 0 when the job is ready in the print menu's `job`.
int prepare_batch_job(BatchSession& session, const JobOptions& options, std::ostream& err);

// Enters the prepared job into its printer's queue with generation. 0, or
// the exit status of a refusal (the reason written to err).
int enter_batch_job(BatchSession& session, int placement, std::ostream& err);

// The jobs of a --rows file: one JobOptions per row (the common options with
// the row's values), checked by preparing and generating each job. Rows that
// fail are reported on err ("FILE: row R: ..."); without skip_bad_rows the
// first failure ends the check with its status. Counter fields no row sets
// continue from row to row as over one long run.
struct RowJobs {
  std::vector<JobOptions> jobs;
  std::vector<int> rows;  // the file row of each job
  int skipped = 0;
  int total_labels = 0;
};
int plan_row_jobs(BatchSession& session, const JobOptions& common, RowJobs& plan,
                  std::ostream& err);

// Values as the user typed them in messages: UTF-8 in, InfoText formatting.
std::string info_with_typed(Messages& m, int number, const std::string& typed_utf8);

}  // namespace kro
