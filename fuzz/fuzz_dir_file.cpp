// Fuzz target: the reader of DIR.TMP, the directory command's listing that
// an old installation may have left behind. Any bytes read without harm;
// what it gives back keeps the reader's own rules.
#include <cstddef>
#include <cstdint>
#include <string>

#include "disk/dir_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kro;
  std::string text(reinterpret_cast<const char*>(data), size);
  DirFile dir = read_dir_file(text);
  if (!dir.has_path && (!dir.path.empty() || !dir.entries.empty())) __builtin_trap();
  if (dir.has_path && dir.path.empty()) __builtin_trap();
  for (const auto& [name, ext] : dir.entries) {
    if (name.empty() || ext.empty() || ext.size() > 3) __builtin_trap();
    if (name.find_first_of(" \r\n\t\x1a") != std::string::npos) __builtin_trap();
  }
  // Nothing after a Ctrl-Z counts.
  size_t end = text.find('\x1a');
  if (end != std::string::npos) {
    DirFile cut = read_dir_file(text.substr(0, end));
    if (cut.path != dir.path || cut.entries != dir.entries) __builtin_trap();
  }
  return 0;
}
