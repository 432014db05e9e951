// Fuzz target: the look-up record reader over arbitrary file bytes and
// lengths. The input chooses the ID field's columns and a search key; the
// rest is the file. Opening, the key search, reading records and stepping
// through every listing mode must stay inside the file and the fields, a
// key found must be the key of the record found, and each listing must end.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "lookup/lookup.h"
#include "masks/mask_file.h"
#include "platform/console.h"
#include "shell/headless_shell.h"

namespace {

using namespace kro;

struct Rig : HeadlessShell {
  Rig() {
    char tmpl[] = "/tmp/kro-fuzz-lookup-XXXXXX";
    dir = ::mkdtemp(tmpl);
    dos.chdir(dir);
    messages.set_batch(&discard);
  }
  std::string dir;
  std::ostringstream discard;
};

void check_fields(const Mask& mask, const LookupState& state) {
  for (const MaskField& f : mask.fields)
    if (f.data.size() > decltype(f.data)::kCapacity) __builtin_trap();
  for (const auto& s : state.mfv_values)
    if (s.size() > ValueSlot::kCapacity) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  if (size < 2) return 0;
  size_t at = 0;
  Mask mask;
  mask.name = "FUZZ";
  mask.fields[0] = MaskField::new_field(1);
  mask.fields[0].type = "ID";
  mask.fields[0].length = 20;
  mask.fields[0].value.set_text("001");
  int columns = data[at++] % 5;
  static const char* kTypes[] = {"AN", "IF", "MFV", "MFH"};
  for (int c = 0; c < columns && at + 1 < size; ++c) {
    MaskField& f = mask.fields[static_cast<size_t>(c + 1)];
    f = MaskField::new_field(static_cast<int16_t>(c + 2));
    f.type = kTypes[data[at] % 4];
    // Lengths a damaged mask file may hold, beyond what the editor allows.
    f.length = static_cast<int16_t>(static_cast<int8_t>(data[at + 1]));
    at += 2;
  }
  mask.field_count = static_cast<int16_t>(columns + 1);
  mask.rebuild_bookkeeping();
  size_t key_length = at < size ? data[at++] % 24 : 0;
  key_length = std::min(key_length, size - at);
  std::string key(reinterpret_cast<const char*>(data + at), key_length);
  at += key_length;
  std::string bytes(reinterpret_cast<const char*>(data + at), size - at);
  {
    std::ofstream out(rig.dir + "/FUZZ.001", std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  MaskFile mask_file(rig.shell, mask);
  Lookup lookup(rig.shell, mask, mask_file, ReportPrinters{});
  lookup.entry.prepare_entry();
  LookupFile& f = lookup.files;

  f.set_search_key(key);
  if (f.open_lookup_file(0) == 0) {
    if (f.find_key() == 0) {
      size_t pos = static_cast<size_t>(f.position());
      std::string now;
      {
        std::ifstream in(rig.dir + "/FUZZ.001", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        now = s.str();
      }
      if (pos + 20 > now.size() || std::memcmp(now.data() + pos, f.search_key().data(), 20) != 0)
        __builtin_trap();
      f.read_record(0);
      check_fields(mask, lookup.state);
    }
    f.close_lookup_file();
  }
  int32_t bound = f.last_record() + 2;
  for (int16_t mode : {1, 4}) {
    int16_t m = static_cast<int16_t>(-mode);
    for (int32_t step = 0;; ++step) {
      if (step > bound) __builtin_trap();  // a listing that does not end
      int32_t r = f.next_record(0, m, mode == 4 ? std::string_view(key) : "", "", nullptr);
      check_fields(mask, lookup.state);
      if (r < 0) break;
      m = mode;
    }
  }
  rig.discard.str("");
  return 0;
}
