// What the look-up screens ask of the file maintenance (re-sort and pack).
// The maintenance implements it; until one is installed the keys that start
// it show nothing and do nothing.
#pragma once

#include <cstdint>

namespace kro {

class LookupMaintenance {
 public:
  virtual ~LookupMaintenance() = default;
  // 0 sorted or nothing to sort, -1 on failure.
  virtual int16_t resort_file(int16_t id_field) = 0;
  // 0 or -1; the look-up menu does not look at it.
  virtual int16_t pack_file(int16_t id_field) = 0;
};

}  // namespace kro
