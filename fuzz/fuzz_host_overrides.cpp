// Fuzz target: the host settings as host.kro and the KRO_ variables of the
// environment give them together. The first part of the input is the file,
// the rest lines of NAME=VALUE that become the environment. Whatever they
// hold, only known names in upper case come out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kro;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find('\0');
  std::string file = input.substr(0, cut);
  std::string env = cut == std::string::npos ? "" : input.substr(cut + 1);
  HostSettings settings;
  int line = -1;
  if (!settings.parse(file, line)) settings = HostSettings();
  std::vector<std::string> lines;
  for (size_t at = 0; at <= env.size();) {
    size_t nl = env.find('\n', at);
    if (nl == std::string::npos) nl = env.size();
    lines.push_back("KRO_" + env.substr(at, nl - at));
    at = nl + 1;
  }
  std::vector<char*> envp;
  for (std::string& l : lines) envp.push_back(l.data());
  envp.push_back(nullptr);
  settings.apply_environment(envp.data());
  for (const auto& [name, value] : settings.values()) {
    if (!HostSettings::known_name(name)) __builtin_trap();
    for (char c : name)
      if (c >= 'a' && c <= 'z') __builtin_trap();
  }
  return 0;
}
