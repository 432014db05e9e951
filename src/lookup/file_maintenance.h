// The look-up file maintenance as the operator meets it: the re-sort (look-up
// menu F3, the data entry's automatic re-sorts), the pack (F4) with its
// question, alignment repair and duplicate removal, and their messages. The
// look-up file is replaced in one step by a complete work file, never changed
// in place, so a failure or a crash at any moment leaves the old file or the
// finished new one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lookup/lookup_file.h"
#include "lookup/lookup_maintenance.h"
#include "lookup/maintenance_steps.h"
#include "lookup/record_layout.h"
#include "masks/mask.h"
#include "shell/shell.h"

namespace kro {

namespace sort_mode {
constexpr int16_t kPlain = 0;       // InfoText 82
constexpr int16_t kPackFirst = 1;   // InfoText 200
constexpr int16_t kPackSecond = 2;  // InfoText 201
}  // namespace sort_mode

class FileMaintenance : public LookupMaintenance {
 public:
  FileMaintenance(Shell& shell, Mask& mask, LookupState& state, LookupFile& files,
                  MaintenanceLimits limits = {})
      : shell_(shell), mask_(mask), state_(state), files_(files), limits_(limits) {}

  // 0 sorted or nothing to sort; -1 after InfoText 29 or 84 over 67.
  int16_t resort_file(int16_t id_field) override;
  // 0 done or declined; -1 when the pack could not finish.
  int16_t pack_file(int16_t id_field) override;
  // Removes the later duplicates of the ID field's file into "REPORT.DEL"
  // and keeps the live records. 0 or -1.
  int16_t IDN_FIX(int16_t id_field);
  // Measures the file's lines against format (the mask's record length) and
  // rewrites them at that length when they differ. 0 or -1.
  int16_t check_alignment(std::string_view path, int32_t format);

  int16_t sort_mode() const { return sort_mode_; }
  void set_sort_mode(int16_t mode) { sort_mode_ = mode; }
  const MaintenanceLimits& limits() const { return limits_; }
  void set_limits(const MaintenanceLimits& limits) { limits_ = limits; }

 private:
  // A re-sort of source into the work file out (made here) with the mode's
  // notice, the space check and the failure message. 0 (*produced: whether
  // out was written) or -1.
  int16_t sort_source(const RecordSource& source, int32_t sorted_count, int64_t file_length,
                      WorkFile& out, bool* produced);
  // sort_source for a work file, with the unsorted notice the open would give.
  int16_t sort_work_source(const RecordSource& source, WorkFile& out, bool* produced);
  // The alignment steps; *corrected when pad holds the rewritten file.
  int16_t align(std::string_view path, int32_t format, WorkFile& pad, bool* corrected);
  // The duplicate removal from source into the work file packed; the report
  // is written through the work file report. *failure_line gets the second
  // line of the pack's error message.
  int16_t remove_duplicates(const RecordSource& source, const std::string& title_path,
                            WorkFile& packed, WorkFile& report, std::string* failure_line);
  int16_t pack_steps(RecordSource source, const std::string& path);
  // The work file takes the look-up file's name; InfoText 84 over 67 when it
  // cannot. 0 or -1.
  int16_t replace_lookup_file(std::string_view work, const std::string& path);
  bool new_work(WorkFile& work, std::string_view beside, std::string_view tag);
  // The exclusive lock of one maintenance operation, or a message why not.
  FileLock lock_for_change(const std::string& path);
  void unsorted_notice(const RecordSource& source);
  void clear_message_line();
  std::string info(int n) const { return shell_.messages.get_info_text(n); }

  Shell& shell_;
  Mask& mask_;
  LookupState& state_;
  LookupFile& files_;
  MaintenanceLimits limits_;
  int16_t sort_mode_ = sort_mode::kPlain;
};

}  // namespace kro
