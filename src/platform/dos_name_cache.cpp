// Per-directory cache of upper-cased host names for case-insensitive look-ups.
#include "platform/dos_name_cache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/dos_names.h"

namespace kro {

namespace {

// Coarse kernel clocks, FAT's two-second stamps and network servers with their
// own clocks: a directory stamped less than this before it was read is not
// trusted to show its next change.
constexpr int64_t kRacyWindowNs = 2'000'000'000;

int64_t to_ns(const timespec& t) {
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return to_ns(t);
}

bool read_names(const std::string& dir, std::vector<std::pair<std::string, std::string>>& names,
                int& err) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    err = errno;
    return false;
  }
  names.clear();
  while (dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    names.emplace_back(dos_names::upper(n), std::string(n));
  }
  ::closedir(d);
  // Pairs order by upper-cased name, then by host spelling; the binary search in find() relies on
  // this, and the spelling order settles which of several matches comes first.
  std::sort(names.begin(), names.end());
  return true;
}

}  // namespace

// Stats the directory on every call and rereads it unless the cached listing is still good. The
// pointer is into dirs_, so a later call may refill or evict what it points to.
DirectoryNameCache::Listing* DirectoryNameCache::current_listing(const std::string& dir, int& err) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    err = errno;
    dirs_.erase(dir);
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) {
    err = ENOTDIR;
    return nullptr;
  }
  int64_t mtime = to_ns(st.st_mtim);
  auto it = dirs_.find(dir);
  if (it != dirs_.end()) {
    Listing& l = it->second;
    // Device and inode catch another directory put in place under the same path, which the time
    // stamp alone could miss.
    if (l.trusted && l.device == st.st_dev && l.inode == st.st_ino && l.mtime_ns == mtime) {
      l.last_use = ++uses_;
      return &l;
    }
  } else {
    // Making room before the insertion keeps the new entry from being picked for eviction itself.
    evict_if_full();
    it = dirs_.emplace(dir, Listing{}).first;
  }
  Listing& l = it->second;
  int64_t read_at = now_ns();
  if (!read_names(dir, l.names, err)) {
    dirs_.erase(it);
    return nullptr;
  }
  l.device = st.st_dev;
  l.inode = st.st_ino;
  l.mtime_ns = mtime;
  // With a stamp of 10.0 s, a read at 11.5 s stays untrusted and the next look-up reads again; one
  // at 12.5 s is trusted. A stamp in the future gives a negative difference, so it is untrusted
  // too.
  l.trusted = read_at - mtime > kRacyWindowNs;
  l.last_use = ++uses_;
  return &l;
}

void DirectoryNameCache::evict_if_full() {
  if (dirs_.size() < kMaxDirectories) return;
  auto oldest = std::min_element(dirs_.begin(), dirs_.end(), [](const auto& a, const auto& b) {
    return a.second.last_use < b.second.last_use;
  });
  dirs_.erase(oldest);
}

std::optional<std::string> DirectoryNameCache::find(const std::string& dir, std::string_view name,
                                                    int& err) {
  Listing* l = current_listing(dir, err);
  if (!l) return std::nullopt;
  std::string key = dos_names::upper(name);
  auto first =
      std::lower_bound(l->names.begin(), l->names.end(), key,
                       [](const auto& entry, const std::string& k) { return entry.first < k; });
  // An exact spelling wins over the other matches. With "README" and "readme" present, "readme"
  // finds itself, while "Readme" gets "README", which sorts first.
  auto it = first;
  for (; it != l->names.end() && it->first == key; ++it)
    if (it->second == name) return it->second;
  if (first != it) return first->second;
  err = ENOENT;
  return std::nullopt;
}

}  // namespace kro
