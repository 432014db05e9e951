// The names of a few recently searched host directories, sorted by their
// upper-case form, so that finding "LABEL1.MSK" as "label1.msk" costs one
// stat of the directory instead of a directory scan. An entry is checked
// against the directory's identity and modification time on every use, and
// the DOS layer drops it when it creates, renames or deletes a name there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kro {

class DirectoryNameCache {
 public:
  // The host spelling of name in dir, matched without regard to case: the
  // exact spelling when it exists, else the first in byte order. nullopt with
  // err = ENOENT when there is none, or the error of reading dir.
  std::optional<std::string> find(const std::string& dir, std::string_view name, int& err);
  void invalidate(const std::string& dir) { dirs_.erase(dir); }
  void clear() { dirs_.clear(); }

 private:
  struct Listing {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t mtime_ns = 0;
    // A directory changed within the time-stamp granularity of the file
    // system before it was read may change again without a new time stamp;
    // such a listing serves only the look-up that read it.
    bool trusted = false;
    uint64_t last_use = 0;
    std::vector<std::pair<std::string, std::string>> names;  // (upper, host), sorted
  };

  Listing* current_listing(const std::string& dir, int& err);
  void evict_if_full();

  static constexpr size_t kMaxDirectories = 16;
  std::unordered_map<std::string, Listing> dirs_;
  uint64_t uses_ = 0;
};

}  // namespace kro
