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
constexpr int kValue = 8;  // a value or an input row refused
constexpr int kFile = 9;   // a named file cannot be read or written
// A signal ended the command: 128 + its number, as the shells report it.
constexpr int kSignalBase = 128;
}  // namespace cli_status

}  // namespace kro
