// Code 93 full ASCII as the ELK family writes it: the four shift characters
// ($), (%), (/) and (+) are sent as ":", ";", "<" and ">".
#pragma once

#include <string>
#include <string_view>

namespace kro {

// Writes the full-ASCII form of c (one or two bytes) into out and returns how
// many; characters above 127 give nothing (0).
int code93_char(char out[2], unsigned char c);

// The full-ASCII form of a whole text.
std::string code93_text(std::string_view text);

}  // namespace kro
