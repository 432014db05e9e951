// The bounded text of the records: N bytes with the terminator, so at
// most N - 1 characters. Assigning more cuts the text; nothing ever writes past
// the field, whatever a file or the operator supplies.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace kro {

template <size_t N>
class FixedText {
  static_assert(N >= 1);

 public:
  static constexpr size_t kCapacity = N - 1;

  FixedText() { buf_.fill(0); }
  FixedText(std::string_view s) { assign(s); }  // NOLINT: implicit by design

  FixedText& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  void assign(std::string_view s) {
    buf_.fill(0);
    size_t n = std::min(s.size(), kCapacity);
    std::memcpy(buf_.data(), s.data(), n);
  }
  void clear() { buf_.fill(0); }

  // The text up to its terminator (an embedded NUL ends it, as in C).
  std::string_view view() const { return std::string_view(buf_.data(), std::strlen(buf_.data())); }
  std::string str() const { return std::string(view()); }
  const char* c_str() const { return buf_.data(); }
  size_t size() const { return std::strlen(buf_.data()); }
  bool empty() const { return buf_[0] == 0; }
  char operator[](size_t i) const { return i < N ? buf_[i] : 0; }

  // Raw access to all N bytes, for record I/O that copies whole fields. The
  // last byte stays the terminator.
  char* raw() { return buf_.data(); }
  const char* raw() const { return buf_.data(); }
  // Restores the terminator after a raw write.
  void seal() { buf_[N - 1] = 0; }
  void set_char(size_t i, char c) {
    if (i < kCapacity) buf_[i] = c;
  }
  void terminate_at(size_t i) {
    if (i < N) std::fill(buf_.begin() + static_cast<std::ptrdiff_t>(i), buf_.end(), 0);
  }

  bool operator==(std::string_view s) const { return view() == s; }
  template <size_t M>
  bool operator==(const FixedText<M>& o) const {
    return view() == o.view();
  }

 private:
  std::array<char, N> buf_;
};

}  // namespace kro
