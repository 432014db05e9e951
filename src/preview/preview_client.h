// The label preview as the program asks for it: the items of one printed
// label go to the preview module, loaded through the host layer the first
// time a label is drawn, so that no other command or screen loads the
// picture libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/job_interpreter.h"

namespace kro {

enum class PreviewOutput { kPng, kSvg, kPdf, kTerminal, kRaster };

struct PreviewRequest {
  PreviewOutput output = PreviewOutput::kPng;
  double label_length = 0;  // mm; 0 takes the lowest edge of the items
  double dots_per_mm = 8;   // the ELK520's resolution
  int columns = 0, rows = 0;
  bool tty = false;  // terminal: standard output is one, so pixel graphics may do
  char** envp = nullptr;
};

struct PreviewResult {
  std::string bytes;  // the picture or the terminal text
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;       // kRaster: 0xRRGGBB, row by row
  std::vector<std::string> notes;  // what the picture cannot show as printed
  std::string error;
  bool module_missing = false;  // the error is that the module cannot be loaded
};

// False with result.error (and module_missing) when nothing was drawn.
bool draw_preview(const std::vector<DrawnItem>& items, const PreviewRequest& request,
                  PreviewResult& result);

}  // namespace kro
