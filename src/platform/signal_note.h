// A line that a signal ending the program writes to standard error once the
// terminal is back, for what the program would otherwise lose in silence.
#pragma once

namespace kro {

// null: none. The text must stay valid while it is set.
void set_signal_ending_note(const char* note);

}  // namespace kro
