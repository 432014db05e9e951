// DOS 8.3 names and wildcard matching in the directory-entry form.
#include "platform/dos_names.h"

#include "platform/ascii_case.h"

namespace kro::dos_names {

namespace {

constexpr size_t kNameChars = 8;
constexpr size_t kExtChars = 3;

bool is_dos_name_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  static constexpr std::string_view kPunctuation = "!#$%&'()-@^_`{}~";
  return kPunctuation.find(c) != std::string_view::npos;
}

bool all_dos_chars(std::string_view s) {
  for (char c : s)
    if (!is_dos_name_char(c)) return false;
  return true;
}

// Copies one part of a name or pattern into its slots; returns the position
// after the part (at the dot that ends it, or the end).
size_t fill_part(std::string_view s, size_t pos, char* slots, size_t width) {
  size_t used = 0;
  for (; pos < s.size() && s[pos] != '.'; ++pos) {
    if (used == width) continue;  // DOS cuts overlong parts
    if (s[pos] == '*') {
      while (used < width) slots[used++] = '?';
    } else {
      slots[used++] = s[pos];
    }
  }
  return pos;
}

}  // namespace

std::string upper(std::string_view s) {
  return upper_ascii(s);
}

bool is_valid_83(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > kNameChars || !all_dos_chars(base)) return false;
  if (dot == std::string_view::npos) return true;
  std::string_view ext = name.substr(dot + 1);
  return !ext.empty() && ext.size() <= kExtChars && all_dos_chars(ext);
}

EntryForm entry_form(std::string_view upper_name) {
  EntryForm form;
  form.fill(' ');
  size_t pos = fill_part(upper_name, 0, form.data(), kNameChars);
  if (pos < upper_name.size()) fill_part(upper_name, pos + 1, form.data() + kNameChars, kExtChars);
  return form;
}

bool entry_matches(const EntryForm& pattern, const EntryForm& name) {
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

}  // namespace kro::dos_names
