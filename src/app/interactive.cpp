// The interactive program on the real terminal.
#include "app/program.h"
#include "platform/standard_streams.h"
#include "platform/terminal.h"

namespace kro {

int run_interactive(char** envp) {
  std::string error;
  std::unique_ptr<Terminal> terminal = Terminal::open(&error);
  if (!terminal) {
    standard_error() << "kro: " << error << std::endl;
    return exit_status::kStartupFailed;
  }
  // One terminal serves as both renderer and key source. It is declared before program, so it
  // outlives it, and the callback's pointer stays good for every message the program writes on its
  // way out.
  Terminal* t = terminal.get();
  Program program(envp, Program::Io{*t, *t, LazyStream(standard_output), LazyStream(standard_error),
                                    [t] { t->restore(); }});
  int status = program.run();
  terminal->restore();
  return status;
}

}  // namespace kro
