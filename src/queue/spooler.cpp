// The spooler's passes, the label-end handling and the decoding of the
// printer and serial status bytes.
#include "queue/spooler.h"

#include "platform/signal_note.h"

#include <algorithm>

#include "platform/printer_ports.h"
#include "queue/label_advance.h"

namespace kro {

namespace {

// The clock is read once per this many passes: a pass is a few bytes.
constexpr unsigned kPassesPerClockLook = 64;

}  // namespace

int32_t label_end(const PrintJob& job) {
  const int32_t n = job.data_length, c = job.copies, k = job.k_countdown, m = job.job_print_mode,
                f = job.final_part_length;
  // Each rule reads "p >= a bound": the label ends at the lowest bound that applies.
  int32_t end = n;
  if ((m > 1 || k == 0) && c > 1) end = std::min(end, n - f);
  if (k > 1 && c > 1 && m != 1) end = std::min(end, n - f - 1);
  if (k > 1 && c > 1 && m == 1) end = std::min(end, n - 1);
  return end;
}

bool label_complete(const PrintJob& job) {
  return job.transfer_count >= label_end(job);
}

void Spooler::show_printer_message(int info_text, long value) {
  Shell& shell = queues_.shell();
  shell.messages.message_box(box::kLine, shell.screen.scheme().keep_attribute,
                             shell.messages.format_info_text(info_text, value));
}

void Spooler::show_printer_error(int info_text, int printer) {
  Shell& shell = queues_.shell();
  std::string text = shell.messages.format_info_text(info_text, printer + 1);
  const PrinterSlot& slot = shell.printers.slots[static_cast<size_t>(printer)];
  std::string why =
      port_usable(slot) ? ports_.fault_reason(slot.serial == 1, slot.port_number) : "";
  if (!why.empty()) text += " - " + why;
  shell.messages.message_box(box::kLine, shell.screen.scheme().keep_attribute, text);
}

int16_t Spooler::parallel_status(int printer) {
  const PrinterSlot& slot = queues_.shell().printers.slots[static_cast<size_t>(printer)];
  return parallel_state(
      printer, port_usable(slot) ? ports_.lpt_status(slot.port_number) : port_status::kLptTimeout);
}

int16_t Spooler::parallel_state(int printer, uint8_t b) {
  switch (lpt_condition(b)) {
    case PrinterCondition::kReady:
      return printer_state::kReady;
    case PrinterCondition::kBusy:
    case PrinterCondition::kLineError:
      return printer_state::kBusy;
    case PrinterCondition::kPaperOutIdle:
      show_printer_error(64, printer);
      return printer_state::kError;
    case PrinterCondition::kTimeout:
      show_printer_error(59, printer);
      return printer_state::kError;
    case PrinterCondition::kPaperOut:
      show_printer_error(60, printer);
      return printer_state::kError;
    case PrinterCondition::kIoError:
      show_printer_error(61, printer);
      return printer_state::kError;
    case PrinterCondition::kUnknown:
      break;
  }
  show_printer_message(62, b);
  return printer_state::kBusy;
}

int16_t Spooler::serial_status(int printer) {
  const PrinterSlot& slot = queues_.shell().printers.slots[static_cast<size_t>(printer)];
  return serial_state(
      printer, port_usable(slot) ? ports_.com_status(slot.port_number) : port_status::kComTimeout);
}

int16_t Spooler::serial_state(int printer, uint8_t b) {
  switch (com_condition(b)) {
    case PrinterCondition::kReady:
      return printer_state::kReady;
    case PrinterCondition::kTimeout:
      show_printer_error(59, printer);
      return printer_state::kError;
    case PrinterCondition::kUnknown:
      show_printer_message(62, b);
      return printer_state::kBusy;
    default:
      return printer_state::kBusy;
  }
}

uint8_t Spooler::bios_printer(int function, int port, uint8_t byte) {
  if (function == 0) ports_.lpt_send(port, byte);
  return ports_.lpt_status(port);
}

bool Spooler::any_active(int count) const {
  for (int i = 0; i < count; ++i)
    if (queues_.printing_active[static_cast<size_t>(i)]) return true;
  return false;
}

void Spooler::end_label(int printer) {
  waiting_end_[static_cast<size_t>(printer)].reset();
  PrintQueue& q = queues_.queue(printer);
  PrintJob& h = *q.head;
  --q.label_count;
  --h.copies;
  if (h.copies > 0) {
    queues_.redraw(printer);
    advance_label(queues_, printer, h);
    PrintJob& next = queues_.head(printer);  // advance_label may have replaced it
    step_matrix(queues_, printer, next);
    prepare_last_label(queues_, printer, next);
    next.transfer_count = 0;
    if (queues_.stop_due(printer)) {
      // A stop after this label: the rest waits behind an EMPTY head. What
      // was sent is a job to the port (a spool file, a CUPS job) as well.
      q.stop_after_label.erase(q.first);
      const PrinterSlot& slot = queues_.shell().printers.slots[static_cast<size_t>(printer)];
      ports_.end_of_job(slot.serial == 1, slot.port_number);
      queues_.hold_head(printer);
      queues_.printing_active[static_cast<size_t>(printer)] = 0;
      show_printer_message(58, printer + 1);
    }
    return;
  }
  if (h.is_matrix_job()) --q.matrix_jobs;
  queues_.keep_labels_of_leaving_head(printer);
  const PrinterSlot& slot = queues_.shell().printers.slots[static_cast<size_t>(printer)];
  const bool serial = slot.serial == 1;
  const bool queue_end = h.next == kNoOffset;
  if (queue_end && port_usable(slot))
    queues_.count_handed_on(printer, ports_.handed_on(serial, slot.port_number));
  if (queue_end && !q.in_flight.empty()) {
    // The queue's end: the printer goes on until what is on its way has
    // been passed on, and takes a job entered meanwhile; the port hears of
    // the job's end after that.
    queues_.remove_head(printer);
    q.open_end = true;
    q.job_end_due = true;
    ports_.push(serial, slot.port_number);
    return;
  }
  ports_.end_of_job(serial, slot.port_number);
  if (queues_.remove_head(printer) != 0) {
    queues_.printing_active[static_cast<size_t>(printer)] = 0;
    show_printer_message(58, printer + 1);
  } else {
    prepare_last_label(queues_, printer, queues_.head(printer));
  }
}

// One active printer during a spool call.
struct Spooler::Feed {
  int printer = 0;
  PrintQueue* queue = nullptr;
  int16_t* active = nullptr;
  int16_t* pace = nullptr;
  int16_t prio = 0;
  int port = -1;  // -1: not a port the BIOS serves
  bool serial = false;
  int32_t label_end = 0;  // of the head's current label
};

template <class Ports>
inline int16_t Spooler::port_state(Ports& ports, const Feed& f) {
  if (f.serial) {
    uint8_t b = f.port < 0 ? port_status::kComTimeout : ports.com_status(f.port);
    return serial_state(f.printer, b);
  }
  uint8_t b = f.port < 0 ? port_status::kLptTimeout : ports.lpt_status(f.port);
  return b == port_status::kLptReady ? printer_state::kReady : parallel_state(f.printer, b);
}

uint8_t Spooler::spool() {
  const PrinterTable& printers = queues_.shell().printers;
  const int count = std::clamp<int>(printers.printer_count, 0, PrintQueues::kQueues);
  const bool in_cycle = cycle_ticks_left_ > 0;
  if (in_cycle) --cycle_ticks_left_;
  // The queue is held in memory only: a signal that ends the program while
  // labels are on their way says that they are lost.
  static constexpr const char* kQueueLost =
      "kro: ended while printing: the labels not yet printed are lost (the print queue is held "
      "in memory only)";
  if (!any_active(count)) {
    set_signal_ending_note(nullptr);
    return 0;
  }
  set_signal_ending_note(kQueueLost);
  // A cycle whose passes found every printer busy asks again in the next
  // cycle: the ports would only repeat their busy answer (they are asked
  // again a few milliseconds later at the soonest), and the idle program
  // must not spend a hundred status rounds per keyboard look.
  if (in_cycle && cycle_all_busy_) return 0;
  const Clock::time_point now = Clock::now();
  const Clock::time_point deadline = in_cycle ? cycle_deadline_ : now + kTimeBound;
  if (now >= deadline) return 0;  // this cycle has had its time

  std::array<Feed, PrintQueues::kQueues> feeds;
  int feeding = 0;
  for (int i = 0; i < count; ++i) {
    if (!queues_.printing_active[static_cast<size_t>(i)]) continue;
    const PrinterSlot& slot = printers.slots[static_cast<size_t>(i)];
    Feed& f = feeds[static_cast<size_t>(feeding++)];
    f.printer = i;
    f.queue = &queues_.queue(i);
    f.active = &queues_.printing_active[static_cast<size_t>(i)];
    f.pace = &pace_count[static_cast<size_t>(i)];
    f.prio = slot.prio;
    f.port = port_usable(slot) ? slot.port_number : -1;
    f.serial = slot.serial == 1;
    f.label_end = label_end(*f.queue->head);
  }

  // The real ports are called directly (they are final); others through
  // the interface.
  uint8_t stopped;
  if (bios_)
    stopped = run_passes(*bios_, feeds.data(), feeding, deadline);
  else
    stopped = run_passes(ports_, feeds.data(), feeding, deadline);
  // A paced serial printer counts its passes: they must go on.
  bool pacing = false;
  for (int n = 0; n < feeding; ++n)
    if (feeds[static_cast<size_t>(n)].serial && feeds[static_cast<size_t>(n)].prio > 1)
      pacing = true;
  if (in_cycle && !last_call_moved_ && stopped == 0 && !pacing) cycle_all_busy_ = true;
  if (!any_active(count)) set_signal_ending_note(nullptr);
  return stopped;
}

template <class Ports>
uint8_t Spooler::run_passes(Ports& ports, Feed* feeds, int feeding, Clock::time_point deadline) {
  uint8_t stopped = 0;
  bool sent = false;
  last_call_moved_ = false;
  bool blocks = block_sends_;
  for (int n = 0; n < feeding; ++n)
    if (feeds[n].serial) blocks = false;
  for (unsigned pass = 1;; ++pass) {
    int all_busy = 1;
    for (int n = 0; n < feeding; ++n) {
      Feed& f = feeds[n];
      if (!*f.active) continue;
      int16_t s = printer_state::kBusy;
      if (!f.serial) {
        s = port_state(ports, f);
      } else if (--*f.pace <= 0) {
        // A serial printer is asked, and fed, only every prio-th pass.
        *f.pace = f.prio;
        s = port_state(ports, f);
      }
      // Labels sent back by a fault go before the head's.
      const bool resending = !f.queue->resend.empty() || f.queue->head->is_empty_job();
      // A label that must wait for those on their way makes the printer busy.
      if (s == printer_state::kReady && !resending &&
          f.queue->head->transfer_count >= f.label_end && !next_label_may_start(ports, f))
        s = printer_state::kBusy;
      if (s == printer_state::kReady && resending && f.queue->resend.empty() &&
          !may_leave_the_queue_end(ports, f))
        s = printer_state::kBusy;
      all_busy *= s;
      if (s == printer_state::kError) {
        keep_end_of_sent_label(ports, f);
        stopped = static_cast<uint8_t>(stopped | (1u << f.printer));
        *f.active = 0;
        continue;
      }
      if (s != printer_state::kReady) continue;
      if (resending) {
        if (send_again(ports, f, blocks)) sent = true;
        all_busy = 0;
        continue;
      }
      if (f.queue->head->transfer_count >= f.label_end) {
        // A label that goes on inside the window stays in the port's buffer
        // with the next ones: the port writes them in blocks.
        const bool moves = moves_job(f.printer);
        if (f.port >= 0 && moves) ports.label_end(f.serial, f.port);
        s = port_state(ports, f);
        if (s == printer_state::kError) {
          keep_end_of_sent_label(ports, f);
          stopped = static_cast<uint8_t>(stopped | (1u << f.printer));
          *f.active = 0;
          continue;
        }
        if (s != printer_state::kReady) continue;
        // The label counts as printed once the system behind the port has
        // passed its last byte on; until then the queue keeps its values, so
        // that a fault sends it again as it was.
        if (!moves)
          queues_.note_in_flight(f.printer,
                                 f.port >= 0 ? ports.stream_offset(f.serial, f.port) : 0);
        end_label(f.printer);
        activity_ = true;
        last_call_moved_ = true;
        if (!*f.active) continue;
        f.label_end = label_end(*f.queue->head);
      }
      PrintJob& h = *f.queue->head;
      // A label without data sends nothing; nothing is read past a job.
      if (h.transfer_count < h.data_length) {
        if (h.transfer_count == 0 && f.port >= 0) name_job(ports, f, h.mask_name);
        const int32_t end =
            std::min<int32_t>(std::max<int32_t>(f.label_end, h.transfer_count + 1), h.data_length);
        h.transfer_count = static_cast<int16_t>(
            h.transfer_count + hand_over(ports, f, f.queue->data_of(h) + h.transfer_count,
                                         end - h.transfer_count, blocks));
        sent = true;
      }
      all_busy = 0;
    }
    if (all_busy == 1) break;
    if (pass % kPassesPerClockLook == 0 && Clock::now() >= deadline) break;
  }
  if (sent) {
    ports_.flush_all();
    activity_ = true;
    last_call_moved_ = true;
  }
  for (int n = 0; n < feeding; ++n)
    if (*feeds[n].active && count_handed_on(ports, feeds[n])) activity_ = true;
  return stopped;
}

bool Spooler::moves_job(int printer) const {
  const PrintQueue& q = queues_.queue(printer);
  const PrintJob& h = *q.head;
  if (queues_.stop_due(printer) || advance_replaces_head(h) || q.in_flight.size() >= kMaxInFlight)
    return true;
  if (h.copies > 1) return false;
  // A matrix job's table belongs to the queue: it never leaves with labels
  // on their way.
  if (h.is_matrix_job()) return true;
  // The last label: the job's labels on their way keep their bytes when it
  // leaves the ring, so a job behind it starts at once, and so does one
  // entered while the printer waits for them at the queue's end. A stop or
  // a job without data behind it stops the printer: that waits for them.
  const PrintJob* next = q.behind_head();
  return next && next->data_length == 0;
}

bool Spooler::goes_on_past_the_queue_end(const PrintQueue& q) {
  const PrintJob* next = q.behind_head();
  return q.open_end && next && next->data_length > 0;
}

template <class Ports>
int32_t Spooler::hand_over(Ports& ports, const Feed& f, const uint8_t* from, int32_t rest,
                           bool blocks) {
  if (blocks && f.port >= 0) {
    // With only parallel printers active, a ready port takes the rest of its
    // label in one piece: every port receives the bytes of one byte per pass
    // in the same order, without a call per byte. (The passes only matter to
    // the pacing of serial printers.)
    ports.lpt_send_block(f.port, from, static_cast<size_t>(rest));
    return rest;
  }
  if (f.port >= 0) {
    if (f.serial)
      ports.com_send(f.port, *from);
    else
      ports.lpt_send(f.port, *from);
  }
  return 1;
}

template <class Ports>
void Spooler::name_job(Ports& ports, const Feed& f, const FixedText<10>& name) {
  // Targets that name their jobs call them after the mask.
  std::string title = name.str();
  while (!title.empty() && title.back() == ' ') title.pop_back();
  ports.job_title(f.serial, f.port, title);
}

template <class Ports>
bool Spooler::send_again(Ports& ports, Feed& f, bool blocks) {
  PrintQueue& q = *f.queue;
  if (q.resend.empty()) {
    // Only the EMPTY head is left: a job entered behind it goes on at once;
    // otherwise the printer stops once what was on its way is passed on.
    if (q.job_end_due && f.port >= 0) ports.end_of_job(f.serial, f.port);
    q.job_end_due = false;
    if (goes_on_past_the_queue_end(q)) {
      q.open_end = false;
      queues_.remove_head(f.printer);
      prepare_last_label(queues_, f.printer, *q.head);
      f.label_end = label_end(*q.head);
    } else {
      *f.active = 0;
      q.open_end = false;
      show_printer_message(58, f.printer + 1);
    }
    activity_ = true;
    last_call_moved_ = true;
    return false;
  }
  LabelInFlight& l = q.resend.front();
  const int32_t length = std::min<int32_t>(l.length, static_cast<int32_t>(l.data_size()));
  if (q.resend_sent < length) {
    if (q.resend_sent == 0 && f.port >= 0) name_job(ports, f, l.job_name);
    q.resend_sent += hand_over(ports, f, l.bytes() + q.resend_sent, length - q.resend_sent, blocks);
    return true;
  }
  // The whole label is with the port: it is on its way again.
  if (f.port >= 0) ports.label_end(f.serial, f.port);
  l.end = f.port >= 0 ? ports.stream_offset(f.serial, f.port) : 0;
  const bool ends_job = l.ends_job;
  q.in_flight.push_back(std::move(l));
  q.resend.pop_front();
  q.resend_sent = 0;
  if (ends_job && q.resend.empty() && q.head->is_empty_job())
    q.job_end_due = true;  // as at the queue's end
  else if (ends_job && f.port >= 0)
    ports.end_of_job(f.serial, f.port);
  queues_.redraw(f.printer);
  activity_ = true;
  last_call_moved_ = true;
  return false;
}

template <class Ports>
bool Spooler::may_leave_the_queue_end(Ports& ports, const Feed& f) {
  const PrintQueue& q = *f.queue;
  if (goes_on_past_the_queue_end(q)) return true;
  // The port looks at its target again: a printer that went away while
  // the labels were on their way is a fault.
  if (f.port >= 0) ports.label_end(f.serial, f.port);
  count_handed_on(ports, f);
  return q.in_flight.empty();
}

template <class Ports>
bool Spooler::next_label_may_start(Ports& ports, const Feed& f) {
  if (!moves_job(f.printer)) return true;
  if (f.port < 0) return true;
  ports.label_end(f.serial, f.port);
  count_handed_on(ports, f);
  std::optional<uint64_t>& end = waiting_end_[static_cast<size_t>(f.printer)];
  if (!end) {
    end = ports.stream_offset(f.serial, f.port);
    ports.push(f.serial, f.port);
  }
  return f.queue->in_flight.empty() && ports.handed_on(f.serial, f.port) >= *end;
}

template <class Ports>
void Spooler::keep_end_of_sent_label(Ports& ports, const Feed& f) {
  const PrintJob& h = *f.queue->head;
  std::optional<uint64_t>& end = waiting_end_[static_cast<size_t>(f.printer)];
  if (end || f.port < 0 || h.transfer_count == 0 || h.transfer_count < f.label_end) return;
  end = ports.stream_offset(f.serial, f.port);
}

template <class Ports>
bool Spooler::count_handed_on(Ports& ports, const Feed& f) {
  if (f.queue->in_flight.empty() || f.port < 0) return false;
  if (queues_.count_handed_on(f.printer, ports.handed_on(f.serial, f.port)) == 0) return false;
  queues_.redraw(f.printer);
  return true;
}

int16_t Spooler::spooler_tick() {
  uint8_t stopped = spool();
  if (stopped == 0) return 0;
  const PrinterTable& printers = queues_.shell().printers;
  for (int i = PrintQueues::kQueues - 1; i >= 0; --i) {
    if (!(stopped & (1u << i))) continue;
    // The label that was being sent is printed again from its start, after
    // the operator has started the printer again.
    const PrinterSlot& slot = printers.slots[static_cast<size_t>(i)];
    // What the port passed on before the fault is printed; the labels after
    // it go again from the first one's first byte.
    std::optional<uint64_t> end = waiting_end_[static_cast<size_t>(i)];
    waiting_end_[static_cast<size_t>(i)].reset();
    if (port_usable(slot)) {
      uint64_t passed = ports_.handed_on(slot.serial == 1, slot.port_number);
      queues_.count_handed_on(i, passed);
      // A label that was waiting to be passed on and was, before the fault,
      // is printed: the next one is held instead.
      if (end && passed >= *end && queues_.queue(i).in_flight.empty()) end_label(i);
    }
    queues_.take_back_in_flight(i);
    ports_.end_of_job(slot.serial == 1, slot.port_number);
    queues_.hold_head(i);
    queues_.enter_gone_jobs_again(i);
    queues_.redraw(i);
  }
  activity_ = true;
  return 0;
}

void Spooler::begin_cycle() {
  cycle_deadline_ = Clock::now() + kTimeBound;
  cycle_ticks_left_ = kTicksPerCycle;
  cycle_all_busy_ = false;
}

bool Spooler::take_activity() {
  bool moved = activity_;
  activity_ = false;
  return moved;
}

void Spooler::fill_wait_set(WaitSet& wait) {
  // Also with every printer stopped: a port may still hold the end of the
  // last job, which goes out from the idle loop.
  ports_.fill_wait_set(wait);
  // A label waiting at its job's end for the port to pass it on: the port
  // may have done so since the last look, and no descriptor says when.
  for (size_t i = 0; i < waiting_end_.size(); ++i)
    if (waiting_end_[i] && queues_.printing_active[i])
      wait.timeout_ms = std::min(wait.timeout_ms, 1);
}

}  // namespace kro
