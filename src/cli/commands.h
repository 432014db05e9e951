// The batch commands: one job without the full screen, for scripts.
#pragma once

namespace kro {

// argv[1] is the command word. Returns the process exit status.
int run_command(int argc, char** argv, char** envp);

namespace cli_status {
constexpr int kDone = 0;
constexpr int kUsage = 2;
constexpr int kStartup = 3;
constexpr int kMask = 4;
constexpr int kRefused = 5;
constexpr int kPrinterError = 6;
constexpr int kInUse = 7;  // a file stayed in use by another process for the --wait time
}  // namespace cli_status

}  // namespace kro
