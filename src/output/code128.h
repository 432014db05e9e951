// Code 128 text as the ELK family's bar-code command takes it: the printer
// picks the symbols, the text carries subset changes, function characters
// and the characters the command language reserves as "&" escapes.
#pragma once

#include <string>
#include <string_view>

namespace kro {

// True when the text begins with at least four digits (start in subset C).
bool code128_starts_in_c(std::string_view text);

// The encoded text, from its start in the start subset:
//   "&A".."&G" symbol values 96-102 ("&D" Code C, "&E" FNC4 / Code B in C,
//   "&G" FNC1); "&H" "#", "&I" "&", "&J" "(", "&K" ")";
//   "\\1".."\\4" in the value stand for FNC1, FNC2, FNC3, FNC4.
std::string encode_code128(std::string_view text);

}  // namespace kro
