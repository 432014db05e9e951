// The ELK generator: the loaded mask and the values of one run as an ELK
// print job (label head with its blank bands, font line, field commands with
// block breaks, trailer).
#include <algorithm>

#include "output/band_map.h"
#include "output/check_digits.h"
#include "output/elk_language.h"
#include "output/generators.h"
#include "output/truncation.h"

namespace kro {

namespace {

using elk::DefinitionContext;
using elk::LabelWriter;
using elk::Place;
using elk::plan_record;
using elk::RecordPlan;
using elk::Symbology;

constexpr long kMaxHeight = 99;  // two digits
constexpr int kMaxPlace = elk::kMaxPosition;

// A bar height: at least `minimum`, at most two digits.
long bar_height(LabelWriter& w, long h, long minimum) {
  h = std::max(h, minimum);
  if (h > kMaxHeight) {
    w.clipped();
    h = kMaxHeight;
  }
  return h;
}

// Places derived from a field's own (offsets of a few mm) stay within three
// digits; the field itself was checked before.
int held_place(LabelWriter& w, long v) {
  if (v < 0 || v > kMaxPlace) {
    if (v > kMaxPlace) w.clipped();
    return static_cast<int>(std::clamp<long>(v, 0, kMaxPlace));
  }
  return static_cast<int>(v);
}

void write_barcode_head(LabelWriter& w, char letter, int x, int y, long h) {
  w.put("#S");
  w.put(letter);
  w.number(x, 3);
  w.number(y, 3);
  w.number(h, 2);
}

void write_line_head(LabelWriter& w, int x, int y, char size) {
  w.put("#Q");
  w.number(x, 3);
  w.number(y, 3);
  w.put(size);
}

// EAN-8, EAN-13 and UPC-A: bars with their check digit, then the line the
// ELK always prints below them.
void write_ean_upc(DefinitionContext& ctx, MaskField& f, Place p, Symbology s) {
  LabelWriter& w = ctx.w;
  const bool large = f.mag == 15;
  const bool turned = f.rotation == 180;
  f.extra_a.set_int16(kYes);  // the ELK prints the line whatever the mask says

  std::string digits;  // every digit of the symbol, check digit last
  char letter;
  if (s == Symbology::kEan8) {
    letter = large ? '5' : '3';
    digits = elk::fixed_chars(f.data.view(), f.length == 7 ? 7 : 8);
    if (f.length == 7) digits += ean8_check_digit(digits);
  } else if (s == Symbology::kEan13) {
    letter = large ? '4' : '2';
    digits = elk::fixed_chars(f.data.view(), f.length == 12 ? 12 : 13);
    if (f.length == 12) digits += ean13_check_digit(digits);
  } else {
    letter = large ? 'E' : 'D';
    char system = f.font[3] >= '0' && f.font[3] <= '9' ? f.font[3] : '0';
    digits = std::string("0") + system + elk::fixed_chars(f.data.view(), 10);
    digits += ean13_check_digit(digits);
  }
  const long h = bar_height(w, f.height, 3);
  const int bar_y = held_place(w, turned ? p.y + 1 : p.y);
  const int line_y = held_place(w, turned ? p.y : p.y + h - (large ? 2 : 1));
  long line_x;
  if (s == Symbology::kEan8)
    line_x = p.x + (turned || !large ? 2 : 3);
  else if (s == Symbology::kEan13)
    line_x = turned ? p.x - (large ? 3 : 2) : p.x + (large ? 3 : 2);
  else
    line_x = p.x - (turned && large ? 3 : 2);

  write_barcode_head(w, letter, p.x, bar_y, h);
  w.put("#ZB");
  w.mark_or_increment(f);
  w.put(std::string_view(digits).substr(0, digits.size() - 1));
  elk::if_terminator(w, f);
  w.put(digits.back());

  write_line_head(w, held_place(w, line_x), line_y, large ? 'C' : 'S');
  w.mark(f);
  write_grouped_digits(w, s, digits, large);
}

// The 5- and 2-digit add-ons: bars above, their line at the field's y.
void write_add_on(DefinitionContext& ctx, MaskField& f, Place p, Symbology s) {
  LabelWriter& w = ctx.w;
  const bool large = f.mag == 15;
  const bool turned = f.rotation == 180;
  const bool five = s == Symbology::kAddOn5;
  const char letter = five ? (large ? 'I' : 'F') : (large ? 'J' : 'G');
  const std::string chars = elk::fixed_chars(f.data.view(), five ? 5 : 2);
  const long h = bar_height(w, static_cast<long>(f.height) - 3, 3);
  const int bar_y = held_place(w, turned ? p.y + 1 : p.y + 3);
  const int line_y = held_place(w, turned ? p.y + h + 2 : p.y);
  long line_x = five ? p.x + 3 : p.x + (letter == 'G' && !turned ? 1 : 2);

  write_barcode_head(w, letter, p.x, bar_y, h);
  w.put(chars);
  write_line_head(w, held_place(w, line_x), line_y, large ? 'C' : 'S');
  w.put(chars);
}

void write_other_barcode(DefinitionContext& ctx, MaskField& f, const PrinterFont& font, Place p,
                         Symbology s) {
  if (!elk::is_plain_barcode(s)) return;  // a symbology the ELK does not draw
  LabelWriter& w = ctx.w;
  write_barcode_head(w, elk::plain_barcode_letter(f, font, s), p.x, p.y,
                     bar_height(w, f.height, s == Symbology::kCode128 ? 3 : 0));
  elk::write_plain_barcode_data(w, f, font, s);
}

void write_band_list(DefinitionContext& ctx, int first, int end) {
  BandMap map;
  for (int r = first; r < end; ++r) {
    const MaskField& f = ctx.mask.fields[r];
    RecordPlan plan = plan_record(ctx, f);
    if (!plan.printed) continue;
    MaskField at = f;  // marked where it is printed
    at.y = static_cast<float>(plan.place->y);
    mark_field_rows(at, *plan.font, map);
  }
  BlankBands bands;
  int16_t count = find_blank_bands(map, bands);
  if (count == 0 || bands.lengths[0] == 0) return;
  ctx.w.put('G');
  for (int i = 0; i < count; ++i) {
    if (bands.starts[i] > kMaxPlace || bands.lengths[i] > kMaxPlace) break;
    ctx.w.number(bands.starts[i], 3);
    ctx.w.number(bands.lengths[i], 3);
  }
}

char font_line_character(const MaskField& f, const PrinterFont& font, Symbology s) {
  if (font.pass > 0) return font.esc_start[1];
  if (is_upc_ean(s)) {
    // Only the large size (mag 15) has letters of its own.
    if (f.mag == 15) return s == Symbology::kEan8 ? '3' : '4';
    return 'C';
  }
  return font.esc_end[1];
}

void write_font_line(DefinitionContext& ctx, int first, int end) {
  for (int r = first; r < end; ++r) {
    const MaskField& f = ctx.mask.fields[r];
    RecordPlan plan = plan_record(ctx, f);
    if (!plan.font || !plan.place || !elk::is_placed(f)) continue;
    if (plan.font->pass < 0) continue;
    Symbology s = elk::symbology_of(f.font.view());
    if (plan.font->pass == 0 && elk::is_plain_barcode(s)) continue;
    ctx.w.put(font_line_character(f, *plan.font, s));
  }
  ctx.w.line_end();
}

void write_elk_definition(DefinitionContext& ctx, int first, int end, long trailer_count) {
  elk::write_head_start(ctx);
  ctx.w.put("#N");
  write_band_list(ctx, first, end);
  elk::write_head_end(ctx);
  write_font_line(ctx, first, end);
  static const elk::FieldWriters kWriters{nullptr, write_ean_upc, write_add_on,
                                          write_other_barcode};
  elk::write_field_commands(ctx, first, end, trailer_count, kWriters);
}

}  // namespace

GenerationReport generate_elk_job(const GeneratorInput& in, PrintJob& job, std::string& data,
                                  JobName& job_name) {
  return elk::generate_family_job(in, job, data, job_name, write_elk_definition);
}

}  // namespace kro
