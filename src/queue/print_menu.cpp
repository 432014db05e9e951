// The print menu, the job preparation and the printer keys.
#include "queue/print_menu.h"
#include "platform/ascii_case.h"

#include <algorithm>

#include "output/check_digits.h"
#include "output/generators.h"
#include "shell/text_format.h"

namespace kro {

namespace {
using namespace fkey;
// These three tables are indexed by menu_field: 0 the mask name, 1 the ID field's caption, 2 its
// data, 3 the number of copies.
constexpr int kFieldColumn[4] = {7, 18, 41, 73};
constexpr int kFieldRow[4] = {1, 2, 2, 2};
constexpr int kFieldWidth[4] = {8, 13, 20, 4};

}  // namespace

PrintMenu::PrintMenu(Shell& shell, Mask& mask, MaskFile& mask_file, LookupState& lookup_state,
                     LookupFile& lookup_file, EntryScreen& entry, PrintQueues& queues,
                     Spooler& spooler, Arithmetic& arithmetic, QuantityEntry& quantities)
    : shell_(shell),
      mask_(mask),
      mask_file_(mask_file),
      lookup_state_(lookup_state),
      lookup_file_(lookup_file),
      entry_(entry),
      queues_(queues),
      spooler_(spooler),
      arithmetic_(arithmetic),
      quantities_(quantities),
      display_(shell, queues, selected_printer) {}

// The range test comes first because it guards the index into the slots.
bool PrintMenu::usable(int slot) const {
  return slot >= 0 && slot < shell_.printers.printer_count &&
         port_usable(shell_.printers.slots[static_cast<size_t>(slot)]);
}

// Looks through the three slots in order. A slot of 3 means none was usable, and a usable port
// beyond printer_count does not count either.
int PrintMenu::first_usable_printer() const {
  int slot = 0;
  while (slot < 3 && !port_usable(shell_.printers.slots[static_cast<size_t>(slot)])) ++slot;
  return slot < shell_.printers.printer_count ? slot : -1;
}

bool PrintMenu::matrix_mask() const {
  return find_mfv_field(mask_) != nullptr;
}

void PrintMenu::clear_message_row() {
  shell_.screen.clear_row(22, shell_.screen.scheme().keep_attribute);
}

void PrintMenu::prepare_current_mask() {
  no_lookup = false;
  // A mask loaded since the last visit starts with an empty matrix and no
  // labels: nothing of the previous mask's run may carry over.
  if (mask_file_.load_count() != matrix_load_count_) {
    // Remembering the count makes the reset happen once per load, so returning to the menu with
    // the same mask keeps its quantities.
    matrix_load_count_ = mask_file_.load_count();
    quantities_.clear();
    copies_wanted = 0;
  }
  if (!mask_.loaded()) return;
  int16_t first_id = entry_.prepare_entry();
  EntryState& es = entry_.entry_state();
  es.no_id = first_id < 0;
  // current_id stays a valid index even without an ID field, which is why no_id has to be checked
  // before it is used.
  es.current_id = first_id < 0 ? 0 : first_id;
  if (first_id < 0) {
    shell_.messages.line(shell_.messages.format_info_text(73, mask_.name.view()));
    no_lookup = true;
  }
  repaint_entry();
}

void PrintMenu::repaint_entry() {
  if (mask_.loaded()) entry_.paint_entry_screen(entry_.entry_state().current_id);
}

void PrintMenu::show_fields() {
  Screen& s = shell_.screen;
  EntryState& es = entry_.entry_state();
  // Without an ID field both ID columns are painted blank instead of reading a field that is not
  // one.
  bool have_id = !es.no_id && is_id_field(mask_, es.current_id);
  const MaskField* id = have_id ? &mask_.fields[static_cast<size_t>(es.current_id)] : nullptr;
  s.put_field(7, 1, s.bright(), mask_.name.view(), 8);
  s.put_field(18, 2, s.normal(), id ? id->caption.view() : "", 13);
  s.put_field(41, 2, s.normal(), id ? id->data.view() : "", 20);
  s.put_field(73, 2, s.normal(), strf("%5d", copies_wanted), 5);
  // Comes after the texts, as writing them sets the normal attributes again.
  s.set_attributes(kFieldColumn[menu_field], kFieldRow[menu_field], s.inverse(),
                   menu_field == 3 ? 5 : kFieldWidth[menu_field]);
}

// Applies what was typed to the field menu_field points at. print_menu calls it only with text
// that is not empty.
void PrintMenu::act_on_input(const std::string& typed) {
  EntryState& es = entry_.entry_state();
  switch (menu_field) {
    case 0: {
      // Copied before load_mask runs, so that a failed load can bring the previous mask back.
      // Either way the entry state is then prepared afresh.
      std::string previous = mask_.name.str();
      if (mask_file_.load_mask(typed) != 0) {
        shell_.messages.message(shell_.messages.format_info_text(69, typed),
                                shell_.messages.get_info_text(67));
        mask_file_.load_mask(previous);
      }
      prepare_current_mask();
      break;
    }
    case 1: {
      std::string prompt = typed;
      // Prompts are searched with underscores for blanks: "PART NO" is looked up as "PART_NO".
      std::replace(prompt.begin(), prompt.end(), ' ', '_');
      int16_t f = entry_.find_id_field_by_prompt(prompt);
      if (f >= 0) {
        es.current_id = f;
        es.no_id = false;
        repaint_entry();
      }
      break;
    }
    case 2: {
      if (es.no_id || !is_id_field(mask_, es.current_id)) break;
      MaskField& id = mask_.fields[static_cast<size_t>(es.current_id)];
      id.data = upper_ascii(typed);
      // Dependents are cleared before the lookup, so values belonging to the former ID do not stay
      // beside the new one.
      entry_.clear_dependents(es.current_id);
      lookup_file_.look_up_record(es.current_id);
      repaint_entry();
      break;
    }
    case 3:
      // A matrix mask gets its number of copies from the quantity entry, so a typed number is
      // ignored there.
      if (!matrix_mask()) {
        // The field takes 4 characters, so its leading digits are at most 4.
        long n = read_int(static_cast<int>(typed.size()), typed);
        // Text without digits reads as -1 and, like 0, leaves the number as it was.
        if (n > 0) copies_wanted = static_cast<int16_t>(n);
      }
      break;
  }
}

// Moves through the fields 0 to 3 and round again. Reaching the copies, or the ID caption when
// there is no lookup, first opens the data entry screen, which is why the menu has to be drawn
// again afterwards.
void PrintMenu::next_field() {
  menu_field = static_cast<int16_t>((menu_field + 1) % 4);
  bool open_entry = (menu_field == 3) || (menu_field == 1 && no_lookup);
  if (!open_entry || !mask_.loaded()) return;
  entry_.data_entry_screen(print_entry);
  shell_.menus.draw_menu(print_entry == 0 ? menu_screen::kPrintMenu : menu_screen::kTestPrint);
  repaint_entry();
  // Without a lookup the two ID fields have nothing to choose, so the menu goes straight to the
  // copies.
  if (no_lookup) menu_field = 3;
  if (matrix_mask()) {
    copies_wanted = quantities_.quantity_entry(entry_.entry_state().current_id);
    shell_.menus.draw_menu(print_entry == 0 ? menu_screen::kPrintMenu : menu_screen::kTestPrint);
    repaint_entry();
    // The quantities are already entered, so the copies field is passed over.
    menu_field = 0;
  }
}

void PrintMenu::status_word(int info_text, int width) {
  shell_.screen.put_field(36, 0, shell_.screen.normal(), shell_.messages.get_info_text(info_text),
                          width);
}

// Runs until F10: paints the fields, edits the current one, applies its text, then carries out the
// key. Without a usable printer it reports that and returns before any mask is prepared.
void PrintMenu::print_menu() {
  shell_.menus.draw_menu(print_entry == 0 ? menu_screen::kPrintMenu : menu_screen::kTestPrint);
  int first = first_usable_printer();
  if (first < 0) {
    shell_.messages.message(shell_.messages.get_info_text(63), "");
    return;
  }
  selected_printer = static_cast<int16_t>(first);
  shell_.screen.put_field(7, 1, shell_.screen.bright(), mask_.name.view(), 8);
  prepare_current_mask();
  copies_wanted = 0;
  menu_field = 0;
  for (;;) {
    show_fields();
    EntryState& es = entry_.entry_state();
    std::string buffer;
    switch (menu_field) {
      case 0:
        buffer = mask_.name.str();
        break;
      case 1:
      case 2:
        if (!es.no_id && is_id_field(mask_, es.current_id)) {
          const MaskField& id = mask_.fields[static_cast<size_t>(es.current_id)];
          buffer = menu_field == 1 ? id.caption.str() : id.data.str();
        }
        break;
      case 3:
        buffer = strf("%5d", copies_wanted);
        break;
    }
    shell_.screen.set_cursor(kFieldColumn[menu_field], kFieldRow[menu_field]);
    int16_t key = shell_.editor.edit_line(static_cast<int16_t>(kFieldWidth[menu_field]), buffer);
    clear_message_row();
    // The text is applied before the key acts, so a number of copies typed just before F1 or F2
    // already counts for that job. F10 drops it.
    if (!buffer.empty() && key != kF10) act_on_input(buffer);

    switch (key) {
      case 0:
        next_field();
        break;
      case kF1:
        // print_entry is tested first, so a test print neither prepares nor queues anything on F1.
        if (print_entry == 0 && prepare_job() == 0)
          queues_.enter_job(selected_printer, job, "", placement::kAppend, 1);
        break;
      case kF2:
        if (prepare_job() == 0) {
          queues_.enter_job(selected_printer, job, "", placement::kBehindHead, 1);
          int16_t started = queues_.start_printing(chosen_printer);
          // print_entry goes from 1 to 2 only once printing has really started.
          if (print_entry == 1 && started >= 1) print_entry = 2;
        }
        break;
      case kF3:
        start_or_stop(0);
        status_word(242, 5);
        break;
      case kF4:
        start_or_stop(1);
        status_word(242, 5);
        break;
      case kF5:
        clear_message_row();
        menu_field = 3;
        break;
      case kF7: {
        // The printer used for the halt is passed on to the feed, so the operator is asked only
        // once. A negative result means no valid printer was chosen and nothing was queued.
        int used = halt_job(-1, placement::kBehindHead);
        if (used >= 0 && shell_.printers.slots[static_cast<size_t>(used)].type != model::kElk)
          feed_job(used);
        break;
      }
      case kF8:
        feed_job(-1);
        break;
      case kF9:
        if (print_entry == 0) {
          display_.show_queue();
          shell_.menus.draw_menu(menu_screen::kPrintMenu);
          repaint_entry();
        }
        break;
      case kF10:
        return;
      default:
        break;
    }
  }
}

int PrintMenu::ask_printer(int l2, int letters) {
  Messages& m = shell_.messages;
  int16_t answer = m.ask(m.get_info_text(99), m.get_info_text(l2), m.get_info_text(letters));
  // Key "1" becomes slot 0. Other keys can give a number outside 0 to 2, so callers must check the
  // range.
  return answer - '1';
}

// Gives the printer's queue its own quantities and values, so later entries on the screen do not
// alter a job that is already waiting. prepare_job must first make sure that no matrix job still
// uses them.
void PrintMenu::copy_matrix_to_queue(int printer) {
  MultiValueMatrix& mx = queues_.queue(printer).matrix;
  mx.quantities = quantities_.quantity_matrix;
  // The values are converted for the printer model: the ELK family's 7-bit
  // set has the German letters at the national positions.
  int16_t type = shell_.printers.slots[static_cast<size_t>(printer)].type;
  bool elk_family = type == model::kElk || type == model::kElk520;
  auto convert = [&](const ValueSlot& v) {
    std::string s(v.view());
    // Other models receive the values unchanged.
    if (elk_family)
      for (char& c : s) c = to_printer_char_or_blank(c);
    return FixedText<13>(s);
  };
  for (size_t i = 0; i < 12; ++i) {
    mx.mfh_values[i] = convert(lookup_state_.mfh_values[i]);
    mx.mfv_values[i] = convert(lookup_state_.mfv_values[i]);
  }
}

void PrintMenu::fill_date_field(MaskField& f, int running_number) {
  Screen& s = shell_.screen;
  // A date given by the batch takes precedence over the clock.
  LocalTime t = batch_ && batch_->date ? *batch_->date : local_now();
  std::string date = strf("%2.2d-%2.2d-%4d", t.day, t.month, t.year);
  date.resize(10, ' ');
  // The field's length chooses how much of the date is printed: length 5 keeps "07-03" of
  // "07-03-2024".
  std::string value = date.substr(0, static_cast<size_t>(std::clamp<int>(f.length, 0, 10)));
  f.data = value;
  // A batch has no operator to ask, so the computed date stands.
  if (batch_) return;
  shell_.messages.line(shell_.messages.format_info_text(86, static_cast<long>(running_number)));
  // The whole date goes down in inverse and the field's part in normal over it, which shows how
  // much of it will be used.
  s.put_field(63, 22, s.inverse(), date, 10);
  s.put_field(63, 22, s.normal(), value, f.length);
  s.set_cursor(63, 22);
  std::string typed = value;
  // A typed text replaces the value whatever key ends the input.
  shell_.editor.edit_line(f.length, typed);
  if (!typed.empty()) f.data = typed;
}

void PrintMenu::fill_total_field(MaskField& f) {
  // The number after the two type letters names the field to add up: "TZ3" totals field 3.
  int n = std::atoi(f.type.c_str() + 2);
  const MaskField* source = mask_.field_by_number(n);
  // A total that has never been added to reads as no digits; it starts at 0.
  double old_value = std::max(0.0, read_number(f.length, f.data.view()));
  double add = source ? std::max(0.0, read_number(source->length, source->data.view())) : 0.0;
  // A total of 10 with 4 copies of 2.5 gives "20.000000", cut to "20.00" at length 5. It is stored
  // in the field, where the next job's total starts from it.
  std::string text = strf("%*f", f.length, old_value + copies_wanted * add);
  text.resize(std::min(text.size(), static_cast<size_t>(std::max<int16_t>(f.length, 0))));
  f.data = text;
}

// Fills job from the mask and the menu, but does not queue it. Returns 0 when ready, 1 without a
// mask, 2 after the quantities were entered just now, 3 without copies, and 4 while the printer's
// matrix is in use.
int16_t PrintMenu::prepare_job() {
  Messages& m = shell_.messages;
  if (!mask_.loaded()) {
    m.line(m.get_info_text(75));
    menu_field = 0;
    return 1;
  }
  if (batch_) {
    int slot = batch_->printer >= 0 ? batch_->printer : selected_printer;
    chosen_printer = static_cast<int16_t>(slot);
    if (usable(slot)) selected_printer = chosen_printer;
  } else if (shell_.printers.printer_count > 1) {
    int16_t answer = m.ask(m.get_info_text(95) + shell_.printers.printer_summary,
                           m.get_info_text(96), m.get_info_text(97));
    chosen_printer = static_cast<int16_t>(answer - '1');
    if (usable(chosen_printer)) {
      selected_printer = chosen_printer;
    } else {
      m.line(m.format_info_text(94, static_cast<long>(chosen_printer + 1)));
    }
  } else {
    chosen_printer = selected_printer;
  }
  // From here on chosen_printer indexes the slots, so an answer outside 0 to 2 falls back to the
  // selected printer.
  if (chosen_printer < 0 || chosen_printer > 2) chosen_printer = selected_printer;

  bool matrix = matrix_mask();
  if (matrix) {
    // Each printer's queue has one matrix. Copying over it while a matrix job waits would change
    // that job's quantities.
    if (queues_.queue(chosen_printer).matrix_jobs) {
      m.line(m.get_info_text(139));
      return 4;
    }
    copy_matrix_to_queue(chosen_printer);
  }
  if (copies_wanted < 1) {
    // Opens the quantity entry and stops. The operator presses the key again, and that second call
    // copies the new quantities to the queue.
    if (matrix && copies_wanted == 0 && !batch_) {
      copies_wanted = quantities_.quantity_entry(entry_.entry_state().current_id);
      shell_.menus.draw_menu(print_entry == 0 ? menu_screen::kPrintMenu : menu_screen::kTestPrint);
      repaint_entry();
      menu_field = 0;
      return 2;
    }
    m.line(m.get_info_text(133));
    menu_field = 3;
    return 3;
  }

  // Starts from an empty job, so nothing set for the previous one carries over.
  job = PrintJob{};
  job.copies = copies_wanted;
  if (mask_.labels_across > 1)
    job.across_remainder = static_cast<int16_t>(copies_wanted % mask_.labels_across);
  job.mask_name = mask_.name.view().substr(0, 8);

  LastLabelSettings& last =
      shell_.printers.last_label_settings[static_cast<size_t>(chosen_printer)];
  last.label_length = mask_.label_length;
  last.label_width = mask_.label_width;
  last.param_rt = mask_.param_rt;
  last.param_d = mask_.param_d;

  int pu_number = 0;
  // Goes by field number, not by slot. A formula therefore sees the new values of lower-numbered
  // date, total and RF fields, but the old ones of those with higher numbers.
  for (int n = 1; n <= mask_.field_count; ++n) {
    MaskField* f = mask_.field_by_number(n);
    if (!f) continue;
    if (f->type_is("PU")) {
      fill_date_field(*f, ++pu_number);
    } else if (f->type_starts("TZ")) {
      fill_total_field(*f);
    } else if (f->type_is("RF")) {
      // The pointer difference turns the field found by number back into its slot index. On an
      // error the field is left empty and the preparation goes on.
      arithmetic_.evaluate_arithmetic(static_cast<int>(f - mask_.fields.data()), copies_wanted);
      clear_message_row();
    }
  }

  // The countdown starts full, so the counters first step after param_o calls of advance_label.
  job.step_every = job.step_countdown = mask_.param_o;
  job.job_print_mode = mask_.print_mode;
  // Both parameters must be set; a period of 0 switches the k countdown off in advance_label.
  if (mask_.param_hi > 0 && mask_.param_k > 0) {
    job.k_period = job.k_countdown = mask_.param_k;
  } else {
    job.k_period = job.k_countdown = 0;
    if (mask_.print_mode == 1) job.final_part_length = 1;
  }
  job.transfer_count = 0;
  spooler_.pace_count[static_cast<size_t>(chosen_printer)] =
      shell_.printers.slots[static_cast<size_t>(chosen_printer)].prio;
  return 0;
}

// Mode 0 starts the chosen printers; any other mode stops them by putting the head job back in the
// queue.
void PrintMenu::start_or_stop(int mode) {
  Messages& m = shell_.messages;
  status_word(mode == 0 ? 245 : 246, 5);
  int from = 0, to = 0;
  if (shell_.printers.printer_count > 1) {
    int16_t answer = m.ask(m.get_info_text(99), m.get_info_text(92), m.get_info_text(93));
    if (answer == '*') {
      // "*" covers all three slots. With a single printer both ends stay 0 and no question is
      // asked.
      from = 0;
      to = 2;
    } else {
      from = to = answer - '1';
    }
  }
  for (int slot = from; slot <= to; ++slot) {
    if (!usable(slot)) {
      m.line(m.format_info_text(94, static_cast<long>(slot + 1)));
      // An unusable slot is reported and passed over, so "*" still reaches the others.
      continue;
    }
    if (mode == 0) {
      queues_.start_printing(slot);
    } else if (queues_.requeue_head(slot) == 0) {
      m.line(m.format_info_text(44, static_cast<long>(slot + 1)));
    } else {
      m.line(m.format_info_text(47, static_cast<long>(slot + 1)));
    }
  }
}

// Queues a one-copy feed job behind the head and starts the printer. A negative argument asks for
// the printer, and a result of -1 means none was valid. Only the ELK models get a feed block; for
// the others the job carries no data.
int PrintMenu::feed_job(int printer) {
  if (printer < 0)
    printer = shell_.printers.printer_count > 1 ? ask_printer(96, 97) : selected_printer;
  if (printer < 0 || printer > 2) return -1;
  int16_t type = shell_.printers.slots[static_cast<size_t>(printer)].type;
  std::string data = (type == model::kElk || type == model::kElk520) ? feed_block() : "";
  PrintJob feed;
  feed.mask_name = shell_.messages.get_info_text(244).substr(0, 8);
  feed.copies = 1;
  queues_.enter_job(printer, feed, data, placement::kBehindHead, 0);
  queues_.start_printing(printer);
  status_word(242, 7);
  return printer;
}

int PrintMenu::halt_job(int printer, int placement) {
  status_word(243, 7);
  if (printer < 0)
    printer = shell_.printers.printer_count > 1 ? ask_printer(96, 97) : selected_printer;
  if (printer < 0 || printer > 2) return -1;
  int16_t type = shell_.printers.slots[static_cast<size_t>(printer)].type;
  std::string data =
      (type == model::kElk || type == model::kElk520) ? halt_block() : std::string(1, '\x0E');
  PrintJob halt;
  halt.mask_name = shell_.messages.get_info_text(243).substr(0, 8);
  halt.copies = 1;
  queues_.enter_job(printer, halt, data, placement, 0);
  // Only kElk is started here. For the other types F7 calls feed_job next, and that starts the
  // printer.
  if (type == model::kElk) queues_.start_printing(printer);
  status_word(242, 7);
  return printer;
}

}  // namespace kro
