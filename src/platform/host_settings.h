// The host settings file "host.kro" in the system directory: lines of
// NAME = VALUE, ';' starts a comment. Each name may be overridden by an
// environment variable KRO_NAME. Names: the drive letters A-Z, LPT1-LPT3,
// COM1-COM2, PRN and AUX.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kro {

class HostSettings {
 public:
  // Parses the file's text. On an unknown name or a malformed line returns
  // false and sets error_line to that line's number (1-based).
  bool parse(std::string_view text, int& error_line);
  // Applies KRO_<NAME> variables of the environment over the file.
  void apply_environment(char** envp);

  std::optional<std::string> get(std::string_view name) const;  // name in any case
  void set(std::string_view name, std::string value);
  static bool known_name(std::string_view name);

  const std::map<std::string, std::string>& values() const { return values_; }

 private:
  std::map<std::string, std::string> values_;  // upper-case names
};

}  // namespace kro
