// Powers of ten and float remainders without linking the maths library.
#include "platform/maths.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kro {

double power_of_ten(int n) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (n >= 0 && n <= 22) return kExact[n];
  using Pow = double (*)(double, double);
  static const Pow library_pow = [] {
    void* maths = ::dlopen("libm.so.6", RTLD_LAZY | RTLD_LOCAL);
    return maths ? reinterpret_cast<Pow>(::dlsym(maths, "pow")) : nullptr;
  }();
  if (library_pow) return library_pow(10.0, n);
  // Without the library, the nearest double.
  char text[16];
  std::snprintf(text, sizeof text, "1e%d", n);
  return std::strtod(text, nullptr);
}

float float_remainder(float x, float y) {
  if (std::isnan(y) || y == 0 || !std::isfinite(x)) return (x * y) / (x * y);
  // In double every step is exact: t is |y| times a power of two, and r - t
  // with t <= r < 2t loses nothing.
  double r = std::fabs(static_cast<double>(x));
  const double d = std::fabs(static_cast<double>(y));
  if (!(r >= d)) return x;  // also for an infinite y
  double t = d;
  while (t <= r / 2) t *= 2;
  while (r >= d) {
    while (t > r) t /= 2;
    r -= t;
  }
  return static_cast<float>(std::copysign(r, static_cast<double>(x)));
}

}  // namespace kro
