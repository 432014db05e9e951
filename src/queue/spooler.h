// The spooler: moves the head job of every active print queue to its
// printer, one byte per printer and pass, from inside the line editor's
// polling. It counts finished labels, prepares the next copy, moves on to
// the next job, and stops a printer that reports an error, keeping the
// interrupted label for the restart.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "queue/port_access.h"
#include "queue/print_queue.h"
#include "shell/line_editor.h"

namespace kro {

// Printer states of the status queries.
namespace printer_state {
constexpr int16_t kReady = 0, kBusy = 1, kError = 2;
}

class Spooler final : public TickHook {
 public:
  using Clock = std::chrono::steady_clock;
  // One spool call, and one cycle of ticks, returns within this time even
  // when every port stays ready, so the keyboard is looked at in time.
  static constexpr std::chrono::microseconds kTimeBound{5000};
  // Labels of one printer on their way at most (each keeps its values).
  static constexpr size_t kMaxInFlight = 4096;

  Spooler(PrintQueues& queues, PortAccess& ports)
      : queues_(queues), ports_(ports), bios_(dynamic_cast<BiosPorts*>(&ports)) {}

  // One tick: spool, then handle the printers that failed. Always 0.
  int16_t spooler_tick();
  // Passes over the active printers until none is ready; the bit mask of
  // the printers stopped by an error (bit i = slot i).
  uint8_t spool();
  int16_t parallel_status(int printer);
  int16_t serial_status(int printer);
  // INT 17h: function 00h sends the byte, 02h reads the status; the status.
  uint8_t bios_printer(int function, int port, uint8_t byte);

  // Countdown between status queries of a serial printer; the print menu
  // sets it to the slot's prio when it prepares a job.
  std::array<int16_t, PrintQueues::kQueues> pace_count{};

  // Parallel printers take a label's rest per pass when no serial printer
  // is active (the ports see the same bytes); off: one byte per pass.
  void set_block_sends(bool on) { block_sends_ = on; }

  // --- the line editor's hook ---
  void begin_cycle() override;
  void tick() override { spooler_tick(); }
  bool take_activity() override;
  void fill_wait_set(WaitSet& wait) override;

 private:
  static constexpr int kTicksPerCycle = 100;

  struct Feed;
  template <class Ports>
  [[gnu::always_inline]] int16_t port_state(Ports& ports, const Feed& f);
  template <class Ports>
  uint8_t run_passes(Ports& ports, Feed* feeds, int feeding, Clock::time_point deadline);
  // The head's label is sent: whether the next may start now. A label that
  // ends the queue, stops its job or replaces its record waits until every
  // label on the way has been passed on; others go on inside the port's
  // window, into the next job too.
  template <class Ports>
  bool next_label_may_start(Ports& ports, const Feed& f);
  // The port failed with the head's label handed to it whole but not yet on
  // its way: the printer may have taken all of it before it went, so the
  // fault is told where the label ends, as for one waiting at its job's end.
  template <class Ports>
  void keep_end_of_sent_label(Ports& ports, const Feed& f);
  // Counts the labels the port has passed on; true when any.
  template <class Ports>
  bool count_handed_on(Ports& ports, const Feed& f);
  bool moves_job(int printer) const;
  // Hands the port bytes from `from`: the `rest` of them at once when it
  // takes blocks, else one. How many it took.
  template <class Ports>
  int32_t hand_over(Ports& ports, const Feed& f, const uint8_t* from, int32_t rest, bool blocks);
  template <class Ports>
  void name_job(Ports& ports, const Feed& f, const FixedText<10>& name);
  // Past the queue's end with a job with data entered behind the EMPTY head
  // and no stop asked: the printer takes it at once.
  static bool goes_on_past_the_queue_end(const PrintQueue& q);
  // One step of the labels a fault sent back: bytes of the first, or its
  // end; with none left, the printer stops. True when bytes went out.
  template <class Ports>
  bool send_again(Ports& ports, Feed& f, bool blocks);
  // With only the EMPTY head left: whether the printer may go on (into a
  // job entered behind it) or stop (every label on its way passed on).
  template <class Ports>
  bool may_leave_the_queue_end(Ports& ports, const Feed& f);
  int16_t parallel_state(int printer, uint8_t status);
  int16_t serial_state(int printer, uint8_t status);
  bool any_active(int count) const;
  void end_label(int printer);
  void show_printer_message(int info_text, long value);
  // An error's message, with what the port says of its cause beside it.
  void show_printer_error(int info_text, int printer);

  PrintQueues& queues_;
  PortAccess& ports_;
  BiosPorts* bios_;  // the real ports, called directly (the class is final)
  Clock::time_point cycle_deadline_{};
  int cycle_ticks_left_ = 0;
  bool cycle_all_busy_ = false;  // this cycle's passes moved nothing
  bool last_call_moved_ = false;
  bool activity_ = false;
  bool block_sends_ = true;
  // Per printer: where the head's sent label ends in its port's stream
  // while it waits for the labels before it (and itself) to be passed on,
  // or when the port failed before the label was on its way.
  std::array<std::optional<uint64_t>, PrintQueues::kQueues> waiting_end_{};
};

// The label-end rule: whether the head's current label has been sent
// (every copy but the last leaves out the job's final part), and the
// transfer count at which it is.
bool label_complete(const PrintJob& job);
int32_t label_end(const PrintJob& job);

}  // namespace kro
