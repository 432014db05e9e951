/*
 * Maps private anonymous pages and frees them through a deleter that carries the mapped length.
 */
#include "platform/zeroed_memory.h"

#include <sys/mman.h>

namespace kro {

void ZeroedRelease::operator()(uint8_t* p) const {
  if (p) ::munmap(p, size);
}

ZeroedBytes zeroed_bytes(size_t n) {
  // mmap rejects a length of zero.
  if (n == 0) n = 1;
  void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return ZeroedBytes(nullptr, ZeroedRelease{0});
  return ZeroedBytes(static_cast<uint8_t*>(p), ZeroedRelease{n});
}

}  // namespace kro
