// The look-up menu's inputs and keys, the key listing and the record browser.
#include "lookup/lookup_menu.h"
#include "platform/ascii_case.h"

#include <cstdlib>
#include <vector>

#include "shell/text_format.h"

namespace kro {

namespace {

// Screen positions count from 0, column first, on 80 columns: the ID field's prompt at column 18
// and its value at column 41 share row 2.
constexpr int kMaskColumn = 7, kMaskRow = 1;
constexpr int kPromptColumn = 18, kValueColumn = 41, kIdRow = 2;
constexpr int kListTop = 4, kListBottom = 21;
// Must equal the height of the list window, kListBottom - kListTop + 1 (21 - 4 + 1 = 18), so that
// a full page is on the screen when the listing waits.
constexpr int kPageLines = 18;

}  // namespace

// --- small pieces ---

ReportStream* LookupMenu::report_stream() {
  ReportStream* s = nullptr;
  // Only 0 and 1 pick a printer. With another value s stays null and ends in the same message as a
  // printer that is not available, so callers need to test only for null.
  if (shell_.printers.prot_port == 0) s = printers_.prn;
  if (shell_.printers.prot_port == 1) s = printers_.aux;
  if (s && s->available()) return s;
  shell_.messages.message(shell_.messages.get_info_text(127), shell_.messages.get_info_text(67));
  return nullptr;
}

// Gives the editor's tick hook n turns, because a running listing would otherwise hold it up
// between keys. Callers choose n by how long they can linger: 1 per key step, 10 per record
// running through, 200 before a browsed record waits for a key.
void LookupMenu::spooler_passes(int n) {
  TickHook* hook = shell_.editor.tick_hook();
  if (!hook) return;
  for (int i = 0; i < n; ++i) hook->tick();
}

// Reads through a one-character edit at the cursor, which may leave the typed character there, so
// the cell and the cursor are put back afterwards. The character itself is dropped; only F10
// counts.
bool LookupMenu::wait_key_stops() {
  Display& d = shell_.screen.display();
  int col = d.cursor_col(), row = d.cursor_row();
  Cell under = d.cell(col, row);
  std::string buffer;
  int16_t key = shell_.editor.edit_line(1, buffer);
  d.set_cell(col, row, under);
  shell_.screen.set_cursor(col, row);
  return key == fkey::kF10;
}

bool LookupMenu::pause_stops() {
  Display& d = shell_.screen.display();
  std::vector<Cell> saved;
  // Rows 22 and 23 are saved row by row, 160 cells in all. The restore below runs through the same
  // order with one running index, so both loops must change together.
  for (int row = 22; row <= 23; ++row)
    for (int col = 0; col < 80; ++col) saved.push_back(d.cell(col, row));
  int col = d.cursor_col(), row = d.cursor_row();
  // The box of a key message, but the key is read here: F10 must end the
  // listing, which a message box cannot tell from other function keys.
  Messages& m = shell_.messages;
  std::string line2 = m.get_info_text(167);
  m.message_box(box::kShow, 0, m.get_info_text(166), line2);
  // Puts the cursor one blank behind the centred second line: a text of 20 characters starts at
  // column 30, ends at 49, and the cursor goes to 51.
  shell_.screen.set_cursor(
      (80 - static_cast<int>(line2.size())) / 2 + static_cast<int>(line2.size()) + 1, 23);
  std::string buffer;
  int16_t key = shell_.editor.edit_line(1, buffer);
  size_t i = 0;
  for (int r = 22; r <= 23; ++r)
    for (int c = 0; c < 80; ++c) d.set_cell(c, r, saved[i++]);
  shell_.screen.set_cursor(col, row);
  return key == fkey::kF10;
}

bool LookupMenu::poll_stops() {
  std::string buffer;
  // A width of 0 makes this a poll for a key and not an input. A key other than F9 and F10 is used
  // up here without effect.
  int16_t key = shell_.editor.edit_line(0, buffer);
  if (key == fkey::kF10) return true;
  if (key == fkey::kF9) return pause_stops();
  return false;
}

// Loops until one of the four keys comes. The stream is null on return except with kPrinted, so
// callers can test the stream alone to know whether to print.
LookupMenu::Listing LookupMenu::choose_listing(ReportStream*& stream) {
  stream = nullptr;
  for (;;) {
    shell_.screen.set_cursor(kValueColumn, kIdRow);
    std::string buffer;
    int16_t key = shell_.editor.edit_line(0, buffer);
    switch (key) {
      case fkey::kF1:
        return Listing::kPaged;
      case fkey::kF2:
        return Listing::kContinuous;
      case fkey::kF3:
        stream = report_stream();
        // Without a printer report_stream has already shown its message, and the listing goes to
        // the screen page by page.
        return stream ? Listing::kPrinted : Listing::kPaged;
      case fkey::kF10:
        return Listing::kNone;
      default:
        shell_.editor.poll_idle();
        break;
    }
  }
}

// --- the menu ---

void LookupMenu::show_inputs() {
  Screen& sc = shell_.screen;
  sc.put_field(kMaskColumn, kMaskRow, sc.bright(), mask_counts_loaded_ ? mask_.name.view() : "", 8);
  entry_.show_id_line();
}

void LookupMenu::redraw() {
  shell_.menus.draw_menu(menu_screen::kLookupFiles);
  if (usable()) entry_.paint_entry_screen(entry_.entry_state().current_id);
}

// Serves the start of the menu, when a mask is already loaded. A mask without a usable ID field
// gets a line and not a message to answer, and its name is blanked: with mask_counts_loaded_ false
// the user has to type a mask name before the function keys work.
void LookupMenu::prepare_current_mask() {
  EntryState& es = entry_.entry_state();
  int16_t first = entry_.prepare_entry();
  if (first >= 0) {
    es.current_id = first;
    es.no_id = false;
    entry_.paint_entry_screen(first);
    return;
  }
  es.no_id = true;
  shell_.messages.line(shell_.messages.format_info_text(73, mask_.name.view()));
  shell_.screen.put_field(kMaskColumn, kMaskRow, shell_.screen.bright(), "", 8);
  mask_counts_loaded_ = false;
}

void LookupMenu::act_on_mask_name(const std::string& typed) {
  EntryState& es = entry_.entry_state();
  Messages& m = shell_.messages;
  // Copied before the load, because the failure branch needs the old name to bring the old mask
  // back.
  std::string previous = mask_.name.str();
  if (mask_file_.load_mask(typed) != load_result::kLoaded) {
    m.message(m.format_info_text(69, typed), m.get_info_text(67));
    Screen& sc = shell_.screen;
    sc.put_field(kPromptColumn, kIdRow, sc.normal(), "", 13);
    sc.put_field(kValueColumn, kIdRow, sc.normal(), "", 20);
    sc.clear_window(0, 4, 79, 21);
    if (mask_counts_loaded_) m.info_line(75);
    // The entry state and mask_counts_loaded_ were not touched on this path, so current_id still
    // belongs to the mask loaded again here.
    mask_file_.load_mask(previous);
    return;
  }
  mask_counts_loaded_ = true;
  int16_t first = entry_.prepare_entry();
  es.no_id = first < 0;
  // The value slots are shared by all masks, so values of the previous mask must not stay in them.
  state_.clear_value_slots();
  if (first >= 0) {
    es.current_id = first;
    entry_.clear_dependents(first);
    entry_.paint_entry_screen(first);
  } else {
    m.message(m.format_info_text(73, mask_.name.view()), m.get_info_text(67));
    // 0 is only a valid index here, not a chosen ID field. no_id is what keeps usable() false and
    // the function keys without effect, while the mask name stays on the screen.
    es.current_id = 0;
    entry_.clear_dependents(0);
  }
}

// Takes a copy because the blanks are replaced in it: "PART NO" is searched as "PART_NO", and the
// message for an unknown prompt shows that form too. A failed search leaves current_id as it was.
void LookupMenu::act_on_prompt(std::string typed) {
  // Prompts keep their blanks as "_".
  for (char& c : typed)
    if (c == ' ') c = '_';
  int16_t found = entry_.find_id_field_by_prompt(typed);
  if (found >= 0) {
    entry_.entry_state().current_id = found;
    entry_.paint_entry_screen(found);
    return;
  }
  shell_.messages.message(shell_.messages.format_info_text(74, typed),
                          shell_.messages.get_info_text(67));
}

// The order matters. The value goes into the field first, since the check and the look-up are
// given only the field's index. The dependents are cleared before the look-up, so a key without a
// record does not show the values of the record before it. The look-up reports its own failures,
// and the screen is painted in either case.
void LookupMenu::act_on_value(std::string typed) {
  int16_t id = entry_.entry_state().current_id;
  if (!usable() || !is_id_field(mask_, id)) return;
  make_upper_ascii(typed);
  mask_.fields[static_cast<size_t>(id)].data = typed;
  if (entry_.check_entry_value(id) != 0) return;
  entry_.clear_dependents(id);
  files_.look_up_record(id);
  entry_.paint_entry_screen(id);
}

void LookupMenu::lookup_menu() {
  EntryState& es = entry_.entry_state();
  shell_.menus.draw_menu(menu_screen::kLookupFiles);
  mask_counts_loaded_ = mask_.loaded();
  if (mask_counts_loaded_)
    prepare_current_mask();
  else
    shell_.messages.info_line(75);

  Screen& sc = shell_.screen;
  // 0 is the mask name, 1 the prompt of the ID field, 2 its value. Keys that are not function keys
  // go round in the order 0, 1, 2, 0.
  int input = 0;
  for (;;) {
    show_inputs();
    int col = kMaskColumn, row = kMaskRow, width = 8;
    std::string buffer = mask_.name.str();
    // Taken anew on each pass, because the last action may have loaded another mask or chosen
    // another ID field. Null means there is none: the prompt and value inputs then start empty,
    // the value 20 wide.
    const MaskField* id = is_id_field(mask_, es.current_id) && !es.no_id
                              ? &mask_.fields[static_cast<size_t>(es.current_id)]
                              : nullptr;
    if (input == 1) {
      col = kPromptColumn, row = kIdRow, width = 13;
      buffer = id ? id->caption.str() : "";
    } else if (input == 2) {
      col = kValueColumn, row = kIdRow, width = id ? id->length : 20;
      buffer = id ? id->data.str() : "";
    }
    sc.set_attributes(col, row, sc.inverse(), width);
    sc.set_cursor(col, row);
    int16_t key = shell_.editor.edit_line(static_cast<int16_t>(width), buffer);
    sc.clear_row(22, sc.scheme().keep_attribute);
    // Text is acted on before the key that ended the input, so a mask name ended with F7 lists the
    // keys of the new mask. F10 drops the text.
    if (!buffer.empty() && key != fkey::kF10) {
      if (input == 0) act_on_mask_name(buffer);
      if (input == 1) act_on_prompt(buffer);
      if (input == 2) act_on_value(buffer);
    }
    if (!fkey::is_function(key)) {
      input = (input + 1) % 3;
      continue;
    }
    if (key == fkey::kF10) return;
    if (!usable()) continue;
    // Read only after the input was acted on, since that can change current_id.
    int16_t current = es.current_id;
    LookupMaintenance* maintenance = entry_.maintenance();
    switch (key) {
      case fkey::kF3:
        if (!maintenance) break;
        maintenance->resort_file(current);
        redraw();
        break;
      case fkey::kF4:
        if (!maintenance) break;
        maintenance->pack_file(current);
        redraw();
        break;
      case fkey::kF5:
        files_.store_record(current);
        break;
      case fkey::kF6:
        files_.delete_record(current);
        entry_.clear_dependents(current);
        // The menu first: drawn after the display, it would clear it again.
        redraw();
        break;
      case fkey::kF7:
        key_listing();
        redraw();
        // The listing has emptied the ID field, so the inputs start again at the mask name.
        input = 0;
        break;
      case fkey::kF8:
        browse_records();
        redraw();
        input = 0;
        break;
      default:
        break;
    }
  }
}

// --- key listing ---

void LookupMenu::key_listing() {
  int16_t id = entry_.entry_state().current_id;
  if (!is_id_field(mask_, id)) return;
  MaskField& field = mask_.fields[static_cast<size_t>(id)];
  Screen& sc = shell_.screen;
  shell_.menus.draw_menu(menu_screen::kKeyListing);
  sc.put_field(kMaskColumn, kMaskRow, sc.bright(), mask_.name.view(), 8);
  sc.put_field(kPromptColumn, kIdRow, sc.normal(), field.caption.view(), 13);
  ReportStream* stream = nullptr;
  Listing how = choose_listing(stream);
  if (how == Listing::kNone) return;
  list_keys(id, how, stream);
  // Each printed listing is a job of its own on the report printer.
  if (stream) stream->finish();
  // The steps of the listing read each key into this field; without the clearing the last one
  // listed would look like a typed value.
  field.data.clear();
  entry_.clear_dependents(id);
  sc.clear_row(22, sc.scheme().keep_attribute);
}

void LookupMenu::list_keys(int16_t id, Listing how, ReportStream* stream) {
  MaskField& field = mask_.fields[static_cast<size_t>(id)];
  Screen& sc = shell_.screen;
  Messages& m = shell_.messages;
  if (stream) {
    stream->write(m.format_info_text(176, mask_.name.view()) + "\n\n");
    stream->write(m.format_info_text(177, field.caption.view()) + "\n\n");
  }
  m.message_box(box::kLine, sc.select(), m.get_info_text(how == Listing::kPaged ? 159 : 168));
  // A negative mode tells next_record to begin a listing; after the first call the sign is dropped
  // and it continues: -1, 1, 1 on the screen, -3, 3, 3 with the printer.
  int16_t mode = stream ? -3 : -1;
  int lines = 0;
  for (;;) {
    bool loaded = false;
    int32_t step = files_.next_record(id, mode, "", "", &loaded);
    mode = static_cast<int16_t>(std::abs(mode));
    if (loaded) {
      std::string key = field.data.str();
      sc.scroll_window(0, kListTop, 79, kListBottom, sc.normal(), 0,
                       strf("                          |%s|", key.c_str()));
      if (stream) stream->write(strf(" %s\n", strf("!%s!", key.c_str()).c_str()));
      ++lines;
    }
    // Tested only after the output, because the last step can still have loaded a key.
    if (step < 0) return;
    spooler_passes(1);
    if (how == Listing::kPaged) {
      if (loaded && lines % kPageLines == 0 && wait_key_stops()) return;
    } else if (poll_stops()) {
      return;
    }
  }
}

// --- browsing records ---

void LookupMenu::print_record(ReportStream& stream, int16_t id_field) {
  if (!is_id_field(mask_, id_field)) return;
  const MaskField& id = mask_.fields[static_cast<size_t>(id_field)];
  std::string out = strf("\n%-15s = %s\n", id.caption.c_str(), id.data.c_str());
  int16_t end = state_.dependents_end(mask_, id_field);
  // k counts places in the state's list of dependents, and entry(k) gives the field's index in the
  // mask. A negative start means no dependents, and only the ID line is printed.
  for (int16_t k = state_.dependents_begin(mask_, id_field); k >= 0 && k < end; ++k) {
    const MaskField& f = mask_.fields[static_cast<size_t>(state_.entry(k))];
    if (is_multi_value(f)) {
      bool mfv = f.type_is("MFV");
      out +=
          mfv ? strf("\nMFS - %s:\n", f.caption.c_str()) : strf("\nMFZ - %s\n", f.caption.c_str());
      const auto& slots = mfv ? state_.mfv_values : state_.mfh_values;
      // multi_count holds for whichever of the two slot lists was chosen above.
      for (int v = 0; v < state_.multi_count; ++v)
        out += strf("   %s\n", slots[static_cast<size_t>(v)].c_str());
      out += "\n";
    } else if (f.type_is("AN") || f.type_is("IF")) {
      out += strf("%-15s : %s\n", f.caption.c_str(), f.data.c_str());
    }
  }
  stream.write(out);
}

// The outer loop edits the start and end key, the inner one runs a listing between them. Both keys
// survive a listing, so the next one can reuse or change them; F10 in a listing only returns to
// the inputs, F10 there leaves.
void LookupMenu::browse_records() {
  int16_t id = entry_.entry_state().current_id;
  if (!is_id_field(mask_, id)) return;
  MaskField& field = mask_.fields[static_cast<size_t>(id)];
  Screen& sc = shell_.screen;
  Messages& m = shell_.messages;
  shell_.menus.draw_menu(menu_screen::kBrowseRecords);
  sc.put_field(kMaskColumn, kMaskRow, sc.bright(), mask_.name.view(), 8);
  sc.put_field(kPromptColumn, kIdRow, sc.normal(), field.caption.view(), 13);
  entry_.paint_entry_screen(id);

  std::string keys[2];  // start and end key, "%-20s" once typed
  int input = 0;
  for (;;) {
    m.message_box(box::kLine, sc.select(), m.get_info_text(input == 0 ? 169 : 170));
    sc.put_field(kValueColumn, 1, sc.normal(), keys[0], 20);
    sc.put_field(kValueColumn, 2, sc.normal(), keys[1], 20);
    int row = input == 0 ? 1 : 2;
    sc.set_attributes(kValueColumn, row, sc.inverse(), 20);
    sc.set_cursor(kValueColumn, row);
    std::string buffer = keys[input];
    int16_t key = shell_.editor.edit_line(20, buffer);
    // An emptied input changes nothing: the key typed earlier stays and is shown again on the next
    // pass.
    if (!buffer.empty() && key != fkey::kF10) {
      // Keys are ID values, which are upper case.
      make_upper_ascii(buffer);
      // Padded to the 20 characters of a stored key, so "ab" becomes "AB" and 18 blanks.
      keys[input] = strf("%-20s", buffer.c_str());
    }
    if (!fkey::is_function(key)) {
      if (key > 0) input ^= 1;
      continue;
    }
    if (key == fkey::kF10) break;
    if (key == fkey::kF9) {
      m.line("Funktion noch nicht realisiert     ");
      continue;
    }
    if (key != fkey::kF1 && key != fkey::kF2 && key != fkey::kF3) continue;

    Listing how = key == fkey::kF1 ? Listing::kPaged : Listing::kContinuous;
    ReportStream* stream = nullptr;
    if (key == fkey::kF3) {
      stream = report_stream();
      how = stream ? Listing::kPrinted : Listing::kPaged;
    }
    if (stream) stream->write(m.format_info_text(176, mask_.name.view()) + "\n\n");
    m.message_box(box::kLine, sc.select(), m.get_info_text(how == Listing::kPaged ? 159 : 168));
    // The same sign rule as in the key listing, but modes 4 and 6 read whole records, which the
    // entry screen and print_record need.
    int16_t mode = stream ? -6 : -4;
    for (;;) {
      bool loaded = false;
      int32_t step = files_.next_record(id, mode, keys[0], keys[1], &loaded);
      mode = static_cast<int16_t>(std::abs(mode));
      if (loaded) {
        entry_.paint_entry_screen(id);
        if (stream) print_record(*stream, id);
      }
      if (how == Listing::kPaged) {
        // Each record stays until a key, the last one too.
        if (loaded) {
          spooler_passes(200);
          // wait_key_stops reads at the cursor, and painting the record may have moved it.
          sc.set_cursor(kValueColumn, 1);
          if (wait_key_stops()) break;
        }
        // Comes after the wait, so that the last record can be read before the listing ends.
        if (step < 0) break;
        continue;
      }
      if (step < 0) break;
      if (how == Listing::kContinuous) spooler_passes(10);
      if (poll_stops()) break;
    }
    // Reached by F10 as well as by the last step, so a listing broken off still closes its print
    // job.
    if (stream) stream->finish();
    sc.clear_row(22, sc.scheme().keep_attribute);
    // Takes the last record off the screen before the keys are asked for again.
    entry_.clear_dependents(id);
    entry_.paint_entry_screen(id);
    input = 0;
  }
  field.data.clear();
  entry_.clear_dependents(id);
}

}  // namespace kro
