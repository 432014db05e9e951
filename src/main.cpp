// kro: the interactive program, or one batch command.
#include "app/program.h"
#include "cli/commands.h"

int main(int argc, char** argv, char** envp) {
  if (argc > 1) return kro::run_command(argc, argv, envp);
  return kro::run_interactive(envp);
}
