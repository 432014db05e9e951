// The print menu: where the current mask becomes print jobs. Four inputs
// (mask, ID field, ID value, number of labels), the data entry and the
// quantity matrix, the job header, and the keys that queue, print at once,
// start and stop printers, send halt and feed jobs and show the queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lookup/entry_screen.h"
#include "lookup/lookup_file.h"
#include "masks/mask_file.h"
#include "output/print_job.h"
#include "platform/clock.h"
#include "queue/arithmetic.h"
#include "queue/print_queue.h"
#include "queue/quantity_entry.h"
#include "queue/queue_display.h"
#include "queue/spooler.h"
#include "shell/shell.h"

namespace kro {

class PrintMenu {
 public:
  PrintMenu(Shell& shell, Mask& mask, MaskFile& mask_file, LookupState& lookup_state,
            LookupFile& lookup_file, EntryScreen& entry, PrintQueues& queues, Spooler& spooler,
            Arithmetic& arithmetic, QuantityEntry& quantities);

  void print_menu();
  // 0 ready; 1 no mask; 2 quantities were just entered; 3 no labels; 4 a
  // matrix job is already queued for the printer.
  int16_t prepare_job();
  void start_or_stop(int mode);
  // Returns the printer used, or -1.
  int feed_job(int printer);
  int halt_job(int printer, int placement);

  // 0 from the main menu, 1 from the mask menu, 2 after a test print there.
  int16_t print_entry = 0;
  int16_t selected_printer = 0;
  int16_t chosen_printer = 0;
  int16_t copies_wanted = 0;
  int16_t menu_field = 0;
  bool no_lookup = false;
  PrintJob job;  // the job under construction

  QueueDisplay& queue_display() { return display_; }

  // Batch commands: no dialogue. The printer is given, the PU date is taken
  // as it comes, and nothing is typed over.
  struct Batch {
    int printer = -1;               // slot, or -1 for the first usable one
    std::optional<LocalTime> date;  // the date offered to PU fields
  };
  void set_batch(std::optional<Batch> batch) { batch_ = std::move(batch); }
  // The first slot with a usable port below the printer count, or -1.
  int first_usable_printer() const;
  bool usable(int slot) const;
  bool matrix_mask() const;
  // The data entry of the loaded mask made ready (InfoText 73 and no_lookup
  // without an ID field); a mask loaded since the last time starts with an
  // empty quantity matrix and no labels.
  void prepare_current_mask();

 private:
  uint32_t matrix_load_count_ = 0;  // the mask load the matrix belongs to
  void show_fields();
  void act_on_input(const std::string& typed);
  void repaint_entry();
  void next_field();
  int ask_printer(int l2, int letters);
  void status_word(int info_text, int width);
  void fill_date_field(MaskField& f, int running_number);
  void fill_total_field(MaskField& f);
  void copy_matrix_to_queue(int printer);
  void clear_message_row();

  Shell& shell_;
  Mask& mask_;
  MaskFile& mask_file_;
  LookupState& lookup_state_;
  LookupFile& lookup_file_;
  EntryScreen& entry_;
  PrintQueues& queues_;
  Spooler& spooler_;
  Arithmetic& arithmetic_;
  QuantityEntry& quantities_;
  QueueDisplay display_;
  std::optional<Batch> batch_;
};

}  // namespace kro
