// Reading pattern-form bar codes back, by the unit rule alone (a bar module
// is "10", a run of m space modules 2m + 1 zeros): pattern bytes to units, and
// units to the module sequence from the first bar to the last. Shared by the
// encoder tests that compare with the published tables and with zint.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kro::test {

// The unit string of pattern bytes: six units per byte, below its 0x40 bit.
inline std::string units_of(std::string_view bytes) {
  std::string u;
  for (unsigned char b : bytes) {
    EXPECT_EQ(b & 0xC0, 0x40) << "not a pattern byte: " << int(b);
    for (int bit = 5; bit >= 0; --bit) u += (b >> bit) & 1 ? '1' : '0';
  }
  return u;
}

// Modules from the first to the last bar, by the unit rule read backwards:
// between two bar units the zero run is 1 (the bar's own unit) or 2m + 2
// (that unit and m space modules).
inline std::string modules_of(std::string_view units) {
  size_t first = units.find('1'), last = units.rfind('1');
  if (first == std::string_view::npos) return "";
  std::string m = "1";
  size_t i = first + 1;
  while (i <= last) {
    size_t next = units.find('1', i);
    size_t run = next - i;
    if (run != 1) {
      EXPECT_TRUE(run >= 4 && run % 2 == 0) << "zero run of " << run << " at unit " << i;
      m.append((run - 2) / 2, '0');
    }
    m += '1';
    i = next + 1;
  }
  return m;
}

}  // namespace kro::test
