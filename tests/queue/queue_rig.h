// A headless PC with the print queues for the queue and spooler tests:
// display, scripted keyboard, the shell services, a printer table, and a
// scripted stand-in for the printer ports. Messages are taken in batch form
// so each test sees the lines shown, in order.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "queue/port_access.h"
#include "queue/print_queue.h"
#include "queue/spooler.h"
#include "shell/headless_shell.h"
#include "shell/line_editor.h"
#include "shell/menus.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "shell/shell.h"

namespace kro::test {

// Ports whose status bytes a test scripts. Each port answers from its
// script first, then with its standing byte; while a byte budget is set the
// port is ready until that many bytes have been sent and busy after.
class FakePorts : public PortAccess {
 public:
  struct Port {
    std::string name;
    std::deque<uint8_t> script;
    uint8_t standing = 0;
    long budget = -1;  // -1: no budget
    std::string received;
    int status_queries = 0;
    int job_ends = 0;
    std::vector<size_t> job_end_at;  // received.size() at each end of job
    // A port with a window: its stream position is what it received, and
    // the test says how far the printer has taken it. Otherwise every byte
    // counts as taken at once.
    bool windowed = false;
    uint64_t acked = 0;
  };

  FakePorts() {
    for (size_t i = 0; i < lpt.size(); ++i) {
      lpt[i].name = "L" + std::to_string(i);
      lpt[i].standing = 0x90;
    }
    for (size_t i = 0; i < com.size(); ++i) {
      com[i].name = "C" + std::to_string(i);
      com[i].standing = 0x60;
    }
  }

  Port& port(bool serial, int n) {
    return serial ? com[static_cast<size_t>(n)] : lpt[static_cast<size_t>(n)];
  }

  uint8_t lpt_status(int n) override { return answer(lpt.at(static_cast<size_t>(n)), 0x10); }
  void lpt_send(int n, uint8_t b) override { take(lpt.at(static_cast<size_t>(n)), b); }
  uint8_t com_status(int n) override { return answer(com.at(static_cast<size_t>(n)), 0x02); }
  void com_send(int n, uint8_t b) override { take(com.at(static_cast<size_t>(n)), b); }
  void end_of_job(bool serial, int n) override {
    Port& p = port(serial, n);
    ++p.job_ends;
    p.job_end_at.push_back(p.received.size());
  }
  void flush_all() override { ++flushes; }
  uint64_t stream_offset(bool serial, int n) override {
    Port& p = port(serial, n);
    return p.windowed ? p.received.size() : 0;
  }
  uint64_t handed_on(bool serial, int n) override {
    Port& p = port(serial, n);
    return p.windowed ? p.acked : 0;
  }
  void fill_wait_set(WaitSet& wait) override {
    wait.timeout_ms = 20;
    ++wait_sets;
  }

  int total_queries() const {
    int n = 0;
    for (auto& p : lpt) n += p.status_queries;
    for (auto& p : com) n += p.status_queries;
    return n;
  }

  std::array<Port, 3> lpt;
  std::array<Port, 2> com;
  int flushes = 0;
  int wait_sets = 0;
  // Every port access in order: "L0? " status, "L0< " send, "C1? " and so on.
  std::string trace;
  bool tracing = false;

 private:
  uint8_t answer(Port& p, uint8_t busy) {
    ++p.status_queries;
    if (tracing) trace += p.name + "? ";
    if (!p.script.empty()) {
      uint8_t b = p.script.front();
      p.script.pop_front();
      return b;
    }
    if (p.budget == 0) return busy;
    return p.standing;
  }
  void take(Port& p, uint8_t b) {
    if (tracing) trace += p.name + "< ";
    p.received.push_back(static_cast<char>(b));
    if (p.budget > 0) --p.budget;
  }
};

// A job whose one counter, the digits from byte `digits_at` of its data,
// steps by one between labels.
inline PrintJob numbered_job(const std::string& name, int copies, int16_t digits_at) {
  PrintJob job;
  job.mask_name = name;
  job.copies = static_cast<int16_t>(copies);
  job.step_every = job.step_countdown = 1;
  job.counter_count = 1;
  job.counters[0].step = 1;
  job.counters[0].position_count = 1;
  job.counters[0].positions[0] = digits_at;
  return job;
}

struct QueueRig : HeadlessShell {
  Mask mask;
  PrintQueues queues{shell, mask};
  FakePorts ports;
  Spooler spooler{queues, ports};
  std::ostringstream shown;
  char answer = 'Y';

  // Printer slots as "L0", "C1" ...: LPT or COM and the port number.
  explicit QueueRig(std::vector<std::string> slots = {"L0"}, bool init = true) {
    // The scripted ports model one byte per pass, as the tables of the
    // spooler are written; the whole-label sends are compared with that
    // separately.
    spooler.set_block_sends(false);
    screen.init_screen(nullptr);
    for (int n : {37, 38, 39, 43, 52, 58, 59, 60, 61, 64, 98})
      messages.set_info_text(n, "T" + std::to_string(n) + " %d");
    messages.set_info_text(62, "T62 %02X");
    for (int n : {55, 57, 67, 85}) messages.set_info_text(n, "T" + std::to_string(n));
    messages.set_info_text(72, "YN");
    messages.set_batch(&shown, [this](std::string_view, std::string_view) { return answer; });
    printers.printer_count = static_cast<int16_t>(slots.size());
    for (size_t i = 0; i < slots.size() && i < 3; ++i) {
      PrinterSlot& s = printers.slots[i];
      s.type = model::kOrm;
      s.serial = slots[i][0] == 'C' ? 1 : 0;
      s.port_number = static_cast<int16_t>(slots[i][1] - '0');
    }
    if (init) queues.init_queues();
  }

  // Runs the spooler on the scripted ports until every printer has stopped.
  void drain() {
    for (int i = 0; i < 100000; ++i) {
      spooler.spooler_tick();
      bool any = false;
      for (int16_t a : queues.printing_active) any = any || a;
      if (!any) return;
    }
    ADD_FAILURE() << "the printers did not finish";
  }

  // The lines shown since the last call, one per line.
  std::vector<std::string> take_shown() {
    std::vector<std::string> lines;
    std::istringstream in(shown.str());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    shown.str("");
    return lines;
  }

  // A job without generation: the given data, copies, final part.
  int16_t enter(int printer, const std::string& data, int copies, int placement = 0,
                const std::string& name = "JOB", int16_t final_part = 0) {
    PrintJob job;
    job.mask_name = name;
    job.copies = static_cast<int16_t>(copies);
    job.final_part_length = final_part;
    job.step_every = job.step_countdown = 1;
    return queues.enter_job(printer, job, data, placement, 0);
  }

  // The jobs of a queue in queue order.
  std::vector<const PrintJob*> walk(int printer) {
    std::vector<const PrintJob*> out;
    PrintQueue& q = queues.queue(printer);
    for (int32_t at = q.first; at != kNoOffset && out.size() <= 200;) {
      const PrintJob* j = q.job_at(at);
      if (!j) break;
      out.push_back(j);
      at = j->next;
    }
    return out;
  }
  std::vector<std::string> names(int printer) {
    std::vector<std::string> out;
    for (const PrintJob* j : walk(printer)) out.push_back(j->mask_name.str());
    return out;
  }
  std::string data_of(int printer, const PrintJob& j) {
    return std::string(reinterpret_cast<const char*>(queues.queue(printer).data_of(j)),
                       static_cast<size_t>(j.data_length));
  }
};

}  // namespace kro::test
