// The entry point of the preview module: the program's request in, the
// picture, the raster or the terminal text out (see platform/preview_module.h).
#include <exception>

#include "platform/preview_module.h"
#include "preview/label_picture.h"
#include "preview/terminal_picture.h"

namespace kro {

namespace {

// Reverses c_item field by field. The value is copied, so the scene built from these items holds
// no pointer into the program's strings.
DrawnItem drawn_item(const kro_preview_item& c) {
  DrawnItem d;
  d.kind = static_cast<DrawnKind>(c.kind);
  d.offset = c.offset;
  d.x = c.x;
  d.y = c.y;
  d.rotation = c.rotation;
  d.rotation_letter = c.rotation_letter;
  d.font_letter = c.font_letter;
  d.size_letter = c.size_letter;
  d.pitch = c.pitch;
  d.height = c.height;
  d.x_mag = c.x_mag;
  d.y_mag = c.y_mag;
  d.symbology = static_cast<BarSymbology>(c.symbology);
  d.narrow = c.narrow;
  d.wide = c.wide;
  d.human_readable = c.human_readable != 0;
  d.function_characters = c.function_characters != 0;
  d.code_set_changes = c.code_set_changes != 0;
  d.barcode = c.barcode;
  d.counter = c.counter != 0;
  d.step = c.step;
  d.every = c.every;
  d.counter_from = c.counter_from;
  d.counter_to = c.counter_to;
  // The length comes from value_size, so a zero byte inside the value does not cut it short.
  if (c.value) d.value.assign(c.value, c.value_size);
  d.width = c.width;
  return d;
}

// Tries pixel graphics first on a terminal and takes an empty answer from graphics_picture as the
// sign to use half blocks, which need no detection.
std::string terminal_text(const Raster& raster, const kro_preview_request& r) {
  const int columns = r.columns, rows = r.rows;
  std::string text;
  if (r.tty) {
    TerminalGraphics mode = detect_terminal_graphics(r.envp);
    // Two rows stay free below the picture when there are more than two: 24 rows leave 22 for it.
    text = graphics_picture(raster, mode, columns, rows > 2 ? rows - 2 : rows, r.envp);
  }
  // Here two rows or fewer become 0, which fit_raster reads as no limit on the height. With 24
  // rows the limit is 22 character rows, so 44 pixel rows.
  if (text.empty())
    text =
        half_block_picture(fit_raster(raster, columns > 0 ? columns : 80, rows > 2 ? rows - 2 : 0));
  return text;
}

// Returns 0 once the picture has gone to the sink, or 1 after sending an error.
int draw(const kro_preview_request* r, const kro_preview_sink* sink) {
  try {
    std::vector<DrawnItem> items;
    items.reserve(r->item_count);
    for (size_t i = 0; i < r->item_count; ++i) items.push_back(drawn_item(r->items[i]));
    LabelScene scene = make_scene(std::move(items), r->label_length);
    // Notes go out before drawing, so the program receives them even when the picture then fails.
    for (const std::string& note : scene.notes) sink->note(sink->context, note.c_str());
    switch (r->output) {
      case KRO_PREVIEW_PNG:
      case KRO_PREVIEW_SVG:
      case KRO_PREVIEW_PDF: {
        const PictureFormat format = r->output == KRO_PREVIEW_PNG   ? PictureFormat::kPng
                                     : r->output == KRO_PREVIEW_SVG ? PictureFormat::kSvg
                                                                    : PictureFormat::kPdf;
        std::string picture, error;
        if (!render_picture(scene, format, r->dots_per_mm, picture, &error)) {
          sink->error(sink->context, error.c_str());
          return 1;
        }
        sink->bytes(sink->context, picture.data(), picture.size());
        return 0;
      }
      case KRO_PREVIEW_TERMINAL: {
        std::string text = terminal_text(render_raster(scene, r->dots_per_mm), *r);
        sink->bytes(sink->context, text.data(), text.size());
        return 0;
      }
      case KRO_PREVIEW_RASTER: {
        // The limits count characters, with two pixel rows to each: 80 columns and 24 rows allow
        // at most 80 by 48 pixels.
        Raster fitted = fit_raster(render_raster(scene, r->dots_per_mm), r->columns, r->rows);
        // The pixels belong to fitted and are gone when this case returns, so the callback has to
        // copy them.
        sink->raster(sink->context, fitted.width, fitted.height, fitted.rgb.data());
        return 0;
      }
    }
    sink->error(sink->context, "no such kind of preview");
  } catch (const std::exception& e) {
    // Nothing thrown may cross into the program through the C entry.
    sink->error(sink->context, e.what());
  }
  return 1;
}

// Static storage keeps the pointer handed out by the entry function valid for as long as the
// module stays loaded.
constexpr kro_preview_module kModule{KRO_PREVIEW_VERSION, draw};

}  // namespace

}  // namespace kro

// C linkage keeps the symbol name unmangled, and default visibility exports it even if the build
// hides other symbols.
extern "C" __attribute__((visibility("default"))) const kro_preview_module* kro_preview_entry() {
  return &kro::kModule;
}
