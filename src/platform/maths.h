// The two pieces of floating-point arithmetic that would need the C maths
// library: nothing else in the program does, and loading that library took
// some 60 us of every start.
#pragma once

namespace kro {

// pow(10, n) as the C library gives it: exact up to 10^22; beyond, the
// library's own result (which is not always the nearest double), with the
// library loaded on first need.
double power_of_ten(int n);

// fmodf(x, y): x less the largest multiple of y that does not pass it,
// with x's sign. The remainder is exact, so it is the library's to the bit.
float float_remainder(float x, float y);

}  // namespace kro
