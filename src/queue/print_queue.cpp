// The ring operations of the print queues: entering jobs with the room and
// reserve rules, removing and requeueing the head, starting, clearing and
// trimming a queue.
#include "queue/print_queue.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

#include "output/generators.h"
#include "queue/label_advance.h"

namespace kro {

namespace {

constexpr int32_t H = kJobHeaderSize;

// Ring sizes by printer count; 0 gives the printer only a one-header block.
constexpr std::array<std::array<int16_t, 3>, 3> kRingSizes = {{
    {32767, 0, 0},
    {32767, 32767, 0},
    {20479, 20479, 20479},
}};

using Text = std::array<char, PrintQueue::kTextLength>;

Text blank_text() {
  Text t;
  t.fill(' ');
  return t;
}

// The header room in the ring carries a stamp of the record it stands for,
// so a damaged ring can be told from a sound one.
void write_header_stamp(uint8_t* room, int32_t offset, const PrintJob& job) {
  std::memset(room, 0, static_cast<size_t>(H));
  std::memcpy(room, &offset, sizeof offset);
  std::memcpy(room + 4, &job.data_length, sizeof job.data_length);
  std::memcpy(room + 6, job.mask_name.raw(), 10);
}

// The stepping values a label was sent with, back in its job's record.
void restore_label_values(PrintJob& job, const LabelInFlight& l) {
  job.step_countdown = l.step_countdown;
  job.k_countdown = l.k_countdown;
  job.mfv_flag = l.mfv_flag;
  job.mfh_flag = l.mfh_flag;
  job.text_slots = l.text_slots;
  job.transfer_count = 0;
}

}  // namespace

Text job_text(std::string_view name) {
  Text t = blank_text();
  for (size_t i = 0; i < t.size() && i < name.size() && name[i] != '\0'; ++i) t[i] = name[i];
  return t;
}

// --- PrintQueue ---

std::string_view PrintQueue::position_name(int j) const {
  if (j < 0 || j >= kPositions || !position_job[static_cast<size_t>(j)]) return {};
  return position_job[static_cast<size_t>(j)]->mask_name.view();
}

const int16_t* PrintQueue::position_copies(int j) const {
  if (j < 0 || j >= kPositions || !position_job[static_cast<size_t>(j)]) return nullptr;
  return &position_job[static_cast<size_t>(j)]->copies;
}

std::string_view PrintQueue::position_text_of(int j) const {
  if (j < 0 || j >= kPositions) return {};
  const auto& t = position_text[static_cast<size_t>(j)];
  return std::string_view(t.data(), t.size());
}

PrintJob* PrintQueue::job_at(int32_t offset) {
  auto it = jobs.find(offset);
  return it == jobs.end() ? nullptr : &it->second;
}

const PrintJob* PrintQueue::job_at(int32_t offset) const {
  auto it = jobs.find(offset);
  return it == jobs.end() ? nullptr : &it->second;
}

int PrintQueue::head_in_flight() const {
  int n = 0;
  for (auto it = in_flight.rbegin(); it != in_flight.rend() && !it->job_gone; ++it) ++n;
  return n;
}

// --- start-up ---

void PrintQueues::restart_ring(PrintQueue& q) {
  q.jobs.clear();
  q.stop_after_label.clear();
  q.top = q.free = q.first = 0;
  q.last = q.first;
  q.wrap_mark = kNoOffset;
  q.position_job.fill(nullptr);
  for (auto& t : q.position_text) t = blank_text();
  PrintJob& e = store_header(q, q.free, empty_job(), nullptr);
  q.free += H;
  q.head = &e;
  q.position_job[0] = &e;
  q.job_count = 1;
}

void PrintQueues::forget_stop(PrintQueue& q, int32_t offset) {
  q.stop_after_label.erase(offset);
}

void PrintQueues::keep_matrix_marker(PrintQueue& q) {
  // The queue's one matrix table belongs to the matrix job while any part of
  // it waits (the rest of a split job behind an EMPTY head too), so a second
  // matrix job can never overwrite its quantities.
  if (q.matrix_jobs != 0) return;
  for (const auto& [at, job] : q.jobs) {
    if (job.is_matrix_job()) {
      q.matrix_jobs = 1;
      return;
    }
  }
}

void PrintQueues::settle(PrintQueue& q) {
  if (q.job_count != 1) return;
  // The head alone is the live area. An idle EMPTY head moves to base, so an
  // emptied queue offers the whole ring again, however the jobs lay.
  q.wrap_mark = kNoOffset;
  if (q.head->is_empty_job() && q.first != 0) {
    PrintJob e = *q.head;
    forget_stop(q, q.first);
    q.jobs.clear();
    q.head = &store_header(q, 0, e, nullptr);
    q.first = q.last = 0;
    q.position_job[0] = q.head;
  }
  q.top = q.first;
  q.free = q.first + PrintQueue::size_of(*q.head);
}

int16_t PrintQueues::init_queues() {
  const int count = shell_.printers.printer_count;
  const bool count_ok = count >= 1 && count <= kQueues;
  int16_t result = count_ok ? 0 : 2;
  for (int i = 0; i < kQueues; ++i) {
    PrintQueue& q = queue(i);
    int16_t cap = count_ok ? kRingSizes[static_cast<size_t>(count - 1)][static_cast<size_t>(i)] : 0;
    q.base.reset();
    q.base = zeroed_bytes(static_cast<size_t>(std::max<int32_t>(cap, H)));
    q.capacity = cap;
    if (!q.base) {
      if (result == 0) {
        shell_.messages.message(shell_.messages.format_info_text(98, i + 1), "");
        result = 1;
      }
      q.base = zeroed_bytes(static_cast<size_t>(H));
      q.capacity = 0;
      if (!q.base) return 1;  // not even a header: nothing can be set up
    }
  }
  mask_.printer_type = model::kNone;
  for (int i = 0; i < kQueues; ++i) {
    PrintQueue& q = queue(i);
    printing_active[static_cast<size_t>(i)] = 0;
    q.label_count = 0;
    q.in_flight.clear();
    q.resend.clear();
    q.resend_sent = 0;
    q.open_end = false;
    q.job_end_due = false;
    q.gone.clear();
    q.matrix_jobs = 0;
    restart_ring(q);
  }
  return result;
}

// --- entering jobs ---

PrintJob& PrintQueues::store_header(PrintQueue& q, int32_t offset, const PrintJob& job,
                                    const uint8_t* data) {
  PrintJob copy = job;  // job may be the record of a live job of this ring
  copy.data = offset + H;
  copy.prev = copy.next = kNoOffset;
  uint8_t* room = q.base.get() + offset;
  if (data && copy.data_length > 0)
    std::memmove(room + H, data, static_cast<size_t>(copy.data_length));
  write_header_stamp(room, offset, copy);
  auto [it, inserted] = q.jobs.insert_or_assign(offset, copy);
  assert(inserted && "a live job's header was written over");
  (void)inserted;
  return it->second;
}

bool PrintQueues::room_for(PrintQueue& q, int32_t size, int placement, bool& wrap_a) {
  wrap_a = false;
  bool wrap_b = false;
  int32_t end = q.free + size;
  if (end > q.capacity) {
    q.wrap_mark = q.free;
    end = size;
    wrap_a = true;
  }
  int32_t limit;
  if (placement == placement::kBehindHead) {
    limit = q.top;
  } else {
    // The reserve: a copy of the job being printed and one EMPTY header.
    const PrintJob& h = *q.head;
    const PrintJob* reserved = &h;
    if (h.is_empty_job()) reserved = h.next != kNoOffset ? q.job_at(h.next) : nullptr;
    int32_t r = reserved ? PrintQueue::size_of(*reserved) : H;
    limit = q.top - r;
    if (limit < 0) {
      wrap_b = true;
      limit = q.capacity - r;
    }
    limit -= H;
    if (limit < 0) {
      wrap_b = true;
      limit = q.capacity - H;
    }
  }
  bool refuse;
  if (q.free <= q.top)
    refuse = wrap_a || wrap_b || end > limit;
  else
    refuse = ((wrap_a || wrap_b) && end > limit) || (wrap_a && wrap_b);
  return !refuse;
}

bool PrintQueues::fits_behind_head(PrintQueue& q, int32_t size) {
  const int32_t wrap_mark_before = q.wrap_mark;
  bool wrap_a = false;
  bool ok = room_for(q, size, placement::kBehindHead, wrap_a);
  q.wrap_mark = wrap_mark_before;
  return ok;
}

void PrintQueues::append_job(PrintQueue& q, PrintJob& job, const Text& text) {
  int32_t offset = q.offset_of(job);
  PrintJob* old_last = q.job_at(q.last);
  old_last->next = offset;
  job.prev = q.last;
  q.free += PrintQueue::size_of(job);
  q.last = offset;
  q.position_job[static_cast<size_t>(q.job_count)] = &job;
  q.position_text[static_cast<size_t>(q.job_count)] = text;
  ++q.job_count;
  q.label_count = static_cast<int16_t>(q.label_count + job.copies);
}

void PrintQueues::insert_after_head(PrintQueue& q, PrintJob& job, const Text& text) {
  int32_t offset = q.offset_of(job);
  PrintJob& h = *q.head;
  job.next = h.next;
  job.prev = q.first;
  if (h.next != kNoOffset) q.job_at(h.next)->prev = offset;
  h.next = offset;
  if (q.job_count == 1) q.last = offset;
  for (int j = q.job_count; j > 1; --j) {
    q.position_job[static_cast<size_t>(j)] = q.position_job[static_cast<size_t>(j - 1)];
    q.position_text[static_cast<size_t>(j)] = q.position_text[static_cast<size_t>(j - 1)];
  }
  q.position_job[1] = &job;
  q.position_text[1] = text;
  ++q.job_count;
  q.label_count = static_cast<int16_t>(q.label_count + job.copies);
}

int16_t PrintQueues::place_job(int printer, const PrintJob& job, const uint8_t* data, int placement,
                               const Text& text, bool from_outside) {
  PrintQueue& q = queue(printer);
  if (q.job_count >= PrintQueue::kPositions) return 1;
  const int32_t size = PrintQueue::size_of(job);
  const int32_t wrap_mark_before = q.wrap_mark;
  const int32_t reserve = (from_outside && placement == placement::kBehindHead) ? 2 * H : 0;
  bool wrap_a = false;
  if (!room_for(q, size + reserve, placement, wrap_a)) {
    q.wrap_mark = wrap_mark_before;
    return 1;
  }
  if (job.is_matrix_job()) q.matrix_jobs = 1;
  if (placement == placement::kAppend) {
    if (wrap_a) q.free = 0;
    PrintJob& j = store_header(q, q.free, job, data);
    append_job(q, j, text);
  } else {
    // The wrap mark belongs to appending; an insertion in front of the live
    // area never leaves the live area's end.
    q.wrap_mark = wrap_mark_before;
    int32_t at = q.top - size;
    if (at < 0) at = q.capacity - size;
    q.top = at;
    PrintJob& j = store_header(q, at, job, data);
    insert_after_head(q, j, text);
  }
  return 0;
}

void PrintQueues::show_line(std::string text) {
  shell_.messages.message_box(box::kLine, shell_.screen.scheme().keep_attribute, std::move(text));
}

int16_t PrintQueues::enter_job(int printer, PrintJob& job, std::string_view data, int placement,
                               int generate) {
  PrintQueue& q = queue(printer);
  Messages& msg = shell_.messages;
  if (q.job_count >= PrintQueue::kMaxJobs) {
    show_line(msg.get_info_text(52));
    return 2;
  }
  Text text = blank_text();
  std::string generated;
  std::string_view bytes = data;
  if (generate) {
    const PrinterSlot& slot = shell_.printers.slots[static_cast<size_t>(printer)];
    GeneratorInput in{shell_.printers, printer, mask_, q.matrix};
    JobName name{};
    GenerationReport report;
    bool generated_here = true;
    job.data = kNoOffset;  // the generation buffer
    if (slot.type == model::kElk)
      report = generate_elk_job(in, job, generated, name);
    else if (slot.type == model::kElk520)
      report = generate_elk520_job(in, job, generated, name);
    else
      generated_here = false;
    if (generated_here) {
      bytes = generated;
      text = job_text(std::string_view(name.data(), name.size()));
      if (report.across_copies_refused) msg.info_message(85, 67);
      if (report.copies_exceed_trailer) {
        // The trailer holds four digits: the printer would print another
        // number of labels than asked, so the run is refused, not cut.
        msg.message(msg.format_info_text(87, 9999L), msg.get_info_text(67));
        return 3;
      }
    }
  }
  if (bytes.size() > static_cast<size_t>(kMaxJobData)) {
    msg.message(msg.get_info_text(98), msg.get_info_text(67));
    return 3;
  }
  job.data_length = static_cast<int16_t>(bytes.size());
  if (placement == placement::kBehindHead && !generate && job.data_length > 0)
    text = q.position_text[0];
  if (place_job(printer, job, reinterpret_cast<const uint8_t*>(bytes.data()), placement, text,
                true)) {
    show_line(msg.get_info_text(43));
    return 1;
  }
  show_line(std::string(kJobEnteredLine));
  return 0;
}

int16_t PrintQueues::enter_empty_job(int printer, int placement) {
  return place_job(printer, empty_job(), nullptr, placement, blank_text(), false);
}

int16_t PrintQueues::enter_head_copy(int printer) {
  PrintQueue& q = queue(printer);
  const PrintJob& h = *q.head;
  return place_job(printer, h, q.data_of(h), placement::kBehindHead, q.position_text[0], false);
}

// --- removing and requeueing ---

int32_t PrintQueues::next_live_start(PrintQueue& q, int32_t offset, int32_t skip) {
  for (auto it = q.jobs.upper_bound(offset); it != q.jobs.end(); ++it)
    if (it->first != skip) return it->first;
  q.wrap_mark = kNoOffset;
  for (auto& [at, job] : q.jobs)
    if (at != skip && at != offset) return at;
  return kNoOffset;
}

int16_t PrintQueues::remove_head(int printer) {
  PrintQueue& q = queue(printer);
  PrintJob* h = q.head;
  const int32_t at = q.first;
  if (h->is_matrix_job()) q.matrix_jobs = 0;
  if (h->next == kNoOffset) {
    // The only job goes: an EMPTY job takes its place, and with nothing else
    // in the ring it stands at base.
    restart_ring(q);
    redraw(printer);
    return 2;
  }
  if (q.top == at) q.top = next_live_start(q, at, at);
  if (at + PrintQueue::size_of(*h) == q.free) {
    q.free = at;
    if (q.free == 0 && q.wrap_mark != kNoOffset) {
      q.free = q.wrap_mark;
      q.wrap_mark = kNoOffset;
    }
  }
  q.first = h->next;
  for (int j = 0; j + 1 < q.job_count; ++j) {
    q.position_job[static_cast<size_t>(j)] = q.position_job[static_cast<size_t>(j + 1)];
    q.position_text[static_cast<size_t>(j)] = q.position_text[static_cast<size_t>(j + 1)];
  }
  --q.job_count;
  q.position_job[static_cast<size_t>(q.job_count)] = nullptr;
  q.position_text[static_cast<size_t>(q.job_count)] = blank_text();
  q.jobs.erase(at);
  forget_stop(q, at);
  q.head = q.job_at(q.first);
  q.head->prev = kNoOffset;
  if (q.matrix_jobs > 1 && q.head->is_matrix_job()) {
    step_matrix(*this, printer, *q.head);
    --q.matrix_jobs;
  }
  keep_matrix_marker(q);
  settle(q);
  redraw(printer);
  return q.head->data_length == 0 ? 2 : 0;
}

int16_t PrintQueues::requeue_head(int printer) {
  PrintQueue& q = queue(printer);
  PrintJob& h = *q.head;
  if (h.is_empty_job()) {
    // Past the queue's end with labels still on their way: the printer stops
    // once they are passed on, and takes no job entered meanwhile.
    if (!q.open_end || !printing_active[static_cast<size_t>(printer)]) return 0;
    q.open_end = false;
    return 1;
  }
  if (stop_due(printer) || (h.next != kNoOffset && q.job_at(h.next)->is_empty_job())) return 1;
  if (h.copies > 1) {
    // The copy is made only when room stays for this stop's EMPTY job and
    // for the one a printer error would add. Without that room the job is
    // not split: it stops when the label ends (hold_head), which needs no copy.
    if (!fits_behind_head(q, PrintQueue::size_of(h) + 2 * H) || enter_head_copy(printer) != 0) {
      q.stop_after_label.insert(q.first);
      return 1;
    }
    PrintJob& copy = *q.job_at(h.next);
    copy.copies = static_cast<int16_t>(h.copies - 1);
    if (h.is_matrix_job()) q.matrix_jobs = static_cast<int16_t>(q.matrix_jobs + 2);
    q.label_count = static_cast<int16_t>(q.label_count - h.copies);
    h.copies = 1;
    copy.transfer_count = 0;
    // The copy goes on with the next label's values.
    advance_label(*this, printer, copy);
    step_matrix(*this, printer, copy);
  }
  enter_empty_job(printer, placement::kBehindHead);
  return 1;
}

bool PrintQueues::stop_due(int printer) const {
  const PrintQueue& q = queue(printer);
  return q.stop_after_label.count(q.first) > 0;
}

void PrintQueues::hold_head(int printer) {
  PrintQueue& q = queue(printer);
  PrintJob& h = *q.head;
  h.transfer_count = 0;
  if (h.is_empty_job() || enter_empty_job(printer, placement::kBehindHead) != 0) return;
  // The EMPTY job just entered behind the head and the head change places.
  const int32_t job_at = q.first, empty_at = h.next;
  PrintJob& e = *q.job_at(empty_at);
  h.next = e.next;
  if (e.next != kNoOffset) q.job_at(e.next)->prev = job_at;
  h.prev = empty_at;
  e.prev = kNoOffset;
  e.next = job_at;
  if (q.last == empty_at) q.last = job_at;
  q.first = empty_at;
  q.head = &e;
  std::swap(q.position_job[0], q.position_job[1]);
  std::swap(q.position_text[0], q.position_text[1]);
}

void PrintQueues::replace_head_by_copy(int printer) {
  PrintQueue& q = queue(printer);
  q.head->transfer_count = 0;
  if (enter_head_copy(printer) != 0) return;  // the head goes on with its own record
  q.label_count = static_cast<int16_t>(q.label_count - q.job_at(q.head->next)->copies);
  const bool stop = stop_due(printer);
  const int32_t copy_at = q.head->next;
  remove_head(printer);
  if (stop) q.stop_after_label.insert(copy_at);
}

void PrintQueues::note_in_flight(int printer, uint64_t end) {
  PrintQueue& q = queue(printer);
  const PrintJob& h = *q.head;
  LabelInFlight& l = q.in_flight.emplace_back();
  l.end = end;
  l.length = h.transfer_count;
  l.copies = h.copies;
  l.step_countdown = h.step_countdown;
  l.k_countdown = h.k_countdown;
  l.mfv_flag = h.mfv_flag;
  l.mfh_flag = h.mfh_flag;
  l.text_slots = h.text_slots;
  if (h.data >= 0 && h.data_length > 0) {
    // Most jobs send the same data label after label: one copy serves them.
    const uint8_t* now = q.data_of(h);
    const size_t n = static_cast<size_t>(h.data_length);
    const LabelInFlight* before =
        q.in_flight.size() > 1 ? &q.in_flight[q.in_flight.size() - 2] : nullptr;
    if (before && !before->job_gone && before->data_size() == n &&
        std::memcmp(before->bytes(), now, n) == 0)
      l.data = before->data;
    else
      l.data = std::make_shared<const std::vector<uint8_t>>(now, now + n);
  }
  if (h.is_matrix_job()) l.quantities = q.matrix.quantities;
}

void PrintQueues::keep_labels_of_leaving_head(int printer) {
  PrintQueue& q = queue(printer);
  int labels = 0;
  for (auto it = q.in_flight.rbegin(); it != q.in_flight.rend() && !it->job_gone; ++it) {
    it->job_gone = true;
    it->ends_job = labels == 0;
    it->job_name = q.head->mask_name;
    ++labels;
  }
  if (labels > 0) q.gone.push_back({*q.head, q.position_text[0], labels});
}

void PrintQueues::enter_gone_jobs_again(int printer) {
  PrintQueue& q = queue(printer);
  // Behind the EMPTY head, last job first, so that they stand in their order.
  while (!q.gone.empty() && q.head->is_empty_job()) {
    PrintQueue::GoneJob& g = q.gone.back();
    if (g.labels <= 0 || static_cast<size_t>(g.labels) > q.resend.size()) break;
    const LabelInFlight& l = q.resend[q.resend.size() - static_cast<size_t>(g.labels)];
    PrintJob job = g.record;
    job.copies = static_cast<int16_t>(g.labels);
    restore_label_values(job, l);
    if (static_cast<size_t>(std::max<int16_t>(job.data_length, 0)) != l.data_size()) break;
    if (place_job(printer, job, l.bytes(), placement::kBehindHead, g.text, false) != 0) break;
    q.resend.erase(q.resend.end() - g.labels, q.resend.end());
    q.gone.pop_back();
  }
  if (q.resend.empty()) q.resend_sent = 0;
}

int PrintQueues::count_handed_on(int printer, uint64_t handed_on) {
  PrintQueue& q = queue(printer);
  int n = 0;
  while (!q.in_flight.empty() && q.in_flight.front().end <= handed_on) {
    if (q.in_flight.front().job_gone && !q.gone.empty() && --q.gone.front().labels <= 0)
      q.gone.pop_front();
    q.in_flight.pop_front();
    ++n;
  }
  return n;
}

void PrintQueues::take_back_in_flight(int printer) {
  PrintQueue& q = queue(printer);
  // They go again from their first byte, before any still waiting to go.
  auto heads_first = std::find_if(q.in_flight.begin(), q.in_flight.end(),
                                  [](const LabelInFlight& l) { return !l.job_gone; });
  q.resend.insert(q.resend.begin(), std::make_move_iterator(q.in_flight.begin()),
                  std::make_move_iterator(heads_first));
  q.in_flight.erase(q.in_flight.begin(), heads_first);
  q.resend_sent = 0;
  // The printer has stopped: nothing goes on past the queue's end, and the
  // port starts anew.
  q.open_end = false;
  q.job_end_due = false;
  if (q.in_flight.empty()) return;
  const LabelInFlight& l = q.in_flight.front();
  PrintJob& h = *q.head;
  const int16_t n = static_cast<int16_t>(q.in_flight.size());
  // A stop may have split the head since (its other copies wait in a copy
  // behind it): the head gets back the labels on their way, not its old count.
  h.copies = static_cast<int16_t>(h.copies + n);
  q.label_count = static_cast<int16_t>(q.label_count + n);
  restore_label_values(h, l);
  if (h.data >= 0 && h.data_length > 0 && static_cast<size_t>(h.data_length) == l.data_size())
    std::memcpy(q.data_of(h), l.bytes(), l.data_size());
  if (h.is_matrix_job()) q.matrix.quantities = l.quantities;
  q.in_flight.clear();
}

int16_t PrintQueues::start_printing(int printer) {
  PrintQueue& q = queue(printer);
  Messages& msg = shell_.messages;
  if (printing_active[static_cast<size_t>(printer)]) {
    show_line(msg.format_info_text(38, printer + 1));
    return 1;
  }
  // Labels of finished jobs that a fault sent back print even with no job
  // left in the ring.
  const bool resend = !q.resend.empty();
  if (q.head->next == kNoOffset && q.head->is_empty_job() && !resend) {
    show_line(msg.format_info_text(37, printer + 1));
    return 2;
  }
  // The idle head goes, and so do empty jobs left behind it by earlier
  // stops, so the printer starts on a job that has labels. A job kept at the
  // head after an error with no room for an EMPTY job is printed, not dropped.
  if ((q.head->is_empty_job() || q.head->copies <= 0) && q.head->next != kNoOffset)
    remove_head(printer);
  while (q.head->is_empty_job() && q.head->next != kNoOffset) remove_head(printer);
  if (q.head->is_empty_job() && !resend) {
    show_line(msg.format_info_text(37, printer + 1));
    return 2;
  }
  q.open_end = q.head->is_empty_job();
  if (!q.open_end) prepare_last_label(*this, printer, *q.head);
  printing_active[static_cast<size_t>(printer)] = 1;
  show_line(msg.format_info_text(39, printer + 1));
  return 0;
}

int16_t PrintQueues::clear_queue(int printer) {
  PrintQueue& q = queue(printer);
  Messages& msg = shell_.messages;
  int16_t answer = msg.ask(msg.get_info_text(57), msg.get_info_text(55), msg.get_info_text(72));
  if (answer != 'Y' && answer != 'J' && answer != 'y' && answer != 'j') return 3;
  // Labels waiting to go again after a fault are cleared with the jobs,
  // except one the printer is being sent.
  const bool resend_going = printing_active[static_cast<size_t>(printer)] && q.resend_sent > 0;
  while (q.resend.size() > (resend_going ? 1u : 0u)) {
    q.resend.pop_back();
    if (!q.gone.empty() && --q.gone.back().labels <= 0) q.gone.pop_back();
  }
  if (!resend_going) q.resend_sent = 0;
  int16_t r = requeue_head(printer);
  PrintJob& h = *q.head;
  // A head that was not split for its stop: its other copies go with the
  // cleared jobs.
  if (stop_due(printer)) h.copies = 1;
  q.stop_after_label.clear();
  q.label_count = h.copies;
  q.job_count = static_cast<int16_t>(r + 1);
  int32_t head_at = q.first;
  PrintJob head_record = h;
  q.jobs.clear();
  q.wrap_mark = kNoOffset;
  q.matrix_jobs = 0;
  for (size_t j = 0; j < q.position_job.size(); ++j) {
    if (j > 0) q.position_text[j].fill(' ');
    q.position_job[j] = nullptr;
  }
  // The head keeps its place in the ring (it may be printing). The EMPTY job
  // behind it is written directly after it, so that the live area from top
  // to free covers both and nothing appended later can overwrite the head.
  int32_t head_end = head_at + PrintQueue::size_of(head_record);
  q.jobs.emplace(head_at, head_record);
  q.head = q.job_at(head_at);
  q.position_job[0] = q.head;
  q.top = head_at;
  keep_matrix_marker(q);
  if (r == 0) {
    q.head->next = kNoOffset;
    q.last = head_at;
    q.free = head_end;
    settle(q);
  } else {
    int32_t at = head_end;
    if (head_end + H > q.capacity) {
      at = 0;
      q.wrap_mark = head_end;
    }
    PrintJob& e = store_header(q, at, empty_job(), nullptr);
    e.prev = head_at;
    q.head->next = at;
    q.last = at;
    q.free = at + H;
    q.position_job[1] = &e;
  }
  return r;
}

int16_t PrintQueues::remove_last_job(int printer) {
  PrintQueue& q = queue(printer);
  if (q.job_count <= 1) return 1;
  PrintJob* tail = q.job_at(q.last);
  if (q.job_count == 2 && tail->is_empty_job()) return 1;
  const int32_t at = q.last;
  if (tail->is_matrix_job()) q.matrix_jobs = 0;
  q.last = tail->prev;
  // The live area now starts at the next job in ring order (in the common
  // case the job right behind the tail).
  if (q.top == at) q.top = next_live_start(q, at, at);
  if (at + PrintQueue::size_of(*tail) == q.free) {
    q.free = at;
    // The job appended after the wrap has gone: appending goes on where
    // the live area ended before it.
    if (q.free == 0 && q.wrap_mark != kNoOffset) {
      q.free = q.wrap_mark;
      q.wrap_mark = kNoOffset;
    }
  }
  --q.job_count;
  q.label_count = static_cast<int16_t>(q.label_count - tail->copies);
  q.position_job[static_cast<size_t>(q.job_count)] = nullptr;
  q.position_text[static_cast<size_t>(q.job_count)] = blank_text();
  q.jobs.erase(at);
  forget_stop(q, at);
  q.job_at(q.last)->next = kNoOffset;
  keep_matrix_marker(q);
  settle(q);
  return 0;
}

void PrintQueues::redraw(int printer) {
  if (redraw_hook_ && shell_.menus.current_menu() == menu_screen::kPrintQueue)
    redraw_hook_(printer);
}

}  // namespace kro
