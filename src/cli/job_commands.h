// kro render and kro print.
#pragma once

#include <string>

namespace kro {

class Program;

int render_command(int argc, char** argv, char** envp);
int print_command(int argc, char** argv, char** envp);

// Every byte the printer would receive for the job last entered on the
// printer: all copies through a queue and the spooler onto memory (final
// parts, label advance and matrix stepping included).
std::string job_bytes_as_sent(Program& p, int printer);

}  // namespace kro
