// Label pictures on cairo, bars from zint's vector output.
#include "preview/label_picture.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "output/check_digits.h"

namespace kro {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

struct ZintDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// What zint is given for a symbol: the value without the check digit the
// job carries (zint makes it), and whether the job's check digit differs.
struct ZintInput {
  int symbology = 0;
  std::string data;
  bool wide_narrow = false;  // Code 39, Interleaved 2 of 5: two element widths
  std::string problem;
};

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

ZintInput zint_input(const DrawnItem& b) {
  ZintInput in;
  const std::string& v = b.value;
  auto checked = [&](size_t n, char (*check)(std::string_view)) {
    if (v.size() != n + 1 || !all_digits(v)) {
      in.problem = "value is not " + std::to_string(n + 1) + " digits";
      return;
    }
    in.data = v.substr(0, n);
    if (check(in.data) != v.back())
      in.problem = std::string("check digit ") + v.back() + " of the job is not the symbol's " +
                   check(in.data);
  };
  switch (b.symbology) {
    case BarSymbology::kEan8:
      in.symbology = BARCODE_EANX;
      checked(7, ean8_check_digit);
      break;
    case BarSymbology::kEan13:
      in.symbology = BARCODE_EANX;
      checked(12, ean13_check_digit);
      break;
    case BarSymbology::kUpcA:
      // The job holds UPC-A in its 13-digit form, a 0 in front.
      in.symbology = BARCODE_UPCA;
      checked(12, ean13_check_digit);
      if (!in.data.empty()) in.data.erase(0, 1);
      break;
    case BarSymbology::kAddOn5:
    case BarSymbology::kAddOn2:
      in.symbology = BARCODE_EANX;
      in.data = v;
      break;
    case BarSymbology::kCode39:
      in.symbology = BARCODE_CODE39;
      in.data = v;
      in.wide_narrow = true;
      break;
    case BarSymbology::kCode93:
      in.symbology = BARCODE_CODE93;
      in.data = v;
      break;
    case BarSymbology::kItf:
      in.symbology = BARCODE_C25INTER;
      in.data = v;
      in.wide_narrow = true;
      break;
    case BarSymbology::kCode128:
      // A text the printer sets in code set B throughout is drawn so; with
      // code set changes the sets are zint's choice for the same characters.
      in.symbology =
          b.font_letter == 'B' && !b.code_set_changes ? BARCODE_CODE128B : BARCODE_CODE128;
      in.data = v;
      break;
    case BarSymbology::kNone:
      in.problem = "no symbology";
      break;
  }
  return in;
}

}  // namespace

BarDrawing bar_drawing(const DrawnItem& b) {
  BarDrawing d;
  ZintInput in = zint_input(b);
  if (in.data.empty()) {
    if (d.problem.empty()) d.problem = in.problem.empty() ? "empty value" : in.problem;
    return d;
  }
  std::unique_ptr<zint_symbol, ZintDeleter> s(ZBarcode_Create());
  if (!s) {
    d.problem = "zint cannot start";
    return d;
  }
  s->symbology = in.symbology;
  s->show_hrt = 0;  // the job's own human-readable line is drawn as text
  s->output_options = BARCODE_NO_QUIET_ZONES;
  s->scale = 0.5f;  // one module = one vector unit
  int rc = ZBarcode_Encode_and_Buffer_Vector(s.get(),
                                             reinterpret_cast<const unsigned char*>(in.data.data()),
                                             static_cast<int>(in.data.size()), 0);
  if (rc >= ZINT_ERROR || !s->vector) {
    d.problem = std::string("zint: ") + s->errtxt;
    return d;
  }
  d.problem = in.problem;
  // The bars in modules, left to right; each element (bar or space) then
  // takes the command's widths: narrow and wide for the two-width codes,
  // a whole number of narrow elements for the others.
  struct Run {
    double x, w;
  };
  std::vector<Run> runs;
  for (zint_vector_rect* r = s->vector->rectangles; r; r = r->next)
    runs.push_back({r->x, r->width});
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& c) { return a.x < c.x; });
  // Touching rectangles (a bar drawn in two parts) are one bar.
  std::vector<Run> merged;
  for (const Run& r : runs) {
    if (!merged.empty() && std::abs(merged.back().x + merged.back().w - r.x) < 0.01)
      merged.back().w = std::max(merged.back().w, r.x + r.w - merged.back().x);
    else if (merged.empty() || r.x >= merged.back().x + merged.back().w - 0.01)
      merged.push_back(r);
  }
  if (merged.empty()) {
    d.problem = "zint drew no bars";
    return d;
  }
  auto width_of = [&](double modules) {
    long m = std::lround(modules);
    if (in.wide_narrow) return m <= 1 ? b.narrow : b.wide;
    return static_cast<double>(std::max(1L, m)) * b.narrow;
  };
  double x = 0;
  double prev_end = merged.front().x;
  for (const Run& r : merged) {
    if (r.x > prev_end + 0.01) x += width_of(r.x - prev_end);
    double w = width_of(r.w);
    d.bars.push_back({x, w});
    x += w;
    prev_end = r.x + r.w;
  }
  d.width = x;
  return d;
}

namespace {

// The size of an item before rotation (mm).
void natural_size(const DrawnItem& it, const BarDrawing& bars, double* w, double* h) {
  if (it.kind == DrawnKind::kBarcode) {
    *w = bars.width;
    *h = it.height;
  } else {
    *w = static_cast<double>(it.value.size()) * it.pitch;
    *h = it.height;
  }
}

Box box_of(const DrawnItem& it, const BarDrawing& bars) {
  double w = 0, h = 0;
  natural_size(it, bars, &w, &h);
  if (it.rotation == 90 || it.rotation == 270) std::swap(w, h);
  return {it.x, it.y, it.x + w, it.y + h};
}

// From the item's own frame (u right along the text, v down) to the label.
void place_item(cairo_t* cr, const DrawnItem& it, double w, double h) {
  cairo_translate(cr, it.x, it.y);
  switch (it.rotation) {
    case 90:
      cairo_translate(cr, h, 0);
      cairo_rotate(cr, M_PI / 2);
      break;
    case 180:
      cairo_translate(cr, w, h);
      cairo_rotate(cr, M_PI);
      break;
    case 270:
      cairo_translate(cr, 0, w);
      cairo_rotate(cr, -M_PI / 2);
      break;
    default:
      break;
  }
}

// cairo and fontconfig keep the faces they found for the life of the
// process; they are given back at its end, so that nothing stays behind.
void release_font_caches() {
  cairo_debug_reset_static_data();
  FcFini();
}

void draw_text(cairo_t* cr, const DrawnItem& it) {
  if (it.pitch <= 0 || it.height <= 0) return;
  static const bool released_at_exit = std::atexit(release_font_caches) == 0;
  (void)released_at_exit;
  cairo_select_font_face(cr, kPreviewFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 1.0);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  const double advance = fe.max_x_advance > 0 ? fe.max_x_advance : 0.6;
  const double cell = fe.ascent + fe.descent > 0 ? fe.ascent + fe.descent : 1.0;
  // The face's cell scaled to the character pitch and height of the
  // command; the glyphs' own shapes are the face's.
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, it.pitch / advance, it.height / cell);
  cairo_set_font_matrix(cr, &m);
  const double baseline = fe.ascent * it.height / cell;
  char glyph[2] = {0, 0};
  for (size_t i = 0; i < it.value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(it.value[i]);
    if (c <= ' ' || c > 126) continue;
    glyph[0] = static_cast<char>(c);
    cairo_move_to(cr, static_cast<double>(i) * it.pitch, baseline);
    cairo_show_text(cr, glyph);
  }
}

void draw_scene(cairo_t* cr, const LabelScene& scene) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // The label's edge, light, so that it never counts as ink.
  cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
  cairo_set_line_width(cr, 0.1);
  cairo_rectangle(cr, 0.05, 0.05, std::max(0.0, scene.width - 0.1),
                  std::max(0.0, scene.length - 0.1));
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (size_t k = 0; k < scene.items.size(); ++k) {
    const DrawnItem& it = scene.items[k];
    if (it.kind == DrawnKind::kOutline) continue;
    double w = 0, h = 0;
    natural_size(it, scene.bars[k], &w, &h);
    cairo_save(cr);
    place_item(cr, it, w, h);
    if (it.kind == DrawnKind::kBarcode) {
      // Bars as the printer's dots: whole, never shaded at their edges.
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
      for (const Bar& b : scene.bars[k].bars) cairo_rectangle(cr, b.x, 0, b.w, it.height);
      cairo_fill(cr);
    } else {
      // A bar code's line stands on white where it overlaps the bars, as
      // the digits of an EAN/UPC symbol do.
      if (it.kind == DrawnKind::kHumanReadable) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
      }
      draw_text(cr, it);
    }
    cairo_restore(cr);
  }
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

int dots(double mm, double dots_per_mm) {
  return std::max(1, static_cast<int>(std::ceil(mm * dots_per_mm - 1e-9)));
}

}  // namespace

LabelScene make_scene(std::vector<DrawnItem> items, double label_length) {
  LabelScene s;
  s.items = std::move(items);
  s.bars.resize(s.items.size());
  s.boxes.resize(s.items.size());
  double right = 0, bottom = 0;
  for (size_t k = 0; k < s.items.size(); ++k) {
    const DrawnItem& it = s.items[k];
    if (it.kind == DrawnKind::kOutline) {
      s.width = std::max(s.width, it.width);
      continue;
    }
    if (it.kind == DrawnKind::kBarcode) {
      s.bars[k] = bar_drawing(it);
      if (!s.bars[k].problem.empty())
        s.notes.push_back(std::string(symbology_name(it.symbology)) + " at offset " +
                          std::to_string(it.offset) + ": " + s.bars[k].problem);
      if (it.function_characters)
        s.notes.push_back("Code 128 at offset " + std::to_string(it.offset) +
                          ": function characters are not drawn");
    }
    s.boxes[k] = box_of(it, s.bars[k]);
    right = std::max(right, s.boxes[k].x1);
    bottom = std::max(bottom, s.boxes[k].y1);
  }
  s.width = std::max(s.width, right);
  s.length = label_length > 0 ? std::max<double>(label_length, bottom) : bottom;
  if (s.width <= 0) s.width = 1;
  if (s.length <= 0) s.length = 1;
  for (size_t k = 0; k < s.items.size(); ++k)
    if (s.items[k].kind == DrawnKind::kOutline) s.boxes[k] = {0, 0, s.width, s.length};
  return s;
}

bool render_picture(const LabelScene& scene, PictureFormat format, double dots_per_mm,
                    std::string& out, std::string* error) {
  out.clear();
  cairo_surface_t* surface = nullptr;
  double scale = kPointsPerMm;
  if (format == PictureFormat::kPng) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, dots(scene.width, dots_per_mm),
                                         dots(scene.length, dots_per_mm));
    scale = dots_per_mm;
  } else if (format == PictureFormat::kSvg) {
    surface = cairo_svg_surface_create_for_stream(append_bytes, &out, scene.width * kPointsPerMm,
                                                  scene.length * kPointsPerMm);
  } else {
    surface = cairo_pdf_surface_create_for_stream(append_bytes, &out, scene.width * kPointsPerMm,
                                                  scene.length * kPointsPerMm);
  }
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  draw_scene(cr, scene);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (format == PictureFormat::kPng && status == CAIRO_STATUS_SUCCESS)
    status = cairo_surface_write_to_png_stream(surface, append_bytes, &out);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    if (error) *error = cairo_status_to_string(status);
    return false;
  }
  return true;
}

Raster render_raster(const LabelScene& scene, double dots_per_mm) {
  Raster r;
  r.width = dots(scene.width, dots_per_mm);
  r.height = dots(scene.length, dots_per_mm);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, r.width, r.height);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, dots_per_mm, dots_per_mm);
  draw_scene(cr, scene);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  r.rgb.assign(static_cast<size_t>(r.width) * static_cast<size_t>(r.height), 0xFFFFFF);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < r.height; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(data + y * stride);
      for (int x = 0; x < r.width; ++x)
        r.rgb[static_cast<size_t>(y) * static_cast<size_t>(r.width) + static_cast<size_t>(x)] =
            row[x] & 0xFFFFFF;
    }
  }
  cairo_surface_destroy(surface);
  return r;
}

Raster fit_raster(const Raster& r, int columns, int rows) {
  double f = 1.0;
  if (columns > 0 && r.width > columns) f = std::min(f, static_cast<double>(columns) / r.width);
  if (rows > 0 && r.height > 2 * rows) f = std::min(f, 2.0 * rows / r.height);
  if (f >= 1.0) return r;
  Raster out;
  out.width = std::max(1, static_cast<int>(r.width * f));
  out.height = std::max(1, static_cast<int>(r.height * f));
  out.rgb.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  // Each target pixel is the darkest of its source area, so that thin bars
  // and strokes stay visible when shrunk.
  for (int y = 0; y < out.height; ++y) {
    int sy0 = static_cast<int>(y / f), sy1 = std::max(sy0 + 1, static_cast<int>((y + 1) / f));
    for (int x = 0; x < out.width; ++x) {
      int sx0 = static_cast<int>(x / f), sx1 = std::max(sx0 + 1, static_cast<int>((x + 1) / f));
      uint32_t darkest = 0xFFFFFF;
      int best = 3 * 255;
      for (int sy = sy0; sy < std::min(sy1, r.height); ++sy)
        for (int sx = sx0; sx < std::min(sx1, r.width); ++sx) {
          uint32_t p = r.rgb[static_cast<size_t>(sy) * static_cast<size_t>(r.width) +
                             static_cast<size_t>(sx)];
          int lum = static_cast<int>((p >> 16) & 0xFF) + static_cast<int>((p >> 8) & 0xFF) +
                    static_cast<int>(p & 0xFF);
          if (lum < best) {
            best = lum;
            darkest = p;
          }
        }
      out.rgb[static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)] =
          darkest;
    }
  }
  return out;
}

}  // namespace kro
