// The picture of one printed label, drawn from the items the job reader
// found: bars by zint from each symbol's value and symbology at the element
// widths of the command, text in a monospace font scaled to the command's
// character pitch and height, rotation as the block's letter says. Output
// as PNG (at a chosen resolution), SVG or PDF (true size in mm), or as a
// raster for the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/job_interpreter.h"

namespace kro {

// The monospace face of the text runs (Debian: fonts-dejavu-core).
inline constexpr const char* kPreviewFontFamily = "DejaVu Sans Mono";
inline constexpr double kDefaultDotsPerMm = 8.0;  // the ELK520's resolution

// One bar of a symbol: its left edge from the symbol's left edge and its
// width, in mm, before rotation.
struct Bar {
  double x, w;
};
struct BarDrawing {
  std::vector<Bar> bars;
  double width = 0;     // mm from the first bar's left edge to the last bar's right edge
  std::string problem;  // why the symbol is not drawn, or what differs
};
BarDrawing bar_drawing(const DrawnItem& bar);

// An item's box on the label (mm): where its ink lies.
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct LabelScene {
  std::vector<DrawnItem> items;
  std::vector<BarDrawing> bars;    // per item (empty for others)
  std::vector<Box> boxes;          // per item; the outline's covers the label
  double width = 0, length = 0;    // mm
  std::vector<std::string> notes;  // what the picture cannot show as printed
};

// label_length: the mask's label length in mm (the job does not carry it);
// 0 takes the lowest edge of the items.
LabelScene make_scene(std::vector<DrawnItem> items, double label_length);

enum class PictureFormat { kPng, kSvg, kPdf };
// By the name's extension (.png, .svg, .pdf, any case); false for others.
// Inline: the program asks before it loads the preview module.
inline bool picture_format_of(std::string_view path, PictureFormat* format) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (ext == "png")
    *format = PictureFormat::kPng;
  else if (ext == "svg")
    *format = PictureFormat::kSvg;
  else if (ext == "pdf")
    *format = PictureFormat::kPdf;
  else
    return false;
  return true;
}

// The picture's bytes; false with *error when cairo refuses.
bool render_picture(const LabelScene& scene, PictureFormat format, double dots_per_mm,
                    std::string& out, std::string* error);

struct Raster {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row
};
Raster render_raster(const LabelScene& scene, double dots_per_mm);

// The raster shrunk (never enlarged) to fit `columns` and, at two pixel
// rows per character row, `rows`; 0 leaves a side free.
Raster fit_raster(const Raster& r, int columns, int rows);

}  // namespace kro
