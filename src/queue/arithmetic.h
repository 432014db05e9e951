// The values computed at print time: the number readers, the arithmetic (RF)
// fields with their constants K0-K9, asked once per mask.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "masks/mask.h"
#include "shell/shell.h"

namespace kro {

// The leading decimal digits within the first length characters (blanks
// before them skipped); -1 when there are none.
long read_int(int length, std::string_view text);
// Integer part before the first ".", fraction after it.
double read_number(int length, std::string_view text);

class Arithmetic {
 public:
  Arithmetic(Shell& shell, Mask& mask) : shell_(shell), mask_(mask) {}

  // Evaluates the RF field in slot `index` into its data: 0, or an error
  // 1-3 (the field is then emptied; its length is kept).
  int evaluate_arithmetic(int index, int16_t copies_wanted);

  // The constants, and whether each was entered for the loaded mask (the
  // flags live with the mask: loading a mask clears them).
  std::array<double, 10> k_values{};
  // Batch commands give the constants up front instead of asking.
  void set_constant(int digit, double value);

 private:
  double ask_constant(int digit, const MaskField& rf);

  Shell& shell_;
  Mask& mask_;
};

}  // namespace kro
