#include "shell/environment.h"

#include "platform/ascii_case.h"

#include <cctype>
#include <cstring>

namespace kro {

const char* Environment::find_env(const char* name) const {
  if (!envp_ || !name) return nullptr;
  size_t n = std::strlen(name);
  for (char** e = envp_; *e; ++e) {
    const char* entry = *e;
    size_t len = std::strlen(entry);
    if (len < n) continue;
    bool same = true;
    for (size_t i = 0; i < n; ++i) {
      if (upper_ascii(entry[i]) != upper_ascii(name[i])) {
        same = false;
        break;
      }
    }
    // An entry that is exactly the name has no value: it reads as empty.
    if (same) return len > n ? entry + n + 1 : entry + len;
  }
  return nullptr;
}

}  // namespace kro
