// Whether a descriptor is a terminal, and its size in character cells.
#pragma once

namespace kro {

// False when fd is no terminal; *columns and *rows are 0 when the terminal
// does not tell its size.
bool terminal_size(int fd, int* columns, int* rows);

}  // namespace kro
