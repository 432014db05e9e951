// ELK520 code tables.
#include "output/elk520_codes.h"

namespace kro {

// Three stateless lookups turn magnifications, element widths and character sizes into single code
// characters, each with a fallback for values outside its table.
char mag_letter(int n) {
  switch (n) {
    case 2:
      return '2';
    case 4:
      return '4';
    case 8:
      return '8';
    case 16:
      return 'G';
    default:
      return '1';
  }
}

char dot_code(int n) {
  if (n >= 0 && n <= 9) return static_cast<char>('0' + n);
  if (n >= 10 && n <= 35) return static_cast<char>('A' + n - 10);
  return static_cast<char>(0xFF);
}

char size_letter(int dots) {
  if (dots <= 8) return 'F';
  if (dots <= 15) return "EDCBA9G"[dots - 9];
  if (dots <= 24) return static_cast<char>('0' + dots - 16);
  if (dots <= 27) return 'H';
  if (dots <= 41) return "IJKLMNO"[(dots - 28) / 2];
  if (dots <= 52) return 'Q';
  // Steps of eight dots: 53-60 give 'R' and 117-124 'Z'. The next row runs from 'a' at 125 to 'y'
  // at 324.
  if (dots <= 124) return static_cast<char>('R' + (dots - 53) / 8);
  if (dots <= 324) return static_cast<char>('a' + (dots - 125) / 8);
  return 'z';
}

}  // namespace kro
