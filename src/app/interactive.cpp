// The interactive program on the real terminal.
#include <iostream>

#include "app/program.h"
#include "platform/terminal.h"

namespace kro {

int run_interactive(char** envp) {
  std::string error;
  std::unique_ptr<Terminal> terminal = Terminal::open(&error);
  if (!terminal) {
    std::cerr << "kro: " << error << std::endl;
    return exit_status::kStartupFailed;
  }
  Terminal* t = terminal.get();
  Program program(envp, Program::Io{*t, *t, std::cout, std::cerr, [t] { t->restore(); }});
  int status = program.run();
  terminal->restore();
  return status;
}

}  // namespace kro
