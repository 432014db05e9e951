/*
 * Shows one printer's queue and carries out the operator's keys on it. The head job has its own
 * line in row 6, and the jobs behind it fill a scrolling list below. show_queue runs the key loop,
 * while redraw_if_shown lets queue changes from elsewhere refresh the same lines. Both work on the
 * selected printer, held by reference and so shared with its owner, and on queue_scroll, the
 * number of waiting jobs scrolled off the top.
 */
#include "queue/queue_display.h"

#include "shell/text_format.h"

namespace kro {

namespace {
using namespace fkey;
constexpr int kListTop = 8, kListBottom = 21, kListLines = 14;
}  // namespace

bool QueueDisplay::usable(int slot) const {
  // The range is tested first, because a typed character can give a negative or too large slot.
  return slot >= 0 && slot < shell_.printers.printer_count &&
         port_usable(shell_.printers.slots[static_cast<size_t>(slot)]);
}

void QueueDisplay::draw_job_line(int row, int position, int printer) {
  Screen& s = shell_.screen;
  uint16_t keep = s.scheme().keep_attribute;
  const PrintQueue& q = queues_.queue(printer);
  // Past the queue's end only the four fields are blanked, not the columns between them.
  if (position >= q.job_count) {
    s.put_text(0, row, keep, "   ");
    s.put_text(6, row, keep, "        ");
    s.put_text(17, row, keep, "     ");
    s.put_text(25, row, keep, std::string(20, ' '));
    return;
  }
  s.put_text(0, row, keep, strf("%3d", position + 1));
  s.put_text(6, row, keep, "        ");
  s.put_text(6, row, keep, q.position_name(position));
  const int16_t* copies = q.position_copies(position);
  // The head's labels on their way to the printer are not printed yet.
  const int on_the_way = position == 0 ? q.head_in_flight() : 0;
  // A head with 7 copies left and 2 labels on their way shows 9.
  s.put_text(17, row, keep, strf("%5d", copies ? *copies + on_the_way : 0));
  s.put_text(25, row, keep, q.position_text_of(position));
}

void QueueDisplay::draw_queue_lines(int printer) {
  Screen& s = shell_.screen;
  uint16_t keep = s.scheme().keep_attribute;
  const PrintQueue& q = queues_.queue(printer);
  s.put_text(10, 1, keep, strf("%1d", printer + 1));
  s.put_text(47, 1, keep, strf("%3d", q.job_count));
  s.put_text(75, 1, keep, strf("%5d", q.labels_left()));
  draw_job_line(6, 0, printer);
  // Position 0 is the head, so the list starts at 1; scrolled by 3, its top row shows position 4.
  for (int i = 0; i < kListLines; ++i) draw_job_line(kListTop + i, queue_scroll + 1 + i, printer);
}

void QueueDisplay::redraw_if_shown(int printer) {
  // Drawing goes straight to the screen and would otherwise overwrite another menu or another
  // printer's queue.
  if (shell_.menus.current_menu() == menu_screen::kPrintQueue && printer == selected_printer_)
    draw_queue_lines(printer);
}

void QueueDisplay::show_queue() {
  Screen& s = shell_.screen;
  Messages& m = shell_.messages;
  uint16_t keep = s.scheme().keep_attribute;
  shell_.menus.draw_menu(menu_screen::kPrintQueue);
  queue_scroll = 0;
  draw_queue_lines(selected_printer_);
  for (;;) {
    s.set_cursor(10, 1);
    std::string buffer;
    int16_t key = shell_.editor.edit_line(1, buffer);
    int printer = selected_printer_;
    if (key == 1 && !buffer.empty()) {
      // The operator counts printers from 1: "2" selects slot 1.
      int slot = buffer[0] - '1';
      if (usable(slot)) {
        s.clear_row(22, keep);
        selected_printer_ = static_cast<int16_t>(slot);
        queue_scroll = 0;
        draw_queue_lines(slot);
      } else {
        m.line(m.get_info_text(45));
        // Puts the old printer number back over the rejected character.
        s.put_text(10, 1, keep, strf("%1d", printer + 1));
      }
      continue;
    }
    switch (key) {
      case kF1:
        // The last row shows position queue_scroll + 14, so scrolling needs a job at + 15. With 16
        // jobs one step is possible.
        if (queue_scroll + 15 < queues_.queue(printer).job_count) {
          ++queue_scroll;
          s.scroll_window(0, kListTop, 79, kListBottom, keep, 0, "");
          draw_job_line(kListBottom, queue_scroll + kListLines, printer);
        }
        break;
      case kF2:
        if (queue_scroll >= 1) {
          --queue_scroll;
          s.scroll_window(0, kListTop, 79, kListBottom, keep, 1, "");
          draw_job_line(kListTop, queue_scroll + 1, printer);
        }
        break;
      case kF3:
        s.clear_row(22, keep);
        queues_.start_printing(printer);
        break;
      case kF4:
        if (queues_.requeue_head(printer) == 0)
          m.line(m.format_info_text(44, static_cast<long>(printer + 1)));
        else
          m.line(m.format_info_text(47, static_cast<long>(printer + 1)));
        break;
      case kF6:
        if (queues_.remove_last_job(printer) == 0) {
          draw_queue_lines(printer);
          m.line(m.get_info_text(48));
        }
        break;
      case kF8: {
        // A clear that was not confirmed returns 3 and gets neither message.
        int16_t r = queues_.clear_queue(printer);
        if (r == 0) m.line(m.get_info_text(49));
        if (r == 1) m.line(m.get_info_text(50));
        draw_queue_lines(printer);
        break;
      }
      case kF9:
        s.clear_row(22, keep);
        break;
      case kF10:
        return;
      default:
        break;
    }
  }
}

}  // namespace kro
