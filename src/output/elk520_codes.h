// The one-character codes of the ELK520 language: text magnification letters,
// element widths in dots, and the font letter for a character size in dots
// (8 dots per mm, each size going to the nearest letter of the pitch table).
#pragma once

namespace kro {

// 2 "2", 4 "4", 8 "8", 16 "G", anything else "1".
char mag_letter(int n);
// 0-9 "0"-"9", 10-35 "A"-"Z"; anything else the byte 0xFF.
char dot_code(int n);
// The font letter for a character size in dots.
char size_letter(int dots);

}  // namespace kro
