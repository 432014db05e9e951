// The one parser for millimetre values typed in the mask editor: at most
// three integer digits and one decimal, no rounding.
#pragma once

#include <string_view>

namespace kro {

// The value of the typed text, or -1.0 when it holds no number: leading
// blanks are skipped, then the longest run of digits and points is read.
// A run of four or more characters without a point among its first four is
// cut to its first three ("1234" is 123.0); only the first digit after the
// point counts ("12.55" is 12.5).
float parse_millimetres(std::string_view typed);

}  // namespace kro
