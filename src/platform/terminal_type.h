// Whether the terminal type named by TERM can be used. Asked before curses
// starts: a failed newterm() leaves memory behind, a failed look-up does not.
#pragma once

#include <string>

namespace kro {

// True when terminfo knows the type; otherwise false with the reason.
bool terminal_type_known(std::string* reason);

}  // namespace kro
