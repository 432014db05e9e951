// The queue display (menu 18): the job being printed, up to fourteen waiting
// jobs and the totals of one printer, kept up to date while it prints.
#pragma once

#include <cstdint>

#include "queue/print_queue.h"
#include "shell/shell.h"

namespace kro {

class QueueDisplay {
 public:
  QueueDisplay(Shell& shell, PrintQueues& queues, int16_t& selected_printer)
      : shell_(shell), queues_(queues), selected_printer_(selected_printer) {}

  void show_queue();
  void draw_queue_lines(int printer);
  // For the queue operations and the spooler: redraw when menu 18 shows it.
  void redraw_if_shown(int printer);

  int16_t queue_scroll = 0;

 private:
  void draw_job_line(int row, int position, int printer);
  bool usable(int slot) const;

  Shell& shell_;
  PrintQueues& queues_;
  int16_t& selected_printer_;
};

}  // namespace kro
