#include "cli/job_options.h"
#include "platform/ascii_case.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cli/commands.h"
#include "lookup/entry_list.h"
#include "lookup/entry_screen.h"
#include "lookup/lookup_file.h"
#include "masks/mask_file.h"
#include "platform/cp437.h"
#include "queue/arithmetic.h"
#include "queue/print_menu.h"
#include "queue/print_queue.h"
#include "queue/quantity_entry.h"

namespace kro {

namespace {

bool parse_int(const std::string& s, int lo, int hi, int& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end != 0 || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

bool split(const std::string& s, char sep, std::string& a, std::string& b) {
  size_t p = s.find(sep);
  if (p == std::string::npos) return false;
  a = s.substr(0, p);
  b = s.substr(p + 1);
  return true;
}

// Values arrive in the terminal's UTF-8; the mask holds CP437.
std::string to_cp437(const std::string& s) {
  return utf8_or_cp437_to_cp437(s);
}

}  // namespace

bool parse_job_option(int argc, char** argv, int& i, JobOptions& o, bool* matched,
                      std::string* error) {
  std::string opt = argv[i];
  *matched = true;
  auto value = [&](std::string& out) {
    if (i + 1 >= argc) {
      *error = opt + " needs a value";
      return false;
    }
    out = argv[++i];
    return true;
  };
  std::string v, a, b;
  if (opt == "--printer") {
    if (!value(v)) return false;
    int n;
    if (!parse_int(v, 1, 3, n)) return *error = "--printer takes 1, 2 or 3", false;
    o.printer = n - 1;
  } else if (opt == "--copies") {
    if (!value(v)) return false;
    int n;
    if (!parse_int(v, 1, 32000, n)) return *error = "--copies takes a number 1-32000", false;
    o.copies = n;
  } else if (opt == "--set") {
    if (!value(v)) return false;
    if (!split(v, '=', a, b) || a.empty()) return *error = "--set takes NAME=VALUE", false;
    o.sets.emplace_back(a, b);
  } else if (opt == "--mfv" || opt == "--mfh") {
    if (!value(v)) return false;
    int n;
    if (!split(v, '=', a, b) || !parse_int(a, 1, 12, n))
      return *error = opt + " takes I=VALUE with I 1-12", false;
    (opt == "--mfv" ? o.mfv : o.mfh).emplace_back(n, b);
  } else if (opt == "--quantity") {
    if (!value(v)) return false;
    std::string hv, hs, vs;
    int h, vv, n;
    if (!split(v, '=', hv, b) || !split(hv, ',', hs, vs) || !parse_int(hs, 1, 12, h) ||
        !parse_int(vs, 1, 12, vv) || !parse_int(b, 0, 32000, n))
      return *error = "--quantity takes H,V=N", false;
    o.quantities.push_back({h, vv, n});
  } else if (opt == "--k") {
    if (!value(v)) return false;
    int d;
    if (!split(v, '=', a, b) || !parse_int(a, 0, 9, d)) return *error = "--k takes D=VALUE", false;
    char* end = nullptr;
    double x = std::strtod(b.c_str(), &end);
    if (b.empty() || *end != 0) return *error = "--k takes D=VALUE with a number", false;
    o.constants.emplace_back(d, x);
  } else if (opt == "--date") {
    if (!value(v)) return false;
    int d, m, y;
    if (v.size() != 10 || v[2] != '-' || v[5] != '-' || !parse_int(v.substr(0, 2), 1, 31, d) ||
        !parse_int(v.substr(3, 2), 1, 12, m) || !parse_int(v.substr(6, 4), 0, 9999, y))
      return *error = "--date takes DD-MM-YYYY", false;
    LocalTime t;
    t.day = d;
    t.month = m;
    t.year = y;
    o.date = t;
  } else {
    *matched = false;
  }
  return true;
}

int prepare_batch_job(BatchSession& session, const JobOptions& o, std::ostream& err) {
  Program& p = session.program();
  Messages& m = p.messages;

  if (p.mask_file->load_mask(o.mask) != 0) {
    err << cp437_to_utf8(m.format_info_text(69, o.mask)) << '\n';
    return cli_status::kMask;
  }

  PrintMenu& menu = *p.print_menu;
  EntryScreen& entry = *p.entry_screen;
  int16_t first_id = entry.prepare_entry();
  entry.entry_state().no_id = first_id < 0;
  entry.entry_state().current_id = first_id < 0 ? 0 : first_id;

  auto fail_value = [&](const std::string& what) {
    err << "kro: " << what << '\n';
    for (const std::string& line : session.take_new_messages()) err << line << '\n';
    return cli_status::kUsage;
  };

  for (const auto& [name, raw] : o.sets) {
    MaskField* f = nullptr;
    if (name[0] == '#') {
      int n;
      if (!parse_int(name.substr(1), 1, 70, n) || !(f = p.mask.field_by_number(n)))
        return fail_value("no field " + name);
    } else {
      std::string caption = to_cp437(name);
      std::replace(caption.begin(), caption.end(), ' ', '_');
      for (int n = 1; n <= p.mask.field_count && !f; ++n) {
        MaskField* c = p.mask.field_by_number(n);
        if (c && is_entry_type(*c) && !is_multi_value(*c) && c->caption.view() == caption) f = c;
      }
      if (!f) return fail_value("no variable field named " + name);
    }
    std::string value = to_cp437(raw);
    if (f->type_is("ID")) value = upper_ascii(value);
    if (value.size() > static_cast<size_t>(std::max<int16_t>(f->length, 0)))
      return fail_value("the value of " + name + " is longer than its field");
    if (entry.check_entry_value(*f, value) != 0)
      return fail_value("the value of " + name + " is refused");
    f->data = value;
    if (f->type_is("ID")) {
      int16_t slot = static_cast<int16_t>(f - p.mask.fields.data());
      entry.entry_state().current_id = slot;
      entry.entry_state().no_id = false;
      entry.clear_dependents(slot);
      if (p.lookup_file->look_up_record(slot) != 1)
        return fail_value("no record " + value + " in the look-up file of " + name);
    }
  }

  auto set_slots = [&](const char* type, const std::vector<std::pair<int, std::string>>& values) {
    const MaskField* f =
        std::string_view(type) == "MFV" ? find_mfv_field(p.mask) : find_mfh_field(p.mask);
    for (const auto& [index, raw] : values) {
      if (!f) return fail_value(std::string("the mask has no ") + type + " field");
      if (index > p.lookup_state->multi_count)
        return fail_value(std::string(type) + " value " + std::to_string(index) +
                          " is beyond the field's values");
      std::string value = to_cp437(raw);
      if (value.size() > static_cast<size_t>(f->length))
        return fail_value(std::string(type) + " value " + std::to_string(index) + " is too long");
      value.resize(static_cast<size_t>(f->length), ' ');  // as the data entry fills them
      if (entry.check_entry_value(*f, value) != 0)
        return fail_value(std::string(type) + " value " + std::to_string(index) + " is refused");
      auto& slots =
          std::string_view(type) == "MFV" ? p.lookup_state->mfv_values : p.lookup_state->mfh_values;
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
    if (!f || !is_entry_type(*f) || is_multi_value(*f) || !f->data.empty()) continue;
    if (f->type_is("IF") || is_barcode_font(p.printers, f->font.view()))
      f->data = std::string(static_cast<size_t>(std::clamp<int16_t>(f->length, 0, 56)), '0');
  }

  p.quantities->clear();
  for (const auto& q : o.quantities)
    p.quantities->quantity_matrix[static_cast<size_t>(q.h - 1)][static_cast<size_t>(q.v - 1)] =
        static_cast<int16_t>(q.n);
  if (p.quantities->total() > QuantityEntry::kMaxTotal) {
    err << cp437_to_utf8(m.get_info_text(142)) << '\n';
    return cli_status::kRefused;
  }

  // Constants the screens would ask for keep the value they would offer.
  for (int d = 0; d < 10; ++d) p.arithmetic->set_constant(d, 0.0);
  for (const auto& [d, x] : o.constants) p.arithmetic->set_constant(d, x);

  int first = menu.first_usable_printer();
  if (first < 0) {
    err << cp437_to_utf8(m.get_info_text(63)) << '\n';
    return cli_status::kRefused;
  }
  menu.selected_printer = static_cast<int16_t>(first);
  if (o.printer >= 0 && !menu.usable(o.printer)) {
    err << cp437_to_utf8(m.format_info_text(94, static_cast<long>(o.printer + 1))) << '\n';
    return cli_status::kRefused;
  }
  menu.set_batch(PrintMenu::Batch{o.printer, o.date});
  menu.copies_wanted =
      static_cast<int16_t>(o.copies.value_or(menu.matrix_mask() ? p.quantities->total() : 0));
  session.take_new_messages();
  int16_t r = menu.prepare_job();
  menu.set_batch(std::nullopt);
  if (r != 0) {
    for (const std::string& line : session.take_new_messages()) err << line << '\n';
    return cli_status::kRefused;
  }
  return 0;
}

int enter_batch_job(BatchSession& session, int placement, std::ostream& err) {
  Program& p = session.program();
  PrintMenu& menu = *p.print_menu;
  session.take_new_messages();
  int16_t r = p.queues->enter_job(menu.selected_printer, menu.job, "", placement, 1);
  std::vector<std::string> lines = session.take_new_messages();
  if (r != 0) {
    for (const std::string& line : lines) err << line << '\n';
    return cli_status::kRefused;
  }
  // The generator's conditions the operator must hear of (labels across).
  for (const std::string& line : lines)
    if (line != "Run Entered in Queue") err << line << '\n';
  return 0;
}

}  // namespace kro
