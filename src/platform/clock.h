// The local time of the C library (tests fix it with faketime).
#pragma once

namespace kro {

struct LocalTime {
  int year = 0, month = 0, day = 0;  // month 1-12, day 1-31
  int hour = 0, minute = 0, second = 0;
};

LocalTime local_now();

}  // namespace kro
