/*
 * Reports a terminal's size by ioctl; a refused TIOCGWINSZ still returns true, leaving both sizes
 * 0.
 */
#include "platform/tty_size.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace kro {

bool terminal_size(int fd, int* columns, int* rows) {
  *columns = *rows = 0;
  if (!isatty(fd)) return false;
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0) {
    *columns = ws.ws_col;
    *rows = ws.ws_row;
  }
  return true;
}

}  // namespace kro
