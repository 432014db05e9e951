// Fuzz target: the host.kro reader. Whatever the text, a successful read holds
// only known names in upper case with trimmed values free of comments and
// control bytes, and writing those values out reads back to the same map.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_settings.h"

namespace {

bool clean_value(std::string_view v) {
  if (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t'))
    return false;
  for (char c : v) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == ';' || c == '\n' || c == '\r' || (u < 0x20 && c != '\t') || u == 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kro;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  HostSettings settings;
  int line = -1;
  if (!settings.parse(text, line)) {
    if (line < 1 || !settings.values().empty()) __builtin_trap();
    return 0;
  }
  if (line != 0) __builtin_trap();
  std::string written;
  for (const auto& [name, value] : settings.values()) {
    if (!HostSettings::known_name(name) || !clean_value(value)) __builtin_trap();
    for (char c : name)
      if (c >= 'a' && c <= 'z') __builtin_trap();
    written += name + " = " + value + "\n";
  }
  HostSettings again;
  if (!again.parse(written, line) || again.values() != settings.values()) __builtin_trap();
  return 0;
}
