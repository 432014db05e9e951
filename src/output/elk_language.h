// What the ELK and ELK520 generators share: the job level (job name, value
// preparation, copies, print modes, counter tables), the writer that keeps
// every fixed-width number of the command language well formed, the block
// breaks, the increment command, the value alignment and the multi-value
// position marks. Internal to the output subsystem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "output/generators.h"
#include "output/value_preparation.h"

namespace kro::elk {

enum class Symbology {
  kUpcA,
  kEan13,
  kEan8,
  kAddOn5,
  kAddOn2,
  kCode39,
  kCode93,
  kItf,
  kCode128,
  kOther
};
Symbology symbology_of(std::string_view font);
bool is_upc_ean(Symbology s);

// "T" 0, "Y" 90, "G" 180, "S" 270; anything else "T".
char rotation_letter(int16_t rotation);

// The field's value filled to exactly `length` positions (0-56) by its entry
// mode: 0 (and any unknown mode) left, 1 centred, 2 right.
std::string align_value(const MaskField& f);

// Bytes the printer would take for a command or a line end rather than for
// text: "#" (a command follows), every control character (CR and LF end the
// command they are in, ESC, SOH, TAB and the others are commands of the
// printer's own) and DEL.
constexpr bool is_command_byte(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '#';
}

// A value as it may enter the byte stream: every command byte that was typed,
// set or looked up is sent as a blank, so no value changes what the printer
// does.
std::string printable(std::string_view value);

// The first n characters of a fixed-length bar-code value; missing ones are
// "0", so the command keeps its length.
std::string fixed_chars(std::string_view value, size_t n);

// A whole-millimetre place that fits the three-digit fields.
struct Place {
  int x;
  int y;
};
constexpr int kMaxPosition = 999;
// Text: x and y at least 0 and at most 999 mm.
std::optional<Place> text_place(const MaskField& f);
// Bar code: x 0-999; a negative y is written as 0; y at most 999.
std::optional<Place> barcode_place(const MaskField& f);
// Placed at all (x and y at least 0): what the font line and the operator
// count; a placed field that is not printed is reported.
bool is_placed(const MaskField& f);

class LabelWriter {
 public:
  LabelWriter(std::string& out, PrintJob& job, GenerationReport& report, int16_t param_o)
      : out_(out), job_(job), report_(report), param_o_(param_o) {}

  void put(char c) { out_.push_back(c); }
  void put(std::string_view s) { out_.append(s); }
  void line_end() { put("\n\r"); }
  // v in `width` decimal digits with leading zeros; a value outside 0 to
  // 10^width - 1 is held at the nearer end and counted as clipped.
  void number(long v, int width);
  size_t size() const { return out_.size(); }

  // The offset of the next byte in mfv_positions / mfh_positions (MFV and MFH
  // fields only).
  void mark(const MaskField& f);
  // "#O", "D" or "H", the first digit of param_o, "0", the first digit of the
  // step, "0" (IF fields).
  void increment_command(const MaskField& f);
  // The increment command for an IF field, else the mark.
  void mark_or_increment(const MaskField& f);
  // Before every record but the first of a label definition.
  void block_break_if_due(const MaskField& f, bool first_of_definition);
  // "#T", the count in four digits, the last rotation letter, "#M)".
  void trailer(long count);

  void left_out() { ++report_.fields_left_out; }
  void clipped() { ++report_.values_clipped; }

 private:
  std::string& out_;
  PrintJob& job_;
  GenerationReport& report_;
  int16_t param_o_;
  // Carried across both label definitions of a job.
  char prev_letter_ = 'T';
  bool prev_was_if_ = false;
  size_t last_break_ = 0;
  int mfv_count_ = 0;
  int mfh_count_ = 0;
};

struct DefinitionContext {
  const GeneratorInput& in;
  const PrinterSlot& slot;
  Mask& mask;
  LabelWriter& w;
  const PrinterFont* font_of(const MaskField& f) const {
    return printer_font(in.printers, in.printer_index, f.font.view());
  }
};

// What one record gets: its font entry and whether and where a command is
// written. Text: a text font (PASS above 0) and a place within 0-999 mm. Bar
// code: a bar-code font (PASS 0) of a symbology the family draws, x within
// 0-999 mm. A font the slot does not know prints nothing.
struct RecordPlan {
  const PrinterFont* font = nullptr;
  std::optional<Place> place;
  bool text = false;
  bool printed = false;
};
RecordPlan plan_record(const DefinitionContext& ctx, const MaskField& f);

// Writes one label definition over records [first, end) with trailer count.
using DefinitionWriter = void (*)(DefinitionContext& ctx, int first, int end, long trailer_count);

GenerationReport generate_family_job(const GeneratorInput& in, PrintJob& job, std::string& data,
                                     JobName& job_name, DefinitionWriter write_definition);

// "#P" behind the data of an IF field: its increment command ends there.
void if_terminator(LabelWriter& w, const MaskField& f);
// The first `length` characters of the value (as many as it has).
std::string_view value_prefix(const MaskField& f);

// The symbologies drawn from a head and the field's data alone (not the
// EAN/UPC family): Code 39, Code 93, ITF and Code 128.
bool is_plain_barcode(Symbology s);
// The head letter of a plain bar code: the font's, or Code 128's start set.
char plain_barcode_letter(const MaskField& f, const PrinterFont& font, Symbology s);
// What follows a plain bar code's head, the same in both languages: the data
// (Code 39 between its start and stop characters), with the counter's
// increment of an IF field.
void write_plain_barcode_data(LabelWriter& w, MaskField& f, const PrinterFont& font, Symbology s);

// What differs between the languages in their field commands.
struct FieldWriters {
  // After "#Q", the place and the font letter of a text field (null: nothing).
  void (*text_extras)(LabelWriter& w, const MaskField& f);
  void (*ean_upc)(DefinitionContext& ctx, MaskField& f, Place p, Symbology s);
  void (*add_on)(DefinitionContext& ctx, MaskField& f, Place p, Symbology s);
  void (*other_barcode)(DefinitionContext& ctx, MaskField& f, const PrinterFont& font, Place p,
                        Symbology s);
};

// The field commands of records [first, end), each after its block break and
// ended by LF CR, then the trailer with its count.
void write_field_commands(DefinitionContext& ctx, int first, int end, long trailer_count,
                          const FieldWriters& writers);

// The digits of an EAN/UPC human-readable line in their groups, with the
// blanks of the normal or the large size between them (the UPC-A line
// leaves out the leading 0 of its 12 digits).
void write_grouped_digits(LabelWriter& w, Symbology s, std::string_view digits, bool large);

// Label head common part: LF LF CR "(#RF99" and the two-digit width W.
void write_head_start(DefinitionContext& ctx);
// "D", param_d, the H/I pair, "RT"/"M", "K", "#P", LF CR.
void write_head_end(DefinitionContext& ctx);

}  // namespace kro::elk
