// Read-only views of whole files in memory, for searches that look at a few
// bytes in many places of a large file (the key search of the look-up files),
// and the identity of an open file, so that a view can be kept while the file
// it shows stays the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kro {

// Which file a descriptor is open on, and how long it is now.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  bool regular = false;  // a plain file, not a directory or a device
  bool same_file(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

// nullopt when the descriptor cannot be asked.
std::optional<FileIdentity> identify_file(int fd);

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the first length bytes of the file read-only and shared: writes made
  // through any descriptor of the same file show in the view at once. false
  // (and nothing mapped) when it cannot be mapped; length 0 maps nothing.
  bool map(int fd, size_t length);
  void unmap();

  bool mapped() const { return data_ != nullptr; }
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace kro
