// Dispatch of the batch commands and their common usage texts.
#include "cli/commands.h"

#include <cstring>
#include <ostream>
#include <string>

#include "app/program.h"
#include "cli/job_commands.h"
#include "cli/lookup_command.h"
#include "cli/preview_command.h"
#include "platform/standard_streams.h"

namespace kro {

namespace {

// One text serves --help and an unknown command. Its statuses 0, 1 and 3 are the values of
// exit_status in app/program.h, so a change there has to be made here as well.
const char* const kUsage =
    "usage: kro                                  the interactive program\n"
    "       kro render MASK [JOB OPTIONS] [-o FILE] [--as-sent]\n"
    "       kro print  MASK [JOB OPTIONS] [--quiet]\n"
    "       kro preview MASK [JOB OPTIONS] [-o FILE.png|.svg|.pdf] [--label N] [--dpmm N]\n"
    "       kro lookup list   MASK [--field PROMPT] [--from KEY] [--to KEY]\n"
    "       kro lookup import MASK [--field PROMPT] [--existing WHAT] [--separator SEP]\n"
    "                         [--encoding NAME] FILE.csv\n"
    "       kro lookup export MASK [--field PROMPT] [-o FILE.csv]\n"
    "       kro lookup resort MASK [--field PROMPT]\n"
    "       kro lookup pack   MASK [--field PROMPT]\n"
    "       kro --help (-h)    kro COMMAND --help    kro --version\n"
    "job options: --printer N, --copies N, --set NAME=VALUE, --mfv I=VALUE, --mfh I=VALUE,\n"
    "  --quantity H,V=N, --k D=VALUE, --date DD-MM-YYYY, --rows FILE.csv,\n"
    "  --copies-column NAME, --skip-bad-rows\n"
    "every command: --system DIR, --data DIR; lookup also --wait SECONDS\n"
    "environment: SYSKRO (system directory; default: the installed one), USRKRO (data\n"
    "  directory), SCRNTYPE (colours), KRO_LPT1 ... KRO_COM2, KRO_PRN, KRO_AUX (ports)\n"
    "exit status: 0 done, 1 printer model refused, 2 wrong usage, 3 start-up failed,\n"
    "  4 mask not loaded, 5 job refused, 6 printer error, 7 file in use, 8 value refused,\n"
    "  9 file not readable or writable, 128+N ended by signal N\n";

}  // namespace

int run_command(int argc, char** argv, char** envp) {
  // Precondition: argc is at least 2, so that argv[1] is a word. A bare kro, which means the
  // interactive program, has to be dealt with by the caller.
  std::string word = argv[1];
  if (word == "--help" || word == "-h") {
    standard_output() << kUsage;
    return cli_status::kDone;
  }
  if (word == "--version") {
    // release_text() is static, so the version prints without a Program, a system directory or any
    // start-up.
    standard_output() << "kro " << Program::release_text() << '\n';
    return cli_status::kDone;
  }
  // The whole command line is passed on with the command word still at argv[1]. Since only that
  // word is compared above, "kro render --help" arrives in render_command() and not at the general
  // usage.
  if (word == "render") return render_command(argc, argv, envp);
  if (word == "print") return print_command(argc, argv, envp);
  if (word == "preview") return preview_command(argc, argv, envp);
  if (word == "lookup") return lookup_command(argc, argv, envp);
  // Help that was asked for goes to standard output; here the usage follows an error, so it goes
  // to standard error.
  standard_error() << "kro: unknown command '" << word << "'\n" << kUsage;
  return cli_status::kUsage;
}

}  // namespace kro
