// The ELK520 generator: the ELK language with magnification fields behind
// "#]" and font letters chosen for 8 dots per mm. The job level, block
// breaks, trailer and value handling are the ELK's.
#include <algorithm>

#include "output/char_pitch.h"
#include "output/check_digits.h"
#include "output/elk520_codes.h"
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

// Writes ELK520 label definitions for the shared family job code, which calls
// write_elk520_definition with a range of mask fields. Each definition is a head, a line of font
// letters, then the field commands, for which four writers are handed to write_field_commands. The
// font line and the commands both go by plan_record, so they judge a field's font and place alike.
// The barcode writers share one head layout, and values too large for their width are held at the
// limit and reported through the LabelWriter.
constexpr long kMaxNumber = 999;  // three digits
constexpr double kDotsPerMm = 8.0;

bool human_readable(const MaskField& f) {
  return f.extra_a.as_int16() == kYes;
}

// A magnification character for n dots; dot counts the printer has no code
// for are held at its widest (or narrowest) code.
char element_code(LabelWriter& w, int n) {
  // Holding n within 0-35 keeps dot_code from returning its 0xFF byte. A mag of 200 asks for 40
  // dots and gets 'Z', the code for 35.
  if (n < 0 || n > 35) {
    w.clipped();
    n = std::clamp(n, 0, 35);
  }
  return dot_code(n);
}

// Keeps a value within three digits. Only the upper end is reported as clipped; a negative value
// quietly becomes 0, since small offsets near the label edge can lead there.
long held(LabelWriter& w, long v) {
  if (v < 0 || v > kMaxNumber) {
    if (v > kMaxNumber) w.clipped();
    return std::clamp<long>(v, 0, kMaxNumber);
  }
  return v;
}

struct BarHead {
  char letter;
  int x;
  long bar_y;
  // Two narrow codes, then two wide ones; '0' stands where no wide element is given.
  char mags[4];
  long height;
  // 0 when the head asks for no readable line.
  long hr_size;
};

void write_barcode_head(LabelWriter& w, const BarHead& b) {
  w.put("#S");
  w.put(b.letter);
  w.number(b.x, 3);
  w.number(held(w, b.bar_y), 3);
  w.put("00#]");
  w.put(std::string_view(b.mags, 4));
  w.number(held(w, b.height), 3);
  w.number(held(w, b.hr_size), 3);
  w.put("#P");
}

// Narrow element in dots: mag / 5; wide: mag / 2 rounded up.
char narrow(LabelWriter& w, const MaskField& f) {
  return element_code(w, f.mag / 5);
}
// Rounding up shows at odd magnifications: mag 15 gives (15 + 1) / 2 = 8 dots, against 15 / 5 = 3
// for the narrow element.
char wide(LabelWriter& w, const MaskField& f) {
  int m = f.mag;
  return element_code(w, m >= 0 ? (m + 1) / 2 : m / 2);
}

// The human-readable line of the EAN/UPC family: its size letter, the
// magnification pair and the mark.
void write_line_head(LabelWriter& w, const MaskField& f, long x, long y) {
  // Multiples of 15 use size 'C' and count in fifteens, the others use 'S' and count in tens. So
  // mag 30 becomes 'C' with "22", and mag 20 becomes 'S' with "22".
  const bool large = f.mag % 15 == 0;
  w.put("#Q");
  w.number(held(w, x), 3);
  w.number(held(w, y), 3);
  w.put(large ? 'C' : 'S');
  w.put("#]");
  char m = mag_letter(large ? f.mag / 15 : f.mag / 10);
  w.put(m);
  w.put(m);
  w.put("#P");
  // Marked last, so that the recorded offset is where the caller's digits begin.
  w.mark(f);
}

// Collects the digits of the symbol with the check digit last, writes the bars, and adds the
// separate readable line only when the mask asks for it. All offsets derive from c and q, the
// magnification divided by 10 and by 5.
void write_ean_upc(DefinitionContext& ctx, MaskField& f, Place p, Symbology s) {
  LabelWriter& w = ctx.w;
  const bool hr = human_readable(f);
  const bool turned = f.rotation == 180;
  const int mag = f.mag, c = mag / 10, q = mag / 5;
  const long h = f.height;

  std::string digits;
  char letter;
  if (s == Symbology::kEan8) {
    letter = '3';
    // A length of 7 means the value comes without its check digit, which is then computed. With
    // another length, eight characters are taken as they stand.
    digits = elk::fixed_chars(f.data.view(), f.length == 7 ? 7 : 8);
    if (f.length == 7) digits += ean8_check_digit(digits);
  } else if (s == Symbology::kEan13) {
    letter = '2';
    digits = elk::fixed_chars(f.data.view(), f.length == 12 ? 12 : 13);
    if (f.length == 12) digits += ean13_check_digit(digits);
  } else {
    letter = 'D';
    // The fourth character of the font name supplies the number system digit, '0' if it is not a
    // digit. With the leading "0", ten value digits and the check digit this makes the 13 places
    // write_grouped_digits expects.
    char system = f.font[3] >= '0' && f.font[3] <= '9' ? f.font[3] : '0';
    digits = std::string("0") + system + elk::fixed_chars(f.data.view(), 10);
    digits += ean13_check_digit(digits);
  }

  long bar_y = p.y;
  // Turned by 180 degrees, the readable line takes the field's own y, so the bars move away from
  // it: by 2 at mag 20, and by 3 - 1 = 2 at mag 30.
  if (hr && turned) bar_y = p.y + c - (c > 2 ? 1 : 0);
  BarHead head{
      letter, p.x, bar_y, {narrow(w, f), narrow(w, f), '0', '0'}, h, hr ? (q > 5 ? q - 1 : q) : 0};
  write_barcode_head(w, head);
  w.mark_or_increment(f);
  // The check digit is held back so that an IF field's terminator falls between the value and the
  // check digit.
  w.put(std::string_view(digits).substr(0, digits.size() - 1));
  elk::if_terminator(w, f);
  w.put(digits.back());
  if (!hr) return;

  // Upright, the line sits near the lower end of the bars: y 50, height 20 and mag 15 give 50 + 20
  // - 1 - 1 = 68.
  long line_y = turned ? p.y : p.y + h - c - (mag == 15 ? 1 : 0);
  long line_x;
  if (turned) {
    line_x = s == Symbology::kEan8 ? p.x + q - (mag == 30 ? 2 : 0) : p.x - q + (mag > 10 ? 1 : 0);
  } else if (s == Symbology::kUpcA) {
    line_x = p.x - q;
  } else {
    line_x = p.x + q - (mag == 15 ? 1 : 0) + (s == Symbology::kEan13 && mag == 20 ? 1 : 0) -
             (mag == 30 ? 2 : 0);
  }
  write_line_head(w, f, std::max(0L, line_x), line_y);

  const bool large = mag % 15 == 0;
  write_grouped_digits(w, s, digits, large);
}

void write_add_on(DefinitionContext& ctx, MaskField& f, Place p, Symbology s) {
  LabelWriter& w = ctx.w;
  const bool hr = human_readable(f);
  const bool turned = f.rotation == 180;
  const bool five = s == Symbology::kAddOn5;
  const int mag = f.mag, c = mag / 10, q = mag / 5;
  const std::string chars = elk::fixed_chars(f.data.view(), five ? 5 : 2);

  long bar_h = f.height;
  long bar_y = p.y;
  if (hr) {
    // The line takes its room from the field's height. At mag 10 and height 20 the bars keep 20 -
    // 2 - 1 = 17, and upright they start the same 3 lower.
    bar_h = f.height - q - (mag == 10 || mag == 20 ? 1 : 0);
    bar_y = turned ? p.y + c - (c > 2 ? 1 : 0) : p.y + q + (mag == 10 || mag == 20 ? 1 : 0);
  }
  BarHead head{five ? 'F' : 'G', p.x, bar_y, {narrow(w, f), narrow(w, f), '0', '0'}, bar_h, 0};
  write_barcode_head(w, head);
  w.put(chars);
  if (!hr) return;

  // Uses the held values, the ones write_barcode_head puts out, so that the line follows the bars
  // as they are really written.
  long line_y = turned ? held(w, bar_y) + held(w, bar_h) + 1 : p.y;
  long line_x;
  if (turned)
    line_x = five ? p.x + q + (mag == 10 ? 1 : 0) + (mag == 20 ? 2 : 0)
                  : p.x + q - 1 - (mag == 30 ? 1 : 0);
  else
    line_x = five ? p.x + q - (mag % 15 == 0 ? 1 : 0) + (mag == 20 ? 1 : 0)
                  : p.x + q - 1 - (mag == 15 ? 1 : 0) - (mag == 20 ? 1 : 0) - (mag == 30 ? 2 : 0);
  write_line_head(w, f, std::max(0L, line_x), line_y);
  w.put(chars);
}

void write_other_barcode(DefinitionContext& ctx, MaskField& f, const PrinterFont& font, Place p,
                         Symbology s) {
  if (!elk::is_plain_barcode(s)) return;
  LabelWriter& w = ctx.w;
  // Code 39 and ITF have wide elements; Code 93 and Code 128 narrow ones only.
  const bool wide_elements = s == Symbology::kCode39 || s == Symbology::kItf;
  const char n1 = narrow(w, f), n2 = narrow(w, f);
  const char w1 = wide_elements ? wide(w, f) : '0', w2 = wide_elements ? wide(w, f) : '0';
  // Code 128 bars are never written lower than 3.
  const long h = s == Symbology::kCode128 ? std::max<long>(f.height, 3L) : f.height;
  write_barcode_head(w, {elk::plain_barcode_letter(f, font, s), p.x, p.y, {n1, n2, w1, w2}, h, 0});
  elk::write_plain_barcode_data(w, f, font, s);
}

// A text font's letter at the field's X-magnification: the size in dots of
// the magnified pitch, halved for fonts whose end sequence begins with "2".
char text_font_letter(const MaskField& f, const PrinterFont& font) {
  char letter = font.esc_start[1];
  if (f.mag <= 1) return letter;
  // A pitch of 1.5 at mag 2 gives 24 dots and the letter '8'; halved for a "2" font it is 12 dots
  // and 'B'.
  long dots = trunc_in_range(f.mag * char_pitch(letter) * kDotsPerMm, -1, 100000);
  if (font.esc_end[0] == '2') dots /= 2;
  return size_letter(static_cast<int>(dots));
}

char barcode_font_letter(const MaskField& f, const PrinterFont& font, Symbology s) {
  if (!is_upc_ean(s)) return font.esc_end[1];
  switch (f.mag) {
    case 10:
      return 'C';
    case 15:
      return s == Symbology::kEan8 ? '3' : '4';
    case 20:
      return '5';
    case 30:
      return 'O';
    default:
      return 0;  // the printer's table has no letter for this size
  }
}

// Puts one letter per placed field, in record order. Text fields have one in every case, barcodes
// only if their readable line is wanted, and fonts with a negative pass none.
void write_font_line(DefinitionContext& ctx, int first, int end) {
  for (int r = first; r < end; ++r) {
    const MaskField& f = ctx.mask.fields[r];
    RecordPlan plan = plan_record(ctx, f);
    if (!plan.font || !plan.place || !elk::is_placed(f)) continue;
    if (plan.text) {
      ctx.w.put(text_font_letter(f, *plan.font));
    } else if (plan.font->pass == 0 && human_readable(f)) {
      ctx.w.put(barcode_font_letter(f, *plan.font, elk::symbology_of(f.font.view())));
    }
  }
  ctx.w.line_end();
}

// Text fields carry their Y and X magnification behind the font letter.
void write_text_magnification(LabelWriter& w, const MaskField& f) {
  w.put("#]");
  w.put(mag_letter(f.height));
  w.put(mag_letter(f.mag));
  w.put("#P");
}

// The order is fixed: write_head_end closes the head line, the font line follows, and the commands
// end with the trailer. The job code may call this a second time for the final part, so it keeps
// no state of its own.
void write_elk520_definition(DefinitionContext& ctx, int first, int end, long trailer_count) {
  elk::write_head_start(ctx);
  ctx.w.put("#N");  // no blank-band list on the ELK520
  elk::write_head_end(ctx);
  write_font_line(ctx, first, end);
  static const elk::FieldWriters kWriters{write_text_magnification, write_ean_upc, write_add_on,
                                          write_other_barcode};
  elk::write_field_commands(ctx, first, end, trailer_count, kWriters);
}

}  // namespace

GenerationReport generate_elk520_job(const GeneratorInput& in, PrintJob& job, std::string& data,
                                     JobName& job_name) {
  return elk::generate_family_job(in, job, data, job_name, write_elk520_definition);
}

}  // namespace kro
