// The PC character set: CP437 bytes as the display memory holds them, and their
// Unicode equivalents for the terminal and for text files written in UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kro {

// Unicode code point shown for a CP437 byte (0 shows as a blank, as on the PC).
char32_t cp437_to_unicode(uint8_t byte);

// CP437 byte for a code point; -1 when CP437 has no such character.
int unicode_to_cp437(char32_t cp);

// A line of a text catalogue: valid UTF-8 is converted character by character
// (characters without a CP437 byte become '?'); anything else is taken as CP437.
std::string utf8_or_cp437_to_cp437(std::string_view line);
// The same, appended to out.
void append_as_cp437(std::string& out, std::string_view line);

// CP437 bytes to UTF-8, for screen dumps and terminal output.
std::string cp437_to_utf8(std::string_view bytes);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

// Decodes one UTF-8 sequence at text[pos]; returns its length, 0 when invalid.
size_t decode_utf8(std::string_view text, size_t pos, char32_t& cp);

}  // namespace kro
