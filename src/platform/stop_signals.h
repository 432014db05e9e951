// Ctrl-C and SIGTERM during a long batch command: the handler only notes the
// signal, and the command ends at its next step, saying how far it got.
#pragma once

namespace kro::stop_signals {

// Installs the handlers for SIGINT and SIGTERM.
void catch_signals();
// The signal that asked the command to stop, or 0.
int pending();

}  // namespace kro::stop_signals
