// A real temporary directory under /tmp for tests that work on files: made on
// construction, removed with everything in it on destruction.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kro::test {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "kro-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's host path, without a trailing '/'.
  const std::string& path() const { return path_; }
  // The host path of a name relative to the directory ("DATA/label1.msk").
  std::string file(std::string_view relative) const;

  // Writes a file (and the directories above it), replacing what was there.
  void write(std::string_view relative, std::string_view content) const;
  // The file's bytes, or nullopt when it cannot be read.
  std::optional<std::string> read(std::string_view relative) const;
  void make_dir(std::string_view relative) const;
  bool exists(std::string_view relative) const;
  // The host names in a directory below this one ("" for itself), sorted.
  // The names in a directory, sorted, without the hidden lock targets.
  std::vector<std::string> list(std::string_view relative = "") const;
  std::vector<std::string> names() const { return list(); }

 private:
  std::string path_;
};

// The contents of a file of the source tree, e.g. "tests/data/masks/x.msk".
std::optional<std::string> read_source_file(std::string_view relative);

// The whole contents of a file ("" when it cannot be read).
std::string file_text(const std::string& path);
// A file of the source tree, e.g. "data/system/system.kro".
std::string source_text(std::string_view relative);
// Copies files of a source-tree folder (e.g. "data/system") into a directory.
void copy_source_files(const TempDir& to, std::string_view folder,
                       std::initializer_list<const char*> names);

}  // namespace kro::test
