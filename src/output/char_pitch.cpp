// Character pitch by ELK font letter.
#include "output/char_pitch.h"

#include <string_view>

namespace kro {

double char_pitch(char letter) {
  // The narrow letters run from 1.0 mm in steps of 1/8 mm, in this order.
  constexpr std::string_view kNarrow = "FEDCBA9G";
  if (size_t i = kNarrow.find(letter); i != std::string_view::npos && letter != 0)
    return 1.0 + 0.125 * static_cast<double>(i);
  if (letter >= '0' && letter <= '8') return 2.0 + 0.125 * (letter - '0');
  if (letter >= 'H' && letter <= 'N') return 3.25 + 0.25 * (letter - 'H');
  if (letter >= 'Q' && letter <= 'Z') return 6.0 + (letter - 'Q');
  if (letter >= 'a' && letter <= 'z') return 16.0 + (letter - 'a');
  return 5.0;
}

}  // namespace kro
