// printf-style formatting: strf() for the program's own fixed formats, and
// format_message() for the message catalogue, whose formats come from a file
// and so are checked conversion by conversion against the arguments given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kro {

std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

using MessageArg = std::variant<long, std::string_view>;

// Applies a catalogue text as a format. Integer conversions (d i u o x X c)
// take integer arguments and %s takes a string; a conversion that does not
// fit the next argument, or finds none, is written as it stands, so no file
// can make the program read an argument that was not passed.
std::string format_message(std::string_view fmt, const std::vector<MessageArg>& args);

}  // namespace kro
