/*
 * Flattens a preview request into the preview module's C structs, calls the module's draw function
 * and gathers the answer. The item values are lent rather than copied, so the caller's items must
 * stay unchanged until the call returns. The module answers through callbacks, which find the
 * caller's PreviewResult behind an untyped context pointer. The return code of draw, not the
 * callbacks, decides success.
 */
#include "preview/preview_client.h"

#include "platform/preview_module.h"

namespace kro {

namespace {

kro_preview_item c_item(const DrawnItem& d) {
  kro_preview_item c{};
  c.kind = static_cast<int>(d.kind);
  c.offset = d.offset;
  c.x = d.x;
  c.y = d.y;
  c.rotation = d.rotation;
  c.rotation_letter = d.rotation_letter;
  c.font_letter = d.font_letter;
  c.size_letter = d.size_letter;
  c.pitch = d.pitch;
  c.height = d.height;
  c.x_mag = d.x_mag;
  c.y_mag = d.y_mag;
  c.symbology = static_cast<int>(d.symbology);
  c.narrow = d.narrow;
  c.wide = d.wide;
  c.human_readable = d.human_readable;
  c.function_characters = d.function_characters;
  c.code_set_changes = d.code_set_changes;
  c.barcode = d.barcode;
  c.counter = d.counter;
  c.step = d.step;
  c.every = d.every;
  c.counter_from = d.counter_from;
  c.counter_to = d.counter_to;
  c.value = d.value.data();
  c.value_size = d.value.size();
  c.width = d.width;
  return c;
}

int c_output(PreviewOutput o) {
  switch (o) {
    case PreviewOutput::kPng:
      return KRO_PREVIEW_PNG;
    case PreviewOutput::kSvg:
      return KRO_PREVIEW_SVG;
    case PreviewOutput::kPdf:
      return KRO_PREVIEW_PDF;
    case PreviewOutput::kTerminal:
      return KRO_PREVIEW_TERMINAL;
    case PreviewOutput::kRaster:
      return KRO_PREVIEW_RASTER;
  }
  // Reached only when o holds no named enumerator.
  return -1;
}

PreviewResult& of(void* context) {
  return *static_cast<PreviewResult*>(context);
}

}  // namespace

bool draw_preview(const std::vector<DrawnItem>& items, const PreviewRequest& request,
                  PreviewResult& result) {
  // The callbacks append, so a reused result would otherwise mix in the bytes and notes of an
  // earlier label.
  result = PreviewResult{};
  const kro_preview_module* module = preview_module(&result.error);
  if (!module) {
    result.module_missing = true;
    return false;
  }
  // Must outlive the draw call, since r.items points into it.
  std::vector<kro_preview_item> c_items;
  c_items.reserve(items.size());
  for (const DrawnItem& d : items) c_items.push_back(c_item(d));
  kro_preview_request r{};
  r.items = c_items.data();
  r.item_count = c_items.size();
  r.label_length = request.label_length;
  r.output = c_output(request.output);
  r.dots_per_mm = request.dots_per_mm;
  r.columns = request.columns;
  r.rows = request.rows;
  r.tty = request.tty;
  r.envp = request.envp;
  kro_preview_sink sink{};
  sink.context = &result;
  sink.bytes = [](void* c, const char* data, size_t size) { of(c).bytes.append(data, size); };
  sink.raster = [](void* c, int width, int height, const uint32_t* rgb) {
    PreviewResult& res = of(c);
    res.width = width;
    res.height = height;
    // A negative side cast to size_t would become a huge length; for such sizes rgb stays empty.
    if (width > 0 && height > 0)
      res.rgb.assign(rgb, rgb + static_cast<size_t>(width) * static_cast<size_t>(height));
  };
  // The text is copied into a string, as the module's pointer need not outlast the callback.
  sink.note = [](void* c, const char* text) { of(c).notes.emplace_back(text); };
  sink.error = [](void* c, const char* text) { of(c).error = text; };
  if (module->draw(&r, &sink) != 0) {
    // A message the module sent through the sink is kept.
    if (result.error.empty()) result.error = "the preview module drew nothing";
    return false;
  }
  return true;
}

}  // namespace kro
