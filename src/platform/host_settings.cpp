// Reads the host settings file "host.kro" (drive mappings and printer port
// targets) and lays the KRO_<NAME> environment variables over it.
#include "platform/host_settings.h"
#include "platform/dos_names.h"

namespace kro {

namespace {

constexpr std::string_view kEnvPrefix = "KRO_";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Control bytes in a value (a stray NUL, an escape) would be cut off or
// misread by whoever uses it as a path; tabs are trimmed blanks.
bool has_control_byte(std::string_view s) {
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) return true;
  }
  return false;
}

// One line of the file: true when it is blank, a comment or a valid setting
// (stored in values).
bool parse_line(std::string_view line, std::map<std::string, std::string>& values) {
  line = line.substr(0, line.find(';'));
  line = trim(line);
  if (line.empty()) return true;
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  std::string name = dos_names::upper(trim(line.substr(0, eq)));
  std::string_view value = trim(line.substr(eq + 1));
  if (!HostSettings::known_name(name) || has_control_byte(value)) return false;
  values[name] = std::string(value);
  return true;
}

}  // namespace

bool HostSettings::known_name(std::string_view name) {
  std::string n = dos_names::upper(name);
  if (n.size() == 1) return n[0] >= 'A' && n[0] <= 'Z';
  static constexpr std::string_view kPorts[] = {"LPT1", "LPT2", "LPT3", "COM1",
                                                "COM2", "PRN",  "AUX"};
  for (std::string_view port : kPorts)
    if (n == port) return true;
  return false;
}

bool HostSettings::parse(std::string_view text, int& error_line) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.remove_prefix(kByteOrderMark.size());
  // Nothing is taken over from a file with an error in it.
  std::map<std::string, std::string> parsed = values_;
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!parse_line(line, parsed)) {
      error_line = line_number;
      return false;
    }
  }
  values_ = std::move(parsed);
  error_line = 0;
  return true;
}

void HostSettings::apply_environment(char** envp) {
  if (!envp) return;
  for (char** e = envp; *e; ++e) {
    std::string_view entry(*e);
    if (entry.substr(0, kEnvPrefix.size()) != kEnvPrefix) continue;
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = entry.substr(kEnvPrefix.size(), eq - kEnvPrefix.size());
    // Other KRO_ variables belong to other parts of the program.
    if (!known_name(name)) continue;
    set(name, std::string(entry.substr(eq + 1)));
  }
}

std::optional<std::string> HostSettings::get(std::string_view name) const {
  auto it = values_.find(dos_names::upper(name));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void HostSettings::set(std::string_view name, std::string value) {
  values_[dos_names::upper(name)] = std::move(value);
}

}  // namespace kro
