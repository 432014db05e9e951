// Temporary directories for file tests.
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kro::test {

namespace fs = std::filesystem;

// Gives file tests a directory of their own and small helpers to fill and inspect it, along with
// functions that read files of the source tree. The constructor makes the directory, the members
// resolve relative names through file(), and the destructor removes the tree. Failures to set
// something up are reported to the running test through ADD_FAILURE, while the reading functions
// answer with nullopt or an empty result. copy_source_files() joins the two halves, reading from
// the source tree and writing into a directory.
TempDir::TempDir(std::string_view prefix) {
  std::string pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
  if (char* made = ::mkdtemp(pattern.data())) {
    path_ = made;
  } else {
    ADD_FAILURE() << "cannot make a temporary directory from " << pattern;
  }
}

TempDir::~TempDir() {
  // Empty when mkdtemp() failed, so there is nothing to remove.
  if (path_.empty()) return;
  std::error_code ec;
  // Tests take permissions away; give them back so that everything goes.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (it->is_directory(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void TempDir::write(std::string_view relative, std::string_view content) const {
  fs::path p = file(relative);
  std::error_code ec;
  // The error is not looked at here: without the directory the file cannot be opened, and the
  // check after writing reports that.
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) ADD_FAILURE() << "cannot write " << p;
}

std::optional<std::string> TempDir::read(std::string_view relative) const {
  std::ifstream in(file(relative), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Makes missing parents as well; a directory that already exists is no error.
void TempDir::make_dir(std::string_view relative) const {
  std::error_code ec;
  fs::create_directories(file(relative), ec);
  if (ec) ADD_FAILURE() << "cannot make " << file(relative) << ": " << ec.message();
}

// An error while looking, such as a parent that cannot be searched, counts as absent.
bool TempDir::exists(std::string_view relative) const {
  std::error_code ec;
  return fs::exists(file(relative), ec);
}

// A directory that cannot be opened gives an empty list.
std::vector<std::string> TempDir::list(std::string_view relative) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(relative.empty() ? path_ : file(relative), ec);
       !ec && it != fs::end(it); it.increment(ec)) {
    std::string name = it->path().filename().string();
    // The hidden lock targets beside shared files are no file of the user's.
    if (name.size() > 5 && name[0] == '.' && name.ends_with(".~lck")) continue;
    names.push_back(std::move(name));
  }
  // The file system returns names in no fixed order, so tests can compare the list only once it is
  // sorted.
  std::sort(names.begin(), names.end());
  return names;
}

// An empty file and an unreadable one look the same here; read_source_file() tells them apart.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<std::string> read_source_file(std::string_view relative) {
  std::ifstream in(std::string(KRO_SOURCE_DIR) + "/" + std::string(relative), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string source_text(std::string_view relative) {
  return file_text(std::string(KRO_SOURCE_DIR) + "/" + std::string(relative));
}

void copy_source_files(const TempDir& to, std::string_view folder,
                       std::initializer_list<const char*> names) {
  // The name serves for both sides, and write() makes any folders in it: "a/b.txt" is taken from
  // a/b.txt below the folder and lands as a/b.txt in the directory.
  for (const char* name : names) to.write(name, source_text(std::string(folder) + "/" + name));
}

}  // namespace kro::test
