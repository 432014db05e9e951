// Fuzz target: DOS path handling over arbitrary path text, on a drive with a
// few files in mixed case. Only look-ups and reads: a name found exists, a
// name to create has an existing parent, a directory change can always be
// undone, and wildcards and drive letters never read out of bounds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/dos.h"

namespace {

struct Drive {
  Drive() {
    char tmpl[] = "/tmp/kro-fuzz-dos-XXXXXX";
    root = ::mkdtemp(tmpl);
    ::mkdir((root + "/Data").c_str(), 0755);
    for (const char* name : {"/label1.msk", "/Data/LABEL1.001", "/Data/x.y", "/ReadMe"})
      std::ofstream(root + name) << "x";
    dos.map_drive('C', root);
    dos.map_drive('D', root + "/Data");
  }
  std::string root;
  kro::Dos dos;
};

bool exists(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Drive d;
  std::string path(reinterpret_cast<const char*>(data), size);
  kro::Dos& dos = d.dos;
  if (auto host = dos.find_host_path(path); host && !exists(*host)) __builtin_trap();
  if (auto create = dos.host_path_for_create(path)) {
    size_t slash = create->rfind('/');
    std::string parent = slash == 0 ? "/" : create->substr(0, slash);
    if (slash == std::string::npos || !exists(parent)) __builtin_trap();
  }
  dos.exists(path);
  dos.is_directory(path);
  dos.file_size(path);
  if (auto f = dos.open(path, kro::File::Mode::kRead)) {
    char buffer[16];
    f->read(buffer, sizeof buffer);
  }
  kro::FindState state;
  kro::FindEntry entry;
  for (bool found = dos.find_first(path, state, entry, true); found;
       found = dos.find_next(state, entry))
    if (entry.name.empty() || entry.name.size() > 12) __builtin_trap();
  kro::Dos::wildcard_match(path, "LABEL1.MSK");
  kro::Dos::drive_of(path);
  const std::string before = dos.host_cwd();
  if (dos.chdir(path) == 0 && dos.chdir(before) != 0) __builtin_trap();
  if (dos.host_cwd() != before) __builtin_trap();
  return 0;
}
