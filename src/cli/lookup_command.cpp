// The look-up subcommands: listings in the look-up menu's order, CSV import
// through store_record and export in key order, and the re-sort and pack with
// their messages.
#include "cli/lookup_command.h"
#include "platform/ascii_case.h"

#include "cli/csv.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch_session.h"
#include "cli/commands.h"
#include "lookup/entry_screen.h"
#include "lookup/file_maintenance.h"
#include "lookup/lookup_file.h"
#include "lookup/lookup_menu.h"
#include "masks/mask_file.h"
#include "platform/cp437.h"
#include "shell/file_locks.h"

namespace kro {

namespace {

const char* const kLookupHelp =
    "usage: kro lookup list   MASK [--field PROMPT] [--from KEY] [--to KEY]\n"
    "       kro lookup import MASK [--field PROMPT] FILE.csv\n"
    "       kro lookup export MASK [--field PROMPT] [-o FILE.csv]\n"
    "       kro lookup resort MASK [--field PROMPT]\n"
    "       kro lookup pack   MASK [--field PROMPT]\n"
    "The look-up file of the mask's first ID field, or of the one whose prompt is PROMPT.\n"
    "  list      the keys in file order; with --from/--to the whole records from KEY to KEY\n"
    "  import    each CSV row as a record: the key, then the dependent fields in entry\n"
    "            order (one column per value of a multi-value field); a header row of\n"
    "            captions may come first; the file is re-sorted at the end\n"
    "  export    the live records in key order as CSV, with a header row of captions\n"
    "  resort    re-sort the file; pack: check, repair, remove duplicates and re-sort\n"
    "  --system DIR        system directory (default: $SYSKRO)\n"
    "  --data DIR          data directory (default: $USRKRO)\n"
    "  --wait SECONDS      how long to wait for a file another process is changing\n"
    "                      (default 30); then exit status 7\n";

struct Options {
  std::string sub, mask, csv;
  std::string csv_path, output_path;  // as absolute paths
  std::optional<std::string> field, from, to, output, system_dir, data_dir, wait;
  int wait_seconds = BatchSession::kDefaultWaitSeconds;
  bool help = false;
};

int usage(std::ostream& err, const std::string& error) {
  if (!error.empty()) err << "kro: " << error << '\n';
  err << kLookupHelp;
  return cli_status::kUsage;
}

bool parse(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::optional<std::string>& out) {
      if (i + 1 >= argc) return error = a + " needs a value", false;
      out = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--field") {
      ok = value(o.field);
    } else if (a == "--from" && o.sub == "list") {
      ok = value(o.from);
    } else if (a == "--to" && o.sub == "list") {
      ok = value(o.to);
    } else if (a == "-o" && o.sub == "export") {
      ok = value(o.output);
    } else if (a == "--system") {
      ok = value(o.system_dir);
    } else if (a == "--data") {
      ok = value(o.data_dir);
    } else if (a == "--wait") {
      ok = value(o.wait);
      if (ok) {
        char* end = nullptr;
        long s = std::strtol(o.wait->c_str(), &end, 10);
        if (o.wait->empty() || *end != '\0' || s < 0 || s > 86400)
          return error = "--wait needs a number of seconds (0 to 86400)", false;
        o.wait_seconds = static_cast<int>(s);
      }
    } else if (!a.empty() && a[0] == '-') {
      return error = "unknown option " + a, false;
    } else if (o.sub.empty()) {
      o.sub = a;
    } else if (o.mask.empty()) {
      o.mask = a;
    } else if (o.sub == "import" && o.csv.empty()) {
      o.csv = a;
    } else {
      return error = "unexpected argument " + a, false;
    }
    if (!ok) return false;
  }
  if (o.help) return true;
  static const char* const kSubs[] = {"list", "import", "export", "resort", "pack"};
  if (std::find(std::begin(kSubs), std::end(kSubs), o.sub) == std::end(kSubs))
    return error = o.sub.empty() ? "no lookup command given" : "unknown lookup command " + o.sub,
           false;
  if (o.mask.empty()) return error = "no mask given", false;
  if (o.sub == "import" && o.csv.empty()) return error = "no CSV file given", false;
  return true;
}

// A path given on the command line is taken from where the command was
// started, not from the data directory the session moves to.
std::string absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.string();
}

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The loaded mask's look-up subsystem, its chosen ID field and the columns
// of its records.
struct Target {
  Program& p;
  int16_t id = -1;
  std::vector<int16_t> dependents;  // field slots in entry order

  MaskField& field(int16_t slot) { return p.mask.fields[static_cast<size_t>(slot)]; }
  int16_t multi_count() const { return p.lookup_state->multi_count; }
  int columns() {
    int n = 1;
    for (int16_t d : dependents) n += is_multi_value(field(d)) ? multi_count() : 1;
    return n;
  }
};

int open_target(BatchSession& session, const Options& o, Target& t, std::ostream& err) {
  Program& p = session.program();
  Messages& m = p.messages;
  if (p.mask_file->load_mask(o.mask) != 0) {
    err << cp437_to_utf8(m.format_info_text(69, o.mask)) << '\n';
    return cli_status::kMask;
  }
  EntryScreen& entry = *p.entry_screen;
  t.id = entry.prepare_entry();
  if (t.id < 0) {
    err << cp437_to_utf8(m.format_info_text(73, p.mask.name.view())) << '\n';
    return cli_status::kUsage;
  }
  if (o.field) {
    std::string prompt = utf8_or_cp437_to_cp437(*o.field);
    std::replace(prompt.begin(), prompt.end(), ' ', '_');
    t.id = entry.find_id_field_by_prompt(prompt);
    if (t.id < 0) {
      err << cp437_to_utf8(m.format_info_text(74, prompt)) << '\n';
      return cli_status::kUsage;
    }
  }
  entry.entry_state().no_id = false;
  entry.entry_state().current_id = t.id;
  LookupState& s = *p.lookup_state;
  const int16_t end = s.dependents_end(p.mask, t.id);
  for (int16_t k = s.dependents_begin(p.mask, t.id); k >= 0 && k < end; ++k) {
    int16_t slot = s.entry(k);
    if (slot < 0 || slot >= Mask::kSlots) break;
    const MaskField& f = p.mask.fields[static_cast<size_t>(slot)];
    if (is_multi_value(f) || f.type_is("AN") || f.type_is("IF")) t.dependents.push_back(slot);
  }
  session.take_new_messages();
  return cli_status::kDone;
}

void print_messages(BatchSession& session, std::ostream& to) {
  for (const std::string& line : session.take_new_messages()) to << line << '\n';
}

// The report printer's text of a record, on standard output.
class TextStream : public ReportStream {
 public:
  explicit TextStream(std::ostream& out) : out_(out) {}
  bool write(const std::string& text) override {
    // Line ends stay line ends; only the text between them is converted.
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
      out_ << cp437_to_utf8(std::string_view(text).substr(from, nl - from)) << '\n';
    out_ << cp437_to_utf8(std::string_view(text).substr(from));
    return static_cast<bool>(out_);
  }
  bool available() const override { return true; }

 private:
  std::ostream& out_;
};

int list_records(BatchSession& session, Target& t, const Options& o, std::ostream& out,
                 std::ostream& err) {
  Program& p = session.program();
  bool whole = o.from || o.to;
  auto key_of = [](const std::optional<std::string>& typed) {
    if (!typed) return std::string();
    std::string k = utf8_or_cp437_to_cp437(*typed);
    make_upper_ascii(k);
    k = std::string(form_search_key(k).data(), lookup_layout::kKeyLength);
    return k;
  };
  std::string from = key_of(o.from), to = key_of(o.to);
  int16_t mode = whole ? 4 : 1;
  TextStream text(out);
  bool loaded = false;
  for (int32_t step =
           p.lookup_file->next_record(t.id, static_cast<int16_t>(-mode), from, to, &loaded);
       ; step = p.lookup_file->next_record(t.id, mode, from, to, &loaded)) {
    print_messages(session, err);
    if (loaded) {
      if (whole)
        p.lookup_menu->print_record(text, t.id);
      else
        out << cp437_to_utf8(trim_right(t.field(t.id).data.str())) << '\n';
    }
    if (step < 0) break;
  }
  return out ? cli_status::kDone : cli_status::kRefused;
}

std::vector<std::string> caption_row(Target& t) {
  std::vector<std::string> row{cp437_to_utf8(t.field(t.id).caption.view())};
  for (int16_t d : t.dependents) {
    const MaskField& f = t.field(d);
    if (!is_multi_value(f)) {
      row.push_back(cp437_to_utf8(f.caption.view()));
      continue;
    }
    for (int v = 1; v <= t.multi_count(); ++v)
      row.push_back(cp437_to_utf8(f.caption.view()) + " " + std::to_string(v));
  }
  return row;
}

int export_records(BatchSession& session, Target& t, const Options& o, std::ostream& out,
                   std::ostream& err) {
  Program& p = session.program();
  struct Row {
    std::string key;
    std::string line;
  };
  std::vector<Row> rows;
  bool loaded = false;
  for (int32_t step = p.lookup_file->next_record(t.id, -4, "", "", &loaded);;
       step = p.lookup_file->next_record(t.id, 4, "", "", &loaded)) {
    if (loaded) {
      std::string key(t.field(t.id).data.view().substr(0, lookup_layout::kKeyLength));
      std::vector<std::string> cells{cp437_to_utf8(trim_right(key))};
      for (int16_t d : t.dependents) {
        MaskField& f = t.field(d);
        if (!is_multi_value(f)) {
          cells.push_back(cp437_to_utf8(f.data.view()));
          continue;
        }
        auto& slots = p.lookup_state->slots_of(f);
        for (int v = 0; v < t.multi_count(); ++v)
          cells.push_back(cp437_to_utf8(slots[static_cast<size_t>(v)].view()));
      }
      key.resize(lookup_layout::kKeyLength, ' ');
      rows.push_back(Row{key, csv_row(cells)});
    }
    if (step < 0) break;
  }
  // The listing warns that a tail is not in key order; here it is sorted.
  session.take_new_messages();
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return std::lexicographical_compare(
        a.key.begin(), a.key.end(), b.key.begin(), b.key.end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
  });
  std::string text = csv_row(caption_row(t));
  for (const Row& r : rows) text += r.line;
  if (!o.output) {
    out << text;
    return out ? cli_status::kDone : cli_status::kRefused;
  }
  if (p.dos.write_file_safely(o.output_path, text) != 0) {
    err << "kro: cannot write " << *o.output << '\n';
    return cli_status::kRefused;
  }
  return cli_status::kDone;
}

// One CSV row made ready for the store: the values as the data entry would
// hold them after typing.
struct ImportRow {
  int line = 0;
  std::string key;
  std::vector<std::string> values;  // one per column after the key
};

bool same_caption(std::string_view cell, std::string_view caption) {
  std::string a = utf8_or_cp437_to_cp437(cell), b(caption);
  std::replace(a.begin(), a.end(), ' ', '_');
  make_upper_ascii(a);
  make_upper_ascii(b);
  return a == b;
}

// A cell in the PC character set: UTF-8 converted, other bytes taken as they
// are. false when a character has no place in it (it would be lost).
bool cell_to_cp437(std::string_view cell, std::string* out) {
  *out = utf8_or_cp437_to_cp437(cell);
  size_t questions = static_cast<size_t>(std::count(cell.begin(), cell.end(), '?'));
  return static_cast<size_t>(std::count(out->begin(), out->end(), '?')) == questions;
}

// Checks a row against the fields; the first problem, or "".
std::string prepare_row(Target& t, const std::vector<std::string>& cells, ImportRow& row) {
  EntryScreen& entry = *t.p.entry_screen;
  if (static_cast<int>(cells.size()) > t.columns())
    return std::to_string(cells.size()) + " columns, the record has " + std::to_string(t.columns());
  if (!cell_to_cp437(cells[0], &row.key)) return "the key holds a character the files cannot store";
  make_upper_ascii(row.key);
  if (row.key.empty()) return "no key";
  if (std::any_of(row.key.begin(), row.key.end(),
                  [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }))
    return "a control character in the key";
  if (row.key.size() > static_cast<size_t>(lookup_layout::kKeyLength))
    return "the key is longer than 20 characters";
  if (entry.check_entry_value(t.field(t.id), row.key) != 0) return "the key is refused";
  size_t c = 1;  // missing cells at the end of a row are empty values
  for (int16_t d : t.dependents) {
    const MaskField& f = t.field(d);
    int count = is_multi_value(f) ? t.multi_count() : 1;
    for (int v = 0; v < count; ++v, ++c) {
      std::string name = cp437_to_utf8(f.caption.view());
      std::string value;
      if (c < cells.size() && !cell_to_cp437(cells[c], &value))
        return name + ": a character the files cannot store";
      // A line end or NUL inside a value would break the record's line.
      if (std::any_of(value.begin(), value.end(),
                      [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }))
        return name + ": a control character in the value";
      if (value.size() > static_cast<size_t>(std::max<int16_t>(f.length, 0)))
        return name + ": longer than " + std::to_string(f.length) + " characters";
      if (is_multi_value(f)) {
        // Typed multi values are filled with blanks to the field's length.
        if (!value.empty()) value.resize(static_cast<size_t>(f.length), ' ');
      } else if (!value.empty() && entry.check_entry_value(f, value) != 0) {
        return name + ": the value is refused";
      }
      row.values.push_back(value);
    }
  }
  return "";
}

int16_t store_row(Target& t, const ImportRow& row) {
  Program& p = t.p;
  p.entry_screen->clear_dependents(t.id);
  t.field(t.id).data = row.key;
  size_t c = 0;
  for (int16_t d : t.dependents) {
    MaskField& f = t.field(d);
    if (!is_multi_value(f)) {
      // An empty cell leaves what clearing gave the field (zeros for digits).
      if (!row.values[c].empty()) f.data = row.values[c];
      ++c;
      continue;
    }
    auto& slots = p.lookup_state->slots_of(f);
    for (int v = 0; v < t.multi_count(); ++v, ++c)
      if (!row.values[c].empty()) slots[static_cast<size_t>(v)] = row.values[c];
  }
  return p.lookup_file->store_record(t.id);
}

int import_records(BatchSession& session, Target& t, const Options& o, std::ostream& out,
                   std::ostream& err) {
  Program& p = session.program();
  std::ifstream in(o.csv_path, std::ios::binary);
  if (!in) {
    err << "kro: cannot read " << o.csv << '\n';
    return cli_status::kUsage;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::vector<std::string>> cells;
  std::vector<int> lines;
  if (!parse_csv(text.str(), cells, lines)) {
    err << "kro: " << o.csv << ": a quoted value is not closed\n";
    return cli_status::kRefused;
  }
  // Every row is checked before the first is stored: a bad file changes nothing.
  std::vector<ImportRow> rows;
  int errors = 0;
  for (size_t r = 0; r < cells.size(); ++r) {
    const std::vector<std::string>& row = cells[r];
    if (row.size() == 1 && row[0].empty()) continue;
    if (r == 0 && same_caption(row[0], t.field(t.id).caption.view())) continue;
    ImportRow ready;
    ready.line = lines[r];
    std::string problem = prepare_row(t, row, ready);
    session.take_new_messages();
    if (!problem.empty()) {
      err << o.csv << ":" << ready.line << ": " << problem << '\n';
      ++errors;
      continue;
    }
    rows.push_back(std::move(ready));
  }
  if (errors > 0) {
    err << "kro: nothing imported\n";
    return cli_status::kRefused;
  }
  // One import at a time, and nobody else's change between its records.
  FileLock lock = p.dos.lock(p.lookup_file->path_for(t.id), LockKind::kExclusive);
  if (!lock.held()) {
    err << "kro: " << cp437_to_utf8(lock_failure_text(p.dos, p.lookup_file->path_for(t.id)))
        << '\n';
    return cli_status::kRefused;
  }
  int stored = 0;
  for (const ImportRow& row : rows) {
    if (store_row(t, row) != 0) {
      err << o.csv << ":" << row.line << ": not stored\n";
      print_messages(session, err);
      err << "kro: " << stored << " records stored before the failure\n";
      return cli_status::kRefused;
    }
    session.take_new_messages();
    ++stored;
  }
  if (p.lookup_maintenance->resort_file(t.id) != 0) {
    print_messages(session, err);
    return cli_status::kRefused;
  }
  session.take_new_messages();
  out << stored << " records stored in " << p.lookup_file->path_for(t.id) << '\n';
  return cli_status::kDone;
}

int run_subcommand(BatchSession& session, Target& t, const Options& o, std::ostream& out,
                   std::ostream& err) {
  if (o.sub == "list") return list_records(session, t, o, out, err);
  if (o.sub == "export") return export_records(session, t, o, out, err);
  if (o.sub == "import") return import_records(session, t, o, out, err);
  // The maintenance's messages are what these commands report.
  FileMaintenance& maintenance = *session.program().lookup_maintenance;
  int16_t r = o.sub == "resort" ? maintenance.resort_file(t.id) : maintenance.pack_file(t.id);
  print_messages(session, out);
  return r == 0 ? cli_status::kDone : cli_status::kRefused;
}

}  // namespace

int lookup_command(int argc, char** argv, char** envp) {
  return lookup_command(argc, argv, envp, std::cout, std::cerr);
}

int lookup_command(int argc, char** argv, char** envp, std::ostream& out, std::ostream& err) {
  Options o;
  std::string error;
  if (!parse(argc, argv, o, error)) return usage(err, error);
  if (o.help) {
    out << kLookupHelp;
    return cli_status::kDone;
  }
  // Paths on the command line are the caller's, not the data directory's.
  if (!o.csv.empty()) o.csv_path = absolute(o.csv);
  if (o.output) o.output_path = absolute(*o.output);
  BatchSession session(envp, o.system_dir, o.data_dir, err);
  int status = 0;
  if (!session.start(&status)) return status;
  session.set_lock_wait(o.wait_seconds);
  Target t{session.program(), -1, {}};
  if (int r = open_target(session, o, t, err)) return r;
  int result = run_subcommand(session, t, o, out, err);
  // A file that stayed in use is its own status, whatever step met it.
  if (session.program().dos.lock_timed_out()) return cli_status::kInUse;
  return result;
}

}  // namespace kro
