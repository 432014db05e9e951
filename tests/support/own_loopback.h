// An address of 127.0.0.0/8 for one test server: 127.x.y.z with x, y, z
// from 1 to 254, one of 16 million, so that a client left over from another
// test on the machine never reaches it by a reused port.
#pragma once

#include <random>
#include <string>

namespace kro::test {

inline std::string own_loopback_address() {
  std::random_device random;
  std::uniform_int_distribution<int> part(1, 254);
  return "127." + std::to_string(part(random)) + "." + std::to_string(part(random)) + "." +
         std::to_string(part(random));
}

}  // namespace kro::test
