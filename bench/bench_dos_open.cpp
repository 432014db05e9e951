// What a look-up costs in the DOS layer: open, read a record and close, with
// the name as spelled on the host, in another case (the name cache), and in a
// directory that has just changed (a scan per look-up), against the bare host
// calls; and a find-first over a directory of masks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/dos.h"

namespace {

constexpr int kFilesInDirectory = 300;  // a data directory of 100 masks with their files
constexpr size_t kRecordBytes = 128;

// A data directory under /tmp with masks, backups and look-up files.
class DataDirectory {
 public:
  DataDirectory() {
    char pattern[] = "/tmp/kro-bench-XXXXXX";
    path_ = ::mkdtemp(pattern) ? pattern : "/tmp";
    for (int i = 0; i < kFilesInDirectory / 3; ++i)
      for (const char* ext : {"msk", "bak", "001"}) {
        char name[32];
        std::snprintf(name, sizeof name, "/label%02d.%s", i, ext);
        std::FILE* f = std::fopen((path_ + name).c_str(), "wb");
        if (!f) continue;
        std::string record(kRecordBytes * 4, 'x');
        std::fwrite(record.data(), 1, record.size(), f);
        std::fclose(f);
      }
  }
  ~DataDirectory() {
    std::error_code ec;
    if (path_ != "/tmp") std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  // An hour old: the name cache trusts a listing of it.
  void settle() {
    time_t old = std::time(nullptr) - 3600;
    timespec times[2] = {{old, 0}, {old, 0}};
    ::utimensat(AT_FDCWD, path_.c_str(), times, 0);
  }
  void touch() { ::utimensat(AT_FDCWD, path_.c_str(), nullptr, 0); }

 private:
  std::string path_;
};

void BM_HostOpenReadClose(benchmark::State& state) {
  DataDirectory dir;
  std::string path = dir.path() + "/label42.001";
  char record[kRecordBytes];
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(::pread(fd, record, sizeof record, kRecordBytes));
    ::close(fd);
  }
}
BENCHMARK(BM_HostOpenReadClose);

void dos_open_read_close(benchmark::State& state, const char* name, bool settled) {
  DataDirectory dir;
  if (settled)
    dir.settle();
  else
    dir.touch();
  kro::Dos dos;
  dos.map_drive('C', dir.path());
  char record[kRecordBytes];
  for (auto _ : state) {
    auto f = dos.open(name, kro::File::Mode::kRead);
    if (!f) {
      state.SkipWithError("open failed");
      break;
    }
    benchmark::DoNotOptimize(f->read_at(kRecordBytes, record, sizeof record));
    f->close();
  }
}

void BM_DosOpenAsSpelled(benchmark::State& state) {
  dos_open_read_close(state, "label42.001", true);
}
BENCHMARK(BM_DosOpenAsSpelled);

void BM_DosOpenOtherCase(benchmark::State& state) {
  dos_open_read_close(state, "LABEL42.001", true);
}
BENCHMARK(BM_DosOpenOtherCase);

void BM_DosOpenOtherCaseJustChanged(benchmark::State& state) {
  dos_open_read_close(state, "LABEL42.001", false);
}
BENCHMARK(BM_DosOpenOtherCaseJustChanged);

void BM_DosFindFirstMasks(benchmark::State& state) {
  DataDirectory dir;
  kro::Dos dos;
  dos.map_drive('C', dir.path());
  kro::FindState find;
  kro::FindEntry entry;
  for (auto _ : state) benchmark::DoNotOptimize(dos.find_first("*.MSK", find, entry));
  state.counters["entries"] = static_cast<double>(find.entries.size());
}
BENCHMARK(BM_DosFindFirstMasks);

}  // namespace

BENCHMARK_MAIN();
