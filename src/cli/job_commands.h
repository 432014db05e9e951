// kro render and kro print.
#pragma once

namespace kro {

int render_command(int argc, char** argv, char** envp);
int print_command(int argc, char** argv, char** envp);

}  // namespace kro
