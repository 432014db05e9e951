// Memory that reads as zero and costs nothing until it is written: taken
// fresh from the system instead of cleared by hand, so a large buffer that a
// run may never fill does not slow the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kro {

struct ZeroedRelease {
  size_t size = 0;
  void operator()(uint8_t* p) const;
};
using ZeroedBytes = std::unique_ptr<uint8_t[], ZeroedRelease>;

// n bytes of zeros; null when the system has no memory for them.
ZeroedBytes zeroed_bytes(size_t n);

}  // namespace kro
