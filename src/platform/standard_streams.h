// Standard output and standard error as streams that are made when first
// written to. The library's own (std::cout, std::cerr) are set up, with the
// locale every stream needs, at the start of any process that includes
// <iostream>: the interactive start would pay for them without writing a byte.
// Like those, they write through the C library's stdout and stderr, so they
// keep their order with what goes there directly; standard error is flushed
// after every output and flushes standard output before it.
#pragma once

#include <ostream>

namespace kro {

std::ostream& standard_output();
std::ostream& standard_error();

// A stream that is either given or made on its first use.
class LazyStream {
 public:
  LazyStream(std::ostream& stream) : stream_(&stream) {}  // NOLINT: implicit by design
  explicit LazyStream(std::ostream& (*make)()) : make_(make) {}

  std::ostream& get() const {
    if (!stream_) stream_ = &make_();
    return *stream_;
  }

 private:
  mutable std::ostream* stream_ = nullptr;
  std::ostream& (*make_)() = nullptr;
};

}  // namespace kro
