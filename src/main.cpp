// kro: the interactive program, or one batch command.
#include <cstring>
#include <string>
#include <vector>

#include "app/program.h"
#include "cli/commands.h"
#include "platform/install_paths.h"

int main(int argc, char** argv, char** envp) {
  // Without SYSKRO an installed program uses its own system directory.
  std::vector<char*> env;
  std::string syskro;
  bool has_syskro = false;
  for (char** e = envp; e && *e; ++e) {
    has_syskro |= std::strncmp(*e, "SYSKRO=", 7) == 0;
    env.push_back(*e);
  }
  if (!has_syskro)
    if (auto dir = kro::installed_system_directory()) {
      syskro = "SYSKRO=" + *dir;
      env.push_back(syskro.data());
    }
  env.push_back(nullptr);
  if (argc > 1) return kro::run_command(argc, argv, env.data());
  return kro::run_interactive(env.data());
}
