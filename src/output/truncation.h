// Millimetre floats to the whole numbers of the printer languages: truncated
// toward zero and held in a range, so that no float (not even a NaN from a
// damaged file) turns into an undefined integer.
#pragma once

#include <cmath>

namespace kro {

inline long trunc_in_range(double v, long lo, long hi) {
  if (std::isnan(v)) return lo;
  double t = std::trunc(v);
  if (t < static_cast<double>(lo)) return lo;
  if (t > static_cast<double>(hi)) return hi;
  return static_cast<long>(t);
}

}  // namespace kro
