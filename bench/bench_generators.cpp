// Generation speed of the largest job a mask can give (23 fields three
// across: 69 records of text, counters and bar codes), on the ELK and the
// ELK520, against a peer that only copies a finished job of the same size:
// the ratio is what building the commands costs over moving the bytes.
// Then the same for the largest demo mask, data/demo/LARGEST.MSK, against the
// shipped system.kro: in process, and as a whole `kro render` process against
// peer processes in the same run (`cat` of the very bytes kro writes, through
// the same pipe, and /bin/true, the floor of starting any process).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "masks/mask.h"
#include "masks/mask_file.h"
#include "output/generators.h"
#include "process_run.h"

namespace {

using namespace kro;

// Two printers with the same six fonts: slot 0 is the ELK and slot 1 the ELK520. The callers pass
// 0 or 1 in GeneratorInput to match, so the order of the slots must stay as it is.
PrinterTable printers() {
  PrinterTable t;
  t.printer_count = 2;
  for (int s = 0; s < 2; ++s) {
    PrinterSlot& slot = t.slots[s];
    slot.type = s == 0 ? model::kElk : model::kElk520;
    const char* names[] = {"A1", "EK", "EL", "39", "93", "28"};
    for (const char* n : names) {
      // Takes the next free entry and raises the count in one step. Only A1 begins with an A, so
      // it alone gets pass 1 and the A0 start; the other five get pass 0 and B*.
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

// Builds the mask in memory, so that the measurement needs no data files. The differing cycles for
// font (8), type (5) and rotation (7) mix the cases: field index 5 gets font 39, type IF and no
// rotation, index 7 gets A1, AN and 90 degrees.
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
    // Replaces the whole field, so it has to come before the settings below. Field numbers start
    // at 1 while the array starts at 0.
    f = MaskField::new_field(static_cast<int16_t>(i + 1));
    f.font = fonts[i % 8];
    f.type = i % 5 == 0 ? "IF" : "AN";
    f.value.set_int32(1);
    f.x = 1.0f + (i % 3);
    f.y = 1.0f + 4.0f * i;
    f.rotation = i % 7 == 0 ? 90 : 0;
    // The remainders 3 and 4 are the places of EK and EL in fonts, which get digits only; index 11
    // gives 11 % 8 = 3, so EK with seven digits. A change to the order of fonts must be made here
    // too.
    f.data = i % 8 == 3   ? "1234567"
             : i % 8 == 4 ? "400638133393"
                          : "VALUE 0098 #" + std::to_string(i);
    // Taken from the data, so it must follow it: index 9 gives a text of 13 characters, index 22
    // one of 14.
    f.length = static_cast<int16_t>(f.data.size());
    f.mag = 10;
    f.height = 10;
    f.extra_a.set_int16(kYes);
  }
  m.field_count = 23;
  return m;
}

// Runs one of the two generators per iteration. The mask, matrix, job and output are all made anew
// inside the loop, so no iteration sees what an earlier one left behind; the tables they start
// from are built once, outside the timing.
void generate(benchmark::State& state, bool elk520) {
  const PrinterTable table = printers();
  const Mask base = largest_mask();
  size_t bytes = 0;
  for (auto _ : state) {
    Mask m = base;  // the generator fills the copies into the mask
    MultiValueMatrix mx;
    PrintJob job;
    // Must equal the copies in BM_CopyFinishedJob, or the peer would move a job of another size.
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
  // The job is generated once, before the timed loop, for slot 0. Its size is therefore that of
  // BM_ElkJob, which is the benchmark to compare it with directly.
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
    // generate() also copies the mask in each iteration, so the peer pays for it too and the
    // difference left is the building of the commands. Passing the address on keeps the compiler
    // from dropping the unused copy.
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

// --- the largest demo mask ---------------------------------------------------

std::string slurp(const std::string& path) {
  // A file that cannot be opened gives an empty string and no error; DemoSetup notices it only
  // through the status of the readers.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The values of one run, by caption, as `kro render --set` gives them.
const std::vector<std::pair<std::string, std::string>> kLargestValues = {
    {"NAME", "WOOL SCARF"},    {"NAME2", "STRIPED"},   {"SIZE", "ONE"},
    {"COLOUR", "RED"},         {"PRICE", "19.95"},     {"ORIGIN", "SCOTLAND"},
    {"MATERIAL", "WOOL"},      {"CARE", "HAND WASH"},  {"EAN8", "9638507"},
    {"EAN13", "400638133393"}, {"CODE39", "SC-00042"}, {"CODE93", "sc-42"},
    {"CODE128", "SCARF0042"},  {"ITF", "12345678"},    {"NOTE", "KEEP DRY"},
    {"SERIAL", "000001"},      {"BATCH", "0500"},      {"LOT", "000100"}};
// Used both for the job built in process and for the --copies of kro render, so that the two do
// the same work.
constexpr int kLargestCopies = 30;

struct DemoSetup {
  PrinterTable printers;
  Mask mask;
  bool ok = false;
  DemoSetup() {
    std::string cfg = slurp(std::string(KRO_SOURCE_DIR) + "/data/system/system.kro");
    std::string text = slurp(std::string(KRO_SOURCE_DIR) + "/data/demo/LARGEST.MSK");
    // The configuration is read first because the mask reader is given the printer table it fills;
    // if it fails, && leaves the mask unread.
    ok =
        read_system_config(&cfg, printers).status == 0 && read_mask_text(text, printers, mask) == 0;
    if (!ok) return;
    mask.rebuild_bookkeeping();
    // The same date as the --date in RenderSetup, fixed so that the job does not change with the
    // day. Captions are compared exactly; a value whose caption is not in the mask is passed over,
    // and a matching caption replaces the date, as it is looked at afterwards.
    for (int i = 0; i < mask.field_count; ++i) {
      MaskField& f = mask.fields[static_cast<size_t>(i)];
      if (f.type_is("PU")) f.data = "01-02-2026";
      for (const auto& [caption, value] : kLargestValues)
        if (f.caption.view() == caption) f.data = value;
    }
  }
};

void BM_LargestDemoJobElk(benchmark::State& state) {
  DemoSetup demo;
  if (!demo.ok) {
    state.SkipWithError("cannot read LARGEST.MSK or system.kro");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    Mask m = demo.mask;
    MultiValueMatrix mx;
    PrintJob job;
    job.copies = kLargestCopies;
    std::string data;
    JobName name;
    GeneratorInput in{demo.printers, 0, m, mx};
    generate_elk_job(in, job, data, name);
    bytes = data.size();
    benchmark::DoNotOptimize(data.data());
  }
  state.counters["job_bytes"] = static_cast<double>(bytes);
  state.counters["jobs_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LargestDemoJobElk);

// A system and a data directory for kro render, and the bytes it writes.
struct RenderSetup {
  // Must stay the first member: the references below are bound to its strings, and members are
  // initialised in the order of their declaration.
  bench::BenchDirs dirs{"render", {"LARGEST.MSK"}};
  const std::string &root = dirs.root, &system = dirs.system, &data = dirs.data;
  std::string rendered;
  std::vector<std::string> render_argv;
  bool ok = false;
  RenderSetup() {
    if (root.empty()) return;
    rendered = data + "/largest.prn";
    render_argv = {KRO_BINARY,
                   "render",
                   "LARGEST",
                   "--printer",
                   "1",
                   "--copies",
                   std::to_string(kLargestCopies),
                   "--date",
                   "01-02-2026"};
    for (const auto& [caption, value] : kLargestValues) {
      render_argv.push_back("--set");
      render_argv.push_back(caption + "=" + value);
    }
    for (const std::string& a : {std::string("--system"), system, std::string("--data"), data})
      render_argv.push_back(a);
    // Only this trial run gets -o. render_argv stays without it, so the measured runs write to the
    // pipe that run() reads.
    std::vector<std::string> to_file = render_argv;
    to_file.push_back("-o");
    to_file.push_back(rendered);
    // Makes the file that the cat peer reads later. file_size throws when there is no file, so it
    // is asked only after an exit status of 0.
    ok = run(to_file, nullptr) == 0 && std::filesystem::file_size(rendered) > 0;
  }

  // Runs argv with its standard output read to the end through a pipe (the
  // byte count into *bytes); the exit status, or -1.
  static int run(const std::vector<std::string>& argv, size_t* bytes) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these out in the order added: the pipe has to become descriptor 1 before
    // its original ends are closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end before reading, or read() would never report the end
    // and the loop would hang.
    close(fds[1]);
    size_t total = 0;
    char buf[8192];
    // The pipe is emptied before waitpid, as a child with more output than the pipe holds would
    // block in its write and never exit.
    ssize_t n;
    while (spawned == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) total += static_cast<size_t>(n);
    close(fds[0]);
    if (spawned != 0) return -1;
    int status = 0;
    // A child ended by a signal counts as -1, and *bytes is then left as it was.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    if (bytes) *bytes = total;
    return WEXITSTATUS(status);
  }
};

// Times whole processes, from the making of the pipe to the reaping of the child. The first
// failing run ends the benchmark before the counters are set.
void run_process(benchmark::State& state, const std::vector<std::string>& argv) {
  size_t bytes = 0;
  for (auto _ : state) {
    if (RenderSetup::run(argv, &bytes) != 0) {
      state.SkipWithError(("failed: " + argv[0]).c_str());
      return;
    }
  }
  state.counters["out_bytes"] = static_cast<double>(bytes);
  state.counters["runs_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Built on the first call and shared, so the trial render happens once, before the timed loop, and
// both benchmarks use the same rendered file.
RenderSetup& render_setup() {
  static RenderSetup setup;
  return setup;
}

void BM_KroRenderLargestProcess(benchmark::State& state) {
  RenderSetup& s = render_setup();
  if (!s.ok) return state.SkipWithError("kro render LARGEST does not run");
  run_process(state, s.render_argv);
}
void BM_PeerCatRenderedBytes(benchmark::State& state) {
  RenderSetup& s = render_setup();
  if (!s.ok) return state.SkipWithError("kro render LARGEST does not run");
  run_process(state, {"/bin/cat", s.rendered});
}
void BM_PeerTrue(benchmark::State& state) {
  run_process(state, {"/bin/true"});
}
// The work is done in child processes, whose CPU time the library does not count for this thread;
// only real time gives usable durations and rates.
BENCHMARK(BM_KroRenderLargestProcess)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerCatRenderedBytes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerTrue)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
