// No failure at any moment loses a look-up file: a write that fails at each
// point of a re-sort, a pack and an alignment correction, and a process
// killed at random moments of them, leave the file byte for byte as it was
// or as the finished operation leaves it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "maintenance_reference.h"
#include "maintenance_rig.h"

namespace kro {
namespace {

using test::FileShape;
using test::MaintenanceRig;

// Small blocks and a small budget: many writes, sorted runs on the disk.
const MaintenanceLimits kSmall{4000, 256};

enum class Operation { kResort, kPack, kAlignment };

int16_t run(MaintenanceRig& m, Operation op) {
  switch (op) {
    case Operation::kResort:
      return m.maintenance.resort_file(m.id);
    case Operation::kPack:
      return m.maintenance.pack_file(m.id);
    case Operation::kAlignment:
      return m.maintenance.check_alignment(m.path, 40);
  }
  return -1;
}

struct Finished {
  std::string file;
  int writes = 0;
};

// The operation run without faults: its result and how many writes it made.
Finished finish(const std::string& image, Operation op) {
  MaintenanceRig m(40, kSmall);
  m.batch('Y');
  m.put(image);
  m.dos().faults().reset();
  EXPECT_EQ(run(m, op), 0);
  return Finished{m.disk(), m.dos().faults().writes_seen()};
}

std::string aligned_file(std::mt19937& rng) {
  FileShape shape{40, 80, false, 260, 60, 20, 10};
  return test::make_file(shape, rng);
}

// A byte before the line end of some records.
std::string lengthen_lines(const std::string& image, size_t first, size_t every) {
  std::string out;
  size_t from = 0;
  for (size_t at = first * 40 - 2; at < image.size(); at += every * 40) {
    out += image.substr(from, at - from) + "+";
    from = at;
  }
  return out + image.substr(from);
}

std::string misaligned_file(std::mt19937& rng) {
  return lengthen_lines(aligned_file(rng), 7, 9);
}

void expect_no_work_files(const MaintenanceRig& m) {
  EXPECT_EQ(m.rig.fx.data_dir.list(), std::vector<std::string>{m.path});
}

TEST(FailedWrites, ResortAtEveryWriteKeepsTheOldFile) {
  std::mt19937 rng(5);
  std::string image = aligned_file(rng);
  Finished done = finish(image, Operation::kResort);
  ASSERT_GT(done.writes, 10);
  for (int k = 1; k <= done.writes + 1; ++k) {
    MaintenanceRig m(40, kSmall);
    m.batch();
    m.put(image);
    m.dos().faults().fail_write_at(k, k % 2 ? ENOSPC : EIO);
    int16_t r = m.maintenance.resort_file(m.id);
    bool hit = k <= done.writes;
    EXPECT_EQ(r, hit ? -1 : 0) << "write " << k;
    EXPECT_EQ(m.disk(), hit ? image : done.file) << "write " << k;
    if (hit) {
      EXPECT_NE(m.said().find(m.rig.fx.messages.get_info_text(84)), std::string::npos);
    }
    expect_no_work_files(m);
  }
}

TEST(FailedWrites, AlignmentCorrectionAtEveryWriteKeepsTheOldFile) {
  std::mt19937 rng(7);
  std::string image = misaligned_file(rng);
  Finished done = finish(image, Operation::kAlignment);
  ASSERT_NE(done.file, image);
  ASSERT_GT(done.writes, 10);
  for (int k = 1; k <= done.writes + 1; ++k) {
    MaintenanceRig m(40, kSmall);
    m.batch();
    m.put(image);
    m.dos().faults().fail_write_at(k, ENOSPC);
    bool hit = k <= done.writes;
    EXPECT_EQ(m.maintenance.check_alignment(m.path, 40), hit ? -1 : 0) << "write " << k;
    EXPECT_EQ(m.disk(), hit ? image : done.file) << "write " << k;
    expect_no_work_files(m);
  }
}

TEST(FailedWrites, PackOnAFullDiskFromAnyWriteOnKeepsTheOldFile) {
  std::mt19937 rng(11);
  std::string image = misaligned_file(rng);
  Finished done = finish(image, Operation::kPack);
  ASSERT_GT(done.writes, 10);
  for (int k = 1; k <= done.writes + 1; ++k) {
    MaintenanceRig m(40, kSmall);
    m.batch('Y');
    m.put(image);
    m.dos().faults().fail_write_at(k, ENOSPC, true);
    bool hit = k <= done.writes;
    EXPECT_EQ(m.maintenance.pack_file(m.id), hit ? -1 : 0) << "write " << k;
    EXPECT_EQ(m.disk(), hit ? image : done.file) << "write " << k;
    expect_no_work_files(m);
  }
}

TEST(FailedWrites, PackWithOneFailedWriteFinishesThroughTheDuplicatePass) {
  std::mt19937 rng(13);
  std::string image = aligned_file(rng);
  Finished done = finish(image, Operation::kPack);
  // Aligned: every write belongs to the first re-sort, whose failure sends
  // the pack through the duplicate pass and the second re-sort.
  std::string through_pass = test::reference::pack(image, 40, "LABEL1.001", true).file;
  ASSERT_NE(through_pass, done.file);
  for (int k = 1; k <= done.writes + 1; ++k) {
    MaintenanceRig m(40, kSmall);
    m.batch('Y');
    m.put(image);
    m.dos().faults().fail_write_at(k, EIO);
    EXPECT_EQ(m.maintenance.pack_file(m.id), 0) << "write " << k;
    EXPECT_EQ(m.disk(), k <= done.writes ? through_pass : done.file) << "write " << k;
  }
}

// --- killed processes ---

struct KillCase {
  Operation op;
  const char* what;
};

TEST(KilledProcess, FileIsTheOldOrTheNewOneWheneverTheProcessDies) {
  std::mt19937 rng(19);
  FileShape shape{40, 100000, false, 200000, 50000, 10, 5};
  // Some long lines: the pack corrects first.
  std::string image = lengthen_lines(test::make_file(shape, rng), 1000, 100000);
  for (KillCase c : {KillCase{Operation::kResort, "re-sort"}, KillCase{Operation::kPack, "pack"}}) {
    MaintenanceRig m(40);
    m.batch('Y');
    m.put(image);
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run(m, c.op), 0);
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - started)
                    .count();
    std::string finished = m.disk();
    ASSERT_NE(finished, image);
    // From before the start to well after the end a run takes in-process.
    std::uniform_int_distribution<long> delay(0, 3 * took);
    int saw_old = 0, saw_new = 0;
    for (int round = 0; round < 15; ++round) {
      m.put(image);
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        run(m, c.op);
        _exit(0);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
      kill(child, SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
      std::string now = m.disk();
      bool old_file = now == image, new_file = now == finished;
      EXPECT_TRUE(old_file || new_file) << c.what << " round " << round;
      saw_old += old_file;
      saw_new += new_file;
    }
    // Work files a killed run left are cleared by the next one.
    m.put(image);
    ASSERT_EQ(run(m, c.op), 0);
    EXPECT_EQ(m.disk(), finished) << c.what;
    std::cout << c.what << ": killed 15 times, " << saw_old << " old, " << saw_new << " new\n";
  }
}

}  // namespace
}  // namespace kro
