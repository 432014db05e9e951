// Reading a print job back: the bytes of an ELK or ELK520 job, as the queue
// sends them, become per label definition the list of what the printer
// draws (text runs, bar codes with their human-readable lines, the label
// outline). Pure, like the generators beside it: the preview draws from
// these items, so a picture cannot disagree with the print.
//
// Places are the top-left corner of the drawn item's box on the label, in
// mm from the label's top-left corner, whatever the rotation: that is how
// the generators place a bar code's line below (or, turned, above) its bars.
// Commands that cannot be read are reported with their byte offset and
// skipped; nothing in the input can make the reading fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/system_config.h"

namespace kro {

enum class PrinterLanguage { kElk, kElk520 };

enum class DrawnKind { kText, kHumanReadable, kBarcode, kOutline };

enum class BarSymbology {
  kNone,
  kEan8,
  kEan13,
  kUpcA,
  kAddOn5,
  kAddOn2,
  kCode39,
  kCode93,
  kItf,
  kCode128
};
const char* symbology_name(BarSymbology s);

struct DrawnItem {
  DrawnKind kind = DrawnKind::kText;
  size_t offset = 0;  // of the command in the job
  double x = 0, y = 0;
  int rotation = 0;  // 0, 90, 180, 270 from the block's letter
  char rotation_letter = 'T';
  // Text: the font letter of the command and the letter of the font line
  // (its character size); bar code: the symbology letter.
  char font_letter = 0;
  char size_letter = 0;
  double pitch = 0;   // mm per character
  double height = 0;  // text: character height; bar code: bar height (mm)
  int x_mag = 1, y_mag = 1;
  BarSymbology symbology = BarSymbology::kNone;
  double narrow = 0, wide = 0;  // element widths (mm)
  bool human_readable = false;  // bar code: its line follows
  // Code 128: function characters (FNC1-4) the value cannot show as text.
  bool function_characters = false;
  // Code 128: the text changes its code set (else it stays in the one its
  // letter starts it in).
  bool code_set_changes = false;
  int barcode = -1;  // human-readable line: index of its bar code
  // Counter: the printer steps the value by `step` (signed) every `every`
  // labels of a trailer's count.
  bool counter = false;
  int step = 0;
  int every = 1;
  size_t counter_from = 0, counter_to = 0;  // the stepped part of value
  // Text as printed; bar code: the characters the symbol holds (check digit
  // included where the job carries it; Code 93 and Code 128 as plain text).
  std::string value;
  double width = 0;  // outline: label width (mm)
};

struct JobProblem {
  size_t offset;
  std::string text;
};

struct LabelDefinition {
  size_t offset = 0;
  double width = 0;              // W of the head: the label with its gap, times across
  int copies = 1;                // the trailer's count
  bool feed = false;             // the fixed feed label of print modes 1 and 2
  std::vector<DrawnItem> items;  // the outline first
};

struct InterpretedJob {
  std::vector<LabelDefinition> definitions;
  std::vector<JobProblem> problems;
  int halts = 0;  // halt blocks seen
};

// `slot` gives what the language leaves to the printer's set-up: the
// symbology letters of Code 39, 93 and Interleaved 2 of 5, the Code 39
// start character, the text fonts' heights and element widths on the ELK.
InterpretedJob interpret_job(std::string_view bytes, PrinterLanguage language,
                             const PrinterSlot& slot);

// The items of the n-th (0-based) print of a definition: counters stepped
// as the printer steps them, digit by digit, a carry out of the leftmost
// digit dropped.
std::vector<DrawnItem> label_print(const LabelDefinition& d, int n);

// Every printed label of a job in the order the printer prints them: each
// definition (the feed label left out) repeated by its trailer's count.
struct PrintedLabel {
  const LabelDefinition* definition;
  int print;  // 0-based within the definition's count
};
std::vector<PrintedLabel> printed_labels(const InterpretedJob& job, size_t limit);

}  // namespace kro
