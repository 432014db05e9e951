// The terminal's line settings and its signals. A signal that ends the
// program is met with a handler that only writes the terminal's own reset
// strings (captured when the terminal was opened) and sets the saved termios
// back, both plain system calls, then ends the process with status
// 128 + signal, as a shell reports a death by signal. A stop from outside
// (SIGTSTP) gives the terminal back the same way until the program goes on.
// A resize or a resume only raises a flag that the key reading looks at. Used
// by Terminal only.
#pragma once

namespace kro::terminal_signals {

// Saves the terminal settings of descriptor 0; false (errno set) when it has none.
bool save_settings();
// Sets the saved settings back (an ordinary, not a signal-time, restore).
void restore_settings();
// The saved settings with every key delivered as typed: no echo, no line
// editing, no signal keys, no CR/LF translation in either direction; false
// (errno set) when the terminal refuses them.
bool enter_raw_mode();
// Installs the handlers of the ending signals, SIGTSTP and SIGWINCH.
void install_handlers();
void remove_handlers();
// True once after each resize of the terminal.
bool take_resize();
// True once after the program went on from a stop: the screen must be taken
// and drawn again.
bool take_resume();
// Arms the handlers to send `reset` (what gives the terminal back) to out_fd;
// disarm() before the normal restore.
void arm(int out_fd, const char* reset, unsigned long length);
void disarm();

}  // namespace kro::terminal_signals
