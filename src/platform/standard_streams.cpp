// Streams over the C library's stdout and stderr, without a buffer of their own.
#include "platform/standard_streams.h"

#include <cstdio>
#include <streambuf>

namespace kro {

namespace {

// Hands output straight to a C FILE: no put area is set, so single characters go through
// overflow() and runs through xsputn(), leaving stdio to buffer. Each accessor builds its stream
// on the first call and returns that same object afterwards.
class StdioBuf final : public std::streambuf {
 public:
  explicit StdioBuf(std::FILE* file) : file_(file) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return std::fputc(c, file_) == EOF ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<size_t>(n), file_));
  }
  int sync() override { return std::fflush(file_) == 0 ? 0 : -1; }

 private:
  std::FILE* file_;
};

}  // namespace

std::ostream& standard_output() {
  static StdioBuf buf(stdout);
  static std::ostream out(&buf);
  return out;
}

std::ostream& standard_error() {
  struct ErrorStream {
    ErrorStream() {
      stream.setf(std::ios_base::unitbuf);
      stream.tie(&standard_output());
    }
    // Must stay declared before stream, whose initialiser takes its address: members are built in
    // declaration order.
    StdioBuf buf{stderr};
    std::ostream stream{&buf};
  };
  static ErrorStream err;
  return err.stream;
}

}  // namespace kro
