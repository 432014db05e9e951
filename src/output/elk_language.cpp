// The job level and the shared pieces of the ELK family generators.
#include "output/elk_language.h"
#include "platform/ascii_case.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "output/code128.h"
#include "output/code93.h"
#include "output/truncation.h"

namespace kro::elk {

namespace {

// Runs a whole ELK family job and holds the pieces its generators share. generate_family_job
// resets the job, prepares the values, lets the language's definition writer produce the label,
// then appends what the print mode needs. Inside a definition, plan_record settles whether and
// where a field prints, and write_field_commands sends it to the text code or to one of the
// language's barcode writers. LabelWriter carries the last rotation letter, the last break and the
// mark counts from field to field, so fields must be written in order. Recorded marks are offsets
// into the output, which may therefore only grow at its end.
constexpr size_t kBreakEvery = 250;  // bytes between block breaks at the most
constexpr long kMaxTrailerCount = 9999;

// The first digit of the decimal form of |v|.
char first_digit(int64_t v) {
  // Negating in unsigned arithmetic also works for the lowest int64_t, whose positive form does
  // not fit the signed type. -250 gives '2'.
  uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  while (m >= 10) m /= 10;
  return static_cast<char>('0' + m);
}

// An index outside the table yields an empty slot. It is static, so the reference stays valid for
// the context that keeps it.
const PrinterSlot& slot_of(const GeneratorInput& in) {
  static const PrinterSlot kNoPrinter{};
  if (in.printer_index < 0 || in.printer_index >= PrinterTable::kSlots) return kNoPrinter;
  return in.printers.slots[in.printer_index];
}

// The first ID field's value, else the first 20 characters of the first
// field's; NUL-filled.
void collect_job_name(const Mask& mask, int count, JobName& name) {
  name.fill(0);
  const MaskField* src = count > 0 ? &mask.fields[0] : nullptr;
  for (int i = 0; i < count; ++i) {
    if (mask.fields[i].type_is("ID")) {
      src = &mask.fields[i];
      break;
    }
  }
  if (!src) return;
  // One place is left free, so the name ends in a NUL however long the value is.
  std::string_view v = src->data.view().substr(0, name.size() - 1);
  std::copy(v.begin(), v.end(), name.begin());
}

}  // namespace

// Only the first two characters decide. Later ones may carry other data, such as the UPC-A number
// system digit at index 3.
Symbology symbology_of(std::string_view font) {
  std::string_view two = font.substr(0, std::min<size_t>(font.size(), 2));
  if (two == "UP") return Symbology::kUpcA;
  if (two == "EL") return Symbology::kEan13;
  if (two == "EK") return Symbology::kEan8;
  if (two == "E5") return Symbology::kAddOn5;
  if (two == "E2") return Symbology::kAddOn2;
  if (two == "39") return Symbology::kCode39;
  if (two == "93") return Symbology::kCode93;
  if (two == "25") return Symbology::kItf;
  if (two == "28") return Symbology::kCode128;
  return Symbology::kOther;
}

bool is_upc_ean(Symbology s) {
  return s == Symbology::kUpcA || s == Symbology::kEan13 || s == Symbology::kEan8 ||
         s == Symbology::kAddOn5 || s == Symbology::kAddOn2;
}

char rotation_letter(int16_t rotation) {
  switch (rotation) {
    case 90:
      return 'Y';
    case 180:
      return 'G';
    case 270:
      return 'S';
    default:
      return 'T';
  }
}

// Brings the value to exactly the field's length: longer text loses its end, shorter text is
// padded with spaces.
std::string align_value(const MaskField& f) {
  const size_t length = static_cast<size_t>(std::clamp<int>(f.length, 0, FixedText<57>::kCapacity));
  std::string_view text = f.data.view();
  if (text.size() >= length) return std::string(text.substr(0, length));
  size_t gap = length - text.size();
  // Mode 1 centres, mode 2 sets right, others set left. Five characters in a length of 10 leave a
  // gap of 5: centred, 2 spaces go before and 3 after.
  size_t before = f.entry_mode == 1 ? gap / 2 : f.entry_mode == 2 ? gap : 0;
  std::string s(before, ' ');
  s += text;
  s.resize(length, ' ');
  return s;
}

// Each command byte is replaced by one space rather than removed, so lengths and the columns of
// the text stay as they were.
std::string printable(std::string_view value) {
  std::string s(value);
  for (char& c : s)
    if (is_command_byte(static_cast<unsigned char>(c))) c = ' ';
  return s;
}

// Cuts or fills to exactly n characters, with zeros at the end: "12" for n = 5 becomes "12000".
// The barcode writers rely on this count when they take the digits apart.
std::string fixed_chars(std::string_view value, size_t n) {
  std::string s = printable(value.substr(0, std::min(value.size(), n)));
  s.resize(n, '0');
  return s;
}

bool is_placed(const MaskField& f) {
  return f.x >= 0 && f.y >= 0;
}

std::optional<Place> text_place(const MaskField& f) {
  // Compared with kMaxPosition + 1 because the fraction is cut off afterwards: a place just above
  // kMaxPosition still fits. NaN fails is_placed.
  if (!is_placed(f) || f.x >= kMaxPosition + 1 || f.y >= kMaxPosition + 1) return std::nullopt;
  return Place{static_cast<int>(trunc_in_range(f.x, 0, kMaxPosition)),
               static_cast<int>(trunc_in_range(f.y, 0, kMaxPosition))};
}

// More lenient than text_place: a negative y does not rule a barcode out, only a negative x does.
std::optional<Place> barcode_place(const MaskField& f) {
  // NaN compares false everywhere and is left out with the negative x.
  if (!(f.x >= 0) || f.x >= kMaxPosition + 1 || f.y >= kMaxPosition + 1 || std::isnan(f.y))
    return std::nullopt;
  return Place{static_cast<int>(trunc_in_range(f.x, 0, kMaxPosition)),
               static_cast<int>(trunc_in_range(f.y, 0, kMaxPosition))};
}

// The sign of the font's pass chooses the kind: above 0 text, 0 barcode, below 0 or no font
// neither. A barcode of unknown symbology may keep its place but is not printed, so callers must
// test printed before writing a command; printed also guarantees that place is set.
RecordPlan plan_record(const DefinitionContext& ctx, const MaskField& f) {
  RecordPlan plan;
  plan.font = ctx.font_of(f);
  if (plan.font && plan.font->pass > 0) {
    plan.text = true;
    plan.place = text_place(f);
    plan.printed = plan.place.has_value();
  } else if (plan.font && plan.font->pass == 0) {
    plan.place = barcode_place(f);
    plan.printed = plan.place && symbology_of(f.font.view()) != Symbology::kOther;
  }
  return plan;
}

// Writes exactly width digits, so the fields after it keep their columns. With width 3, 7 becomes
// "007" and 1200 is reported and written as "999". Width may not exceed the 20 characters of buf.
void LabelWriter::number(long v, int width) {
  long hi = 1;
  for (int i = 0; i < width; ++i) hi *= 10;
  --hi;
  if (v < 0 || v > hi) {
    clipped();
    v = std::clamp(v, 0L, hi);
  }
  char buf[20];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  put(std::string_view(buf, static_cast<size_t>(width)));
}

// Records the current end of the output as the place of an MFV or MFH value, so it must be called
// directly before that value is put. Offsets are held at the int16_t limit, and marks beyond the
// table's size are not recorded. Other field types leave no mark.
void LabelWriter::mark(const MaskField& f) {
  int16_t at =
      static_cast<int16_t>(std::min<size_t>(out_.size(), std::numeric_limits<int16_t>::max()));
  if (f.type_is("MFV")) {
    if (mfv_count_ < static_cast<int>(job_.mfv_positions.size()))
      job_.mfv_positions[mfv_count_++] = at;
  } else if (f.type_is("MFH")) {
    if (mfh_count_ < static_cast<int>(job_.mfh_positions.size()))
      job_.mfh_positions[mfh_count_++] = at;
  }
}

// The sign of the step picks 'D' or 'H', and the digits come from the magnitudes. A step of -4
// with param_o_ 3 gives "#OH3040".
void LabelWriter::increment_command(const MaskField& f) {
  int32_t step = f.value.as_int32();
  put("#O");
  put(step >= 0 ? 'D' : 'H');
  put(first_digit(param_o_));
  put('0');
  put(first_digit(step));
  put('0');
}

void LabelWriter::mark_or_increment(const MaskField& f) {
  if (f.type_is("IF"))
    increment_command(f);
  else
    mark(f);
}

// Closes the running block before a field whose rotation differs, before an IF field that follows
// another type, or once more than kBreakEvery bytes have gone out. Length is tested between fields
// only, so a command is never split.
void LabelWriter::block_break_if_due(const MaskField& f, bool first_of_definition) {
  char letter = rotation_letter(f.rotation);
  bool is_if = f.type_is("IF");
  if (!first_of_definition && (letter != prev_letter_ || out_.size() - last_break_ > kBreakEvery ||
                               (is_if && !prev_was_if_))) {
    put("#T0001");
    // The break belongs to the fields already written and so carries their rotation letter; the
    // new letter is stored only afterwards.
    put(prev_letter_);
    put("#K");
    line_end();
    last_break_ = out_.size();
  }
  prev_letter_ = letter;
  prev_was_if_ = is_if;
}

// Closes the last block under the rotation of the last field, so it has to follow all field
// commands.
void LabelWriter::trailer(long count) {
  put("#T");
  number(count, 4);
  put(prev_letter_);
  put("#M)");
}

void write_head_start(DefinitionContext& ctx) {
  const Mask& m = ctx.mask;
  ctx.w.put("\n\n\r(#RF99");
  // The pitch in the mask's own float arithmetic, as the copies of the
  // labels across are placed, so that the width agrees with where they are.
  const float pitch = m.label_width + m.label_gap;
  long across_width = trunc_in_range(pitch, -100000, 100000);
  long w = across_width * m.labels_across;
  // A width that is negative or above 99 is replaced here, before number() sees it, so it is not
  // reported as clipped.
  ctx.w.number(w > 99 || w < 0 ? 99 : w, 2);
}

// Ends the value opened by increment_command; a writer that emits one for an IF field needs the
// other after the value.
void if_terminator(LabelWriter& w, const MaskField& f) {
  if (f.type_is("IF")) w.put("#P");
}

// Cuts to the field's length but, unlike align_value, does not pad, since added spaces would
// become part of the barcode. A negative length gives an empty view.
std::string_view value_prefix(const MaskField& f) {
  std::string_view v = f.data.view();
  return v.substr(0, std::min<size_t>(v.size(), std::max<int16_t>(f.length, 0)));
}

namespace {
void write_field_command(DefinitionContext& ctx, MaskField& f, const FieldWriters& writers) {
  LabelWriter& w = ctx.w;
  RecordPlan plan = plan_record(ctx, f);
  if (!plan.printed) {
    // Graphic fonts have no command; anything else placed is reported.
    if (is_placed(f) && !(plan.font && plan.font->pass < 0)) w.left_out();
    return;
  }
  const Place p = *plan.place;
  if (plan.text) {
    w.put("#Q");
    w.number(p.x, 3);
    w.number(p.y, 3);
    w.put(plan.font->esc_start[0]);
    // This hook is optional: the ELK passes null, the ELK520 writes its magnification here,
    // between the font letter and the value.
    if (writers.text_extras) writers.text_extras(w, f);
    w.mark_or_increment(f);
    // Aligned first, so that the padding counts the raw characters; the later steps replace
    // characters one for one.
    w.put(upper_ascii(printable(align_value(f))));
    return;
  }
  Symbology s = symbology_of(f.font.view());
  switch (s) {
    case Symbology::kEan8:
    case Symbology::kEan13:
    case Symbology::kUpcA:
      writers.ean_upc(ctx, f, p, s);
      break;
    case Symbology::kAddOn5:
    case Symbology::kAddOn2:
      writers.add_on(ctx, f, p, s);
      break;
    default:
      writers.other_barcode(ctx, f, *plan.font, p, s);
      break;
  }
}
}  // namespace

void write_field_commands(DefinitionContext& ctx, int first, int end, long trailer_count,
                          const FieldWriters& writers) {
  for (int r = first; r < end; ++r) {
    MaskField& f = ctx.mask.fields[static_cast<size_t>(r)];
    // Runs for unprinted fields too, so their rotation and type also take part in deciding the
    // breaks.
    ctx.w.block_break_if_due(f, r == first);
    write_field_command(ctx, f, writers);
    ctx.w.line_end();
  }
  ctx.w.trailer(trailer_count);
}

// Needs all digits of the symbol, 8 for EAN-8 and 13 for the others, since substr throws when its
// start lies past the end.
void write_grouped_digits(LabelWriter& w, Symbology s, std::string_view d, bool large) {
  if (s == Symbology::kEan8) {
    w.put(d.substr(0, 4));
    w.put(large ? " " : "  ");
    w.put(d.substr(4, 4));
  } else if (s == Symbology::kEan13) {
    w.put(d.substr(0, 1));
    w.put(large ? " " : "  ");
    w.put(d.substr(1, 6));
    w.put(large ? " " : "   ");
    w.put(d.substr(7, 6));
  } else {
    // Starts at index 1 because UPC-A digits carry a leading "0" that serves the check digit and
    // the bars but is not shown.
    w.put(d.substr(1, 1));
    w.put(large ? "  " : "   ");
    w.put(d.substr(2, 5));
    w.put(large ? " " : "   ");
    w.put(d.substr(7, 5));
    w.put(large ? "  " : "   ");
    w.put(d.substr(12, 1));
  }
}

void write_head_end(DefinitionContext& ctx) {
  const Mask& m = ctx.mask;
  LabelWriter& w = ctx.w;
  w.put('D');
  w.number(m.param_d, 2);
  // param_hi packs two values in its bytes, and they are written only if both are set: 0x0A05
  // gives "H005I010". The unsigned cast keeps a negative param_hi from spreading its sign into the
  // high byte.
  int low = static_cast<uint16_t>(m.param_hi) & 0xFF;
  int high = static_cast<uint16_t>(m.param_hi) >> 8;
  if (low != 0 && high != 0) {
    w.put('H');
    w.number(low, 3);
    w.put('I');
    w.number(high, 3);
  }
  if (m.param_rt != 0) {
    w.put("RT");
    if (m.param_rt == 2) w.put('M');
  }
  w.put('K');
  // One digit: K values beyond 0-9 are held at the nearer end.
  int k = m.param_k;
  if (k < 0 || k > 9) {
    w.clipped();
    k = std::clamp(k, 0, 9);
  }
  w.put(static_cast<char>('0' + k));
  w.put("#P");
  w.line_end();
}

GenerationReport generate_family_job(const GeneratorInput& in, PrintJob& job, std::string& data,
                                     JobName& job_name, DefinitionWriter write_definition) {
  GenerationReport report;
  Mask& mask = in.mask;
  const int count = std::clamp<int>(mask.field_count, 0, Mask::kSlots);

  data.clear();
  job.data_length = 0;
  job.mfv_positions.fill(0);
  job.mfh_positions.fill(0);
  for (auto& slot : job.text_slots) slot.clear();
  collect_job_name(mask, count, job_name);
  bool has_mfh = false;
  for (int i = 0; i < count; ++i) has_mfh = has_mfh || mask.fields[i].type_is("MFH");

  PreparedValues prepared = prepare_values(in.printers, in.printer_index, mask, in.matrix, job);
  report.across_copies_refused = prepared.across_copies_refused;

  // Without an MFH field the printer repeats the label itself. One label of
  // the printer is one row of `across` labels, so the rows asked for are the
  // labels divided by the labels across, rounded up, as for matrix jobs.
  long trailer_count = 1;
  // Copies are counted in one place only. With an MFH field job.copies stays and the trailer says
  // 1; otherwise the trailer takes the count and job.copies becomes 1. Ten labels at three across
  // need (10 + 2) / 3 = 4 rows.
  if (!has_mfh) {
    trailer_count = job.copies;
    if (prepared.across > 1 && trailer_count > 0)
      trailer_count = (trailer_count + prepared.across - 1) / prepared.across;
    job.copies = 1;
  }
  report.trailer_copies_asked = static_cast<int32_t>(trailer_count);
  // Judged on the count before trailer() holds it to four digits, so the report shows what was
  // asked for.
  report.copies_exceed_trailer = trailer_count < 0 || trailer_count > kMaxTrailerCount;

  LabelWriter writer(data, job, report, mask.param_o);
  DefinitionContext ctx{in, slot_of(in), mask, writer};
  write_definition(ctx, 0, prepared.record_count, trailer_count);

  switch (mask.print_mode) {
    case 0:
      job.final_part_length = 0;
      break;
    case 1:
      data += feed_block();
      break;
    case 2:
      data += feed_block();
      data += halt_block();
      break;
    case 3: {
      // The second definition covers the fields from the boundary on and is printed once. Its
      // length is measured from here, so the final part can be told from the rest of data.
      size_t before = data.size();
      write_definition(ctx, prepared.boundary, count, 1);
      job.final_part_length = static_cast<int16_t>(
          std::min<size_t>(data.size() - before, std::numeric_limits<int16_t>::max()));
      break;
    }
    default:
      break;  // not a print mode: the label stands alone
  }

  fill_counter_tables(prepared, mask, job);
  // Far below this by construction (70 records of bounded size); the queue
  // refuses anything above 8,000 bytes.
  if (data.size() > static_cast<size_t>(std::numeric_limits<int16_t>::max()))
    data.resize(std::numeric_limits<int16_t>::max());
  job.data_length = static_cast<int16_t>(data.size());
  return report;
}

bool is_plain_barcode(Symbology s) {
  return s == Symbology::kCode39 || s == Symbology::kCode93 || s == Symbology::kItf ||
         s == Symbology::kCode128;
}

// For Code 128 the letter follows the value and not the font: 'C' if the encoding starts in set C,
// otherwise 'B'.
char plain_barcode_letter(const MaskField& f, const PrinterFont& font, Symbology s) {
  if (s == Symbology::kCode128) return code128_starts_in_c(f.data.view()) ? 'C' : 'B';
  return font.esc_start[0];
}

void write_plain_barcode_data(LabelWriter& w, MaskField& f, const PrinterFont& font, Symbology s) {
  switch (s) {
    case Symbology::kCode39: {
      const char start_stop = upper_ascii(font.esc_start[1]);
      w.put(start_stop);
      // After the start character, so that the mark points at the value itself.
      w.mark(f);
      if (f.type_is("IF")) w.increment_command(f);
      w.put(upper_ascii(printable(value_prefix(f))));
      if_terminator(w, f);
      w.put(start_stop);
      break;
    }
    case Symbology::kCode93:
      w.mark_or_increment(f);
      // Does not go through printable(): the full-ASCII table has a form for control characters,
      // and code93_text drops bytes above 127.
      w.put(code93_text(value_prefix(f)));
      if_terminator(w, f);
      break;
    case Symbology::kItf:
      w.mark_or_increment(f);
      w.put(printable(value_prefix(f)));
      if_terminator(w, f);
      break;
    case Symbology::kCode128:
      w.put(encode_code128(f.data.view()));
      break;
    default:
      break;
  }
}

}  // namespace kro::elk

namespace kro {

// A complete fixed job that takes nothing from the mask. Print modes 1 and 2 append it after the
// label, mode 2 with halt_block behind it.
std::string feed_block() {
  return "\n\r(#RF9999#NRT#P0#Q000006L}}}}}}}}}}#T0001#M) ";
}

std::string halt_block() {
  return "\n\r(#H) ";
}

}  // namespace kro
