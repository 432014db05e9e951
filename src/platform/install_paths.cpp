/*
 * Derives the directory from the running program's own path, read through /proc, and accepts it
 * only if system.kro is a regular file there.
 */
#include "platform/install_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace kro {

namespace {
bool has_system_file(const std::string& dir) {
  struct stat st;
  return ::stat((dir + "/system.kro").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

std::optional<std::string> installed_system_directory() {
  char exe[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string path(exe, static_cast<size_t>(n));
    size_t bin = path.rfind('/');
    // Drops the last two components: for /opt/kro/bin/kro, bin is 12 and prefix 8, leaving
    // /opt/kro.
    size_t prefix = bin == std::string::npos ? std::string::npos : path.rfind('/', bin - 1);
    if (prefix != std::string::npos) {
      std::string dir = path.substr(0, prefix) + "/share/kro/system";
      if (has_system_file(dir)) return dir;
    }
  }
  return std::nullopt;
}

}  // namespace kro
