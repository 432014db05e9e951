// Dispatch of the batch commands and their common usage texts.
#include "cli/commands.h"

#include <cstring>
#include <iostream>
#include <string>

#include "cli/job_commands.h"
#include "cli/lookup_command.h"
#include "cli/preview_command.h"

namespace kro {

namespace {

const char* const kUsage =
    "usage: kro                                  the interactive program\n"
    "       kro render MASK [JOB OPTIONS] [-o FILE] [--as-sent]\n"
    "       kro print  MASK [JOB OPTIONS] [--quiet]\n"
    "       kro preview MASK [JOB OPTIONS] [-o FILE.png|.svg|.pdf] [--label N] [--dpmm N]\n"
    "       kro lookup list   MASK [--field PROMPT] [--from KEY] [--to KEY]\n"
    "       kro lookup import MASK [--field PROMPT] FILE.csv\n"
    "       kro lookup export MASK [--field PROMPT] [-o FILE.csv]\n"
    "       kro lookup resort MASK [--field PROMPT]\n"
    "       kro lookup pack   MASK [--field PROMPT]\n"
    "       kro --help    kro COMMAND --help    kro --version\n";

}  // namespace

int run_command(int argc, char** argv, char** envp) {
  std::string word = argv[1];
  if (word == "--help" || word == "-h") {
    std::cout << kUsage;
    return cli_status::kDone;
  }
  if (word == "--version") {
    std::cout << "kro 2.001\n";
    return cli_status::kDone;
  }
  if (word == "render") return render_command(argc, argv, envp);
  if (word == "print") return print_command(argc, argv, envp);
  if (word == "preview") return preview_command(argc, argv, envp);
  if (word == "lookup") return lookup_command(argc, argv, envp);
  std::cerr << "kro: unknown command '" << word << "'\n" << kUsage;
  return cli_status::kUsage;
}

}  // namespace kro
