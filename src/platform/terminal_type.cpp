// The terminfo look-up of TERM (term.h is kept out of the other terminal files:
// its capability macros take common names such as "lines" and "columns").
#include "platform/terminal_type.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>

namespace kro {

bool terminal_type_known(std::string* reason) {
  int status = 0;
  const char* type = std::getenv("TERM");
  std::string name = type ? type : "";
  if (setupterm(nullptr, 1, &status) == OK) {
    // A full screen needs cursor addressing; a terminal without it ("dumb")
    // would show a blank screen.
    char cup[] = "cup";
    char* address = tigetstr(cup);
    bool addressable = address != nullptr && address != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (addressable) return true;
    *reason = "the terminal type \"" + name +
              "\" cannot place the cursor: kro needs a full-screen terminal";
    return false;
  }
  if (name.empty())
    *reason = "TERM is not set";
  else if (status == 0)
    *reason = "cannot use the terminal type \"" + name + "\": not in the terminal database";
  else
    *reason = "cannot use the terminal type \"" + name + "\": no terminal database";
  return false;
}

}  // namespace kro
