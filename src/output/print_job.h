// The PrintJob header that the generators fill and the print queues carry,
// and the multi-value matrix a printer's queue holds for its matrix job.
// Ring links are byte offsets of job headers within their ring (-1: none).
#pragma once

#include <array>
#include <cstdint>

#include "platform/fixed_text.h"

namespace kro {

// The size of a job header in every ring room calculation.
constexpr int32_t kJobHeaderSize = 1036;
// The largest job the queue accepts.
constexpr int kMaxJobData = 8000;

struct CounterEntry {
  int32_t step = 0;
  int16_t position_count = 0;
  std::array<int16_t, 8> positions{};
};

struct PrintJob {
  // --- queue links (kept by the print queue) ---
  int32_t data = -1;  // ring offset of the data: right behind the header once queued
  int16_t transfer_count = 0;
  int32_t prev = -1;
  int32_t next = -1;
  FixedText<10> mask_name;
  // --- what the job is ---
  int16_t data_length = 0;
  int16_t step_every = 0;
  int16_t step_countdown = 0;
  int16_t k_period = 0;
  int16_t k_countdown = 0;
  int16_t job_print_mode = 0;
  int16_t final_part_length = 0;
  int16_t copies = 0;
  // --- written by the generators and the run-time values ---
  int16_t counter_count = 0;
  std::array<CounterEntry, 70> counters{};
  std::array<FixedText<9>, 3> text_slots{};
  int16_t mfv_flag = 0;  // matrix job: the current MFV index (1-12); 0 = no MFV field
  int16_t mfh_flag = 0;  // matrix job: the current MFH index (1-12); 0 = no MFH field
  std::array<int16_t, 24> mfv_positions{};
  std::array<int16_t, 24> mfh_positions{};
  std::array<int16_t, 72> record_list{};  // field-record indices, closed by 0
  std::array<int16_t, 16> blank_list{};   // data offsets blanked before the last label, closed by 0
  int16_t across_remainder = 0;           // copies_wanted mod labels_across, for the generator

  bool is_matrix_job() const { return mfv_flag > 0 && mfh_flag > 0; }
  bool is_empty_job() const { return data_length == 0 && copies == 0; }
};

// The EMPTY job: every field 0 except the name "EMPTY   ".
PrintJob empty_job();

// Per printer queue: the values and label counts of its matrix job.
struct MultiValueMatrix {
  std::array<FixedText<13>, 12> mfh_values{};
  std::array<FixedText<13>, 12> mfv_values{};
  std::array<std::array<int16_t, 12>, 12> quantities{};  // [MFH row][MFV column]
  int16_t across = 0;  // labels_across noted by the value preparation
};

}  // namespace kro
