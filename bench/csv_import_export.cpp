// kro lookup import and export of 10,000, 100,000 and 1,000,000 rows as whole
// processes (time and peak memory), against the same rows loaded into SQLite
// in one transaction with a prepared insert into a table keyed like the
// look-up file, and written back out in key order, in the same run. Each
// measurement runs in a child process of its own, so ru_maxrss is its peak.
// Prints min/median/max of the runs and the ratios.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The peak is ru_maxrss, which Linux gives in kilobytes.
struct Sample {
  double seconds;
  long peak_kb;
};

// Runs body in a child process; its wall time and peak resident size.
Sample in_child(const std::function<int()>& body) {
  std::fflush(stdout);  // or the child's stdio would print it again
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  // _exit leaves out the exit handlers and stdio buffers inherited from the parent, so a body has
  // to close its own output files.
  if (pid == 0) _exit(body());
  int status = 0;
  rusage usage{};
  // Returns the usage of this one child; RUSAGE_CHILDREN would give the largest peak of all
  // children so far.
  wait4(pid, &status, 0, &usage);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A failed run ends the whole program, so its time cannot get into a summary.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a measured run failed (status %d)\n", status);
    std::exit(1);
  }
  return {secs, usage.ru_maxrss};
}

// Runs in the forked child and replaces it, so it returns only on failure. The file started is
// KRO_BINARY; args[0] is just the name the program sees. Standard output is redirected first, as
// descriptor 1 stays open across execv.
int run_kro(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (!freopen("/dev/null", "w", stdout)) return 1;
  execv(KRO_BINARY, argv.data());
  return 127;
}

// PARTS rows (PART_NO, NAME, EAN, BATCH) with keys in random order.
void write_rows(const std::string& path, long n) {
  // Each key from 0 to n - 1 occurs once, so no insert meets a duplicate. The fixed seed gives the
  // same order in every run of the program.
  std::vector<long> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(42));
  std::ofstream out(path, std::ios::binary);
  out << "PART_NO,NAME,EAN,BATCH\r\n";
  char line[128];
  for (long k : order) {
    // Key 123456 gives K0123456,PART NUMBER 864192,,23456: the EAN stays empty, and the batch is
    // the key's last five digits.
    int len =
        std::snprintf(line, sizeof line, "K%07ld,PART NUMBER %ld,,%05ld\r\n", k, k * 7, k % 100000);
    out.write(line, len);
  }
}

// Expects no database at db_path, as it creates the table itself. The results 1 to 4 tell which
// step failed; in_child prints the raw wait status, where a result of 2 shows as 512.
int sqlite_import(const std::string& db_path, const std::string& csv) {
  sqlite3* db = nullptr;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) return 1;
  sqlite3_exec(db,
               "CREATE TABLE parts(part_no TEXT PRIMARY KEY, name TEXT, ean TEXT, batch TEXT);"
               "BEGIN;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO parts VALUES(?,?,?,?)", -1, &insert, nullptr);
  std::ifstream in(csv, std::ios::binary);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Splitting at bare commas is enough because write_rows puts no quotes or commas into the
    // values. K0000012,PART NUMBER 84,,00012 gives a = 8, b = 23 and c = 24, so the EAN has length
    // 0 and is stored as an empty text.
    size_t a = line.find(','), b = line.find(',', a + 1), c = line.find(',', b + 1);
    // SQLITE_TRANSIENT makes SQLite keep its own copy of the text, as the next getline overwrites
    // line. Parameters count from 1, the columns in sqlite_export from 0.
    sqlite3_bind_text(insert, 1, line.data(), static_cast<int>(a), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, line.data() + a + 1, static_cast<int>(b - a - 1),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, line.data() + b + 1, static_cast<int>(c - b - 1),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, line.data() + c + 1, static_cast<int>(line.size() - c - 1),
                      SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) return 2;
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(insert);
  }
  // sqlite3_close refuses to close while a statement is still open, so this has to come first.
  sqlite3_finalize(insert);
  if (sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) return 3;
  return sqlite3_close(db) == SQLITE_OK ? 0 : 4;
}

int sqlite_export(const std::string& db_path, const std::string& csv) {
  sqlite3* db = nullptr;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) return 1;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM parts ORDER BY part_no", -1, &select, nullptr);
  FILE* out = std::fopen(csv.c_str(), "wb");
  std::fputs("PART_NO,NAME,EAN,BATCH\r\n", out);
  while (sqlite3_step(select) == SQLITE_ROW)
    std::fprintf(out, "%s,%s,%s,%s\r\n", sqlite3_column_text(select, 0),
                 sqlite3_column_text(select, 1), sqlite3_column_text(select, 2),
                 sqlite3_column_text(select, 3));
  sqlite3_finalize(select);
  sqlite3_close(db);
  // Buffered rows may reach the disk only here, so a failed write can show up as late as this.
  return std::fclose(out) == 0 ? 0 : 2;
}

struct Summary {
  double min, median, max;
  long peak_kb;
};

// Needs at least one sample. The median is the element at size / 2: the second of three, and the
// third of four, the upper of the middle two. The peak is the largest of all runs and need not
// belong to the median one.
Summary summarise(std::vector<Sample> s) {
  std::sort(s.begin(), s.end(),
            [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
  long peak = 0;
  for (const Sample& x : s) peak = std::max(peak, x.peak_kb);
  return {s.front().seconds, s[s.size() / 2].seconds, s.back().seconds, peak};
}

void print(const char* what, long n, const Summary& s) {
  std::printf("%-14s %8ld rows  min %7.3f s  median %7.3f s  max %7.3f s  peak %7.1f MB\n", what, n,
              s.min, s.median, s.max, static_cast<double>(s.peak_kb) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  // The process id keeps two runs at the same time out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("kro-bench-csv-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The kro commands below get this directory as --data, so the PARTS mask has to be there before
  // the first import.
  fs::copy_file(fs::path(KRO_SOURCE_DIR) / "data/demo/PARTS.MSK", dir / "PARTS.MSK");
  const std::string system = std::string(KRO_SOURCE_DIR) + "/data/system";
  std::printf("machine: %ld cores online; load average at start: ", sysconf(_SC_NPROCESSORS_ONLN));
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    char text[64] = {0};
    if (std::fgets(text, sizeof text, f)) std::fputs(text, stdout);
    std::fclose(f);
  }
  for (long n : {10'000L, 100'000L, 1'000'000L}) {
    std::string csv = (dir / "rows.csv").string();
    // Written once for each size, so all runs and both programs import the same rows.
    write_rows(csv, n);
    std::vector<Sample> kro_in, kro_out, sql_in, sql_out;
    for (int r = 0; r < runs; ++r) {
      // Every import starts without a look-up file. The removal is outside in_child and so not
      // timed, and a missing file, as on the first pass, is no error.
      fs::remove(dir / "PARTS.001");
      kro_in.push_back(in_child([&] {
        return run_kro(
            {"kro", "lookup", "import", "PARTS", csv, "--system", system, "--data", dir.string()});
      }));
      // Exports what the import just before it made, so the two must stay in this order, as must
      // the SQLite pair below.
      kro_out.push_back(in_child([&] {
        return run_kro({"kro", "lookup", "export", "PARTS", "-o", (dir / "out.csv").string(),
                        "--system", system, "--data", dir.string()});
      }));
      fs::remove(dir / "parts.db");
      std::string db = (dir / "parts.db").string();
      sql_in.push_back(in_child([&] { return sqlite_import(db, csv); }));
      sql_out.push_back(in_child([&] { return sqlite_export(db, (dir / "sql.csv").string()); }));
    }
    Summary ki = summarise(kro_in), ko = summarise(kro_out), si = summarise(sql_in),
            so = summarise(sql_out);
    print("kro import", n, ki);
    print("sqlite import", n, si);
    print("kro export", n, ko);
    print("sqlite export", n, so);
    // A ratio above 1 means that kro took longer or needed more memory: medians of 0.6 s and 0.3 s
    // print 2.00.
    std::printf("ratio kro/sqlite (median): import %.2f  export %.2f; peak memory import %.2f\n\n",
                ki.median / si.median, ko.median / so.median,
                static_cast<double>(ki.peak_kb) / static_cast<double>(si.peak_kb));
  }
  fs::remove_all(dir);
  return 0;
}
