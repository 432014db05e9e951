// Upper case of the letters a to z only. Operator input and the words of the
// files are CP437 bytes: the other bytes, umlauts included, keep their meaning.
#pragma once

#include <string>
#include <string_view>

namespace kro {

constexpr char upper_ascii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string upper_ascii(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = upper_ascii(c);
  return u;
}

inline void make_upper_ascii(std::string& s) {
  for (char& c : s) c = upper_ascii(c);
}

}  // namespace kro
