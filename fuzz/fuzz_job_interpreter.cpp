// Fuzz target for the job reader: any bytes, read as ELK and as ELK520
// against a set-up whose fonts vary with the input, give problems and items
// but never a crash; every problem lies within the input, and stepping the
// counters of every printed label stays within its values.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "output/job_interpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kro;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  PrinterSlot slot;
  // The first bytes choose the set-up's letters, so conflicts between the
  // set-up and the fixed letters are reached too.
  const char* codes[] = {"39", "93", "25", "28", "EK", "EL", "UP", "E5", "E2", "A0"};
  slot.font_count = 10;
  for (int i = 0; i < 10; ++i) {
    PrinterFont& f = slot.fonts[static_cast<size_t>(i)];
    f.name.assign(codes[i]);
    f.pass = i == 9 ? 1 : 0;
    f.width = static_cast<int16_t>(i + 1);
    f.height = 2.5f;
    char esc[3] = {static_cast<char>(size > static_cast<size_t>(i) ? data[i] : 'A'), '*', 0};
    f.esc_start.assign(esc);
    f.esc_end.assign("1C");
  }
  for (PrinterLanguage lang : {PrinterLanguage::kElk, PrinterLanguage::kElk520}) {
    InterpretedJob job = interpret_job(bytes, lang, slot);
    for (const JobProblem& p : job.problems)
      if (p.offset > size) std::abort();
    for (const PrintedLabel& l : printed_labels(job, 50)) {
      std::vector<DrawnItem> items = label_print(*l.definition, l.print);
      if (items.size() != l.definition->items.size()) std::abort();
    }
  }
  return 0;
}
