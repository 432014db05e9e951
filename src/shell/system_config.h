// The printer configuration "system.kro": how many ticket printers, their
// models, ports, output priority, line pitch parameters and font tables, and
// the report printer port. Read once at start-up into the PrinterTable.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fixed_text.h"

namespace kro {

namespace model {
constexpr int16_t kNone = -1, kOrm = 0, kElk = 1, kFen = 2, kElk520 = 3;
}

struct PrinterFont {
  FixedText<6> name;  // "FONT"
  int16_t pass = 0;   // 0 bar code, -1 graphic, other text
  int16_t width = 0;
  float height = 0.0f;     // "HEIGTH"
  FixedText<8> esc_start;  // "ESCS"
  FixedText<8> esc_end;    // "ESCE"
};

struct PrinterSlot {
  int16_t type = model::kNone;
  int16_t port_number = 0;  // COM1 0, COM2 1, LPT1 0, LPT2 1, LPT3 2
  int16_t serial = 0;       // 1 COM, 0 LPT
  int16_t prio = 0;
  float lf = 0.0f;
  float ms = 0.0f;
  static constexpr int kMaxFonts = 67;

  int16_t font_count = 0;
  std::array<PrinterFont, kMaxFonts> fonts{};
};

// The print menu's memory of the last job per printer (reset with the table).
struct LastLabelSettings {
  int16_t param_rt = 1;
  int16_t param_d = 0;
  float label_length = 0.0f;
  float label_width = 0.0f;
};

struct PrinterTable {
  static constexpr int kSlots = 3;
  static constexpr int kMaxFonts = PrinterSlot::kMaxFonts;

  int16_t printer_count = 0;
  std::array<PrinterSlot, kSlots> slots{};
  int16_t prot_port = -1;                      // 1 COM1, 0 LPT1, -1 none
  std::array<FixedText<12>, 4> printer_label;  // slots 1-3, then the report port
  std::string printer_summary;
  int16_t model_variety = 0;
  std::array<LastLabelSettings, kSlots> last_label_settings{};

  PrinterTable();
};

// What read_system_config() found besides the table: the FEN refusal ends
// the program (exit status 1) with its two lines on standard output.
struct SystemConfigResult {
  int status = 0;  // 0, -1 (cannot open), or minus the line in error
  bool fen_refused = false;
  int printers_line = 0;  // the line of the PRINTERS entry (0 when none was read)
  int lines_read = 0;     // lines counted (for errors reported after reading)
};

// Parses the contents of "system.kro" into the table. A null text means the
// file could not be opened.
SystemConfigResult read_system_config(const std::string* text, PrinterTable& table);

// Whether a slot's port is one the spooler can drive: LPT1-3 or COM1-2.
bool port_usable(const PrinterSlot& slot);

}  // namespace kro
