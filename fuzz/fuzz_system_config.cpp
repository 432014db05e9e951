// Fuzz target: the system.kro reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/system_config.h"

// Reads the input into a new printer table and traps on a positive status or a count out of
// bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kro;
  PrinterTable table;
  std::string text(reinterpret_cast<const char*>(data), size);
  SystemConfigResult r = read_system_config(&text, table);
  if (r.status > 0) __builtin_trap();
  if (table.printer_count < 0 || table.printer_count > PrinterTable::kSlots) __builtin_trap();
  // Slots past printer_count are checked too, whatever the status.
  for (const PrinterSlot& s : table.slots)
    if (s.font_count < 0 || s.font_count > PrinterTable::kMaxFonts) __builtin_trap();
  return 0;
}
