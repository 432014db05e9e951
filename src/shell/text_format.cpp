/*
 * Turns a printf-style format and its arguments into a std::string by two routes. strf hands the
 * whole format to vsnprintf, so its arguments must agree with it. format_message walks its text
 * once, rebuilds each conversion as a small spec, and calls snprintf only when the next argument
 * has the matching type.
 */
#include "shell/text_format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kro {

std::string strf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The measuring pass uses up ap, so the writing pass needs its own copy.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap2);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  return out;
}

std::string format_message(std::string_view fmt, const std::vector<MessageArg>& args) {
  std::string out;
  size_t next_arg = 0;
  size_t i = 0;
  while (i < fmt.size()) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    // %[flags][width][.precision][length]conversion; width and precision
    // must be literal digits (a '*' would read an argument nobody passed).
    size_t j = i + 1;
    std::string spec = "%";
    while (j < fmt.size() && std::strchr("-+ #0", fmt[j])) spec += fmt[j++];
    size_t digits = 0;
    // At most three digits are taken: in "%1234d" the 4 then stands as the conversion, fits
    // nothing, and the text comes out unchanged.
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9' && digits < 3) {
      spec += fmt[j++];
      ++digits;
    }
    if (j < fmt.size() && fmt[j] == '.') {
      spec += fmt[j++];
      digits = 0;
      while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9' && digits < 3) {
        spec += fmt[j++];
        ++digits;
      }
    }
    while (j < fmt.size() && (fmt[j] == 'l' || fmt[j] == 'h')) ++j;  // the value is long anyway
    // The text ended inside a conversion, so "50%" keeps its last sign.
    if (j >= fmt.size()) {
      out.append(fmt.substr(i));
      break;
    }
    char conv = fmt[j];
    bool is_int = std::strchr("diuoxXc", conv) != nullptr;
    bool is_str = conv == 's';
    if (next_arg < args.size() && is_int && std::holds_alternative<long>(args[next_arg])) {
      // Any h or l was dropped above, so "%5hd" becomes "%5ld" to suit a long.
      spec += 'l';
      spec += conv == 'c' ? 'd' : conv;
      // Only a match moves next_arg on: "%d %s" given just the string AB yields "%d AB".
      long v = std::get<long>(args[next_arg++]);
      if (conv == 'c') {
        out += static_cast<char>(v);
      } else {
        char buf[96];
        std::snprintf(buf, sizeof buf, spec.c_str(), v);
        out += buf;
      }
    } else if (next_arg < args.size() && is_str &&
               std::holds_alternative<std::string_view>(args[next_arg])) {
      spec += 's';
      // The copy adds the terminating NUL that %s needs and a view may lack.
      std::string value(std::get<std::string_view>(args[next_arg++]));
      int n = std::snprintf(nullptr, 0, spec.c_str(), value.c_str());
      if (n > 0) {
        std::string piece(static_cast<size_t>(n) + 1, '\0');
        std::snprintf(piece.data(), piece.size(), spec.c_str(), value.c_str());
        piece.resize(static_cast<size_t>(n));
        out += piece;
      }
    } else {
      out.append(fmt.substr(i, j - i + 1));
    }
    i = j + 1;
  }
  return out;
}

}  // namespace kro
