// The terminfo look-up of TERM (term.h is kept out of the other terminal files:
// its capability macros take common names such as "lines" and "columns").
#include "platform/terminal_type.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>

namespace kro {

bool terminal_type_known(std::string* reason) {
  int status = 0;
  if (setupterm(nullptr, 1, &status) == OK) {
    del_curterm(cur_term);
    return true;
  }
  const char* type = std::getenv("TERM");
  std::string name = type ? type : "";
  if (name.empty())
    *reason = "TERM is not set";
  else if (status == 0)
    *reason = "cannot use the terminal type \"" + name + "\": not in the terminal database";
  else
    *reason = "cannot use the terminal type \"" + name + "\": no terminal database";
  return false;
}

}  // namespace kro
