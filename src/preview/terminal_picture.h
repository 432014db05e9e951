// A label picture on a terminal: sixel or kitty graphics where the terminal
// is known to show them, else Unicode upper half blocks, two pixel rows per
// character cell in 24-bit colour.
#pragma once

#include <string>

#include "preview/label_picture.h"

namespace kro {

enum class TerminalGraphics { kHalfBlocks, kSixel, kKitty };

// From the environment (TERM and the variables terminals set of their own).
TerminalGraphics detect_terminal_graphics(char** envp);

// Rows of "▀" whose foreground is the upper pixel and background the lower
// one; colour escapes only where the colour changes, a reset at each row's
// end. Nothing but those characters, the escapes and line ends.
std::string half_block_picture(const Raster& r);

// Sixel or kitty graphics at most `columns` x `rows` cells. The caller falls
// back to half blocks when this is empty.
std::string graphics_picture(const Raster& r, TerminalGraphics mode, int columns, int rows,
                             char** envp);

}  // namespace kro
