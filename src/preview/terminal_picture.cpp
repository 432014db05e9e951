// Terminal pictures. The half blocks are written here (they must fit inside
// the full-screen program too, cell by cell); the pixel protocols, whose
// encoders and terminal detection are larger, come from chafa.
#include "preview/terminal_picture.h"

#include <chafa.h>

#include <cstdio>

namespace kro {

// Kitty is asked for before sixel, so it wins where a terminal offers both. Without terminal
// information the answer is half blocks.
TerminalGraphics detect_terminal_graphics(char** envp) {
  ChafaTermDb* db = chafa_term_db_get_default();
  ChafaTermInfo* info = chafa_term_db_detect(db, envp);
  TerminalGraphics mode = TerminalGraphics::kHalfBlocks;
  if (info) {
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
      mode = TerminalGraphics::kKitty;
    else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS))
      mode = TerminalGraphics::kSixel;
    chafa_term_info_unref(info);
  }
  return mode;
}

namespace {

// Appends a 24-bit colour sequence: 0xFF8000 as foreground gives 38;2;255;128;0. The longest one
// has 19 characters, well within buf.
void colour(std::string& out, bool foreground, uint32_t c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x1b[%d;2;%u;%u;%um", foreground ? 38 : 48, (c >> 16) & 0xFF,
                (c >> 8) & 0xFF, c & 0xFF);
  out += buf;
}

}  // namespace

// One text line carries two pixel rows: the upper half block shows the top pixel in the foreground
// colour and the bottom one in the background. Five pixel rows make three lines.
std::string half_block_picture(const Raster& r) {
  std::string out;
  for (int y = 0; y < r.height; y += 2) {
    // The reset that ends each line clears both colours, so the first cell of the next must set
    // them again.
    bool first = true;
    uint32_t fg = 0, bg = 0;
    for (int x = 0; x < r.width; ++x) {
      uint32_t top =
          r.rgb[static_cast<size_t>(y) * static_cast<size_t>(r.width) + static_cast<size_t>(x)];
      // With an odd height the last line has no lower pixel row and is filled with white.
      uint32_t bottom = y + 1 < r.height
                            ? r.rgb[static_cast<size_t>(y + 1) * static_cast<size_t>(r.width) +
                                    static_cast<size_t>(x)]
                            : 0xFFFFFF;
      // A colour is written only where it changes, which keeps long runs short.
      if (first || top != fg) colour(out, true, top);
      if (first || bottom != bg) colour(out, false, bottom);
      fg = top;
      bg = bottom;
      first = false;
      out += "\u2580";
    }
    // Resetting before the line break keeps the last background from spilling past the picture.
    out += "\x1b[0m\n";
  }
  return out;
}

std::string graphics_picture(const Raster& r, TerminalGraphics mode, int columns, int rows,
                             char** envp) {
  // An empty string tells terminal_text to fall back to half blocks.
  if (mode == TerminalGraphics::kHalfBlocks || r.width <= 0 || r.height <= 0) return {};
  // Packed as three bytes per pixel without padding, hence the row stride of width * 3 below.
  std::vector<uint8_t> rgb(static_cast<size_t>(r.width) * static_cast<size_t>(r.height) * 3);
  for (size_t i = 0; i < r.rgb.size(); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(r.rgb[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(r.rgb[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(r.rgb[i]);
  }
  gint w = columns > 0 ? columns : 80, h = rows > 0 ? rows : 24;
  // Reduces w and h to cells that keep the picture's proportions; 0.5 is the width to height ratio
  // of the 10 by 20 cell set below.
  chafa_calc_canvas_geometry(r.width, r.height, &w, &h, 0.5f, FALSE, FALSE);
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, w, h);
  chafa_canvas_config_set_cell_geometry(config, 10, 20);
  chafa_canvas_config_set_pixel_mode(
      config, mode == TerminalGraphics::kKitty ? CHAFA_PIXEL_MODE_KITTY : CHAFA_PIXEL_MODE_SIXELS);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  std::string out;
  if (canvas) {
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, rgb.data(), r.width, r.height,
                                 r.width * 3);
    ChafaTermDb* db = chafa_term_db_get_default();
    ChafaTermInfo* info = chafa_term_db_detect(db, envp);
    GString* s = chafa_canvas_print(canvas, info);
    if (s) {
      // The bytes are copied first because g_string_free with TRUE also releases the buffer.
      out.assign(s->str, s->len);
      g_string_free(s, TRUE);
    }
    if (info) chafa_term_info_unref(info);
    chafa_canvas_unref(canvas);
  }
  chafa_canvas_config_unref(config);
  // No line break is added to an empty result, which must stay empty for the fallback to work.
  if (!out.empty()) out += "\n";
  return out;
}

}  // namespace kro
