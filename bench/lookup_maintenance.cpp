// The look-up file maintenance against GNU sort in the same run, on records of
// 20 + 60 + 2 bytes: the re-sort of a tail of 1,000,000 records against
// `LC_ALL=C sort --stable` keyed on the first 20 bytes (default buffer and
// threads, temporary files in the same directory); the re-sort of 990,000
// sorted records with a 10,000-record tail against sorting the tail and
// `sort -m` of it into the sorted part; and the pack of a 1,000,000-record
// file with 10 % duplicate keys against the re-sort of the same file. Each is
// run a few times, the best time counts; the figures and ratios are printed.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lookup/file_maintenance.h"
#include "lookup/lookup.h"
#include "masks/mask_file.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "shell/headless_shell.h"

namespace {

using namespace kro;
namespace fs = std::filesystem;

constexpr int kRecordLength = 82;  // key 20, one text column of 60, CR LF
constexpr int kRounds = 3;
const char* const kSortKey = "LC_ALL=C sort --stable -t '\t' -k1.1,1.20";

std::string random_key(std::mt19937_64& rng) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<int> length(8, 14), pick(0, 35);
  std::string k;
  int n = length(rng);
  for (int i = 0; i < n; ++i) k += kChars[pick(rng)];
  k.resize(20, ' ');
  return k;
}

std::string record(const std::string& key, std::mt19937_64& rng) {
  static const char kText[] = "abcdefghijklmnopqrstuvwxyz ";
  std::uniform_int_distribution<int> pick(0, 26);
  std::string r = key;
  for (int i = 0; i < kRecordLength - 22; ++i) r += kText[pick(rng)];
  return r + "\r\n";
}

std::string header(long sorted_count) {
  std::string h = "\x01" + std::to_string(sorted_count);
  h.resize(kRecordLength - 2, ' ');
  return h + "\r\n";
}

void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

double seconds_of(const std::function<void()>& job) {
  auto start = std::chrono::steady_clock::now();
  job();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The shell over a headless screen, a mask BENCH with its ID field, the
// look-up subsystem and the maintenance, in a temporary data directory.
struct World : HeadlessShell {
  World() {
    char tmpl[] = "/tmp/kro-bench-maint-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (!made) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    dir = made;
    dos.chdir(dir);
    messages.set_batch(&said);  // the pack's question answers itself: yes

    mask.name = "BENCH";
    mask.field_count = 2;
    mask.fields[0] = MaskField::new_field(1);
    mask.fields[0].type = "ID";
    mask.fields[0].caption = "ART";
    mask.fields[0].length = 20;
    mask.fields[0].value.set_text("001");
    mask.fields[1] = MaskField::new_field(2);
    mask.fields[1].type = "AN";
    mask.fields[1].caption = "TEXT";
    mask.fields[1].length = kRecordLength - 22;
    mask.rebuild_bookkeeping();
    mask_file = std::make_unique<MaskFile>(shell, mask);
    lookup = std::make_unique<Lookup>(shell, mask, *mask_file, ReportPrinters{});
    lookup->entry.prepare_entry();
    maintenance = std::make_unique<FileMaintenance>(shell, mask, lookup->state, lookup->files);
    path = dir + "/" + lookup->files.path_for(0);
  }
  ~World() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  std::string at(const std::string& name) const { return dir + "/" + name; }

  std::string dir, path;
  Mask mask;
  std::unique_ptr<MaskFile> mask_file;
  std::unique_ptr<Lookup> lookup;
  std::unique_ptr<FileMaintenance> maintenance;
  std::ostringstream said;
};

// The best of kRounds, each after a fresh copy of the input (not timed).
// Every run starts with nothing left to write back, so no run pays for the
// disk writes of the one before or of its own input.
double best(const std::function<void()>& prepare, const std::function<void()>& job) {
  double t = 1e9;
  for (int i = 0; i < kRounds; ++i) {
    prepare();
    ::sync();
    t = std::min(t, seconds_of(job));
  }
  return t;
}

void shell_command(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::cerr << "failed: " << command << "\n";
    std::exit(1);
  }
}

void report(const char* what, double ours, const char* peer_name, double peer) {
  std::printf("%-44s %8.3f s   %-28s %8.3f s   ratio %.2f\n", what, ours, peer_name, peer,
              ours / peer);
}

}  // namespace

int main() {
  World w;
  std::mt19937_64 rng(20240611);
  std::printf("records of %d bytes; best of %d runs each; files in %s\n\n", kRecordLength, kRounds,
              w.dir.c_str());

  // --- 1,000,000 tail records ---
  std::string tail_lines;
  tail_lines.reserve(size_t{1000000} * kRecordLength);
  for (int i = 0; i < 1000000; ++i) tail_lines += record(random_key(rng), rng);
  const std::string whole_tail = header(1) + tail_lines;
  write(w.at("tail.txt"), tail_lines);
  double ours = best([&] { write(w.path, whole_tail); },
                     [&] {
                       if (w.maintenance->resort_file(0) != 0) std::exit(1);
                     });
  double peer = best([] {},
                     [&] {
                       shell_command(std::string(kSortKey) + " -T " + w.dir + " -o " +
                                     w.at("sorted.txt") + " " + w.at("tail.txt"));
                     });
  report("re-sort, tail of 1,000,000", ours, "sort --stable", peer);
  double resort_tail = ours;

  // --- 990,000 sorted records and a tail of 10,000 ---
  std::set<std::string> keys;
  while (keys.size() < 990000) keys.insert(random_key(rng));
  std::string sorted_lines;
  sorted_lines.reserve(size_t{990000} * kRecordLength);
  for (const std::string& k : keys) sorted_lines += record(k, rng);
  std::string small_tail;
  for (int i = 0; i < 10000; ++i) small_tail += record(random_key(rng), rng);
  const std::string mostly_sorted = header(990001) + sorted_lines + small_tail;
  write(w.at("sorted_part.txt"), sorted_lines);
  write(w.at("small_tail.txt"), small_tail);
  ours = best([&] { write(w.path, mostly_sorted); },
              [&] {
                if (w.maintenance->resort_file(0) != 0) std::exit(1);
              });
  peer =
      best([] {},
           [&] {
             shell_command(std::string(kSortKey) + " -T " + w.dir + " -o " +
                           w.at("tail_sorted.txt") + " " + w.at("small_tail.txt"));
             shell_command(std::string(kSortKey) + " -m -T " + w.dir + " -o " + w.at("merged.txt") +
                           " " + w.at("sorted_part.txt") + " " + w.at("tail_sorted.txt"));
           });
  report("re-sort, 990,000 sorted + tail of 10,000", ours, "sort tail, sort -m", peer);

  // --- pack of 1,000,000 records with 10 % duplicate keys ---
  std::vector<std::string> pool;
  for (int i = 0; i < 900000; ++i) pool.push_back(random_key(rng));
  std::string duplicated;
  duplicated.reserve(size_t{1000000} * kRecordLength);
  for (int i = 0; i < 1000000; ++i) {
    const std::string& k = i < 900000 ? pool[static_cast<size_t>(i)] : pool[rng() % pool.size()];
    duplicated += record(k, rng);
  }
  const std::string to_pack = header(1) + duplicated;
  double resort = best([&] { write(w.path, to_pack); },
                       [&] {
                         if (w.maintenance->resort_file(0) != 0) std::exit(1);
                       });
  double pack = best([&] { write(w.path, to_pack); },
                     [&] {
                       if (w.maintenance->pack_file(0) != 0) std::exit(1);
                     });
  report("pack, 1,000,000 with 10 % duplicate keys", pack, "re-sort of the same file", resort);

  std::printf("\ngoals: re-sort ratios at most 1.00; pack ratio at most 2.00\n");
  std::printf(
      "(the re-sort writes the new file to the disk with fsync before it takes the\n"
      " look-up file's name; sort does not sync its output; tail re-sort %.3f s)\n",
      resort_tail);
  return 0;
}
