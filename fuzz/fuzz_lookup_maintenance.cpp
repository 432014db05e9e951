// Fuzz target: the look-up file maintenance over arbitrary file bytes. The
// input chooses the record length and the operation (re-sort, alignment
// check, duplicate removal, pack); the rest is the file. Whatever the bytes,
// a re-sort either leaves the file as it was or gives one whose record 0 is
// a header and whose every other record was a record of the old file (never
// a record overwritten or invented), and no operation leaves a work file.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "lookup/file_maintenance.h"
#include "lookup/lookup.h"
#include "masks/mask_file.h"
#include "shell/headless_shell.h"

namespace {

using namespace kro;

struct Rig : HeadlessShell {
  Rig() {
    // In memory where there is such a file system: every replacement syncs.
    char shm[] = "/dev/shm/kro-fuzz-maint-XXXXXX";
    char tmp[] = "/tmp/kro-fuzz-maint-XXXXXX";
    char* made = ::mkdtemp(shm);
    dir = made ? made : ::mkdtemp(tmp);
    dos.chdir(dir);
    messages.set_batch(&discard, [](std::string_view, std::string_view) { return 'Y'; });
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Every name but the look-up file and the pack's report.
  bool only_expected_files() const {
    DIR* d = ::opendir(dir.c_str());
    bool ok = true;
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == ".." || n == "FUZZ.001" || n == "REPORT.DEL" || n == ".FUZZ.001.~lck")
        continue;
      ok = false;
    }
    ::closedir(d);
    return ok;
  }
  std::string dir;
  std::ostringstream discard;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  if (size < 2) return 0;
  const int text_length = 1 + data[0] % 60;  // record length 23..82
  const int operation = data[1] % 4;
  std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  {
    std::ofstream out(rig.dir + "/FUZZ.001", std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  Mask mask;
  mask.name = "FUZZ";
  mask.fields[0] = MaskField::new_field(1);
  mask.fields[0].type = "ID";
  mask.fields[0].length = 20;
  mask.fields[0].value.set_text("001");
  mask.fields[1] = MaskField::new_field(2);
  mask.fields[1].type = "AN";
  mask.fields[1].length = static_cast<int16_t>(text_length);
  mask.field_count = 2;
  mask.rebuild_bookkeeping();
  MaskFile mask_file(rig.shell, mask);
  Lookup lookup(rig.shell, mask, mask_file, ReportPrinters{});
  lookup.entry.prepare_entry();
  // Small limits: the external sort and its run files take part.
  FileMaintenance m(rig.shell, mask, lookup.state, lookup.files, MaintenanceLimits{4096, 512});
  const size_t length = static_cast<size_t>(lookup.state.record_length(mask, 0));

  int16_t r = 0;
  switch (operation) {
    case 0:
      r = m.resort_file(0);
      break;
    case 1:
      r = m.check_alignment("FUZZ.001", static_cast<int32_t>(length));
      break;
    case 2:
      r = m.IDN_FIX(0);
      break;
    default:
      r = m.pack_file(0);
      break;
  }
  const std::string after = rig.read("FUZZ.001");
  if (operation == 0 && after != bytes && !(bytes.empty() && after.size() == length)) {
    if (r != 0 || length == 0 || after.size() % length != 0 || after[0] != '\x01') __builtin_trap();
    std::multiset<std::string> old_records;
    for (size_t at = 0; at + length <= bytes.size(); at += length)
      old_records.insert(bytes.substr(at, length));
    for (size_t at = length; at + length <= after.size(); at += length) {
      auto it = old_records.find(after.substr(at, length));
      if (it == old_records.end()) __builtin_trap();  // a record that was not there
      old_records.erase(it);
    }
  }
  if (!rig.only_expected_files()) __builtin_trap();
  ::unlink((rig.dir + "/REPORT.DEL").c_str());
  rig.discard.str("");
  return 0;
}
