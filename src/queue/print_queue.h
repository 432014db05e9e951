// The print queues: one ring buffer of jobs per printer slot, each job a
// fixed header followed by its printer data. The print menu enters jobs, the
// spooler sends and removes the head job, the queue display starts, stops
// and trims a queue.
//
// Ring accounting counts kJobHeaderSize bytes in front of every job's data,
// and the data bytes live in the ring; the PrintJob records themselves are
// kept in a side table keyed by the ring offset of their header, because the
// record is larger than the header room it stands for. Links and marks are
// offsets within the ring, -1 for none.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "masks/mask.h"
#include "output/print_job.h"
#include "platform/zeroed_memory.h"
#include "shell/shell.h"

namespace kro {

constexpr int32_t kNoOffset = -1;

// The message line enter_job shows for a job it entered (its own text, not
// a catalogue one); the batch commands pass it over.
constexpr std::string_view kJobEnteredLine = "Run Entered in Queue";

// Placements of enter_job.
namespace placement {
constexpr int kAppend = 0;      // at the tail
constexpr int kBehindHead = 1;  // directly behind the head
}  // namespace placement

// A label handed to the port whose bytes the system has not passed on yet:
// where it ends in the port's stream, and what the stepping between labels
// changes, as it was before the label, so that after a fault the label goes
// out again with the same bytes.
struct LabelInFlight {
  uint64_t end = 0;
  int16_t length = 0;  // its bytes: the first `length` of its job's data
  // Its job has left the ring (the next job did not wait for this label to
  // be passed on): after a fault the job enters the ring again from these
  // values, or the label's bytes go out from `data` before the head.
  bool job_gone = false;
  bool ends_job = false;  // the last label of its job
  FixedText<10> job_name;
  int16_t copies = 0;
  int16_t step_countdown = 0;
  int16_t k_countdown = 0;
  int16_t mfv_flag = 0;
  int16_t mfh_flag = 0;
  std::array<FixedText<9>, 3> text_slots{};
  // The job's data as it was sent; labels with the same data share it.
  std::shared_ptr<const std::vector<uint8_t>> data;
  std::array<std::array<int16_t, 12>, 12> quantities{};

  const uint8_t* bytes() const { return data ? data->data() : nullptr; }
  size_t data_size() const { return data ? data->size() : 0; }
};

struct PrintQueue {
  static constexpr int kMaxJobs = 100;
  static constexpr int kPositions = kMaxJobs;
  static constexpr int kTextLength = 20;

  ZeroedBytes base;  // a ring costs no page until jobs fill it
  int16_t capacity = 0;
  int32_t top = kNoOffset;
  int32_t first = kNoOffset;
  int32_t last = kNoOffset;
  int32_t wrap_mark = kNoOffset;
  int32_t free = kNoOffset;
  int16_t job_count = 0;
  int16_t label_count = 0;
  // Queue positions (0 = head): the job shown there and its display text.
  std::array<PrintJob*, kPositions> position_job{};
  std::array<std::array<char, kTextLength>, kPositions> position_text{};
  int16_t matrix_jobs = 0;
  MultiValueMatrix matrix;  // values, quantities and across of the matrix job
  // Stops after the current label that could not split their job (no room
  // for a copy of it): the ring offsets of the jobs to stop when a label of
  // theirs ends.
  std::set<int32_t> stop_after_label;
  // Labels sent but not yet passed on, oldest first: those of jobs that
  // have left the ring, then the head's. The queue's counts run ahead of
  // them: a label counts as printed only when it leaves this list.
  std::deque<LabelInFlight> in_flight;
  // Labels of jobs that have left the ring, taken back after a fault: they
  // go out again, oldest first, before the head's labels. The first of them
  // has its first `resend_sent` bytes handed to the port.
  std::deque<LabelInFlight> resend;
  int32_t resend_sent = 0;
  // The printer goes on behind an EMPTY head while labels are on their way
  // (or sent back) after the queue's end, and takes a job entered meanwhile
  // unless a stop was asked.
  bool open_end = false;
  // The port hears of the last job's end once what is on its way has been
  // passed on (a target that frames jobs answers for the job then).
  bool job_end_due = false;
  // A job that left the ring with labels of it still on their way: what
  // enters it again after a fault.
  struct GoneJob {
    PrintJob record;
    std::array<char, kTextLength> text{};
    int labels = 0;  // on their way (leading in_flight) or in resend
  };
  std::deque<GoneJob> gone;

  // The job headers, by the ring offset of their header room.
  std::map<int32_t, PrintJob> jobs;
  PrintJob* head = nullptr;  // jobs[first]

  // Queue-position views for the display.
  std::string_view position_name(int j) const;
  const int16_t* position_copies(int j) const;
  std::string_view position_text_of(int j) const;

  // The labels still to be printed, those on their way included.
  int32_t labels_left() const {
    return label_count + static_cast<int32_t>(in_flight.size() + resend.size());
  }
  // The head's labels among those on their way.
  int head_in_flight() const;

  // The size a job takes in the ring.
  static int32_t size_of(const PrintJob& job) { return kJobHeaderSize + job.data_length; }
  int32_t offset_of(const PrintJob& job) const { return job.data - kJobHeaderSize; }
  PrintJob* job_at(int32_t offset);
  const PrintJob* job_at(int32_t offset) const;
  // The job behind the head; none when the head is the last.
  const PrintJob* behind_head() const {
    return head->next != kNoOffset ? job_at(head->next) : nullptr;
  }
  uint8_t* data_of(const PrintJob& job) { return base.get() + job.data; }
};

class PrintQueues {
 public:
  static constexpr int kQueues = 3;

  PrintQueues(Shell& shell, Mask& mask) : shell_(shell), mask_(mask) {}

  // Allocates the rings by the printer count and puts the EMPTY job into each
  // queue. 0; 1 when a ring could not be allocated (InfoText 98 was shown);
  // 2 for a printer count the rings cannot serve (0 or above 3): the caller
  // reports the configuration.
  int16_t init_queues();

  // Enters a job. Without generation (and for models without a generator)
  // the job's data is `data` and data_length becomes its size. 0 entered;
  // 1 no room in the ring; 2 queue full; 3 data above 8,000 bytes.
  int16_t enter_job(int printer, PrintJob& job, std::string_view data, int placement, int generate);
  // 2 when the new head is an empty job, else 0.
  int16_t remove_head(int printer);
  // Stop after the current label: the rest of the head job waits behind an
  // EMPTY job. 0 when the head is an empty job (nothing done), 1 otherwise.
  int16_t requeue_head(int printer);
  // Whether the head is to stop at the end of its current label (a stop the
  // job could not be split for).
  bool stop_due(int printer) const;
  // The head job waits behind an EMPTY head with its copies as they are,
  // its label to be sent from its first byte: after a printer error broke
  // the label off, or at the end of a label when a stop was due.
  void hold_head(int printer);
  // 0 started; 1 already printing; 2 nothing to print.
  int16_t start_printing(int printer);
  // 3 when not confirmed, else the result of requeue_head.
  int16_t clear_queue(int printer);
  // 0 removed; 1 nothing to remove.
  int16_t remove_last_job(int printer);
  // The head goes and a copy of it (its text slots stepped) takes its place,
  // starting its label from the first byte.
  void replace_head_by_copy(int printer);

  // The head's label has been handed to the port up to `end` of its stream;
  // the head steps on to its next label while this one is on its way.
  void note_in_flight(int printer, uint64_t end);
  // The head's last label has gone to the port and the head leaves the
  // ring: its labels still on their way keep their own bytes.
  void keep_labels_of_leaving_head(int printer);
  // Labels whose end the port has passed on count as printed: how many.
  int count_handed_on(int printer, uint64_t handed_on);
  // After a fault: the labels still on their way are sent again from the
  // first of them. Those of jobs that have left the ring wait to go first;
  // the head's become its own again, with the values they were sent with.
  void take_back_in_flight(int printer);
  // Behind an EMPTY head (after hold_head): the jobs whose labels wait to go
  // again enter the ring again, in their order, where there is room; the
  // others' labels are sent from memory before the head.
  void enter_gone_jobs_again(int printer);

  PrintQueue& queue(int printer) { return queues_[static_cast<size_t>(printer)]; }
  const PrintQueue& queue(int printer) const { return queues_[static_cast<size_t>(printer)]; }
  PrintJob& head(int printer) { return *queue(printer).head; }

  // 1 while the spooler feeds that printer.
  std::array<int16_t, kQueues> printing_active{};

  // Called with the printer whenever the queue display's lines must be
  // redrawn; only while the display is on the screen (menu 18).
  void set_redraw_hook(std::function<void(int printer)> hook) { redraw_hook_ = std::move(hook); }
  void redraw(int printer);

  Shell& shell() { return shell_; }
  Mask& mask() { return mask_; }

 private:
  // Writes the header and data into the ring and links the job; no messages
  // and no 100-job limit (the callers that need them check first). Jobs from
  // outside entered behind the head leave room for two EMPTY headers in
  // front of the live area, as appending does, for the stop and error
  // handling. 0 or 1.
  int16_t place_job(int printer, const PrintJob& job, const uint8_t* data, int placement,
                    const std::array<char, PrintQueue::kTextLength>& text, bool from_outside);
  bool room_for(PrintQueue& q, int32_t size, int placement, bool& wrap_a);
  bool fits_behind_head(PrintQueue& q, int32_t size);
  PrintJob& store_header(PrintQueue& q, int32_t offset, const PrintJob& job, const uint8_t* data);
  void append_job(PrintQueue& q, PrintJob& job,
                  const std::array<char, PrintQueue::kTextLength>& text);
  void insert_after_head(PrintQueue& q, PrintJob& job,
                         const std::array<char, PrintQueue::kTextLength>& text);
  // Job entries the queue makes itself: an EMPTY job, or a copy of the head.
  int16_t enter_empty_job(int printer, int placement);
  int16_t enter_head_copy(int printer);
  // The start address of the live job that follows `offset` in ring order.
  int32_t next_live_start(PrintQueue& q, int32_t offset, int32_t skip);
  void restart_ring(PrintQueue& q);
  void settle(PrintQueue& q);
  void keep_matrix_marker(PrintQueue& q);
  void forget_stop(PrintQueue& q, int32_t offset);
  void show_line(std::string text);

  Shell& shell_;
  Mask& mask_;
  std::array<PrintQueue, kQueues> queues_;
  std::function<void(int)> redraw_hook_;
};

// The display text of a job: the generator's job name up to its end, padded
// with blanks to 20 characters.
std::array<char, PrintQueue::kTextLength> job_text(std::string_view name);

}  // namespace kro
