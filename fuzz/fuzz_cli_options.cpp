// Fuzz target: the command line of every batch command. The input is split
// at NUL bytes into arguments after "kro"; the run has no system directory,
// so a command that gets past its options stops at the start-up. Whatever the
// arguments, the status is one of the documented ones.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The usage texts would flood the fuzzer's output (its own reports go to
  // the descriptor, not to these streams).
  static std::ostringstream sink;
  std::cout.rdbuf(sink.rdbuf());
  std::cerr.rdbuf(sink.rdbuf());
  sink.str("");
  std::vector<std::string> args = {"kro"};
  std::string current;
  for (size_t i = 0; i < size && args.size() < 32; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(current);
  // Commands that would read standard input or wait on a printer are kept to
  // their option handling: no system directory, no data directory.
  for (std::string& a : args)
    if (a == "-" || a.rfind("--system", 0) == 0 || a.rfind("--data", 0) == 0 ||
        a.rfind("--rows", 0) == 0)
      a = "x";
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char* envp[] = {nullptr};
  int status = kro::run_command(static_cast<int>(args.size()), argv.data(), envp);
  if (status < 0 || status > kro::cli_status::kFile) __builtin_trap();
  return 0;
}
