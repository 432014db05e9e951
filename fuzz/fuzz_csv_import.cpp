// Fuzz target: kro lookup import with arbitrary CSV bytes, on a copy of the
// demo PARTS mask and look-up file. The first input byte picks how existing
// keys are met. Whatever the file, the import is all or nothing: a refused
// one leaves the look-up file byte for byte as it was, an accepted one leaves
// a whole file (the header first, whole 64-byte records).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/lookup_command.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Data {
  Data() {
    char shm[] = "/dev/shm/kro-fuzz-import-XXXXXX";
    char tmp[] = "/tmp/kro-fuzz-import-XXXXXX";
    char* made = ::mkdtemp(shm);
    dir = made ? made : ::mkdtemp(tmp);
    mask = read_all(KRO_SOURCE_DIR "/data/demo/PARTS.MSK");
    lookup = read_all(KRO_SOURCE_DIR "/data/demo/PARTS.001");
    write_all(dir + "/PARTS.MSK", mask);
  }
  std::string dir, mask, lookup;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Data d;
  if (size < 1) return 0;
  static const char* const kExisting[] = {"refuse", "replace", "skip"};
  write_all(d.dir + "/PARTS.001", d.lookup);
  write_all(d.dir + "/in.csv", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  std::vector<std::string> args = {"kro",
                                   "lookup",
                                   "import",
                                   "PARTS",
                                   d.dir + "/in.csv",
                                   "--existing",
                                   kExisting[data[0] % 3],
                                   "--system",
                                   KRO_SOURCE_DIR "/data/system",
                                   "--data",
                                   d.dir,
                                   "--wait",
                                   "0"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char* envp[] = {nullptr};
  std::ostringstream out, err;
  int status = kro::lookup_command(static_cast<int>(args.size()), argv.data(), envp, out, err);
  const std::string after = read_all(d.dir + "/PARTS.001");
  if (status != kro::cli_status::kDone) {
    if (after != d.lookup) __builtin_trap();  // a refused import changed the file
  } else if (after.empty() || after[0] != '\x01' || after.size() % 64 != 0) {
    __builtin_trap();
  }
  return 0;
}
