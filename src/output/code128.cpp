// The Code 128 escape encoding of the ELK family.
#include "output/code128.h"

#include "output/elk_language.h"

namespace kro {

namespace {

size_t leading_digits(std::string_view text, size_t from) {
  size_t n = 0;
  while (from + n < text.size() && text[from + n] >= '0' && text[from + n] <= '9') ++n;
  return n;
}

// The reserved characters of the command language and their escapes.
const char* reserved_escape(char c) {
  switch (c) {
    case '#':
      return "&H";
    case '&':
      return "&I";
    case '(':
      return "&J";
    case ')':
      return "&K";
    default:
      return nullptr;
  }
}

// A backslash pair: "\\" is one backslash, "\1".."\4" the function characters.
const char* backslash_escape(char next) {
  switch (next) {
    case '\\':
      return "\\";
    case '1':
      return "&G";
    case '2':
      return "&B";
    case '3':
      return "&A";
    case '4':
      return "&E";
    default:
      return nullptr;
  }
}

}  // namespace

bool code128_starts_in_c(std::string_view text) {
  return leading_digits(text, 0) >= 4;
}

std::string encode_code128(std::string_view text) {
  std::string out;
  bool subset_c = code128_starts_in_c(text);
  size_t i = 0;
  while (i < text.size()) {
    if (subset_c) {
      out.append(text.substr(i, 2));
      i += 2;
      if (leading_digits(text, i) < 2 && i < text.size()) {
        out += "&E";
        subset_c = false;
      }
      continue;
    }
    char c = text[i];
    if (const char* e = reserved_escape(c)) {
      out += e;
      ++i;
    } else if (c == '\\' && i + 1 < text.size()) {
      if (const char* b = backslash_escape(text[i + 1])) {
        out += b;
      } else {
        // The pair stays as typed, but a reserved character never goes out
        // bare: it would start a printer command inside the bar code.
        out += c;
        const char* r = reserved_escape(text[i + 1]);
        if (r)
          out += r;
        else
          out += elk::is_command_byte(static_cast<unsigned char>(text[i + 1])) ? ' ' : text[i + 1];
      }
      i += 2;
    } else if (leading_digits(text, i) >= 4) {
      out += "&D";
      subset_c = true;
    } else {
      // A control character or DEL would end or start a printer command.
      out += elk::is_command_byte(static_cast<unsigned char>(c)) ? ' ' : c;
      ++i;
    }
  }
  return out;
}

}  // namespace kro
