// Generation speed of the largest job a mask can give (23 fields three
// across: 69 records of text, counters and bar codes), on the ELK and the
// ELK520, against a peer that only copies a finished job of the same size:
// the ratio is what building the commands costs over moving the bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "masks/mask.h"
#include "output/generators.h"

namespace {

using namespace kro;

PrinterTable printers() {
  PrinterTable t;
  t.printer_count = 2;
  for (int s = 0; s < 2; ++s) {
    PrinterSlot& slot = t.slots[s];
    slot.type = s == 0 ? model::kElk : model::kElk520;
    const char* names[] = {"A1", "EK", "EL", "39", "93", "28"};
    for (const char* n : names) {
      PrinterFont& f = slot.fonts[slot.font_count++];
      f.name = n;
      f.pass = n[0] == 'A' ? 1 : 0;
      f.height = 3.0f;
      f.esc_start = n[0] == 'A' ? "A0" : "B*";
      f.esc_end = "1F";
    }
  }
  return t;
}

Mask largest_mask() {
  Mask m;
  m.name = "BENCH";
  m.label_width = 30.0f;
  m.label_gap = 2.0f;
  m.labels_across = 3;
  m.param_d = 4;
  const char* fonts[] = {"A1", "A1", "A1", "EK", "EL", "39", "93", "28"};
  for (int i = 0; i < 23; ++i) {
    MaskField& f = m.fields[i];
    f = MaskField::new_field(static_cast<int16_t>(i + 1));
    f.font = fonts[i % 8];
    f.type = i % 5 == 0 ? "IF" : "AN";
    f.value.set_int32(1);
    f.x = 1.0f + (i % 3);
    f.y = 1.0f + 4.0f * i;
    f.rotation = i % 7 == 0 ? 90 : 0;
    f.data = i % 8 == 3   ? "1234567"
             : i % 8 == 4 ? "400638133393"
                          : "VALUE 0098 #" + std::to_string(i);
    f.length = static_cast<int16_t>(f.data.size());
    f.mag = 10;
    f.height = 10;
    f.extra_a.set_int16(kYes);
  }
  m.field_count = 23;
  return m;
}

void generate(benchmark::State& state, bool elk520) {
  const PrinterTable table = printers();
  const Mask base = largest_mask();
  size_t bytes = 0;
  for (auto _ : state) {
    Mask m = base;  // the generator fills the copies into the mask
    MultiValueMatrix mx;
    PrintJob job;
    job.copies = 25;
    std::string data;
    JobName name;
    GeneratorInput in{table, elk520 ? 1 : 0, m, mx};
    elk520 ? generate_elk520_job(in, job, data, name) : generate_elk_job(in, job, data, name);
    bytes = data.size();
    benchmark::DoNotOptimize(data.data());
  }
  state.counters["job_bytes"] = static_cast<double>(bytes);
  state.counters["jobs_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ElkJob(benchmark::State& state) {
  generate(state, false);
}
void BM_Elk520Job(benchmark::State& state) {
  generate(state, true);
}

// The peer: the same mask copy and a finished job of the same size copied.
void BM_CopyFinishedJob(benchmark::State& state) {
  const PrinterTable table = printers();
  const Mask base = largest_mask();
  Mask m = base;
  MultiValueMatrix mx;
  PrintJob job;
  job.copies = 25;
  std::string finished;
  JobName name;
  GeneratorInput in{table, 0, m, mx};
  generate_elk_job(in, job, finished, name);
  for (auto _ : state) {
    Mask copy = base;
    benchmark::DoNotOptimize(&copy);
    std::string data = finished;
    benchmark::DoNotOptimize(data.data());
  }
  state.counters["jobs_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ElkJob);
BENCHMARK(BM_Elk520Job);
BENCHMARK(BM_CopyFinishedJob);

}  // namespace

BENCHMARK_MAIN();
