// The directory command's listing, written by the program itself: the
// output of "DIR pattern [/W] > file" laid out as DOS 3 prints it (a volume
// line, the "Directory of" line, the entries, the summary line), so the
// screens read it back as they would read one a DOS machine left behind.
// No command interpreter is ever run.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace kro {

// The listing of the files (and directories) that match pattern, in the
// normal form or the wide "/W" form. The volume has no label (host
// directories carry none), so the header reads "has no label". Line ends
// are CR LF, as a redirected DOS command wrote them.
std::string dir_listing_text(const Dos& dos, std::string_view pattern, bool wide);

// "DIR arguments > output": arguments are a pattern and optionally "/W"
// (either order, either case); the listing goes to output in the current
// directory. 0, or -1 when the file cannot be written (last_error()).
int run_dir_command(Dos& dos, std::string_view arguments, std::string_view output);

}  // namespace kro
