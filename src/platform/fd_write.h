// Writing a whole buffer to a descriptor.
#pragma once

#include <cstddef>

namespace kro {

// Writes all n bytes to fd, through interruptions and, on a descriptor that
// is set non-blocking (a shared terminal can be), by waiting until it takes
// more. Only system calls, so a signal handler may use it. False, with the
// error in *err when given (EIO for a write that took nothing), when the
// descriptor fails.
bool write_all(int fd, const void* data, size_t n, int* err = nullptr);

}  // namespace kro
