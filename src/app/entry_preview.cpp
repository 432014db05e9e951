// The preview window: the job of the values typed so far is made from a
// copy of the mask (the run itself is not touched), read back and drawn.
#include "app/entry_preview.h"

#include <algorithm>
#include <array>

#include "app/program.h"
#include "output/generators.h"
#include "output/job_interpreter.h"
#include "platform/ascii_case.h"
#include "preview/preview_client.h"
#include "queue/print_menu.h"
#include "queue/print_queue.h"

namespace kro {

namespace {

// The window: rows 3 to 21 inside the frame of the entry display.
constexpr int kLeft = 1, kRight = 78, kTop = 3, kBottom = 21;
constexpr uint8_t kUpperHalf = 0xDF, kLowerHalf = 0xDC, kFullBlock = 0xDB;
constexpr uint8_t kPaper = 0x70;  // black on white, as labels are

bool dark(const PreviewResult& r, int x, int y) {
  if (x < 0 || y < 0 || x >= r.width || y >= r.height) return false;
  uint32_t p =
      r.rgb[static_cast<size_t>(y) * static_cast<size_t>(r.width) + static_cast<size_t>(x)];
  return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 128;
}

}  // namespace

void EntryPreview::preview(int16_t field, std::string_view typed) {
  Program& p = p_;
  const int printer = p.print_menu ? p.print_menu->selected_printer : -1;
  if (printer < 0 || printer >= p.printers.printer_count || printer > 2) return;
  const PrinterSlot& slot = p.printers.slots[static_cast<size_t>(printer)];
  if (slot.type != model::kElk && slot.type != model::kElk520) {
    p.messages.line(p.messages.get_info_text(203));
    p.console.present_now();
    return;
  }
  // Shown at once, also when keys are already waiting: the screen as it
  // was, the window, and the screen again.
  p.console.present_now();
  Display& d = p.display;
  std::array<Cell, Display::kColumns * Display::kRows> saved;
  for (int r = 0; r < Display::kRows; ++r)
    for (int c = 0; c < Display::kColumns; ++c)
      saved[static_cast<size_t>(r * Display::kColumns + c)] = d.cell(c, r);
  const int cursor_col = d.cursor_col(), cursor_row = d.cursor_row();

  // The value being typed counts as the entry would take it: an empty one
  // keeps the old value, an ID value is upper case.
  Mask mask = p.mask;
  if (field >= 0 && field < static_cast<int16_t>(mask.fields.size()) && !typed.empty()) {
    MaskField& f = mask.fields[static_cast<size_t>(field)];
    std::string v(typed);
    if (f.type_is("ID")) make_upper_ascii(v);
    f.data = v;
  }
  MultiValueMatrix matrix = p.queues->queue(printer).matrix;
  PrintJob job;
  job.copies = 1;
  std::string bytes;
  JobName name{};
  GeneratorInput in{p.printers, printer, mask, matrix};
  const bool elk520 = slot.type == model::kElk520;
  if (elk520)
    generate_elk520_job(in, job, bytes, name);
  else
    generate_elk_job(in, job, bytes, name);
  InterpretedJob read =
      interpret_job(bytes, elk520 ? PrinterLanguage::kElk520 : PrinterLanguage::kElk, slot);
  std::vector<PrintedLabel> labels = printed_labels(read, 1);

  const int width = kRight - kLeft - 1, rows = kBottom - kTop - 1;
  PreviewResult drawn;
  if (!labels.empty()) {
    PreviewRequest request;
    request.output = PreviewOutput::kRaster;
    request.label_length = p.mask.label_length;
    request.columns = width;
    request.rows = rows;
    if (!draw_preview(label_print(*labels[0].definition, labels[0].print), request, drawn)) {
      // Nothing to show: the screen stays as it was, the message says why.
      p.messages.line(drawn.module_missing
                          ? "No preview: the preview module kro-preview.so is not installed"
                          : "No preview: " + drawn.error);
      p.console.present_now();
      return;
    }
  }
  p.screen.clear_window(kLeft, kTop, kRight, kBottom);
  for (int r = kTop; r <= kBottom; ++r) {
    for (int c = kLeft; c <= kRight; ++c) d.set_cell(c, r, Cell{' ', kPaper});
  }
  p.screen.put_text(kLeft + 1, kTop, kPaper, p.messages.get_info_text(202));
  if (!labels.empty()) {
    const int left = kLeft + 1 + std::max(0, (width - drawn.width) / 2);
    for (int y = 0; y < (drawn.height + 1) / 2 && y < rows; ++y) {
      for (int x = 0; x < drawn.width && x < width; ++x) {
        bool top = dark(drawn, x, 2 * y), bottom = dark(drawn, x, 2 * y + 1);
        uint8_t ch = top && bottom ? kFullBlock : top ? kUpperHalf : bottom ? kLowerHalf : ' ';
        d.set_cell(left + x, kTop + 1 + y, Cell{ch, kPaper});
      }
    }
  }
  d.set_cursor(kRight, kBottom);
  p.console.present_now();
  p.editor.next_key();
  for (int r = 0; r < Display::kRows; ++r)
    for (int c = 0; c < Display::kColumns; ++c)
      d.set_cell(c, r, saved[static_cast<size_t>(r * Display::kColumns + c)]);
  d.set_cursor(cursor_col, cursor_row);
  p.console.present_now();
}

}  // namespace kro
