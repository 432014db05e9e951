// The look-up subcommands: listings in the look-up menu's order, CSV import
// (appended to a work file and re-sorted once, replacing the file in one
// step) and streamed export in key order, and the re-sort and pack with
// their messages.
#include "cli/lookup_command.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch_session.h"
#include "cli/commands.h"
#include "cli/csv.h"
#include "cli/job_options.h"
#include "cli/options.h"
#include "lookup/entry_screen.h"
#include "lookup/external_sort.h"
#include "lookup/file_maintenance.h"
#include "lookup/lookup.h"
#include "lookup/lookup_file.h"
#include "lookup/lookup_menu.h"
#include "lookup/maintenance_steps.h"
#include "lookup/record_io.h"
#include "masks/mask_file.h"
#include "platform/ascii_case.h"
#include "platform/cp437.h"
#include "platform/standard_streams.h"
#include "platform/user_output.h"
#include "shell/file_locks.h"

namespace kro {

namespace {

// Literals standing side by side join into one string. The text is kept by hand: an option added
// to the specs in parse, a changed default or a new subcommand has to be entered here too, and the
// short form in usage names the subcommands once more.
const char* const kLookupHelp =
    "usage: kro lookup list   MASK [--field PROMPT] [--from KEY] [--to KEY]\n"
    "       kro lookup import MASK [--field PROMPT] [--existing replace|skip|refuse]\n"
    "                         [--separator ,|;|tab] [--encoding NAME] FILE.csv\n"
    "       kro lookup export MASK [--field PROMPT] [-o FILE.csv]\n"
    "       kro lookup resort MASK [--field PROMPT]\n"
    "       kro lookup pack   MASK [--field PROMPT]\n"
    "The look-up file of the mask's first ID field, or of the one whose prompt is PROMPT.\n"
    "  list      the keys in file order; with --from/--to the whole records from KEY to KEY\n"
    "  import    each CSV row as a record: the key, then the dependent fields in entry\n"
    "            order (one column per value of a multi-value field); a header row of\n"
    "            captions may come first. All rows or none: the file is replaced once\n"
    "  --existing WHAT     a key already in the file: refuse the import (default),\n"
    "                      replace the stored record, or skip the row\n"
    "  --separator SEP     the cell separator (default: found in the first row)\n"
    "  --encoding NAME     the file's encoding (default: UTF-8, else Windows-1252)\n"
    "  export    the live records in key order as CSV, with a header row of captions\n"
    "  -o, --output FILE   write to FILE instead of standard output\n"
    "  resort    re-sort the file; pack: check, repair, remove duplicates (into\n"
    "            REPORT.DEL) and re-sort\n"
    "  --system DIR        system directory (default: $SYSKRO)\n"
    "  --data DIR          data directory (default: $USRKRO)\n"
    "  --wait SECONDS      how long to wait for a file another process is changing\n"
    "                      (default 30); then exit status 7\n";

// What to do when an imported key is in the look-up file already. A key that appears twice within
// the CSV file is an error under all three choices.
enum Existing { kRefuseExisting, kReplaceExisting, kSkipExisting };

// The parsed command line. csv, output and the two directories hold the results of
// path_from_start, while output_typed keeps the -o value as given, for messages. An empty optional
// means the option was not given. A separator of 0 means it is to be detected from the text.
struct Options {
  std::string sub, mask, csv;
  std::optional<std::string> field, from, to, output, output_typed, system_dir, data_dir, encoding;
  char separator = 0;
  Existing existing = kRefuseExisting;
  int wait_seconds = BatchSession::kDefaultWaitSeconds;
  bool help = false;
};

// These ids connect three places in parse: the specs, the switch that stores the values, and the
// list of given ids that the closing subcommand checks search.
enum OptionId {
  kField = 1,
  kFrom,
  kTo,
  kOutput,
  kSystem,
  kData,
  kHelp,
  kExisting,
  kSeparator,
  kEncoding,
  kWait
};

// Writes the reason and the short usage to err and returns the status, so a caller can end with a
// single return statement.
int usage(std::ostream& err, const std::string& error) {
  err << "kro: " << error << '\n'
      << "usage: kro lookup list|import|export|resort|pack MASK [OPTIONS] ...\n"
      << "(kro lookup --help lists the options)\n";
  return cli_status::kUsage;
}

// Fills o from the arguments, starting at index 2, behind the program name and the word lookup.
// Returns "" or the text of the usage error. Values are checked while the options are read;
// whether an option suits the subcommand can be decided only afterwards, because options and
// operands may come in either order.
std::string parse(int argc, char** argv, Options& o) {
  static const std::vector<OptionSpec> specs = {
      {"field", true, kField},
      {"from", true, kFrom},
      {"to", true, kTo},
      {"output", true, kOutput, 'o'},
      {"system", true, kSystem},
      {"data", true, kData},
      {"help", false, kHelp, 'h'},
      {"existing", true, kExisting},
      {"separator", true, kSeparator},
      {"encoding", true, kEncoding},
      {"wait", true, kWait},
  };
  std::vector<std::string> operands;
  std::vector<int> given;
  std::string error = parse_options(
      argc, argv, 2, specs,
      [&](int id, const std::string& v) -> std::string {
        // Remembered for the checks at the end. The stored values alone would not do: --existing
        // refuse leaves the same value as giving no option.
        given.push_back(id);
        switch (id) {
          case kField:
            o.field = v;
            break;
          case kFrom:
            o.from = v;
            break;
          case kTo:
            o.to = v;
            break;
          case kOutput:
            // output opens the file, output_typed names it in messages, so both forms of the path
            // are kept.
            o.output = path_from_start(v);
            o.output_typed = v;
            break;
          case kSystem:
            o.system_dir = path_from_start(v);
            break;
          case kData:
            o.data_dir = path_from_start(v);
            break;
          case kHelp:
            o.help = true;
            break;
          case kWait: {
            char* end = nullptr;
            long w = std::strtol(v.c_str(), &end, 10);
            // strtol reads an empty string as 0 without stopping at a bad character, so emptiness
            // is tested separately. "30s" stops at the s and is refused; a number too large for
            // long comes back as the largest long and fails the 86400 limit, which also makes the
            // narrowing to int harmless.
            if (v.empty() || *end != '\0' || w < 0 || w > 86400)
              return "--wait needs a number of seconds (0 to 86400)";
            o.wait_seconds = static_cast<int>(w);
            break;
          }
          case kEncoding:
            o.encoding = v;
            break;
          case kExisting:
            if (v == "refuse")
              o.existing = kRefuseExisting;
            else if (v == "replace")
              o.existing = kReplaceExisting;
            else if (v == "skip")
              o.existing = kSkipExisting;
            else
              return "--existing takes replace, skip or refuse";
            break;
          case kSeparator:
            if (v == "," || v == ";")
              o.separator = v[0];
            else if (v == "tab" || v == "\t" || v == "\\t")
              o.separator = '\t';
            else
              return "--separator takes , ; or tab";
            break;
        }
        return "";
      },
      operands);
  // With --help the operands are not looked at, so it works without a subcommand or a mask. An
  // error found by parse_options still comes first.
  if (!error.empty() || o.help) return error;
  static const char* const kSubs[] = {"list", "import", "export", "resort", "pack"};
  if (operands.empty()) return "no lookup command given";
  o.sub = operands[0];
  if (std::find(std::begin(kSubs), std::end(kSubs), o.sub) == std::end(kSubs))
    return "unknown lookup command " + o.sub;
  if (operands.size() < 2) return "no mask given";
  o.mask = operands[1];
  // Counts the subcommand itself: import takes its name, MASK and FILE.csv, the others their name
  // and MASK. For "list M X" expected is 2 and operands[2], X, is reported as unexpected.
  size_t expected = o.sub == "import" ? 3 : 2;
  if (o.sub == "import" && operands.size() < 3) return "no CSV file given";
  if (operands.size() > expected) return "unexpected argument " + operands[expected];
  if (o.sub == "import") o.csv = path_from_start(operands[2]);
  // Options that belong to another subcommand are wrong usage, not ignored.
  auto only = [&](int id, const char* name, std::initializer_list<const char*> subs) {
    // An option that was not given passes, whatever the subcommand is. The lambda's returns are
    // all std::string because its return type is deduced and must be the same on each path.
    if (std::find(given.begin(), given.end(), id) == given.end()) return std::string();
    for (const char* s : subs)
      if (o.sub == s) return std::string();
    return std::string(name) + " does not go with lookup " + o.sub;
  };
  // The checks have all run before the loop starts, and the first one with a text is reported.
  // --field, --system, --data and --wait are missing from the list because they go with every
  // subcommand.
  for (std::string e :
       {only(kFrom, "--from", {"list"}), only(kTo, "--to", {"list"}),
        only(kOutput, "-o", {"export"}), only(kExisting, "--existing", {"import"}),
        only(kSeparator, "--separator", {"import"}), only(kEncoding, "--encoding", {"import"})})
    if (!e.empty()) return e;
  return "";
}

// Removes the blanks that fill a key to its fixed length. Only the blank is removed, and a string
// of nothing but blanks becomes "".
std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The loaded mask's look-up subsystem, its chosen ID field and the columns
// of its records.
struct Target {
  Program& p;
  // -1 until open_target has chosen a field. field() casts the slot to an unsigned index without
  // checking it, so it may be called with t.id only after open_target has succeeded.
  int16_t id = -1;
  std::vector<int16_t> dependents;  // field slots in entry order

  MaskField& field(int16_t slot) { return p.mask.fields[static_cast<size_t>(slot)]; }
  int16_t multi_count() const { return p.lookup->state.multi_count; }
  // The number of CSV columns of a full record: one for the key, one for a plain dependent field
  // and multi_count for a multi-value field. With two plain fields, one multi-value field and a
  // multi_count of 4 this is 1 + 1 + 1 + 4 = 7.
  int columns() {
    int n = 1;
    for (int16_t d : dependents) n += is_multi_value(field(d)) ? multi_count() : 1;
    return n;
  }
};

// Loads the mask, chooses the ID field and collects its dependents into t. Returns kDone or the
// status of the failure, whose reason is then on err. The subcommands rely on t.id and
// t.dependents as they are set here.
int open_target(BatchSession& session, const Options& o, Target& t, std::ostream& err) {
  Program& p = session.program();
  Messages& m = p.messages;
  if (p.mask_file->load_mask(o.mask) != 0) {
    // Takes the session's own messages and drops them, so that the single line written next is
    // what the user sees of the failure.
    session.take_new_messages();
    err << "kro: " << info_with_typed(m, 69, o.mask) << '\n';
    return cli_status::kMask;
  }
  EntryScreen& entry = p.lookup->entry;
  // Runs even when --field is given: a mask without an ID field is reported as such before a
  // prompt is looked for.
  t.id = entry.prepare_entry();
  if (t.id < 0) {
    err << "kro: " << info_with_typed(m, 73, o.mask) << '\n';
    return cli_status::kUsage;
  }
  if (o.field) {
    t.id = -1;
    // Slots are searched from 0 upward and the loop ends at the first match, so of two ID fields
    // with equal captions the one in the lower slot is taken. Slots whose number is 0 are passed
    // over.
    for (int i = 0; i < Mask::kSlots && t.id < 0; ++i) {
      const MaskField& f = p.mask.fields[static_cast<size_t>(i)];
      if (f.number != 0 && f.type_is("ID") && same_field_name(*o.field, f.caption.view()))
        t.id = static_cast<int16_t>(i);
    }
    if (t.id < 0) {
      err << "kro: " << info_with_typed(m, 74, *o.field) << '\n';
      return cli_status::kUsage;
    }
  }
  entry.entry_state().no_id = false;
  // The entry state must name the same field as t.id, since --field may have chosen a different
  // one than prepare_entry returned.
  entry.entry_state().current_id = t.id;
  LookupState& s = p.lookup->state;
  const int16_t end = s.dependents_end(p.mask, t.id);
  // The dependents lie between begin and end in the look-up state's table, and their order there
  // becomes the column order of import and export. A negative begin gives no dependents.
  for (int16_t k = s.dependents_begin(p.mask, t.id); k >= 0 && k < end; ++k) {
    int16_t slot = s.entry(k);
    // The slot is used as an index into the mask's fields next, so a value outside 0 to kSlots - 1
    // ends the list.
    if (slot < 0 || slot >= Mask::kSlots) break;
    const MaskField& f = p.mask.fields[static_cast<size_t>(slot)];
    // Multi-value fields and the types AN and IF become columns. Entries of other types are left
    // out here and so are missing from the column count, the header row and the rows alike.
    if (is_multi_value(f) || f.type_is("AN") || f.type_is("IF")) t.dependents.push_back(slot);
  }
  session.take_new_messages();
  return cli_status::kDone;
}

// Taking the messages also removes them from the session, so a line is not printed again by a
// later call.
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
    // Each pass writes the text up to a line end and then the line end itself; what follows the
    // last one is written after the loop. For "A\nB" the loop writes A and its line end, and B is
    // left for the last line.
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
      out_ << cp437_to_utf8(std::string_view(text).substr(from, nl - from)) << '\n';
    out_ << cp437_to_utf8(std::string_view(text).substr(from));
    return static_cast<bool>(out_);
  }
  bool available() const override { return true; }

 private:
  std::ostream& out_;
};

// Steps through the file with next_record and prints what each step loaded. Without bounds that is
// the key alone, with --from or --to the whole record. The status comes from the output stream at
// the end, so a failed write shows there.
int list_records(BatchSession& session, Target& t, const Options& o, std::ostream& out,
                 std::ostream& err) {
  Program& p = session.program();
  bool whole = o.from || o.to;
  // Brings a bound into the form of the stored keys: CP437, upper case, then the search key cut to
  // kKeyLength. An import also raises its keys to upper case, so "ab1" finds AB1. A bound that was
  // not given stays an empty string.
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
  // The first call passes the negated mode, the following ones the mode itself: -4 then 4 for
  // whole records, -1 then 1 for keys.
  for (int32_t step =
           p.lookup->files.next_record(t.id, static_cast<int16_t>(-mode), from, to, &loaded);
       ; step = p.lookup->files.next_record(t.id, mode, from, to, &loaded)) {
    print_messages(session, err);
    if (loaded) {
      if (whole)
        p.lookup->menu.print_record(text, t.id);
      else
        out << cp437_to_utf8(trim_right(t.field(t.id).data.str())) << '\n';
    }
    // Tested after printing, not in the loop's head, because a step that ends the listing may
    // still have loaded a record.
    if (step < 0) break;
  }
  return out ? cli_status::kDone : cli_status::kFile;
}

// The header row of an export, in the same column order as record_row. A multi-value field SIZE
// with a multi_count of 3 gives "SIZE 1", "SIZE 2" and "SIZE 3". The ID field's caption comes
// first, which is what import compares to recognise a header row.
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

// The look-up file as it stands: path, record length, sorted part.
struct FileFacts {
  std::string path;
  int32_t record_length = 0;
  int32_t sorted_count = 0;
  bool existed = false;
};

// Opens the look-up file briefly to learn its path, record length and sorted count, and closes it
// again. Returns false if it cannot be opened or the length is not positive; callers divide by
// that length.
bool file_facts(Target& t, FileFacts& f) {
  LookupFile& files = t.p.lookup->files;
  f.path = files.path_for(t.id);
  // Has to be asked before the open, which can create the file. Afterwards a new file and an old
  // one could not be told apart.
  f.existed = t.p.dos.exists(f.path);
  if (files.open_lookup_file(t.id) != 0) return false;
  f.path = files.path();
  f.record_length = files.record_length();
  f.sorted_count = files.sorted_count();
  files.close_lookup_file();
  // Finding the record length must not leave a file behind.
  if (!f.existed) t.p.dos.remove(f.path);
  return f.record_length > 0;
}

// Turns one stored record into a CSV row by spreading it over the mask's fields and reading them
// back. This overwrites the current field values. The key loses its trailing blanks, while the
// dependent values are written with theirs.
std::string record_row(Target& t, std::string_view record) {
  Program& p = t.p;
  p.lookup->files.spread_record(t.id, record);
  std::string key(t.field(t.id).data.view().substr(0, lookup_layout::kKeyLength));
  std::vector<std::string> cells{cp437_to_utf8(trim_right(key))};
  for (int16_t d : t.dependents) {
    MaskField& f = t.field(d);
    if (!is_multi_value(f)) {
      cells.push_back(cp437_to_utf8(f.data.view()));
      continue;
    }
    auto& slots = p.lookup->state.slots_of(f);
    for (int v = 0; v < t.multi_count(); ++v)
      cells.push_back(cp437_to_utf8(slots[static_cast<size_t>(v)].view()));
  }
  return csv_row(cells);
}

// Standard output is the caller's stream (checked when flushed); a named
// output is a user output.
class StreamOrFile {
 public:
  StreamOrFile(const std::optional<std::string>& path, const std::string& shown,
               std::ostream& stream)
      : stream_(stream) {
    // If the open fails, file_ is empty and error_ holds the reason. write then does nothing
    // instead of falling back to the stream, because it tests error_ as well.
    if (path) file_ = UserOutput::open(*path, &error_, shown);
  }
  void write(std::string_view bytes) {
    if (file_)
      file_->write(bytes);
    else if (error_.empty())
      stream_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Ends the output and returns whether it succeeded. A stream shows its failure at the flush; EIO
  // stands in when errno is 0, which would otherwise read as success in the message.
  bool commit() {
    if (file_) {
      if (!file_->commit()) error_ = file_->error();
    } else if (!stream_.flush()) {
      error_ = std::string("cannot write standard output: ") + std::strerror(errno ? errno : EIO);
    }
    return error_.empty();
  }
  std::string error() const { return file_ && !file_->error().empty() ? file_->error() : error_; }

 private:
  std::ostream& stream_;
  std::unique_ptr<UserOutput> file_;
  std::string error_;
};

// False for a deleted record and for the header record. Both are marked in the first byte, which
// in an ordinary record is the first byte of the key.
bool live(const unsigned char* record) {
  return record[0] != maintenance::kDeletedMark && record[0] != lookup_record::kHeaderMark;
}

// Streams the live records in key order: the sorted part as it lies, with
// the tail (sorted on its own, within the memory budget) merged in; a key
// of the sorted part comes before an equal one of the tail.
int export_records(BatchSession& session, Target& t, const Options& o, std::ostream& to,
                   std::ostream& err) {
  Program& p = session.program();
  FileFacts facts;
  if (!file_facts(t, facts)) {
    print_messages(session, err);
    return cli_status::kFile;
  }
  session.take_new_messages();
  // Opened before the look-up file is read, so an output that cannot be written is reported before
  // any sorting is done.
  StreamOrFile out(o.output, o.output_typed.value_or(""), to);
  if (!out.error().empty()) {
    err << "kro: " << out.error() << '\n';
    return cli_status::kFile;
  }
  // Written even when no look-up file exists, so such an export consists of the header row alone.
  out.write(csv_row(caption_row(t)));
  if (facts.existed) {
    const size_t L = static_cast<size_t>(facts.record_length);
    MaintenanceLimits limits;
    RecordSource source{facts.path, facts.record_length, {}};
    FileLock lock = p.dos.lock(facts.path, LockKind::kShared);
    if (!lock.held()) {
      err << "kro: " << cp437_to_utf8(lock_failure_text(p.dos, facts.path)) << '\n';
      return cli_status::kFile;
    }
    ForwardReader in(p.dos, source, limits.io_block);
    if (!in.ok()) {
      err << "kro: cannot read " << facts.path << ": " << std::strerror(in.error()) << '\n';
      return cli_status::kFile;
    }
    const int64_t records = in.length() / facts.record_length;
    // Record 0 is the header, so the sorted part covers records 1 to sorted - 1 and the tail
    // starts at sorted. A stored count of 0 becomes 1, which puts the records after the header
    // into the tail; a count of 150 in a file of 120 records becomes 120 and leaves the tail
    // empty. The inner max keeps clamp's upper bound from falling below 1.
    const int64_t sorted =
        std::clamp<int64_t>(facts.sorted_count, 1, std::max<int64_t>(records, 1));
    KeyedSorter tail(p.dos, L, limits, facts.path, "EXPORT");
    const unsigned char* r = nullptr;
    // The whole tail is gathered and sorted first, since its smallest key may belong before the
    // first record of the sorted part.
    for (int64_t i = sorted; i < records; ++i)
      if (in.view(i * facts.record_length, L, &r) == L && live(r)) tail.add(r);
    tail.finish();
    const unsigned char* next_tail = nullptr;
    uint32_t seq = 0;
    bool more_tail = tail.next(&next_tail, &seq);
    std::string held;
    for (int64_t i = 1; i < sorted && out.error().empty(); ++i) {
      if (in.view(i * facts.record_length, L, &r) != L) break;
      if (!live(r)) continue;
      held.assign(reinterpret_cast<const char*>(r), L);
      // Writes the tail records whose keys are smaller than the held one. The comparison is
      // strict, so equal keys leave the tail waiting: with A and C sorted and B and C in the tail,
      // the output is A, B, the sorted C, then the tail's C.
      while (more_tail && std::memcmp(next_tail, held.data(), maintenance::kKeyLength) < 0) {
        out.write(record_row(t, std::string_view(reinterpret_cast<const char*>(next_tail), L)));
        more_tail = tail.next(&next_tail, &seq);
      }
      out.write(record_row(t, held));
    }
    // What is left of the tail has keys no smaller than the last live key of the sorted part, or
    // there was no such key.
    while (more_tail && out.error().empty()) {
      out.write(record_row(t, std::string_view(reinterpret_cast<const char*>(next_tail), L)));
      more_tail = tail.next(&next_tail, &seq);
    }
    // The loops also end on a failed read, so this is where a shortened export is told from a
    // complete one. It stands before commit, so a named output is not committed after a read
    // error. Rows already passed to standard output cannot be taken back.
    if (!in.ok() || !tail.ok()) {
      err << "kro: cannot read " << facts.path << ": "
          << std::strerror(in.ok() ? tail.error() : in.error()) << '\n';
      return cli_status::kFile;
    }
  }
  if (!out.commit()) {
    err << "kro: " << out.error() << '\n';
    return cli_status::kFile;
  }
  return cli_status::kDone;
}

// The column a problem is in, for messages: "column 3 (NAME)".
std::string column_name(size_t c, const std::string& caption) {
  return "column " + std::to_string(c + 1) + " (" + caption + ")";
}

// A cell in the look-up file's character set (CP437); "" or the problem,
// naming the first character it cannot hold.
std::string to_file_charset(std::string_view cell, std::string* out) {
  out->clear();
  for (size_t pos = 0; pos < cell.size();) {
    char32_t cp = 0;
    size_t n = decode_utf8(cell, pos, cp);
    // n is 0 where the bytes are not valid UTF-8. That is treated like a character without a CP437
    // code, and it also means pos grows on each pass that gets to the end of the loop.
    int b = n ? unicode_to_cp437(cp) : -1;
    if (b < 0) {
      std::string shown = n ? std::string(cell.substr(pos, n)) : "?";
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
      return "the character " + shown + " (" + code + ") cannot be stored";
    }
    if (b < 0x20 || b == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(cp));
      return std::string("a control character (") + code + ")";
    }
    *out += static_cast<char>(b);
    pos += n;
  }
  return "";
}

// Checks a row against the fields and puts its values into them, as typing
// them on the data-entry screen would; "" or the problem with its column.
std::string fill_row(Target& t, const std::vector<std::string>& cells) {
  EntryScreen& entry = t.p.lookup->entry;
  // Too many cells are refused, while too few are accepted and count as empty values.
  if (static_cast<int>(cells.size()) > t.columns())
    return std::to_string(cells.size()) + " columns, the record has " + std::to_string(t.columns());
  std::string key;
  std::string key_column = column_name(0, cp437_to_utf8(t.field(t.id).caption.view()));
  if (std::string e = to_file_charset(cells[0], &key); !e.empty()) return key_column + ": " + e;
  // Comes before the key is stored and compared, so "ab1" and "AB1" in one import are the same key
  // and are reported as a duplicate.
  make_upper_ascii(key);
  if (key.find_first_not_of(' ') == std::string::npos) return key_column + ": no key";
  if (key.size() > static_cast<size_t>(lookup_layout::kKeyLength))
    return key_column + ": the key " + cells[0] + " is longer than 20 characters";
  if (entry.check_entry_value(t.field(t.id), key) != 0) return key_column + ": the key is refused";
  // Without this an empty or missing cell would keep the value of the row before, since empty
  // values are skipped further down.
  t.p.lookup->entry.clear_dependents(t.id);
  t.field(t.id).data = key;
  t.p.lookup->files.set_search_key(key);
  size_t c = 1;  // missing cells at the end of a row are empty values
  for (int16_t d : t.dependents) {
    MaskField& f = t.field(d);
    int count = is_multi_value(f) ? t.multi_count() : 1;
    // c moves on with every single value, so a multi-value field uses up multi_count cells and the
    // following field starts after them.
    for (int v = 0; v < count; ++v, ++c) {
      std::string caption = cp437_to_utf8(f.caption.view());
      if (is_multi_value(f)) caption += " " + std::to_string(v + 1);
      std::string where = column_name(c, caption);
      std::string value;
      if (c < cells.size())
        if (std::string e = to_file_charset(cells[c], &value); !e.empty()) return where + ": " + e;
      // Measured after conversion, where one character is one byte, so accented letters do not
      // count double. The max keeps a negative field length from turning into a huge unsigned
      // limit.
      if (value.size() > static_cast<size_t>(std::max<int16_t>(f.length, 0)))
        return where + ": " + cells[c] + " is longer than " + std::to_string(f.length) +
               " characters";
      if (value.empty()) continue;  // what clearing gave the field (zeros for digits)
      if (is_multi_value(f)) {
        // Typed multi values are filled with blanks to the field's length.
        value.resize(static_cast<size_t>(f.length), ' ');
        t.p.lookup->state.slots_of(f)[static_cast<size_t>(v)] = value;
        continue;
      }
      std::string checked = value;
      if (entry.check_entry_value(f, checked) != 0) return where + ": " + cells[c] + " is refused";
      // A value the screen would change (a blank or sign in a digit field
      // turned into a zero) is refused: nobody would see the change.
      size_t fill = checked.size() - value.size();
      if (checked.compare(fill, std::string::npos, value) != 0)
        return where + ": " + cells[c] + " would be stored as " + cp437_to_utf8(checked) +
               ": only digits are taken";
      f.data = checked;
    }
  }
  return "";
}

// Builds the new file beside the old one: copy the records, append the rows, settle keys met
// twice, mark the records that drop out, re-sort, and replace the file. Bad rows and refused keys
// end the import before the re-sort, so the look-up file is not touched by them.
int import_records(BatchSession& session, Target& t, const Options& o, std::ostream& out,
                   std::ostream& err) {
  Program& p = session.program();
  Dos& dos = p.dos;
  std::string text, encoding;
  {
    std::string bytes;
    if (!read_whole_file(o.csv, &bytes)) {
      err << "kro: cannot read " << o.csv << ": " << std::strerror(errno) << '\n';
      return cli_status::kFile;
    }
    if (std::string e = decode_csv(std::move(bytes), o.encoding.value_or(""), &text, &encoding);
        !e.empty()) {
      err << "kro: " << o.csv << ": " << e << '\n';
      return cli_status::kValue;
    }
  }
  FileFacts facts;
  if (!file_facts(t, facts)) {
    print_messages(session, err);
    return cli_status::kFile;
  }
  session.take_new_messages();
  const int32_t L = facts.record_length;
  const char separator = o.separator ? o.separator : detect_separator(text);

  // No other writer changes the file from the first read to the replace.
  FileLock lock = dos.lock(facts.path, LockKind::kExclusive);
  if (!lock.held()) {
    err << "kro: " << cp437_to_utf8(lock_failure_text(dos, facts.path)) << '\n';
    return cli_status::kFile;
  }
  // The work file: the look-up file as it is, then every new row appended.
  MaintenanceLimits limits;
  WorkFile work_file = dos.new_work_file(facts.path, "IMPORT");
  WorkFile sorted_file = dos.new_work_file(facts.path, "SORTED");
  if (!work_file.ok() || !sorted_file.ok()) {
    err << "kro: cannot make a work file beside " << facts.path << ": "
        << std::strerror(dos.last_error()) << '\n';
    return cli_status::kFile;
  }
  auto clean_up = [] {};
  BlockWriter work(dos, work_file.path(), limits.io_block);
  int64_t old_records = 0;
  if (facts.existed) {
    RecordSource source{facts.path, L, {}};
    ForwardReader old(dos, source, limits.io_block);
    old_records = old.ok() ? old.length() / L : 0;
    for (int64_t at = 0; old.ok() && at < old.length();) {
      const unsigned char* bytes = nullptr;
      size_t n = old.view(at, limits.io_block, &bytes);
      if (n == 0) break;
      work.put(bytes, n);
      at += static_cast<int64_t>(n);
    }
    if (!old.ok()) {
      err << "kro: cannot read " << facts.path << ": " << std::strerror(old.error()) << '\n';
      work.discard();
      clean_up();
      return cli_status::kFile;
    }
  } else {
    // Without an existing file the work file starts with a header record of its own, so that the
    // first imported row becomes record 1 in either case.
    std::string header = new_header_record(L);
    work.put(header.data(), header.size());
    old_records = 1;
  }

  // Keys with their record number in the work file, to find the keys that
  // are there already (and twice in the import) in one sort.
  constexpr size_t kItem = maintenance::kKeyLength + 4;
  // Held by pointer so that it can be released before the re-sort. keys and the lambda add_key
  // refer to it and must not be used after that.
  auto key_sorter = std::make_unique<KeyedSorter>(dos, kItem, limits, facts.path, "KEYS");
  KeyedSorter& keys = *key_sorter;
  unsigned char item[kItem];
  auto add_key = [&](const unsigned char* key, uint32_t record) {
    std::memcpy(item, key, maintenance::kKeyLength);
    std::memcpy(item + maintenance::kKeyLength, &record, 4);
    keys.add(item);
  };
  if (facts.existed) {
    RecordSource source{facts.path, L, {}};
    ForwardReader old(dos, source, limits.io_block);
    // Starts at 1, past the header. Deleted records are left out, so a key that exists only as a
    // deleted record counts as new.
    for (int64_t r = 1; r < old_records; ++r) {
      const unsigned char* rec = nullptr;
      if (old.view(r * L, static_cast<size_t>(L), &rec) == static_cast<size_t>(L) && live(rec))
        add_key(rec, static_cast<uint32_t>(r));
    }
  }

  // Every row is checked before anything replaces the file: a bad row names
  // its row and column, and the file stays as it was.
  const size_t max_row_bytes = static_cast<size_t>(L) * 8 + 64;
  CsvReader reader(text, separator, max_row_bytes, static_cast<size_t>(t.columns()) + 1);
  std::vector<std::string> cells;
  std::vector<int> row_lines;  // the file row of each appended record
  int line = 0, errors = 0;
  bool first = true;
  while (reader.next(cells, &line)) {
    // Only the first row read can be a header: its first cell must match the ID field's caption. A
    // blank first row uses up that chance.
    bool header_row = first && same_field_name(cells[0], t.field(t.id).caption.view());
    first = false;
    if (header_row || (cells.size() == 1 && cells[0].empty())) continue;
    std::string problem = fill_row(t, cells);
    // Drops what the entry checks may have reported; the problem text with its row and column is
    // what goes to err.
    session.take_new_messages();
    if (!problem.empty()) {
      err << o.csv << ": row " << line << ": " << problem << '\n';
      // Reading goes on after a bad row so that several can be reported in one run, and stops at
      // the twentieth.
      if (++errors >= 20) break;
      continue;
    }
    std::string record = p.lookup->files.build_record(t.id);
    work.put(record.data(), record.size());
    // The record number continues from the old records: with 5 of them, header included, the first
    // accepted row is record 5 and row_lines[0] holds its CSV row.
    add_key(reinterpret_cast<const unsigned char*>(record.data()),
            static_cast<uint32_t>(old_records + static_cast<int64_t>(row_lines.size())));
    row_lines.push_back(line);
  }
  // A reader error counts like a bad row. Even if the rows before it were fine, nothing is
  // imported.
  if (!reader.error().empty()) {
    err << o.csv << ": " << reader.error() << '\n';
    ++errors;
  }

  // Keys met twice: within the import always refused, against the file as
  // --existing says.
  int replaced = 0, skipped = 0;
  std::vector<int64_t> to_delete;
  // Keys are compared only when the rows themselves were accepted, so duplicates are reported
  // after the other errors have been put right.
  if (errors == 0 && keys.finish()) {
    const unsigned char* it = nullptr;
    uint32_t seq = 0;
    std::string group_key;
    std::vector<uint32_t> group;
    // Decides about one key after its records are collected. Numbers below old_records come from
    // the file, the others from the import. The call made for the first key finds an empty group
    // and does nothing.
    auto settle = [&] {
      std::vector<uint32_t> stored, fresh;
      for (uint32_t r : group) (r < old_records ? stored : fresh).push_back(r);
      auto row_of = [&](uint32_t r) { return row_lines[static_cast<size_t>(r - old_records)]; };
      std::string shown = cp437_to_utf8(trim_right(group_key));
      for (size_t i = 1; i < fresh.size(); ++i) {
        err << o.csv << ": row " << row_of(fresh[i]) << ": the key " << shown << " is on row "
            << row_of(fresh[0]) << " too\n";
        ++errors;
      }
      if (fresh.empty() || stored.empty()) return;
      if (o.existing == kRefuseExisting) {
        err << o.csv << ": row " << row_of(fresh[0]) << ": the key " << shown << " is in "
            << facts.path << " already (--existing replace or skip)\n";
        ++errors;
      } else if (o.existing == kSkipExisting) {
        ++skipped;
        // More than one fresh row has been counted as an error above, so when the import goes
        // ahead fresh[0] is the only one.
        to_delete.push_back(fresh[0]);
      } else {
        ++replaced;
        // The file may hold the key several times. Every stored copy is marked, yet the key counts
        // as one replacement.
        for (uint32_t r : stored) to_delete.push_back(r);
      }
    };
    while (keys.next(&it, &seq)) {
      std::string key(reinterpret_cast<const char*>(it), maintenance::kKeyLength);
      uint32_t record;
      std::memcpy(&record, it + maintenance::kKeyLength, 4);
      if (key != group_key) {
        settle();
        group.clear();
        group_key = key;
      }
      group.push_back(record);
    }
    // The loop settles a group when the next key appears, so the last group is still open here.
    settle();
  }
  if (!keys.ok() && errors == 0) {
    err << "kro: cannot sort the keys: " << std::strerror(keys.error()) << '\n';
    work.discard();
    clean_up();
    return cli_status::kFile;
  }
  if (errors > 0) {
    err << "kro: nothing imported\n";
    work.discard();
    clean_up();
    return cli_status::kValue;
  }
  // The text and the key sort are done with: their memory goes before the
  // re-sort takes its own.
  key_sorter.reset();
  // Swapping with an empty temporary releases the buffer, whereas clear() may keep its capacity.
  std::string().swap(text);
  const unsigned char mark = maintenance::kDeletedMark;
  // Overwrites the first byte of the record in the work file with the mark that live() tests. The
  // look-up file itself still has the old record.
  for (int64_t r : to_delete) work.patch(r * L, &mark, 1);
  if (!work.finish()) {
    err << "kro: cannot write " << work_file.path() << ": " << std::strerror(work.error()) << '\n';
    clean_up();
    return cli_status::kFile;
  }
  // One re-sort of the appended rows, then the file replaced in one step.
  int32_t sorted_count = facts.existed ? facts.sorted_count : 0;
  int32_t records = 0;
  RecordSource source{work_file.path(), L, {}};
  int16_t r =
      maintenance::resort_records(dos, source, sorted_count, limits, sorted_file.path(), &records);
  int16_t done = r < 0 ? -1 : 0;
  // A status that is not negative but differs from kProduced leaves the file as it is and still
  // counts as success.
  if (done == 0 && r == maintenance::resort_status::kProduced) {
    p.lookup->files.forget_view();
    done = dos.replace_file(sorted_file.path(), facts.path);
  }
  int failure = dos.last_error();
  clean_up();
  if (done != 0) {
    err << "kro: cannot write " << facts.path << ": " << std::strerror(failure ? failure : EIO)
        << "; the file is unchanged\n";
    return cli_status::kFile;
  }
  // Skipped and replacing rows are both among the accepted rows: of 10 rows with 2 replaced and 3
  // skipped, 5 are added.
  int added = static_cast<int>(row_lines.size()) - replaced - skipped;
  out << added << " records added, " << replaced << " replaced, " << skipped << " skipped in "
      << facts.path << '\n';
  return cli_status::kDone;
}

int run_subcommand(BatchSession& session, Target& t, const Options& o, std::ostream& out,
                   std::ostream& err) {
  if (o.sub == "list") return list_records(session, t, o, out, err);
  if (o.sub == "export") return export_records(session, t, o, out, err);
  if (o.sub == "import") return import_records(session, t, o, out, err);
  // The maintenance's messages are what these commands report.
  FileMaintenance& maintenance = *session.program().lookup_maintenance;
  // parse has let through just five names and three are handled above, so whatever is not resort
  // here is pack. A new subcommand needs its own branch before this line.
  int16_t r = o.sub == "resort" ? maintenance.resort_file(t.id) : maintenance.pack_file(t.id);
  print_messages(session, r == 0 ? out : err);
  return r == 0 ? cli_status::kDone : cli_status::kFile;
}

}  // namespace

// Supplies the process's own streams; the other overload does the work on the streams it is given.
int lookup_command(int argc, char** argv, char** envp) {
  return lookup_command(argc, argv, envp, standard_output(), standard_error());
}

// Parses, opens the session, prepares the target and runs the subcommand. Usage errors and --help
// are dealt with before the session opens, so they need no system or data directory.
int lookup_command(int argc, char** argv, char** envp, std::ostream& out, std::ostream& err) {
  Options o;
  std::string error = parse(argc, argv, o);
  if (!error.empty()) return usage(err, error);
  if (o.help) {
    out << kLookupHelp;
    return cli_status::kDone;
  }
  int status = 0;
  auto session = BatchSession::open(envp, o.system_dir, o.data_dir, err, &status);
  if (!session) return status;
  // Set before the mask is loaded, so that the user's waiting time is in force from the first file
  // access of open_target on.
  session->set_lock_wait(o.wait_seconds);
  Target t{session->program(), -1, {}};
  // Relies on kDone being 0: any other status ends the command here, with the reason already on
  // err.
  if (int r = open_target(*session, o, t, err)) return r;
  int result = run_subcommand(*session, t, o, out, err);
  // A file that stayed in use is its own status, whatever step met it.
  if (session->program().dos.lock_timed_out()) return cli_status::kInUse;
  return result;
}

}  // namespace kro
