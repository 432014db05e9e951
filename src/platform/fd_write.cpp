/*
 * Loops over write(2), moving on by whatever each call took, so a short write simply leads to
 * another round.
 */
#include "platform/fd_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kro {

bool write_all(int fd, const void* data, size_t n, int* err) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // poll's result is ignored, since the next write reports a lasting error itself.
      pollfd wait{fd, POLLOUT, 0};
      ::poll(&wait, 1, -1);
      continue;
    }
    if (w <= 0) {
      if (err) *err = w < 0 ? errno : EIO;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace kro
