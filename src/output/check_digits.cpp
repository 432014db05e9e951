// Check digits of EAN-8, EAN-13 and UPC-A, and the German letter mapping.
#include "output/check_digits.h"

#include <array>

namespace kro {

namespace {

// 3, 1, 3, 1, ...: EAN-8 uses entries 0-6, EAN-13 entries 7-18.
constexpr std::array<int16_t, 19> kCheckWeights = {3, 1, 3, 1, 3, 1, 3, 1, 3, 1,
                                                   3, 1, 3, 1, 3, 1, 3, 1, 3};

int digit_at(std::string_view digits, size_t i) {
  return i < digits.size() ? digits[i] - '0' : 0;
}

char check_character(int sum) {
  int rest = ((sum % 10) + 10) % 10;
  return static_cast<char>('0' + (10 - rest) % 10);
}

char weighted_check(std::string_view digits, size_t count, size_t first_weight) {
  int sum = 0;
  for (size_t i = 0; i < count; ++i) sum += digit_at(digits, i) * kCheckWeights[first_weight + i];
  return check_character(sum);
}

// The German national positions of ISO 646 for the code page 437 umlauts.
char german_letter(unsigned char c) {
  switch (c) {
    case 0x81:
      return '}';  // u umlaut
    case 0x84:
      return '{';  // a umlaut
    case 0x8E:
      return '[';  // A umlaut
    case 0x94:
      return '|';  // o umlaut
    case 0x99:
      return '\\';  // O umlaut
    case 0x9A:
      return ']';  // U umlaut
    default:
      return 0;
  }
}

}  // namespace

char ean8_check_digit(std::string_view digits) {
  return weighted_check(digits, 7, 0);
}

char ean13_check_digit(std::string_view digits) {
  return weighted_check(digits, 12, 7);
}

char upc_a_check_digit(std::string_view digits) {
  int odd = 0, even = 0;
  for (size_t i = 0; i < 11; ++i) (i % 2 == 0 ? odd : even) += digit_at(digits, i);
  return check_character(3 * odd + even);
}

char to_printer_char(unsigned char c) {
  if (c >= 33 && c <= 125) return static_cast<char>(c);
  char g = german_letter(c);
  return g ? g : '@';
}

char to_printer_char_or_blank(unsigned char c) {
  if (c >= 33 && c <= 125) return static_cast<char>(c);
  char g = german_letter(c);
  return g ? g : ' ';
}

}  // namespace kro
