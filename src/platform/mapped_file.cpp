// File views through mmap, and the identity of a descriptor through fstat.
#include "platform/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>

namespace kro {

std::optional<FileIdentity> identify_file(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<int64_t>(st.st_size), S_ISREG(st.st_mode)};
}

MappedFile::~MappedFile() {
  unmap();
}

bool MappedFile::map(int fd, size_t length) {
  unmap();
  if (fd < 0 || length == 0) return false;
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return false;
  // Searches jump about the file; read-ahead would only fetch pages nobody asks for.
  ::madvise(p, length, MADV_RANDOM);
  data_ = static_cast<const unsigned char*>(p);
  size_ = length;
  return true;
}

void MappedFile::unmap() {
  if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace kro
