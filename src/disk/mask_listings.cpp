// Mask listings and list files: the screens behind mask menu F6, F7, F8.

#include "disk/mask_listings.h"

#include <algorithm>
#include <cstdio>

#include "disk/dir_file.h"
#include "disk/field_rows.h"
#include "disk/file_sets.h"
#include "platform/dir_listing.h"
#include "shell/line_editor.h"

namespace kro {

namespace {

using namespace fkey;

// InfoTexts and menus of these screens.
constexpr int kYesNo = 1, kAnswers = 2, kAskDelete = 26, kNoFiles = 27, kPressKey = 22;
constexpr int kListingOf = 28, kChoose = 30, kNoReport = 127, kNotOrm = 126, kAnyKey = 67;
constexpr int kWhichPrinter = 99, kPrinterDigit = 96, kPrinterDigits = 97;
constexpr int kFilesMenu = menu_screen::kDeleteMaskFiles,
              kDirectoryMenu = menu_screen::kMaskDirectory,
              kListingMenu = menu_screen::kMaskListing;
constexpr int kHeaderBlock = 7, kTableBlock = 10;

constexpr int kTop = 4, kBottom = 21;
// Five entries of 16 characters fill the row: the last starts at 64 and ends at column 79.
constexpr int kEntryColumns[] = {0, 16, 32, 48, 64};
// ESC 'a' ... ESC 'a' LF LF around a line of at most 80 characters: 93
// lines stay below the queue's 8,000 bytes.
constexpr size_t kLinesPerJob = 93;

bool one_of(int16_t key, std::initializer_list<int16_t> keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

int16_t wait_function_key(LineEditor& editor) {
  std::string buffer;
  for (;;) {
    int16_t key = editor.edit_line(0, buffer);
    if (is_function(key)) return key;
    editor.poll_idle();
  }
}

std::string millimetres(float v) {
  // -1 is the mark for a value that is not set, and a float holds it exactly, so the comparison is
  // sound. The five dashes are as wide as the number they replace.
  if (v == -1.0f) return "-----";
  char b[32];
  std::snprintf(b, sizeof b, "%5.1f", static_cast<double>(v));
  return b;
}

// The format must take exactly one int; the callers here pass "%1d" or "%2d".
std::string number(const char* format, int v) {
  char b[32];
  std::snprintf(b, sizeof b, format, v);
  return b;
}

// The label line with the value written over it from the column.
std::string over(std::string line, size_t column, const std::string& value) {
  // Pads a short line with blanks so that the replace stays inside it: a value of 5 characters at
  // column 20 needs at least 25. Text behind the value keeps its place.
  if (line.size() < column + value.size()) line.resize(column + value.size(), ' ');
  line.replace(column, value.size(), value);
  return line;
}

// One listing line for the ORM label printer.
void append_orm_line(std::string& job, std::string_view line) {
  // The literal is split because a hex escape takes in all hex digits that follow: written as one,
  // the 'a' would become part of the escape. ESC and 'a' at both ends plus two line feeds add 6
  // bytes, so 80 characters make 86 and 93 lines make 7,998.
  job +=
      "\x1b"
      "a";
  // Blanks go out as '@' and bars as '!', the rest unchanged: "A B|" becomes "A@B!". The length
  // stays the same, which the job size relies on.
  for (char c : line) job += c == ' ' ? '\x40' : c == '|' ? '\x21' : c;
  job +=
      "\x1b"
      "a\n\n";
}

}  // namespace

// --- shared steps ---

int16_t MaskListings::poll(std::initializer_list<int16_t> pause_ends,
                           std::initializer_list<int16_t> ends) {
  std::string buffer;
  int16_t key = shell_.editor.edit_line(0, buffer);
  // During a pause, keys outside pause_ends are ignored. A key that is in pause_ends but not in
  // ends, such as a second F9, gives 0 and the listing goes on.
  if (key == kF9) {
    do key = wait_function_key(shell_.editor);
    while (!one_of(key, pause_ends));
    return one_of(key, ends) ? key : 0;
  }
  return one_of(key, ends) ? key : 0;
}

ReportStream* MaskListings::report_stream() {
  ReportStream* s = nullptr;
  // A prot_port other than 0 or 1 leaves the pointer null, and that is treated like a stream that
  // is not available.
  if (shell_.printers.prot_port == 0) s = printers_.prn;
  if (shell_.printers.prot_port == 1) s = printers_.aux;
  if (s && s->available()) return s;
  shell_.messages.info_message(kNoReport, kAnyKey);
  return nullptr;
}

void MaskListings::show_mask_name() {
  shell_.screen.put_field(7, 1, shell_.screen.bright(), mask_.name.view(), 8);
}

// --- F6: the mask's files ---

void MaskListings::delete_mask_files() {
  Screen& sc = shell_.screen;
  Messages& m = shell_.messages;
  Dos& dos = shell_.dos;
  shell_.menus.draw_menu(kFilesMenu);
  show_mask_name();
  // The names are gathered before anything is shown, so the files deleted after the question are
  // exactly those that were found for the list.
  std::vector<std::string> files;
  FindState state;
  FindEntry e;
  // The name is only ever a pattern of the directory search, and only a
  // plain name: nothing outside the data directory is listed or deleted.
  auto set = parse_set_name(mask_.name.view());
  if (set && set->directory.empty())
    for (bool more = dos.find_first(mask_.name.str() + ".*", state, e); more;
         more = dos.find_next(state, e))
      files.push_back(e.name);
  if (files.empty()) {
    m.info_message(kNoFiles, kPressKey);
    return;
  }
  int row = 5;
  for (size_t i = 0; i < files.size(); ++i) {
    // The row moves on after every fifth name. Names 1 to 85 fill rows 5 to 21; with the 86th the
    // window scrolls up and row 21 is used again.
    if (i % 5 == 0 && i > 0 && ++row > kBottom) {
      sc.scroll_window(0, kTop, 79, kBottom, sc.normal(), 0, "");
      row = kBottom;
    }
    sc.put_field(kEntryColumns[i % 5], row, sc.scheme().keep_attribute, files[i], 16);
  }
  std::string letters = m.get_info_text(kAnswers);
  int16_t answer = m.ask(m.get_info_text(kAskDelete), m.get_info_text(kYesNo), letters);
  // Only the first letter of the answers text means yes; if that text is empty, nothing is
  // deleted. The cast keeps a letter above 127 from turning negative where char is signed.
  if (letters.empty() || answer != static_cast<uint8_t>(letters[0])) return;
  for (const std::string& f : files) {
    if (dos.remove(f) == 0) continue;
    // The rest stays; the operator learns where it stopped.
    m.message(f, m.get_info_text(kPressKey));
    return;
  }
}

// --- F7: the directory of masks ---

int16_t MaskListings::show_directory_file(std::string_view file, bool with_keys) {
  Screen& sc = shell_.screen;
  // Cleared before the file is read, so a failure leaves an empty window and not the previous
  // listing.
  sc.clear_window(0, kTop, 79, kBottom);
  auto text = shell_.dos.read_file(file);
  if (!text) return -1;
  DirFile dir = read_dir_file(*text);
  if (!dir.has_path) return -1;
  sc.put_field(0, kTop, sc.normal(), dir.path, 80);
  // Starts on the path's row, because the first entry already moves it on to row 5.
  int row = kTop;
  for (size_t i = 0; i < dir.entries.size(); ++i) {
    if (i % 5 == 0) {
      if (with_keys)
        if (int16_t key = poll({kF2, kF3, kF9, kF10}, {kF2, kF3, kF10})) return key;
      if (++row > kBottom) {
        sc.scroll_window(0, kTop, 79, kBottom, sc.normal(), 0, "");
        row = kBottom;
      }
    }
    const auto& [name, ext] = dir.entries[i];
    sc.put_field(kEntryColumns[i % 5], row, sc.scheme().keep_attribute, name + "." + ext, 16);
  }
  // A listing with a path but no entries also counts as nothing shown, and the menu then says so.
  return dir.entries.empty() ? -1 : 0;
}

int16_t MaskListings::print_list_file(std::string_view file) {
  ReportStream* out = report_stream();
  if (!out) return -2;
  auto text = shell_.dos.read_file(file);
  if (!text) {
    shell_.messages.message("ListFile not Found!", shell_.messages.get_info_text(kAnyKey));
    return -1;
  }
  // Read as a DOS text file: CR LF is a line end, Ctrl-Z the end.
  std::string t = text->substr(0, text->find('\x1a'));
  // With the CRs gone, a line end is a single LF, which the search below looks for.
  std::erase(t, '\r');
  size_t at = 0;
  while (at < t.size()) {
    if (int16_t key = poll({kF1, kF2, kF9, kF10}, {kF1, kF2, kF10})) {
      // finish() also runs when a key breaks off the printing, but no form feed is sent then.
      out->finish();
      return key;
    }
    // At most 80 characters a read; the line keeps its own line end.
    size_t end = t.find('\n', at);
    // The LF is counted in the 80. A line of 100 characters is read as 80 and then as 21, the last
    // 20 with their LF.
    size_t n = std::min<size_t>(end == std::string::npos ? t.size() - at : end - at + 1, 80);
    std::string line = t.substr(at, n);
    at += n;
    // Pieces of five characters or fewer, LF included, are not printed. A piece that kept its LF
    // gets a second one and so is followed by an empty line.
    if (line.size() > 5 && !out->write(line + "\n")) return -2;
  }
  bool ok = out->write("\f");
  out->finish();
  return ok ? 0 : -2;
}

void MaskListings::mask_directory() {
  Screen& sc = shell_.screen;
  Messages& m = shell_.messages;
  Dos& dos = shell_.dos;
  run_dir_command(dos, "*.MSK", kDirFile);
  shell_.menus.draw_menu(kDirectoryMenu);
  show_mask_name();
  m.info_line(kChoose);
  // 0 means that a key must be waited for. Any other value is the key that ended a listing, and
  // the next round acts on it without waiting.
  int16_t key = 0;
  for (;;) {
    if (key == 0) key = wait_function_key(shell_.editor);
    int16_t result = 0;
    switch (key) {
      case kF1:
        // The work file is written anew before each use, so the listing shows the masks as they
        // are now. The screen uses the wide form, the printer the plain one.
        run_dir_command(dos, "*.MSK /w", kDirFile);
        sc.clear_row(22, sc.scheme().keep_attribute);
        result = show_directory_file(kDirFile, true);
        break;
      case kF3:
        run_dir_command(dos, "*.MSK", kDirFile);
        sc.clear_row(22, sc.scheme().keep_attribute);
        result = print_list_file(kDirFile);
        break;
      case kF10:
        sc.clear_row(22, sc.scheme().keep_attribute);
        // The work file lives only as long as this menu.
        dos.remove(kDirFile);
        return;
      default:
        break;
    }
    // Only -1 needs a message here; for a stream that is not available, report_stream() has
    // already shown one.
    if (result == -1) m.info_message(kNoFiles, kPressKey);
    key = result > 0 ? result : 0;
  }
}

// --- F8: the listing of the mask ---

std::string MaskListings::listing_line(int n) const {
  const MenuTexts& menu = shell_.menus;
  auto header = [&](int line) { return std::string(menu.line(kHeaderBlock, line)); };
  const Mask& k = mask_;
  // The number is the screen row the line is first shown on. 22 and 23 lie below the window, and
  // list_to_screen() scrolls them in.
  switch (n) {
    case 4:
      return shell_.messages.format_info_text(kListingOf, k.name.view());
    case 6:
    case 18:
      return header(3);
    case 7:
      // Five characters from column 20 put the units digit at column 22 and the decimal at 24.
      // Whole numbers start at 22 with one digit or 21 with two, so the units stand below each
      // other.
      return over(header(1), 20, millimetres(k.label_width));
    case 8:
      return over(header(2), 20, millimetres(k.label_length));
    case 9:
      return over(header(4), 22, number("%1d", k.labels_across));
    case 10:
      return over(header(5), 20, millimetres(k.label_gap));
    case 11:
      return over(header(7), 22, number("%1d", k.param_hi));
    case 12:
      return over(header(8), 21, number("%2d", k.param_k));
    case 13:
      return over(header(10), 22, number("%1d", k.print_mode));
    case 14:
      return over(header(12), 22, number("%1d", k.param_d));
    case 15:
      return over(header(14), 22, number("%1d", k.param_rt));
    case 16:
      return over(header(16), 21, number("%2d", k.param_o));
    case 17:
      return over(header(18), 22, number("%1d", k.param21));
    case 20:
    case 23:
      return std::string(menu.line(kTableBlock, 3));
    case 21:
      return std::string(menu.line(kTableBlock, 1));
    case 22:
      return std::string(menu.line(kTableBlock, 2));
    default:
      return "";
  }
}

std::vector<std::string> MaskListings::field_rows() const {
  std::vector<std::string> rows;
  for (int n = 1; n <= mask_.field_count; ++n) {
    const MaskField* f = mask_.field_by_number(n);
    // A number without a field is skipped, so gaps in the numbering leave no empty row.
    if (!f) continue;
    rows.push_back(field_list_row(*f, 1, shell_.printers, shell_.messages));
    if (has_second_row(*f, shell_.printers))
      rows.push_back(field_list_row(*f, 2, shell_.printers, shell_.messages));
  }
  return rows;
}

int16_t MaskListings::list_to_screen() {
  Screen& sc = shell_.screen;
  // F1 and F9 continue a paused listing, F3 and F10 end it. F2 ends a running listing but is
  // ignored during a pause.
  const std::initializer_list<int16_t> pause_ends{kF1, kF3, kF9, kF10}, ends{kF2, kF3, kF10};
  for (int n = kTop; n <= kBottom; ++n) {
    if (int16_t key = poll(pause_ends, ends)) return key;
    sc.put_field(0, n, sc.normal(), listing_line(n), 80);
  }
  // The window is full after row 21, so the rest of the table head and the field rows come in at
  // the bottom, each pushing the top line out.
  std::vector<std::string> rest{listing_line(22), listing_line(23)};
  for (std::string& row : field_rows()) rest.push_back(std::move(row));
  for (const std::string& line : rest) {
    if (int16_t key = poll(pause_ends, ends)) return key;
    sc.scroll_window(0, kTop, 79, kBottom, sc.normal(), 0, line);
  }
  return 0;
}

int16_t MaskListings::list_to_report_printer() {
  ReportStream* out = report_stream();
  if (!out) return -2;
  std::vector<std::string> lines;
  // 20 header lines, 4 to 23, come before the field rows; the two empty ones are printed too.
  for (int n = kTop; n <= 23; ++n) lines.push_back(listing_line(n));
  for (std::string& row : field_rows()) lines.push_back(std::move(row));
  for (const std::string& line : lines) {
    if (int16_t key = poll({kF1, kF2, kF9, kF10}, {kF1, kF2, kF10})) {
      out->finish();
      return key;
    }
    if (!out->write(line + "\n")) return -2;
  }
  // The form feed goes out before finish(), and its result decides between 0 and -2.
  bool ok = out->write("\f");
  out->finish();
  return ok ? 0 : -2;
}

int16_t MaskListings::list_to_label_printer() {
  Messages& m = shell_.messages;
  const PrinterTable& table = shell_.printers;
  // With fewer than two printers nothing is asked and the selected printer is used. Otherwise the
  // digit typed becomes an index from 0: '2' gives 1.
  int printer = selected_printer_;
  if (table.printer_count >= 2)
    printer = m.ask(m.get_info_text(kWhichPrinter), m.get_info_text(kPrinterDigit),
                    m.get_info_text(kPrinterDigits)) -
              '1';
  // A digit beyond the configured printers names no printer: refused like
  // a printer of another model.
  if (printer < 0 || printer >= table.printer_count || printer >= PrintQueues::kQueues ||
      table.slots[static_cast<size_t>(printer)].type != model::kOrm) {
    m.info_message(kNotOrm, kAnyKey);
    return -2;
  }
  // Last line first: the printer feeds the label out top end last.
  std::vector<std::string> lines;
  for (int n = kTop; n <= 23; ++n) lines.push_back(listing_line(n));
  for (std::string& row : field_rows()) lines.push_back(std::move(row));
  // Turned round as a whole before it is cut into jobs, so the order also holds across jobs: 100
  // lines go out as 93 and then 7, and the top line is the last of the second job.
  std::reverse(lines.begin(), lines.end());
  int16_t result = -2;
  for (size_t first = 0; first < lines.size(); first += kLinesPerJob) {
    // The keyboard is looked at between jobs, not between lines. Jobs entered before the key stay
    // in the queue.
    if (int16_t key = poll({kF1, kF3, kF9, kF10}, {kF1, kF3, kF10})) return key;
    std::string data;
    for (size_t i = first; i < std::min(lines.size(), first + kLinesPerJob); ++i)
      append_orm_line(data, lines[i]);
    PrintJob job;
    job.mask_name = mask_.name.view();
    job.copies = 1;
    if (queues_.enter_job(printer, job, data, placement::kAppend, 0) != 0) return -2;
    result = -2;
    if (!queues_.printing_active[static_cast<size_t>(printer)]) queues_.start_printing(printer);
    // The flag is read again after the start: the result is 0 only if the printer is now active.
    // Each job sets the result anew, so the last one decides.
    if (queues_.printing_active[static_cast<size_t>(printer)]) result = 0;
  }
  return result;
}

void MaskListings::mask_listing_menu() {
  Screen& sc = shell_.screen;
  shell_.menus.draw_menu(kListingMenu);
  show_mask_name();
  sc.set_cursor(0, 21);
  shell_.messages.info_line(kChoose);
  int16_t key = 0;
  for (;;) {
    if (key == 0) key = wait_function_key(shell_.editor);
    int16_t result = 0;
    switch (key) {
      case kF1:
        result = list_to_screen();
        break;
      case kF2:
        result = list_to_label_printer();
        break;
      case kF3:
        result = list_to_report_printer();
        break;
      case kF10:
        sc.clear_row(22, sc.scheme().keep_attribute);
        return;
      default:
        break;
    }
    // Only a key, which is positive, is carried into the next round. 0 and -2 both lead back to
    // waiting.
    key = result > 0 ? result : 0;
  }
}

}  // namespace kro
