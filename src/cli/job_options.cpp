/*
 * Turns command-line options and CSV rows into jobs in a printer's queue. apply_job_option
 * collects the options one by one in a JobOptions; prepare_batch_job loads the mask, fills its
 * fields and has the print menu make the job; enter_batch_job queues what the menu then holds, so
 * it must follow a successful preparation. plan_row_jobs runs both for each row as a trial, takes
 * the job out again and keeps its JobOptions, which the caller prepares anew. Failures come back
 * as a cli_status value, with the reason written to the given stream.
 */
#include "cli/job_options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli/commands.h"
#include "cli/csv.h"
#include "lookup/entry_screen.h"
#include "lookup/lookup.h"
#include "lookup/lookup_file.h"
#include "lookup/record_layout.h"
#include "masks/mask_file.h"
#include "platform/ascii_case.h"
#include "platform/cp437.h"
#include "queue/arithmetic.h"
#include "queue/print_menu.h"
#include "queue/print_queue.h"
#include "queue/quantity_entry.h"

namespace kro {

namespace {

// These ids must stay below 100, where the commands' own options begin in the same list.
enum JobOptionId {
  kPrinter = 1,
  kCopies,
  kSet,
  kMfv,
  kMfh,
  kQuantity,
  kConstant,
  kDate,
  kRows,
  kCopiesColumn,
  kSkipBadRows,
  kSystem,
  kData,
  kWait,
};

// The whole string must be a number: 12x is refused, though strtol lets leading blanks and a sign
// pass. A number too large for a long comes back as the largest long and fails the range test. On
// false, out keeps its value.
bool parse_int(const std::string& s, int lo, int hi, int& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end != 0 || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

// Splits at the first separator, so A=B=C gives A and B=C and a value may itself hold the sign.
// Either part can come out empty; callers that need a name test for that.
bool split(const std::string& s, char sep, std::string& a, std::string& b) {
  size_t p = s.find(sep);
  if (p == std::string::npos) return false;
  a = s.substr(0, p);
  b = s.substr(p + 1);
  return true;
}

// m must be 1 to 12, as it indexes the table; the caller tests it first. 29-02-2100 is refused:
// 2100 divides by 100 but not by 400, so February has 28 days.
bool real_date(int d, int m, int y) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int days = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  return d >= 1 && d <= days;
}

// The part of an InfoText before its first conversion, to recognise it.
std::string info_prefix(Messages& m, int number) {
  std::string text = cp437_to_utf8(m.get_info_text(number));
  // Without a conversion find gives npos, and substr then keeps the whole text.
  text = text.substr(0, text.find('%'));
  size_t a = text.find_first_not_of(' ');
  return a == std::string::npos ? "" : text.substr(a);
}

}  // namespace

const char* const kJobOptionsHelp =
    "job options:\n"
    "  --printer N         printer 1-3 of system.kro (default: the first usable one)\n"
    "  --copies N          number of labels\n"
    "  --set NAME=VALUE    value of the variable field NAME (or #N for field N)\n"
    "  --mfv I=VALUE       value I (1-12) of the MFV field; --mfh likewise\n"
    "  --quantity H,V=N    labels for MFH value H and MFV value V\n"
    "  --k D=VALUE         arithmetic constant K0-K9\n"
    "  --date DD-MM-YYYY   the date offered to date fields (default: today)\n"
    "  --rows FILE.csv     one job per row, columns named by the fields' captions\n"
    "  --copies-column NAME  the column that gives each row's number of labels\n"
    "  --skip-bad-rows     report and skip rows that cannot be printed\n"
    "  --system DIR        system directory (default: $SYSKRO)\n"
    "  --data DIR          data directory (default: $USRKRO)\n"
    "  --wait SECONDS      how long to wait for a look-up file another process is\n"
    "                      changing (default 30); then exit status 7\n";

// One list shared by all calls; parse() copies it before adding its own options. The second member
// tells whether the option takes a value.
const std::vector<OptionSpec>& job_option_specs() {
  static const std::vector<OptionSpec> specs = {
      {"printer", true, kPrinter},
      {"copies", true, kCopies},
      {"set", true, kSet},
      {"mfv", true, kMfv},
      {"mfh", true, kMfh},
      {"quantity", true, kQuantity},
      {"k", true, kConstant},
      {"date", true, kDate},
      {"rows", true, kRows},
      {"copies-column", true, kCopiesColumn},
      {"skip-bad-rows", false, kSkipBadRows},
      {"system", true, kSystem},
      {"data", true, kData},
      {"wait", true, kWait},
  };
  return specs;
}

std::string apply_job_option(int id, const std::string& v, JobOptions& o) {
  std::string a, b;
  int n = 0;
  switch (id) {
    case kPrinter:
      if (!parse_int(v, 1, 3, n)) return "--printer takes 1, 2 or 3";
      // Typed as 1 to 3, kept as 0 to 2, the index of the printer's slot. A negative printer means
      // that none was named.
      o.printer = n - 1;
      return "";
    case kCopies:
      if (!parse_int(v, 1, 32000, n)) return "--copies takes a number 1-32000";
      o.copies = n;
      return "";
    case kSet:
      // The name must not be empty but the value may be, so NAME= passes here.
      if (!split(v, '=', a, b) || a.empty()) return "--set takes NAME=VALUE";
      o.sets.emplace_back(a, b);
      return "";
    case kMfv:
    case kMfh:
      if (!split(v, '=', a, b) || !parse_int(a, 1, 12, n))
        return std::string(id == kMfv ? "--mfv" : "--mfh") + " takes I=VALUE with I 1-12";
      (id == kMfv ? o.mfv : o.mfh).emplace_back(n, b);
      return "";
    case kQuantity: {
      std::string hv, hs, vs;
      int h, vv;
      // Cut at the equals sign first, then at the comma: 2,3=50 gives h 2, v 3 and 50 labels. A
      // count of 0 is allowed.
      if (!split(v, '=', hv, b) || !split(hv, ',', hs, vs) || !parse_int(hs, 1, 12, h) ||
          !parse_int(vs, 1, 12, vv) || !parse_int(b, 0, 32000, n))
        return "--quantity takes H,V=N";
      o.quantities.push_back({h, vv, n});
      return "";
    }
    case kConstant: {
      if (!split(v, '=', a, b) || !parse_int(a, 0, 9, n)) return "--k takes D=VALUE";
      char* end = nullptr;
      double x = std::strtod(b.c_str(), &end);
      if (b.empty() || *end != 0) return "--k takes D=VALUE with a number";
      // strtod reads inf and nan as numbers, so they pass the form test above and are caught here.
      if (!std::isfinite(x) && o.refused.empty()) o.refused = "--k " + v + ": not a finite number";
      o.constants.emplace_back(n, x);
      return "";
    }
    case kDate: {
      int d, m, y;
      // The form is fixed at ten characters, so 1-2-2024 is a usage error. The wide ranges for day
      // and month are meant for the next test, which refuses 31-02-2024 as a value.
      if (v.size() != 10 || v[2] != '-' || v[5] != '-' || !parse_int(v.substr(0, 2), 0, 99, d) ||
          !parse_int(v.substr(3, 2), 0, 99, m) || !parse_int(v.substr(6, 4), 0, 9999, y))
        return "--date takes DD-MM-YYYY";
      // The month's range is tested before real_date is called, which relies on it.
      if ((m < 1 || m > 12 || !real_date(d, m, y)) && o.refused.empty())
        o.refused = "--date " + v + ": there is no such day";
      LocalTime t;
      t.day = d;
      t.month = m;
      t.year = y;
      o.date = t;
      return "";
    }
    case kRows:
      o.rows = path_from_start(v);
      return "";
    case kCopiesColumn:
      o.copies_column = v;
      return "";
    case kSkipBadRows:
      o.skip_bad_rows = true;
      return "";
    case kSystem:
      o.system_dir = path_from_start(v);
      return "";
    case kData:
      o.data_dir = path_from_start(v);
      return "";
    case kWait:
      if (!parse_int(v, 0, 86400, o.wait_seconds))
        return "--wait needs a number of seconds (0 to 86400)";
      return "";
  }
  return "unknown option";
}

// Blanks in the typed name count as underscores and ASCII case does not matter: "Article no"
// matches the caption ARTICLE_NO. The caption's own blanks are left alone. Both sides are compared
// in code page 437.
bool same_field_name(std::string_view typed_utf8, std::string_view caption_cp437) {
  std::string a = utf8_or_cp437_to_cp437(typed_utf8), b(caption_cp437);
  std::replace(a.begin(), a.end(), ' ', '_');
  make_upper_ascii(a);
  make_upper_ascii(b);
  return a == b;
}

std::string info_with_typed(Messages& m, int number, const std::string& typed_utf8) {
  // Formatted with a stand-in, so the typed text never passes through the
  // PC character set.
  std::string text = m.format_info_text(number, std::string("\x01"));
  size_t at = text.find('\x01');
  std::string shown = at == std::string::npos ? cp437_to_utf8(text)
                                              : cp437_to_utf8(text.substr(0, at)) + typed_utf8 +
                                                    cp437_to_utf8(text.substr(at + 1));
  size_t a = shown.find_first_not_of(' ');
  size_t b = shown.find_last_not_of(' ');
  return a == std::string::npos ? shown : shown.substr(a, b - a + 1);
}

// Makes menu.job from the options and returns 0 or a cli_status value. The order counts: the mask
// comes first, then the field values, the zeros for fields still blank, quantities, constants and
// printer, and last prepare_job, which works from all of these. The result stays in the program's
// state, so the next call replaces it.
int prepare_batch_job(BatchSession& session, const JobOptions& o, std::ostream& err) {
  Program& p = session.program();
  Messages& m = p.messages;

  if (!o.refused.empty()) {
    err << "kro: " << o.refused << '\n';
    return cli_status::kValue;
  }
  if (p.mask_file->load_mask(o.mask) != 0) {
    session.take_new_messages();
    err << "kro: " << info_with_typed(m, 69, o.mask) << '\n';
    return cli_status::kMask;
  }

  PrintMenu& menu = *p.print_menu;
  EntryScreen& entry = p.lookup->entry;
  int16_t first_id = entry.prepare_entry();
  // A negative id means that there is no ID field to start from; current_id is then 0, and no_id
  // tells it from a real slot 0.
  entry.entry_state().no_id = first_id < 0;
  entry.entry_state().current_id = first_id < 0 ? 0 : first_id;
  session.take_new_messages();

  auto fail = [&](int status, const std::string& what) {
    err << "kro: " << what << '\n';
    // Messages the program collected meanwhile follow the reason, so details from the look-up or
    // the check are not lost.
    for (const std::string& line : session.take_new_messages()) err << line << '\n';
    // A look-up file that stayed in use is its own status.
    return p.dos.lock_timed_out() ? cli_status::kInUse : status;
  };
  // A value the screen's check would change (a digit field's blank or sign
  // turned into a zero) is refused: in a script nobody sees the change.
  auto check = [&](const MaskField& f, std::string& value, const std::string& what) {
    // The check works on a copy, so the caller's value changes only when it has passed.
    std::string checked = value;
    if (entry.check_entry_value(f, checked) != 0)
      return fail(cli_status::kValue, what + " is refused");
    // fill is the number of characters the check added in front. 42 turned into 0042 has fill 2,
    // ends in 42 and has only zeros before it, so it passes. -5 turned into 05 has fill 0, differs
    // and is refused.
    size_t fill = checked.size() - std::min(checked.size(), value.size());
    if (checked.compare(fill, std::string::npos, value) != 0 ||
        checked.find_first_not_of('0') < fill)
      return fail(cli_status::kValue,
                  what + " would print as " + cp437_to_utf8(checked) + ": only digits are taken");
    value = checked;
    return 0;
  };

  for (const auto& [name, raw] : o.sets) {
    MaskField* f = nullptr;
    // #N picks a field by its number, anything else by its caption. An empty name is harmless
    // here, since name[0] is then the closing zero.
    if (name[0] == '#') {
      int n;
      if (!parse_int(name.substr(1), 1, 70, n) || !(f = p.mask.field_by_number(n)))
        return fail(cli_status::kUsage, "no field " + name);
    } else {
      // The first entry field with that caption is taken. Multi-value fields are passed over;
      // their values come from --mfv and --mfh.
      for (int n = 1; n <= p.mask.field_count && !f; ++n) {
        MaskField* c = p.mask.field_by_number(n);
        if (c && is_entry_type(*c) && !is_multi_value(*c) &&
            same_field_name(name, c->caption.view()))
          f = c;
      }
      if (!f) return fail(cli_status::kUsage, "no variable field named " + name);
    }
    std::string value = utf8_or_cp437_to_cp437(raw);
    if (f->type_is("ID")) value = upper_ascii(value);
    std::string what = "the value " + raw + " of " + name;
    // A negative length counts as 0 here; cast as it is, it would become a huge size and let
    // values of any length through.
    if (value.size() > static_cast<size_t>(std::max<int16_t>(f->length, 0)))
      return fail(cli_status::kValue,
                  what + " is longer than its field (" + std::to_string(f->length) + ")");
    if (int r = check(*f, value, what)) return r;
    f->data = value;
    if (f->type_is("ID")) {
      // The distance from the start of the fields array is the slot index, which differs from the
      // field number used above.
      int16_t slot = static_cast<int16_t>(f - p.mask.fields.data());
      entry.entry_state().current_id = slot;
      entry.entry_state().no_id = false;
      // Done before the new record is read, so fields that depend on the ID do not keep values of
      // the previous one. Options work in the order given, so a later --set writes over what the
      // record brought in.
      entry.clear_dependents(slot);
      if (p.lookup->files.look_up_record(slot) != 1) {
        session.take_new_messages();
        return fail(cli_status::kValue, "no record " + raw + " in the look-up file of " + name);
      }
    }
  }

  auto set_slots = [&](const char* type, const std::vector<std::pair<int, std::string>>& values) {
    const MaskField* f =
        std::string_view(type) == "MFV" ? find_mfv_field(p.mask) : find_mfh_field(p.mask);
    for (const auto& [index, raw] : values) {
      std::string what = std::string(type) + " value " + std::to_string(index);
      // Tested inside the loop, so a mask without the field is an error only when a value was
      // given for it.
      if (!f) return fail(cli_status::kUsage, std::string("the mask has no ") + type + " field");
      // The option parser lets 1 to 12 through; the field's real number of values is known only
      // now that the mask is loaded.
      if (index > p.lookup->state.multi_count)
        return fail(cli_status::kUsage, what + " is beyond the field's values");
      std::string value = utf8_or_cp437_to_cp437(raw);
      if (value.size() > static_cast<size_t>(f->length))
        return fail(cli_status::kValue, what + " (" + raw + ") is too long");
      value.resize(static_cast<size_t>(f->length), ' ');  // as the data entry fills them
      if (entry.check_entry_value(*f, value) != 0)
        return fail(cli_status::kValue, what + " (" + raw + ") is refused");
      auto& slots =
          std::string_view(type) == "MFV" ? p.lookup->state.mfv_values : p.lookup->state.mfh_values;
      // The typed index counts from 1, the slots from 0.
      slots[static_cast<size_t>(index - 1)] = value;
    }
    return 0;
  };
  if (int r = set_slots("MFV", o.mfv)) return r;
  if (int r = set_slots("MFH", o.mfh)) return r;

  // Values nobody gave keep what the screens would give them: counters and
  // bar codes start as zeros.
  for (int n = 1; n <= p.mask.field_count; ++n) {
    MaskField* f = p.mask.field_by_number(n);
    if (!f || !is_entry_type(*f) || is_multi_value(*f)) continue;
    bool zeros = f->type_is("IF") || is_barcode_font(p.printers, f->font.view()) ||
                 is_digit_font(f->font.view());
    // Touches blank fields only, so values from --set or a look-up record stay. A counter of
    // length 6 becomes 000000; the length is held between 0 and 56.
    if (zeros && f->data.view().find_first_not_of(' ') == std::string_view::npos)
      f->data = std::string(static_cast<size_t>(std::clamp<int16_t>(f->length, 0, 56)), '0');
  }

  // Cleared first, so that quantities of the previous job do not add to this one. 2,3=50 goes to
  // row 1, column 2 of the matrix, and a cell given twice keeps the last number.
  p.quantities->clear();
  for (const auto& q : o.quantities)
    p.quantities->quantity_matrix[static_cast<size_t>(q.h - 1)][static_cast<size_t>(q.v - 1)] =
        static_cast<int16_t>(q.n);
  if (p.quantities->total() > QuantityEntry::kMaxTotal)
    return fail(cli_status::kRefused, cp437_to_utf8(m.get_info_text(142)));

  // Constants the screens would ask for keep the value they would offer.
  for (int d = 0; d < 10; ++d) p.arithmetic->set_constant(d, 0.0);
  for (const auto& [d, x] : o.constants) p.arithmetic->set_constant(d, x);

  // Asked for even when --printer names one: with no usable printer at all the job is refused
  // here.
  int first = menu.first_usable_printer();
  if (first < 0) return fail(cli_status::kRefused, cp437_to_utf8(m.get_info_text(63)));
  menu.selected_printer = static_cast<int16_t>(first);
  if (o.printer >= 0 && !menu.usable(o.printer))
    return fail(cli_status::kRefused,
                cp437_to_utf8(m.format_info_text(94, static_cast<long>(o.printer + 1))));
  int slot = o.printer >= 0 ? o.printer : first;
  // Looks at the printer that will be used, the named one or else the first usable one.
  int16_t model = p.printers.slots[static_cast<size_t>(slot)].type;
  if (model != model::kElk && model != model::kElk520)
    return fail(cli_status::kRefused, "printer " + std::to_string(slot + 1) +
                                          " is not an ELK or ELK520 printer: no labels are "
                                          "generated for it");
  // Hands the printer and the date to prepare_job. It is taken back right after that call, before
  // any return, so the menu does not keep them.
  menu.set_batch(PrintMenu::Batch{o.printer, o.date});
  // --copies wins when given; otherwise a matrix mask takes the sum of its quantities and other
  // masks start from 0.
  menu.copies_wanted =
      static_cast<int16_t>(o.copies.value_or(menu.matrix_mask() ? p.quantities->total() : 0));
  session.take_new_messages();
  int16_t r = menu.prepare_job();
  menu.set_batch(std::nullopt);
  std::vector<std::string> lines = session.take_new_messages();
  if (r != 0) {
    for (const std::string& line : lines) err << line << '\n';
    return cli_status::kRefused;
  }
  // The screen's warning that a computed value was cut to its field.
  std::string cut = info_prefix(m, 141);
  for (const std::string& line : lines)
    if (!cut.empty() && line.rfind(cut, 0) == 0) {
      err << "kro: " << line << '\n';
      return cli_status::kValue;
    }
  return 0;
}

// Queues the job that prepare_batch_job left in the menu, on the printer selected there. Returns 0
// or kRefused.
int enter_batch_job(BatchSession& session, int placement, std::ostream& err) {
  Program& p = session.program();
  PrintMenu& menu = *p.print_menu;
  // Drops older messages, so the lines read below come from enter_job alone.
  session.take_new_messages();
  int16_t r = p.queues->enter_job(menu.selected_printer, menu.job, "", placement, 1);
  std::vector<std::string> lines = session.take_new_messages();
  if (r != 0) {
    for (const std::string& line : lines) err << line << '\n';
    return cli_status::kRefused;
  }
  // The generator's conditions the operator must hear of (labels across).
  for (const std::string& line : lines)
    if (line != kJobEnteredLine) err << line << '\n';
  return 0;
}

namespace {

// A counter's digits advanced by steps × increment, within its width.
std::string step_counter(const std::string& digits, int64_t steps, int32_t increment) {
  // 10 to the 18th still fits in 64 bits and 10 to the 19th does not, so longer counters are
  // returned unchanged, as are empty ones.
  if (digits.empty() || digits.size() > 18) return digits;
  int64_t modulo = 1;
  for (size_t i = 0; i < digits.size(); ++i) modulo *= 10;
  int64_t value = std::strtoll(digits.c_str(), nullptr, 10);
  // 98 with 3 steps of 1 gives 101 % 100 = 1, shown as 01. The second modulo serves negative
  // increments: 01 with 3 steps of -1 gives -2, then 98.
  int64_t next = ((value + (steps % modulo) * (increment % modulo)) % modulo + modulo) % modulo;
  std::string text = std::to_string(next);
  return std::string(digits.size() - text.size(), '0') + text;
}

}  // namespace

// Tries each row before the first one is printed, so a bad row near the end stops the command with
// nothing sent. plan gets the options, the line number and the label total of the accepted rows.
int plan_row_jobs(BatchSession& session, const JobOptions& common, RowJobs& plan,
                  std::ostream& err) {
  Program& p = session.program();
  const std::string& path = *common.rows;
  std::string bytes, text, encoding;
  if (!read_whole_file(path, &bytes)) {
    err << "kro: cannot read " << path << ": " << std::strerror(errno) << '\n';
    return cli_status::kFile;
  }
  std::string problem = decode_csv(std::move(bytes), "", &text, &encoding);
  if (!problem.empty()) {
    err << "kro: " << path << ": " << problem << '\n';
    return cli_status::kValue;
  }
  // A row may have up to 1,048,576 bytes and 200 cells. The reader keeps a view of text, which
  // must stay alive and unchanged until the last row is read.
  CsvReader reader(text, detect_separator(text), 1 << 20, 200);
  std::vector<std::string> header, cells;
  int line = 0;
  if (!reader.next(header, &line)) {
    err << "kro: " << path << ": " << (reader.error().empty() ? "no header row" : reader.error())
        << '\n';
    return cli_status::kValue;
  }
  int copies_at = -1;
  // The loop does not stop at a match, so of two columns with the same name the last one gives the
  // copies.
  for (size_t c = 0; c < header.size(); ++c)
    if (common.copies_column &&
        same_field_name(*common.copies_column, utf8_or_cp437_to_cp437(header[c])))
      copies_at = static_cast<int>(c);
  if (common.copies_column && copies_at < 0) {
    err << "kro: " << path << ": no column " << *common.copies_column << '\n';
    return cli_status::kUsage;
  }

  // Counters that no row and no option sets run on over the whole file.
  struct Counter {
    // number is the field's number, counted from 1. start stays empty until the first row has been
    // prepared and then holds the counter's value for that row.
    int number;
    std::string start;
    int32_t increment;
  };
  std::vector<Counter> counters;
  int64_t step_every = 1;
  // A mask that does not load is not reported here: the list of counters stays empty, and the
  // first row's preparation gives the error.
  if (p.mask_file->load_mask(common.mask) == 0) {
    // The counter moves on once per this many labels; at least 1, because it is a divisor below.
    step_every = std::max<int16_t>(p.mask.param_o, 1);
    for (int n = 1; n <= p.mask.field_count; ++n) {
      const MaskField* f = p.mask.field_by_number(n);
      if (!f || !f->type_is("IF")) continue;
      // Given by a column or an option, or by the look-up record of its ID
      // field when that is given: then each row's own value holds.
      const MaskField* owner = nullptr;
      // Walks back from the counter to the nearest ID field before it.
      for (int k = n - 1; k >= 1 && !owner; --k) {
        const MaskField* o = p.mask.field_by_number(k);
        if (o && o->type_is("ID")) owner = o;
      }
      auto named = [&](const MaskField& field, int number) {
        bool given = false;
        for (const auto& [name, value] : common.sets)
          given |=
              name == "#" + std::to_string(number) || same_field_name(name, field.caption.view());
        for (const std::string& h : header) given |= same_field_name(h, field.caption.view());
        return given;
      };
      bool given = named(*f, n) || (owner && named(*owner, owner->number));
      if (!given) counters.push_back({n, "", f->value.as_int32()});
    }
  }

  int64_t labels_before = 0;
  int status = 0;
  while (reader.next(cells, &line)) {
    // An empty line in the file is read as one empty cell and is neither a job nor an error.
    if (cells.size() == 1 && cells[0].empty()) continue;
    JobOptions job = common;
    // The copy stands for a single row. Its cells are added behind the common --set values and
    // applied later, so a cell wins over an option for the same field.
    job.rows.reset();
    std::string bad;
    for (size_t c = 0; c < cells.size() && bad.empty(); ++c) {
      if (c >= header.size()) {
        // Empty cells beyond the header are let pass, so separators at the end of a row do no
        // harm.
        if (!cells[c].empty()) bad = "more cells than the header names";
        continue;
      }
      if (static_cast<int>(c) == copies_at) {
        char* end = nullptr;
        long n = std::strtol(cells[c].c_str(), &end, 10);
        // Unlike other cells, this one must be filled: an empty count makes the row bad.
        if (cells[c].empty() || *end != 0 || n < 1 || n > 32000)
          bad = "column " + header[c] + ": " + cells[c] + " is not a number of labels 1-32000";
        else
          job.copies = static_cast<int>(n);
        continue;
      }
      // An empty cell sets nothing, so the field keeps what the mask, an option or a look-up
      // record gives it.
      if (cells[c].empty()) continue;
      job.sets.emplace_back(header[c], cells[c]);
    }
    std::ostringstream reason;
    int r = cli_status::kValue;
    if (!bad.empty()) {
      reason << "kro: " << bad << '\n';
    } else {
      for (Counter& k : counters) {
        if (k.start.empty()) continue;  // set after the first prepared row
        // With start 0001, increment 1, a step every 10 labels and 25 labels before this row, 25 /
        // 10 = 2 steps give 0003.
        job.sets.emplace_back("#" + std::to_string(k.number),
                              step_counter(k.start, labels_before / step_every, k.increment));
      }
      r = prepare_batch_job(session, job, reason);
      if (r == 0) {
        // The first row that can be prepared shows where each counter starts; later rows are
        // reckoned from there.
        for (Counter& k : counters)
          if (k.start.empty())
            if (const MaskField* f = p.mask.field_by_number(k.number)) k.start = f->data.str();
        // The job is entered to learn whether the queue takes it and then removed, because the
        // command prepares and enters it again when its turn comes.
        r = enter_batch_job(session, placement::kAppend, reason);
        p.queues->remove_last_job(p.print_menu->selected_printer);
        session.take_new_messages();
      }
    }
    if (r != 0) {
      std::string text = reason.str();
      // Each line of the reason carries the row it belongs to.
      std::istringstream lines(text);
      for (std::string l; std::getline(lines, l);) {
        // The prefix is taken off because the new line brings its own: "kro: no field #9" becomes
        // "kro: a.csv: row 3: no field #9".
        if (l.rfind("kro: ", 0) == 0) l.erase(0, 5);
        err << "kro: " << path << ": row " << line << ": " << l << '\n';
      }
      // Without --skip-bad-rows the first bad row ends the planning with its own status. A skipped
      // row adds nothing to labels_before, so the counters run on without a gap.
      if (!common.skip_bad_rows) return r;
      ++plan.skipped;
      status = r;
      continue;
    }
    // Read from the menu and not from the row, because the number may come from the quantities
    // instead of a copies cell.
    int copies = p.print_menu->copies_wanted;
    labels_before += copies;
    plan.total_labels += copies;
    plan.jobs.push_back(std::move(job));
    plan.rows.push_back(line);
  }
  // An error of the reader itself, such as a quote left open, ends the planning even with
  // --skip-bad-rows, since no further row can be read.
  if (!reader.error().empty()) {
    err << "kro: " << path << ": " << reader.error() << '\n';
    return cli_status::kValue;
  }
  (void)status;
  if (plan.skipped) err << "kro: " << plan.skipped << " rows skipped\n";
  // A file with a header alone, or one whose rows were all skipped, is refused and does not count
  // as done.
  if (plan.jobs.empty()) {
    err << "kro: " << path << ": no rows to print\n";
    return cli_status::kRefused;
  }
  return 0;
}

}  // namespace kro
