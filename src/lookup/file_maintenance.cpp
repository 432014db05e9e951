// Re-sort, pack, duplicate removal and alignment repair with their messages.
#include "lookup/file_maintenance.h"

#include <string>

#include "drives/directory_ops.h"
#include "lookup/record_alignment.h"
#include "shell/file_locks.h"

namespace kro {

namespace {

// Runs the re-sort, duplicate removal, alignment repair and pack of a look-up file and tells the
// user how each went. An operation takes an exclusive lock, builds its result in a work file and
// lets replace_lookup_file put that in place while the lock is still held. Pack chains them:
// alignment first, then a sort, and the duplicate pass with a second sort only if the first sort
// fails. The pack steps set sort_mode_, which picks the notice shown by sort_source, and pack_file
// sets it back.
constexpr int kNotEnoughSpace = 29;
constexpr int kPressAKey = 67;
constexpr int kUnsorted = 79;
constexpr int kSortFailed = 84;
// Indexed by the sort mode, so the order must follow the mode values 0 to 2.
constexpr int kModeNotice[] = {82, 200, 201};

constexpr std::string_view kPackQuestion =
    " This function will Pack ID (Look-Up) files which have become corrupted";
constexpr std::string_view kPackWarning =
    " This will take a LONG time if the file is large.  Proceed (y/n) ? ";
// The accepted keys include both cases, so the caller has to test for both.
constexpr std::string_view kPackAnswers = "YyNn";
constexpr std::string_view kResortDone = "Re-Sort was successful.";
constexpr std::string_view kFixFailed = "ERROR: unforseen error in function IDN_FIX, aborting PACK";
constexpr std::string_view kSecondSortFailed = "ERROR ReSorting; I'm very confused";

constexpr std::string_view kChecking = "Checking Record Alignment...";
constexpr std::string_view kAligned = "Record alignment is OK";
constexpr std::string_view kOutOfSynch = "Lookup file is out of synch with format!";
constexpr std::string_view kCorrecting = "Correcting Record Alignment";
constexpr std::string_view kNoPadFile = "Can't open output file PAD.TMP";
constexpr std::string_view kNoHeader = "The header record of ";
constexpr std::string_view kNoHeaderAdvice = " is damaged; the file is unchanged (Pack repairs it)";

std::string cannot_open_input(std::string_view path) {
  return "Can't open input file " + std::string(path) + "\n";
}

std::string measurements(const AlignmentMeasure& m) {
  return "Format:" + std::to_string(m.format) + ", Average:" + std::to_string(m.average) +
         ", Longest:" + std::to_string(m.longest) + ", Shortest:" + std::to_string(m.shortest);
}

std::string scanning(std::string_view path) {
  return "Scanning file " + std::string(path) + " for duplicate ID sources";
}

// Serves both as the progress line and, after a failed scan, as the second line of the error
// message.
std::string processed(int32_t b, int32_t n) {
  return "Records Processed=" + std::to_string(b) + "/" + std::to_string(n) + " ";
}

// The sorted count and length a work file reads with.
struct SourceHeader {
  int32_t sorted_count = 0;
  int64_t length = 0;
  // Stays false until the source has been opened and its first record read, so the zeros above are
  // not mistaken for a real header.
  bool ok = false;
};

SourceHeader read_header(Dos& dos, const RecordSource& source, size_t block) {
  SourceHeader h;
  ForwardReader in(dos, source, block);
  if (!in.ok()) return h;
  h.length = in.length();
  const unsigned char* p = nullptr;
  size_t n = in.view(0, static_cast<size_t>(source.record_length), &p);
  // An empty source has no header to parse and counts as having nothing sorted.
  h.sorted_count =
      n > 0 ? parse_sorted_count(std::string_view(reinterpret_cast<const char*>(p), n)) : 0;
  // Asked again after the read, since a file that opened can still fail here.
  h.ok = in.ok();
  return h;
}

}  // namespace

void FileMaintenance::clear_message_line() {
  shell_.screen.clear_row(22, shell_.screen.scheme().keep_attribute);
}

// The caller owns the work file and must keep it alive while its path is in use. The tag tells
// apart work files beside the same file.
bool FileMaintenance::new_work(WorkFile& work, std::string_view beside, std::string_view tag) {
  work = shell_.dos.new_work_file(beside, tag);
  return work.ok();
}

// A refused lock has already been reported here, so callers just test held() and leave. The
// returned lock must live in the caller's scope until the file has been replaced.
FileLock FileMaintenance::lock_for_change(const std::string& path) {
  FileLock lock = shell_.dos.lock(path, LockKind::kExclusive);
  if (!lock.held()) report_lock_failure(shell_.dos, shell_.messages, path);
  return lock;
}

int16_t FileMaintenance::replace_lookup_file(std::string_view work, const std::string& path) {
  // The search's view of the old file goes first, so its space is free at once.
  files_.forget_view();
  if (shell_.dos.replace_file(work, path) == 0) return 0;
  shell_.messages.message(info(kSortFailed), info(kPressAKey));
  return -1;
}

// Sorts a source into the work file. The result 0 with produced false means that no output was
// written and the source can stand as it is; -1 means that the user has already seen a message.
int16_t FileMaintenance::sort_source(const RecordSource& source, int32_t sorted_count,
                                     int64_t file_length, WorkFile& out, bool* produced) {
  *produced = false;
  // An out-of-range mode falls back to plain, which keeps the index into kModeNotice valid.
  int16_t mode = sort_mode_ >= 0 && sort_mode_ <= 2 ? sort_mode_ : sort_mode::kPlain;
  shell_.messages.info_line(kModeNotice[mode]);
  shell_.console.present_now();
  const int64_t length = source.record_length;
  // The records beyond the sorted part, with the header's record counted in. A file of 100,000
  // bytes with 100-byte records and 900 sorted gives 1000 - 900 = 100.
  const int64_t tail = length > 0 ? file_length / length - sorted_count : 0;
  // Room for twice the tail plus a chunk, and for a full copy of the file: in that example 200 *
  // (100 + kChunkRecords) + 100,000 bytes. The 64-bit operands keep the product from overflowing
  // for large files.
  const int64_t needed = 2 * length * (tail + maintenance::kChunkRecords) + file_length;
  if (static_cast<int64_t>(free_disk_space(shell_.dos)) < needed) {
    shell_.messages.message(info(kNotEnoughSpace), info(kPressAKey));
    return -1;
  }
  int32_t records = 0;
  // Starting as failed makes a work file that cannot be created end in the same message as a
  // failed sort.
  int16_t r = maintenance::resort_status::kFailed;
  if (new_work(out, source.path, "NEW"))
    r = maintenance::resort_records(shell_.dos, source, sorted_count, limits_, out.path(),
                                    &records);
  // A damaged header has its own message, which names the file and points to Pack, instead of the
  // general sort failure.
  if (r == maintenance::resort_status::kNoHeader) {
    out.remove();
    shell_.messages.message(std::string(kNoHeader) + source.path + std::string(kNoHeaderAdvice),
                            info(kPressAKey));
    clear_message_line();
    return -1;
  }
  if (r == maintenance::resort_status::kFailed) {
    out.remove();
    shell_.messages.message(info(kSortFailed), info(kPressAKey));
    clear_message_line();
    return -1;
  }
  *produced = r == maintenance::resort_status::kProduced;
  return 0;
}

void FileMaintenance::unsorted_notice(const RecordSource& source) {
  SourceHeader h = read_header(shell_.dos, source, limits_.io_block);
  // The header takes one record's place, so it is subtracted: 1000 bytes at 100 each give 9
  // records. A sorted count of 7 brings up the notice, 9 does not. An unreadable source is passed
  // over silently here.
  int64_t last = source.record_length > 0 ? h.length / source.record_length - 1 : -1;
  if (h.ok && h.sorted_count < last) shell_.messages.info_line(kUnsorted);
}

// For sources that are not opened through files_, such as the padded or packed work file: the
// count and length come from the source's own header instead.
int16_t FileMaintenance::sort_work_source(const RecordSource& source, WorkFile& out,
                                          bool* produced) {
  *produced = false;
  unsorted_notice(source);
  SourceHeader h = read_header(shell_.dos, source, limits_.io_block);
  if (!h.ok) {
    shell_.messages.message(info(kSortFailed), info(kPressAKey));
    clear_message_line();
    return -1;
  }
  return sort_source(source, h.sorted_count, h.length, out, produced);
}

int16_t FileMaintenance::resort_file(int16_t id_field) {
  // Locked before the file is opened, so the count and length read below still hold when the
  // sorted file replaces it.
  FileLock lock = lock_for_change(files_.path_for(id_field));
  if (!lock.held()) return -1;
  if (files_.open_lookup_file(id_field) != 0) return -1;
  // Path, record length, count and file length are copied out while the file is open, because it
  // is closed before the sort starts.
  RecordSource source{files_.path(), files_.record_length(), {}};
  int32_t sorted_count = files_.sorted_count();
  int64_t file_length = files_.file_length();
  files_.close_lookup_file();
  bool produced = false;
  WorkFile sorted;
  if (sort_source(source, sorted_count, file_length, sorted, &produced) != 0) return -1;
  // Without output the file needs no replacement, and the re-sort still counts as successful.
  if (produced && replace_lookup_file(sorted.path(), source.path) != 0) {
    clear_message_line();
    return -1;
  }
  clear_message_line();
  return 0;
}

// --- alignment ---

int16_t FileMaintenance::align(std::string_view path, int32_t format, WorkFile& pad,
                               bool* corrected) {
  *corrected = false;
  Messages& m = shell_.messages;
  m.line(kChecking);
  AlignmentMeasure measure;
  if (measure_alignment(shell_.dos, path, format, limits_, &measure) != 0) {
    m.message(cannot_open_input(path), info(kPressAKey));
    return -1;
  }
  // A clean measurement returns 0 with corrected false, so callers must look at the flag before
  // using the pad file.
  if (measure.ok()) {
    m.line(kAligned);
    return 0;
  }
  // The extra message appears when the average length differs from the format; the measurements
  // follow in either case.
  if (measure.average != format) m.message(kOutOfSynch, info(kPressAKey));
  m.message(measurements(measure), info(kPressAKey));
  m.line(kCorrecting);
  // This start value turns a pad file that cannot be created into the same message as one that
  // cannot be written.
  int16_t r = correction::kNoOutput;
  if (new_work(pad, path, "PAD"))
    r = correct_alignment(shell_.dos, path, format, pad.path(), limits_);
  switch (r) {
    case correction::kDone:
      *corrected = true;
      return 0;
    case correction::kNoInput:
      m.message(cannot_open_input(path), info(kPressAKey));
      return -1;
    case correction::kNoOutput:
      m.message(kNoPadFile, info(kPressAKey));
      return -1;
    default:
      m.message(info(kSortFailed), info(kPressAKey));
      return -1;
  }
}

int16_t FileMaintenance::check_alignment(std::string_view path, int32_t format) {
  FileLock lock = lock_for_change(std::string(path));
  if (!lock.held()) return -1;
  bool corrected = false;
  WorkFile pad;
  if (align(path, format, pad, &corrected) != 0) return -1;
  if (!corrected) return 0;
  // The lock taken above is still held here, so the file that was measured is the one replaced.
  return replace_lookup_file(pad.path(), std::string(path));
}

// --- duplicates ---

int16_t FileMaintenance::remove_duplicates(const RecordSource& source,
                                           const std::string& title_path, WorkFile& packed,
                                           WorkFile& report, std::string* failure_line) {
  // Scans the source, publishes the report, then copies the surviving records to the packed file,
  // which the caller puts in place. title_path is the name shown to the user, as the source itself
  // may be a work file.
  Messages& m = shell_.messages;
  *failure_line = info(kPressAKey);
  // The box follows the scan in tenths; its last state shows the whole count.
  auto progress = [&](int32_t b, int32_t n) {
    *failure_line = processed(b, n);
    // With 250 records the box is redrawn at 1, 25, 50 and so on up to 250; below 10 records the
    // step is 1, which also avoids a division by zero. The failure line is updated on each call,
    // even without a redraw.
    int32_t step = n / 10 > 0 ? n / 10 : 1;
    if (b == 1 || b == n || b % step == 0)
      m.message_box(box::kShow, 0, scanning(title_path), *failure_line);
  };
  // A report stays only for duplicates that really leave the file. It is
  // written whole as a work file and then takes its name, so two packs in
  // one directory never mix their reports.
  auto give_up = [this] {
    shell_.dos.remove(maintenance::kReport);
    return -1;
  };
  maintenance::DuplicateSet removed;
  // A name the report cannot take stops the pack before the scan.
  if (shell_.dos.is_directory(maintenance::kReport)) return give_up();
  // The order matters: the report takes its final name only after a complete scan, and before the
  // copy. If the copy then fails, give_up removes it again.
  if (!new_work(report, maintenance::kReport, "REPORT") ||
      maintenance::scan_duplicates(shell_.dos, source, title_path, limits_, report.path(), progress,
                                   &removed) != maintenance::duplicate_status::kDone ||
      shell_.dos.replace_file(report.path(), maintenance::kReport) != 0)
    return give_up();
  m.message_box(box::kShow, 0,
                std::to_string(removed.count) + " Duplicate Records Deleted; Packing file", "");
  int32_t copied = 0;
  if (!new_work(packed, source.path, "PACK") ||
      maintenance::copy_live_records(shell_.dos, source, removed, limits_, packed.path(),
                                     &copied) != 0)
    return give_up();
  m.message(std::to_string(copied) + " Records remain in packed file", info(kPressAKey));
  return 0;
}

int16_t FileMaintenance::IDN_FIX(int16_t id_field) {
  FileLock lock = lock_for_change(files_.path_for(id_field));
  if (!lock.held()) return -1;
  if (files_.open_lookup_file(id_field) != 0) return -1;
  RecordSource source{files_.path(), files_.record_length(), {}};
  files_.close_lookup_file();
  std::string failure_line;
  WorkFile packed, report;
  int16_t r = remove_duplicates(source, source.path, packed, report, &failure_line);
  if (r == 0 && replace_lookup_file(packed.path(), source.path) != 0) {
    // The duplicates are still in the file after a failed replacement, so a report of their
    // deletion would be untrue.
    shell_.dos.remove(maintenance::kReport);
    r = -1;
  }
  return r;
}

// --- pack ---

int16_t FileMaintenance::pack_steps(RecordSource source, const std::string& path) {
  // The source may be the padded copy, while path is the look-up file to be replaced. A successful
  // first sort ends the pack; what follows is the fallback.
  Messages& m = shell_.messages;
  bool produced = false;
  sort_mode_ = sort_mode::kPackFirst;
  WorkFile sorted;
  if (sort_work_source(source, sorted, &produced) == 0) {
    // A file too short to hold one record is its own result.
    if (!produced && (!new_work(sorted, path, "NEW") ||
                      maintenance::copy_source(shell_.dos, source, limits_, sorted.path()) != 0)) {
      m.message(info(kSortFailed), info(kPressAKey));
      return -1;
    }
    // Needed even if the sort wrote nothing, since the source may be the padded copy and not the
    // look-up file itself.
    if (replace_lookup_file(sorted.path(), path) != 0) return -1;
    clear_message_line();
    m.message(kResortDone, info(kPressAKey));
    return 0;
  }
  std::string failure_line;
  unsorted_notice(source);  // what the duplicate pass's open would say
  WorkFile packed_file, report;
  // The second message line shows how far the scan had come, or the key prompt if it failed before
  // any progress.
  if (remove_duplicates(source, path, packed_file, report, &failure_line) != 0) {
    m.message(kFixFailed, failure_line);
    return -1;
  }
  sort_mode_ = sort_mode::kPackSecond;
  RecordSource packed{packed_file.path(), source.record_length, {}};
  auto not_packed = [this] {
    shell_.dos.remove(maintenance::kReport);
    return -1;
  };
  if (sort_work_source(packed, sorted, &produced) == 0) {
    // If the second sort had nothing to write, the packed file is itself the result.
    const std::string& result = produced ? sorted.path() : packed_file.path();
    if (replace_lookup_file(result, path) != 0) return not_packed();
    clear_message_line();
    return 0;
  }
  // The duplicates are gone and reported: the packed file stands, unsorted.
  if (replace_lookup_file(packed_file.path(), path) != 0) return not_packed();
  m.message(kSecondSortFailed, info(kPressAKey));
  // Reports failure although the file has been replaced: the duplicates are gone and the report
  // stays, but the sort did not succeed.
  return -1;
}

int16_t FileMaintenance::pack_file(int16_t id_field) {
  state_.build_entry_list(mask_);
  state_.set_multi_count(mask_);
  if (files_.open_lookup_file(id_field) != 0) return -1;
  std::string path = files_.path();
  int32_t format = files_.record_length();
  // Closed before the question, so the file is not kept open while the user decides.
  files_.close_lookup_file();
  int16_t answer = shell_.messages.ask(kPackQuestion, kPackWarning, kPackAnswers);
  // Declining returns 0, just as a completed pack does.
  if (answer != 'Y' && answer != 'y') return 0;

  // Held from the first look at the file to its replacement.
  FileLock lock = lock_for_change(path);
  if (!lock.held()) return -1;
  bool corrected = false;
  // Declared here because the source below may name its path; it has to outlive pack_steps.
  WorkFile pad;
  align(path, format, pad, &corrected);  // a failure leaves the file as it is, and the pack goes on
  RecordSource source{corrected ? pad.path() : path, format, maintenance::unsorted_header()};
  int16_t result = pack_steps(source, path);
  // pack_steps has many exits, so the mode is reset here once for all of them; otherwise a later
  // re-sort would show a pack notice.
  sort_mode_ = sort_mode::kPlain;
  return result;
}

}  // namespace kro
