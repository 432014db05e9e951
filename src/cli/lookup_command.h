// kro lookup list|import|export|resort|pack: the look-up files of a mask from
// scripts, through the same record operations and maintenance as the screens.
#pragma once

#include <ostream>

namespace kro {

int lookup_command(int argc, char** argv, char** envp);
// With the streams to write to, for tests.
int lookup_command(int argc, char** argv, char** envp, std::ostream& out, std::ostream& err);

}  // namespace kro
