// A checker for ELK and ELK520 byte streams: every command that carries
// fixed-width numbers ("(#RF", "#Q", "#S", "#T", "#O") must have digits of
// the right width where the language expects them, and no magnification
// character is the 0xFF of a size the printer has no code for. Header-only, so that the
// generator fuzz target can use it as well as the tests.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace kro::test {

// "" when the stream is well formed, else what is wrong and where.
inline std::string check_elk_stream(std::string_view s, bool elk520) {
  auto digits = [&s](size_t at, size_t n) {
    if (at + n > s.size()) return false;
    for (size_t i = 0; i < n; ++i)
      if (!std::isdigit(static_cast<unsigned char>(s[at + i]))) return false;
    return true;
  };
  auto fail = [](const char* what, size_t at) {
    return std::string(what) + " at offset " + std::to_string(at);
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '#' || i + 1 >= s.size()) continue;
    const char c = s[i + 1];
    const size_t a = i + 2;
    if (c == 'Q') {
      if (!digits(a, 6)) return fail("#Q without six digits", i);
    } else if (c == 'S') {
      if (!elk520) {
        if (!digits(a + 1, 8)) return fail("#S without eight digits", i);
      } else {
        if (!digits(a + 1, 6)) return fail("#S without six place digits", i);
        if (s.substr(a + 7, 4) != "00#]") return fail("#S without 00#]", i);
        // The magnification characters: codes the printer knows, never 0xFF.
        for (size_t k = a + 11; k < a + 15 && k < s.size(); ++k)
          if (static_cast<unsigned char>(s[k]) == 0xFF) return fail("#S magnification 0xFF", i);
        if (!digits(a + 15, 6)) return fail("#S without six size digits", i);
        if (s.substr(a + 21, 2) != "#P") return fail("#S without #P", i);
      }
    } else if (c == 'T') {
      if (!digits(a, 4)) return fail("#T without four digits", i);
      if (s.substr(a + 4, 3) == "#M)") continue;  // the fixed feed label
      if (a + 4 >= s.size() || std::string_view("TYGS").find(s[a + 4]) == std::string_view::npos)
        return fail("#T without a rotation letter", i);
      std::string_view rest = s.substr(a + 5, 3);
      if (rest.substr(0, 2) != "#K" && rest != "#M)") return fail("#T without #K or #M)", i);
    } else if (c == 'O') {
      if (a + 5 > s.size() || (s[a] != 'D' && s[a] != 'H') || !digits(a + 1, 1) ||
          s[a + 2] != '0' || !digits(a + 3, 1) || s[a + 4] != '0')
        return fail("malformed #O", i);
    } else if (c == 'R' && i > 0 && s[i - 1] == '(') {
      if (s.substr(a, 3) != "F99" || !digits(a + 3, 2)) return fail("malformed (#RF", i);
    }
  }
  return "";
}

}  // namespace kro::test
