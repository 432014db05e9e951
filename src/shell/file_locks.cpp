// Texts of the file locks.
#include "shell/file_locks.h"

#include <cerrno>
#include <cstring>

namespace kro {

// Turns the error last recorded by the Dos object, or a path alone, into a sentence for the
// operator. A lock timeout is worded as another user holding the file. Error 0 is reported as EIO,
// since strerror(0) would describe success.
std::string lock_failure_text(const Dos& dos, std::string_view path) {
  int err = dos.last_error();
  if (err == ETIMEDOUT) return std::string(path) + " is in use by another user; try again later";
  return std::string(path) + " cannot be changed: " + std::strerror(err != 0 ? err : EIO);
}

std::string save_failure_text(const Dos& dos, std::string_view path) {
  int err = dos.last_error();
  return std::string(path) + " was not saved: " + std::strerror(err != 0 ? err : EIO);
}

void report_lock_failure(const Dos& dos, Messages& messages, std::string_view path) {
  messages.message(lock_failure_text(dos, path), messages.get_info_text(67));
}

std::string lock_wait_text(std::string_view path) {
  return "Waiting for " + std::string(path) + ", in use by another user...";
}

}  // namespace kro
