// Command-line options of the batch commands, on the C library's getopt_long:
// "--opt value" and "--opt=value", unambiguous abbreviations, "--" ending the
// options, options and operands in any order. Paths are taken from the
// directory the command was started in.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kro {

struct OptionSpec {
  const char* name;  // long name without "--"
  bool takes_value;
  int id;           // handed to the handler
  char letter = 0;  // a short form ('o' for -o), or 0
};

// Parses argv[first..argc) (argv is permuted, as getopt does). on_option
// gets each option's id and value and returns "" or an error. Operands are
// appended to operands. Returns "" or the first error, worded for the user.
std::string parse_options(
    int argc, char** argv, int first, const std::vector<OptionSpec>& specs,
    const std::function<std::string(int id, const std::string& value)>& on_option,
    std::vector<std::string>& operands);

// A path named on the command line, made absolute against the directory the
// command was started in ("-" stays standard input or output).
std::string path_from_start(const std::string& path);

}  // namespace kro
