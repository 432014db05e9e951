// One job per row of a CSV file (--rows), and a print stopped by a signal:
// the real binary, a loopback network printer and the bytes it receives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/printer_sim.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kro::test {
namespace {

struct Rows {
  TempDir system{"kro-rows-sys"};
  TempDir data{"kro-rows-data"};
  explicit Rows(const std::string& lpt1) {
    copy_source_files(system, "data/system", {"infodata.txt", "menudata.txt", "system.kro"});
    system.write("host.kro", "LPT1 = " + lpt1 + "\n");
    copy_source_files(data, "data/demo", {"MODE0.MSK", "PARTS.MSK", "PARTS.001"});
  }
  // The directory options go after the caller's arguments, so the subcommand stays first. The
  // signal test calls this directly because it starts the process itself.
  std::vector<std::string> argv(std::vector<std::string> args) {
    std::vector<std::string> v = {KRO_BINARY};
    v.insert(v.end(), args.begin(), args.end());
    for (const std::string& a :
         {std::string("--system"), system.path(), std::string("--data"), data.path()})
      v.push_back(a);
    return v;
  }
  int run(std::vector<std::string> args, std::string* out, std::string* err) {
    return e2e::run_command(argv(std::move(args)), out, err);
  }
};

// MODE0: a text field TEXT and a counter NO that the printer steps by one.
const char* const kThreeRows = "text;labels\nA;2\nB;3\nC;1\n";

TEST(RowsFile, ThreeRowsPrintAsTheThreeJobsInOrderWithCountersRunningOn) {
  PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  Rows r(sim.target());
  r.data.write("rows.csv", kThreeRows);
  std::string out, err, jobs;
  // The same three jobs one by one, each counter starting where the run
  // before it ended: 0000, 0002, 0005.
  const char* rows[][3] = {{"A", "2", "0000"}, {"B", "3", "0002"}, {"C", "1", "0005"}};
  // Each start is the previous start plus the previous row's labels: 0000 + 2 = 0002, then 0002 +
  // 3 = 0005. The joined output is what both the rendered and the printed run must equal byte for
  // byte.
  for (const auto& row : rows) {
    std::string one;
    ASSERT_EQ(r.run({"render", "MODE0", "--set", std::string("TEXT=") + row[0], "--set",
                     std::string("NO=") + row[2], "--copies", row[1], "--as-sent"},
                    &one, &err),
              0)
        << err;
    jobs += one;
  }
  std::string rendered;
  // The file's header says labels while the option says LABELS, so this also holds the column
  // match to ignoring case.
  ASSERT_EQ(r.run({"render", "MODE0", "--rows", r.data.file("rows.csv"), "--copies-column",
                   "LABELS", "--as-sent"},
                  &rendered, &err),
            0)
      << err;
  EXPECT_EQ(rendered, jobs);
  ASSERT_EQ(r.run({"print", "MODE0", "--rows", r.data.file("rows.csv"), "--copies-column", "labels",
                   "--quiet"},
                  &out, &err),
            0)
      << err;
  // The bytes reach the simulator on their own time, so wait for the full length before comparing.
  ASSERT_TRUE(sim.wait_for_size(jobs.size(), std::chrono::seconds(5)));
  EXPECT_EQ(sim.received(), jobs);
}

TEST(RowsFile, ABadRowStopsTheRunBeforeTheFirstByte) {
  PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  Rows r(sim.target());
  struct Case {
    const char* what;
    const char* csv;
    int status;
    const char* said;
  };
  // Row numbers count the header as row 1, so the second data row is row 3. A column that fits no
  // field is a usage error, status 2; bad values in a row give 8.
  const Case cases[] = {
      {"a count that is no number", "TEXT,LABELS\nA,2\nB,many\n", 8,
       "row 3: column LABELS: many is not a number of labels"},
      {"a value too long", "TEXT,LABELS\nA,2\nABCDEFGHIJKLMNOPQRSTUVWXYZ,1\n", 8,
       "row 3: the value ABCDEFGHIJKLMNOPQRSTUVWXYZ of TEXT is longer than its field"},
      {"a column no field has", "TEXT,LABELS,COLOUR\nA,2,RED\n", 2,
       "row 2: no variable field named COLOUR"},
      {"a look-up key not on file", "PART NO,LABELS\nP-10001,1\nNOPE,1\n", 8,
       "row 3: no record NOPE"},
  };
  for (const Case& c : cases) {
    r.data.write("bad.csv", c.csv);
    std::string out, err;
    // rfind with position 0 is a prefix test: the look-up case, whose header starts with PART NO,
    // needs PARTS, the others MODE0.
    std::string mask = std::string(c.csv).rfind("PART", 0) == 0 ? "PARTS" : "MODE0";
    EXPECT_EQ(r.run({"print", mask, "--rows", r.data.file("bad.csv"), "--copies-column", "labels",
                     "--quiet"},
                    &out, &err),
              c.status)
        << c.what << ": " << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << c.what << ": " << err;
  }
  // Nothing can be waited for when no bytes are expected, so the pause gives stray ones time to
  // arrive. In three of the cases a good row comes before the bad one and would show up here if
  // rows were sent as they were read.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sim.received(), "") << "nothing may be sent before every row is good";

  // Told to go on, the good rows print and the bad one is counted.
  r.data.write("bad.csv", "TEXT,LABELS\nA,2\nB,many\nC,1\n");
  std::string out, err;
  EXPECT_EQ(r.run({"print", "MODE0", "--rows", r.data.file("bad.csv"), "--copies-column", "labels",
                   "--skip-bad-rows", "--quiet"},
                  &out, &err),
            0)
      << err;
  EXPECT_NE(err.find("1 rows skipped"), std::string::npos) << err;
  EXPECT_TRUE(sim.wait_for_size(1, std::chrono::seconds(5)));
}

TEST(PrintSignals, SigtermEndsWithTheLabelsSentAndItsStatus) {
  PrinterSim::Options options;
  // A small receive buffer together with the stall makes the connection fill up early, with most
  // of the run still unsent.
  options.receive_buffer = 4096;
  PrinterSim sim(options);
  ASSERT_TRUE(sim.ok());
  sim.stall();  // the printer takes nothing more: the command waits
  Rows r(sim.target());
  // Several jobs' worth of rows, so the run is still going when the signal comes.
  std::string rows = "TEXT,LABELS\n";
  for (int i = 0; i < 400; ++i) rows += "ROW" + std::to_string(i) + ",1\n";
  r.data.write("many.csv", rows);
  std::vector<std::string> args = r.argv({"print", "MODE0", "--rows", r.data.file("many.csv"),
                                          "--copies-column", "LABELS", "--quiet"});
  std::string err_path = r.data.file("stderr.txt");
  // Forked here rather than through run, which returns only when the command has ended: the test
  // needs the pid to signal it midway.
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(err_path.c_str(), "w", stderr)) _exit(121);
    std::vector<char*> c;
    for (auto& s : args) c.push_back(s.data());
    c.push_back(nullptr);
    execv(c[0], c.data());
    _exit(127);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (sim.connections() < 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A connection shows the command is past its start-up; the extra pause lets it fill the buffers
  // and block in sending.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the command ends itself, it is not killed";
  // 128 + 15 = 143, the shell's convention for a command ended by a signal.
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  std::string err = r.data.read("stderr.txt").value_or("");
  EXPECT_NE(err.find("stopped by signal 15"), std::string::npos) << err;
  // The count before "of 400" is left open, as it depends on how much the buffers took; 400 is one
  // label for each row.
  EXPECT_NE(err.find(" of 400 labels sent"), std::string::npos) << err;
}

}  // namespace
}  // namespace kro::test
