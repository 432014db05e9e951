// Putting the terminal back from a signal handler. endwin() is not
// async-signal-safe, so SIGTERM and SIGHUP are met with a handler that only
// writes the terminal's own reset strings (captured while curses was started)
// and sets the saved termios back, both plain system calls, then ends the
// process with status 128 + signal, as a shell reports a death by signal.
// Used by Terminal only.
#pragma once

namespace kro::terminal_signals {

// Saves the terminal settings of descriptor 0; false (errno set) when it has none.
bool save_settings();
// Sets the saved settings back (an ordinary, not a signal-time, restore).
void restore_settings();
// Installs the SIGTERM/SIGHUP handlers. Before curses starts, so that curses
// leaves those two signals alone.
void install_handlers();
void remove_handlers();
// Captures the reset strings of the curses terminal now current and arms the
// handlers to send them to out_fd; disarm() before the normal restore.
void arm(int out_fd);
void disarm();

}  // namespace kro::terminal_signals
