// `kro preview` of the largest demo job to PNG against `kro render` of the
// same job, both as whole processes in the same run (their ratio is the
// cost of reading the job back and drawing it); and in process, reading
// back and drawing one label against generating the job.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "masks/mask_file.h"
#include "output/generators.h"
#include "output/job_interpreter.h"
#include "preview/label_picture.h"
#include "process_run.h"

// posix_spawn wants the environment passed explicitly; run() hands on this process's own one
// unchanged.
extern char** environ;

namespace kro {
namespace {

// The pairs serve twice: as --set arguments for the whole-process runs and, in Job, as field data.
// A caption that matches no field of the mask is passed over silently in Job.
const std::vector<std::pair<std::string, std::string>> kValues = {
    {"NAME", "WOOL SCARF"},    {"NAME2", "STRIPED"},   {"SIZE", "ONE"},
    {"COLOUR", "RED"},         {"PRICE", "19.95"},     {"ORIGIN", "SCOTLAND"},
    {"MATERIAL", "WOOL"},      {"CARE", "HAND WASH"},  {"EAN8", "9638507"},
    {"EAN13", "400638133393"}, {"CODE39", "SC-00042"}, {"CODE93", "sc-42"},
    {"CODE128", "SCARF0042"},  {"ITF", "12345678"},    {"NOTE", "KEEP DRY"},
    {"SERIAL", "000001"},      {"BATCH", "0500"},      {"LOT", "000100"}};
// Shared by the command line in Setup and the PrintJob in Job, so both ways work on the same
// number of copies.
constexpr int kCopies = 30;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Setup {
  bench::BenchDirs dirs{"preview", {"LARGEST.MSK"}};
  // References into dirs, which is declared first and so is built before they bind.
  const std::string &root = dirs.root, &system = dirs.system, &data = dirs.data;
  std::vector<std::string> common;
  Setup() {
    // An empty root means the temporary directory could not be made; common then stays empty.
    if (root.empty()) return;
    common = {"LARGEST", "--printer", "1", "--copies", std::to_string(kCopies),
              "--date",  "01-02-2026"};
    for (const auto& [caption, value] : kValues) {
      common.push_back("--set");
      common.push_back(caption + "=" + value);
    }
    for (const std::string& a : {std::string("--system"), system, std::string("--data"), data})
      common.push_back(a);
  }
  // Both words get the same options in the same order, so the two processes differ just in the
  // word and the output path.
  std::vector<std::string> command(const char* word, const std::string& out) const {
    std::vector<std::string> argv = {KRO_BINARY, word};
    argv.insert(argv.end(), common.begin(), common.end());
    argv.push_back("-o");
    argv.push_back(out);
    return argv;
  }
};

// Gives the exit status, or -1 when the program could not be started, waited for, or was ended by
// a signal.
int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers lead into the caller's strings, which must live until posix_spawn returns. The
  // list has to end with a null pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Just stderr is thrown away; the child keeps this process's stdout.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  // Released before rc is looked at, so the failing path frees it too.
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Setup and the argument list are made before the loop, so creating and filling the directories is
// not timed. Each iteration writes the same output file again.
void process(benchmark::State& state, const char* word, const char* file) {
  Setup s;
  std::vector<std::string> argv = s.command(word, s.root + "/" + file);
  for (auto _ : state) {
    if (run(argv) != 0) {
      // Returning here also keeps file_size below from throwing on an output file that was not
      // written.
      state.SkipWithError("the command failed");
      return;
    }
  }
  state.counters["out_bytes"] =
      static_cast<double>(std::filesystem::file_size(s.root + "/" + file));
}

void BM_KroRenderLargest(benchmark::State& state) {
  process(state, "render", "largest.prn");
}
void BM_KroPreviewLargestPng(benchmark::State& state) {
  process(state, "preview", "largest.png");
}
// The work happens in a child, so this process's own CPU time would say next to nothing; real time
// is what counts the iterations and gives the figure.
BENCHMARK(BM_KroRenderLargest)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KroPreviewLargestPng)->UseRealTime()->Unit(benchmark::kMillisecond);

// In process: the generator's job, and reading it back with a PNG drawn.
struct Job {
  PrinterTable printers;
  Mask mask;
  std::string bytes;
  bool ok = false;
  Job() {
    std::string cfg = slurp(std::string(KRO_SOURCE_DIR) + "/data/system/system.kro");
    std::string text = slurp(std::string(KRO_SOURCE_DIR) + "/data/demo/LARGEST.MSK");
    // The mask is read only when the configuration was read with status 0, because it needs the
    // printers filled in by that step.
    ok =
        read_system_config(&cfg, printers).status == 0 && read_mask_text(text, printers, mask) == 0;
    // Gives each numbered field whose caption equals one in kValues its value; fields with number
    // 0 are left alone.
    for (MaskField& f : mask.fields)
      for (const auto& [caption, value] : kValues)
        if (f.number != 0 && f.caption.view() == caption) f.data = value;
    // Must come after the values are set, since the bytes are generated from the fields as they
    // stand now.
    bytes = generate();
  }
  // Works on a fresh copy of the mask, with a new matrix and job, so each call starts from the
  // same state. That copy is part of the time BM_GenerateLargest shows.
  std::string generate() const {
    Mask m = mask;
    MultiValueMatrix matrix;
    PrintJob job;
    job.copies = kCopies;
    std::string out;
    JobName name{};
    GeneratorInput in{printers, 0, m, matrix};
    generate_elk_job(in, job, out, name);
    return out;
  }
};

void BM_GenerateLargest(benchmark::State& state) {
  Job j;
  for (auto _ : state) benchmark::DoNotOptimize(j.generate());
}
void BM_ReadBackAndDrawLargestPng(benchmark::State& state) {
  // The job is generated once here, outside the loop; the iterations time interpreting its bytes,
  // building the scene and drawing the PNG.
  Job j;
  for (auto _ : state) {
    InterpretedJob read = interpret_job(j.bytes, PrinterLanguage::kElk, j.printers.slots[0]);
    LabelScene scene = make_scene(label_print(read.definitions.at(0), 0), j.mask.label_length);
    std::string png;
    render_picture(scene, PictureFormat::kPng, kDefaultDotsPerMm, png, nullptr);
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_GenerateLargest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBackAndDrawLargestPng)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kro

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
