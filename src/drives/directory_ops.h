// The drive and directory operations shared by the screens: the change of the
// user data directory, the choice of the current drive, and the free space.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "masks/mask.h"
#include "shell/shell.h"

namespace kro {

// 0 on success (the current mask is forgotten), -1 on failure (InfoText 66
// with the path over 67). Either way the current directory is shown at
// column 60 of row 0.
int change_data_directory(Shell& shell, Mask& mask, std::string_view path);

// A lower-case letter counts as upper case; a number above 26 selects A:.
void select_drive(Dos& dos, char letter);

uint32_t free_disk_space(const Dos& dos);

// The end of a path that does not fit its place on the screen: a path cut at
// its end would name another directory, so the screen shows its tail.
std::string fit_path(std::string_view path, size_t width);

// Writes the current directory at column 60 of row 0, 30 wide (of which the
// screen shows 20: a longer path shows its end).
void show_current_directory(Shell& shell);

}  // namespace kro
