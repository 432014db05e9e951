// Powers of ten and float remainders agree with the C maths library to the
// bit (the tests link it; the program does not).
#include "platform/maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace kro::test {
namespace {

uint64_t bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

TEST(Maths, PowersOfTenAreThoseOfTheLibrary) {
  // 10^23 is one of those where the library's pow is not the nearest double.
  for (int n = 0; n <= 400; ++n)
    EXPECT_EQ(bits(power_of_ten(n)), bits(std::pow(10.0, static_cast<double>(n)))) << n;
}

TEST(Maths, FloatRemaindersAreThoseOfTheLibrary) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float big = std::numeric_limits<float>::max();
  struct Case {
    float x, y;
  } cases[] = {{7.5f, 2.0f},  {-7.5f, 2.0f}, {7.5f, -2.0f}, {-4.0f, 2.0f},  {0.0f, 3.0f},
               {-0.0f, 3.0f}, {1.0f, 3.0f},  {2.0f, 0.1f},  {100.3f, 4.2f}, {big, tiny},
               {big, 3.0f},   {tiny, big},   {5.0f, inf},   {-5.0f, inf},   {3e-39f, 1e-45f},
               {1e30f, 0.7f}, {0.7f, 0.35f}, {-big, 1.5f},  {12.7f, 12.7f}, {12.7f, 6.35f},
               {inf, 2.0f},   {nan, 2.0f},   {2.0f, nan},   {2.0f, 0.0f},   {-inf, -0.0f}};
  for (const Case& c : cases) {
    float got = float_remainder(c.x, c.y), want = std::fmod(c.x, c.y);
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(got)) << c.x << " % " << c.y;
    else
      EXPECT_EQ(bits(got), bits(want)) << c.x << " % " << c.y;
  }
  std::mt19937 rng(17);
  int wrong = 0;
  for (int i = 0; i < 200000; ++i) {
    uint32_t a = rng(), b = rng();
    // Exponents near each other as well as far apart.
    if (i % 2) b = (b & 0x807FFFFFu) | (a & 0x7F800000u);
    float x, y;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    float got = float_remainder(x, y), want = std::fmod(x, y);
    bool same = std::isnan(want) ? std::isnan(got) : bits(got) == bits(want);
    if (!same && ++wrong <= 5) ADD_FAILURE() << std::hexfloat << x << " % " << y;
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace kro::test
