// The key search of the look-up files against SQLite: a look-up file of
// 1,000,000 sorted records and a table holding the same keys as its primary
// key, probed with the same 10,000 random keys (half stored, half not) in the
// same run. find_key alone (the file open), a whole look_up_record (on the
// view kept from the look-up before: the lock target's count looked at,
// search, read into the fields), the same when every look-up takes the
// locked way (open, lock, search, read, close: as after another user's
// change) and SQLite's prepared-statement lookup on an open connection; the
// ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lookup/lookup.h"
#include "masks/mask_file.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/mapped_file.h"
#include "shell/headless_shell.h"

#ifdef KRO_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

using namespace kro;
namespace fs = std::filesystem;

constexpr long kRecords = 1'000'000;
constexpr int kProbes = 10'000;
constexpr int kNameLength = 28;  // one AN column: records of 20 + 28 + 2 = 50 bytes

// Stored keys are the even numbers; the odd ones are never stored.
std::string key_of(long n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "ART%09ld", n);
  std::string k(buf);
  k.resize(20, ' ');
  return k;
}

struct World : HeadlessShell {
  World() {
    char tmpl[] = "/tmp/kro-bench-lookup-XXXXXX";
    dir = ::mkdtemp(tmpl);
    dos.chdir(dir);
    messages.set_batch(&discard);  // "not found" goes nowhere

    mask.name = "BENCH";
    mask.field_count = 2;
    mask.fields[0] = MaskField::new_field(1);
    mask.fields[0].type = "ID";
    mask.fields[0].caption = "ART";
    mask.fields[0].length = 20;
    mask.fields[0].value.set_text("001");
    mask.fields[1] = MaskField::new_field(2);
    mask.fields[1].type = "AN";
    mask.fields[1].caption = "NAME";
    mask.fields[1].length = kNameLength;
    mask.rebuild_bookkeeping();
    mask_file = std::make_unique<MaskFile>(shell, mask);
    lookup = std::make_unique<Lookup>(shell, mask, *mask_file, ReportPrinters{});
    lookup->entry.prepare_entry();

    write_file();
    std::mt19937_64 random(20240611);
    for (int i = 0; i < kProbes; ++i) {
      long n = static_cast<long>(random() % kRecords) * 2 + (i % 2);
      probes.push_back(key_of(n));
    }
#ifdef KRO_HAVE_SQLITE
    open_sqlite();
#endif
  }
  ~World() {
#ifdef KRO_HAVE_SQLITE
    if (query) sqlite3_finalize(query);
    if (db) sqlite3_close(db);
#endif
    lookup.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  std::string value_of(long i) const {
    std::string v = "NAME " + std::to_string(i);
    v.resize(kNameLength, '.');
    return v;
  }

  void write_file() {
    std::ofstream out(dir + "/BENCH.001", std::ios::binary);
    std::string header = "\x01" + std::to_string(kRecords + 1);
    header.resize(48, ' ');
    out << header << "\r\n";
    std::string buffer;
    for (long i = 0; i < kRecords; ++i) {
      buffer += key_of(2 * i);
      buffer += value_of(i);
      buffer += "\r\n";
      if (buffer.size() > (1 << 20)) {
        out << buffer;
        buffer.clear();
      }
    }
    out << buffer;
  }

#ifdef KRO_HAVE_SQLITE
  void open_sqlite() {
    std::string path = dir + "/bench.db";
    sqlite3_open(path.c_str(), &db);
    // A fair peer: the key is the table's own B-tree (one descent, no
    // rowid), a cache that holds the whole table, the file locked once for
    // the connection instead of per statement, and a prepared statement.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                 "PRAGMA cache_size=-262144; PRAGMA locking_mode=EXCLUSIVE;"
                 "CREATE TABLE records(id TEXT PRIMARY KEY, name TEXT) WITHOUT ROWID",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records VALUES(?, ?)", -1, &insert, nullptr);
    for (long i = 0; i < kRecords; ++i) {
      std::string k = key_of(2 * i), v = value_of(i);
      sqlite3_bind_text(insert, 1, k.data(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "SELECT name FROM records WHERE id = ?", -1, &query, nullptr);
    // Warm: every page in the cache before any timing.
    sqlite3_exec(db, "SELECT count(*), sum(length(name)) FROM records", nullptr, nullptr, nullptr);
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* query = nullptr;
#endif

  std::string dir;
  Mask mask;
  std::unique_ptr<MaskFile> mask_file;
  std::unique_ptr<Lookup> lookup;
  std::ostringstream discard;
  std::vector<std::string> probes;
};

World& world() {
  static World w;
  return w;
}

void BM_FindKey(benchmark::State& state) {
  World& w = world();
  LookupFile& files = w.lookup->files;
  files.open_lookup_file(0);
  long found = 0;
  size_t i = 0;
  for (auto _ : state) {
    files.set_search_key(w.probes[i]);
    found += files.find_key() == 0;
    if (++i == w.probes.size()) i = 0;
  }
  files.close_lookup_file();
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FindKey);

void BM_LookUpRecord(benchmark::State& state) {
  World& w = world();
  MaskField& id = w.mask.fields[0];
  long found = 0;
  size_t i = 0;
  for (auto _ : state) {
    id.data = std::string_view(w.probes[i]).substr(0, 12);
    found += w.lookup->files.look_up_record(0) == 1;
    if (++i == w.probes.size()) {
      i = 0;
      w.discard.str("");
    }
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LookUpRecord);

void BM_LookUpRecordLocked(benchmark::State& state) {
  ChangeWatch::set_recheck_interval_ms(0);  // no kept view is trusted
  BM_LookUpRecord(state);
  ChangeWatch::set_recheck_interval_ms(ChangeWatch::kRecheckIntervalMs);
}
BENCHMARK(BM_LookUpRecordLocked);

#ifdef KRO_HAVE_SQLITE
void BM_Sqlite(benchmark::State& state) {
  World& w = world();
  long found = 0;
  size_t i = 0;
  std::string name;
  for (auto _ : state) {
    const std::string& k = w.probes[i];
    sqlite3_bind_text(w.query, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    if (sqlite3_step(w.query) == SQLITE_ROW) {
      name.assign(reinterpret_cast<const char*>(sqlite3_column_text(w.query, 0)),
                  static_cast<size_t>(sqlite3_column_bytes(w.query, 0)));
      ++found;
    }
    sqlite3_reset(w.query);
    if (++i == w.probes.size()) i = 0;
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Sqlite);
#endif

// Keeps each benchmark's time per probe for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> ns;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  world();  // the files and the table before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.ns;
  if (t.count("BM_Sqlite") && t["BM_Sqlite"] > 0) {
    std::printf("look_up_record/sqlite = %.3f\n", t["BM_LookUpRecord"] / t["BM_Sqlite"]);
    std::printf("find_key/sqlite       = %.3f\n", t["BM_FindKey"] / t["BM_Sqlite"]);
    std::printf("locked look-up/sqlite = %.3f\n", t["BM_LookUpRecordLocked"] / t["BM_Sqlite"]);
  }
  benchmark::Shutdown();
  return 0;
}
