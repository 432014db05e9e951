// getopt_long with the messages of the batch commands instead of its own.
#include "cli/options.h"

#include <getopt.h>

#include <cctype>
#include <cstring>
#include <filesystem>

namespace kro {

// Builds getopt_long's short and long tables from the specs, passes each recognised option to the
// handler in command-line order, and stops at the first error, its own or the handler's. Operands
// are collected only after the option loop has ended without an error, when getopt has left them
// behind the options in argv.
std::string parse_options(
    int argc, char** argv, int first, const std::vector<OptionSpec>& specs,
    const std::function<std::string(int id, const std::string& value)>& on_option,
    std::vector<std::string>& operands) {
  std::vector<option> longs;
  std::string shorts = ":";  // a missing value is told apart from an unknown option
  for (const OptionSpec& s : specs) {
    // The code is the spec's index plus 256, clear of any letter, ':' or '?': the third spec comes
    // back as 258.
    longs.push_back(option{s.name, s.takes_value ? required_argument : no_argument, nullptr,
                           static_cast<int>(&s - specs.data()) + 256});
    if (s.letter) {
      shorts += s.letter;
      if (s.takes_value) shorts += ':';
    }
  }
  longs.push_back(option{nullptr, 0, nullptr, 0});
  // getopt sees argv[first - 1] as the program name.
  int n = argc - (first - 1);
  char** args = argv + (first - 1);
  opterr = 0;
  optind = 0;  // a full reset, as glibc takes it
  for (;;) {
    int index = -1;
    int c = getopt_long(n, args, shorts.c_str(), longs.data(), &index);
    if (c == -1) break;
    std::string given = optind - 1 < n && optind >= 1 ? args[optind - 1] : "";
    if (c == ':') {
      // For a long option optopt holds its code from 256 up, which matches no letter, so the word
      // as typed is named instead.
      for (const OptionSpec& s : specs)
        if (optopt == s.letter && s.letter) return std::string("-") + s.letter + " needs a value";
      return given + " needs a value";
    }
    if (c == '?') {
      if (optopt != 0) return std::string("unknown option -") + static_cast<char>(optopt);
      std::string name = given.substr(0, given.find('='));
      // An ambiguous abbreviation and an unknown name both arrive as '?', so prefix matches are
      // counted here: with "data" and "dpmm", "--d=5" is cut to "--d" and finds two.
      int candidates = 0;
      for (const OptionSpec& s : specs)
        if (name.size() > 2 && std::strncmp(s.name, name.c_str() + 2, name.size() - 2) == 0)
          ++candidates;
      if (candidates > 1) return "option " + name + " is ambiguous";
      for (const OptionSpec& s : specs)
        if (name == std::string("--") + s.name && !s.takes_value)
          return "option " + name + " takes no value";
      return "unknown option " + name;
    }
    const OptionSpec* spec = nullptr;
    if (c >= 256) {
      spec = &specs[static_cast<size_t>(c - 256)];
    } else {
      for (const OptionSpec& s : specs)
        if (s.letter == c) spec = &s;
    }
    if (!spec) return "unknown option " + given;
    // optarg is null for an option without a value, and a std::string must not be built from null.
    std::string error = on_option(spec->id, optarg ? optarg : "");
    if (!error.empty()) return error;
  }
  for (int i = optind; i < n; ++i) operands.emplace_back(args[i]);
  return "";
}

std::string path_from_start(const std::string& path) {
  if (path.empty() || path == "-" || path[0] == '/') return path;
  // A DOS path with a drive letter is the drive settings' to resolve.
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    return path;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  // Normalising works on the text alone, so the file need not exist: "/a/b/../x.png" becomes
  // "/a/x.png". If the current directory cannot be read, the path stays as typed.
  return ec ? path : p.lexically_normal().string();
}

}  // namespace kro
