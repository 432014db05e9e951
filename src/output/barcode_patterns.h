// Bar codes held in a job's data as a drawn pattern: printable bytes of six
// half-module units each (0x40 + units, "@" = six blank units), and the
// human-readable line in the printer's bar-code text font. Used when a
// counter kept in this form is stepped in a queued job.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kro {

// The packer: a pending byte that starts as a single 1 bit and takes the
// units most significant first; at six units it is stored.
struct PatternBuffer {
  std::string bytes;          // the stored bytes; its size is the next free position
  int16_t pending_count = 1;  // 1 + units pending
  int16_t pending_byte = 1;
};

// Packs a string of "0" and "1" units.
void pack_units(PatternBuffer& buffer, std::string_view units);
// Stores a pending byte of 1 to 5 units, padded with blank units, and returns
// the number of padding units; nothing pending: nothing stored, 0.
int16_t flush_units(PatternBuffer& buffer);

// value: 7 digits (the check digit is added).
void encode_ean8(std::string_view value, std::string& human_line, std::string& pattern_bytes);
// value: 12 digits.
void encode_ean13(std::string_view value, std::string& human_line, std::string& pattern_bytes);
// value: 11 digits. The long-bar pattern holds the guards, the first and the
// check digit; the full pattern the whole symbol.
void encode_upc_a(std::string_view value, std::string& human_line, std::string& long_bar_pattern,
                  std::string& full_pattern);
// Any text: digits, A-Z, "-", ".", "$", "/", "+", "%" and "@" (a blank)
// stay, a-z are upper-cased, everything else prints as a blank.
void encode_code39(std::string_view value, std::string& pattern_bytes);
// Pairs of digits; a last odd digit is not encoded.
void encode_itf(std::string_view value, std::string& pattern_bytes);

}  // namespace kro
