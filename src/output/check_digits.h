// The check digits of the EAN/UPC family and the mapping of the PC's German
// letters to the 7-bit national character set of the ticket printers.
#pragma once

#include <cstdint>
#include <string_view>

namespace kro {

// Each takes the digits without the check digit (7, 12 or 11 of them; missing
// ones count as 0) and returns the check digit as a character "0" to "9".
// Characters that are not digits give a meaningless, but still digit, result.
char ean8_check_digit(std::string_view digits);
char ean13_check_digit(std::string_view digits);
char upc_a_check_digit(std::string_view digits);

// 33-125 unchanged; the code page 437 umlauts to their ISO 646 German places;
// anything else "@" (to_printer_char) or a blank (to_printer_char_or_blank).
char to_printer_char(unsigned char c);
char to_printer_char_or_blank(unsigned char c);

}  // namespace kro
