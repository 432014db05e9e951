// Two users on one data directory: processes storing into one look-up file
// while others re-sort and pack it. Every record stored is there once, the
// header is right, and each process's results say what happened. A look-up
// that keeps the file's view between look-ups sees every change another
// user made in between, and never half a record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "maintenance_rig.h"
#include "platform/mapped_file.h"

namespace kro {
namespace {

using test::MaintenanceRig;

constexpr int L = 42;  // 20 key bytes, 20 of text, CR LF
constexpr int kStores = 1000;

// Runs work in a child process on a rig of its own whose data directory is
// dir; the child's exit status is work's result.
pid_t spawn(const std::string& dir, const std::function<int(MaintenanceRig&)>& work) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int status = 3;
  {
    MaintenanceRig m(L);
    m.batch('Y');
    if (m.dos().chdir(dir) == 0) status = work(m);
  }
  ::_exit(status);
}

int store_all(MaintenanceRig& m, char prefix) {
  for (int i = 0; i < kStores; ++i) {
    m.rig.field(m.id).data = std::string(1, prefix) + std::to_string(i);
    if (m.rig.lookup.files.store_record(m.id) != 0) return 1;
  }
  return 0;
}

int maintain(MaintenanceRig& m, bool pack) {
  for (int i = 0; i < 8; ++i) {
    int16_t r = pack ? m.maintenance.pack_file(m.id) : m.maintenance.resort_file(m.id);
    if (r != 0) return 2;
    ::usleep(20 * 1000);
  }
  return 0;
}

TEST(TwoUsers, StoresBesideAReSortAndAPackLoseNothing) {
  MaintenanceRig m(L);
  m.batch('Y');
  const std::string dir = m.rig.fx.data_dir.path();
  std::vector<pid_t> children = {
      spawn(dir, [](MaintenanceRig& r) { return store_all(r, 'A'); }),
      spawn(dir, [](MaintenanceRig& r) { return store_all(r, 'B'); }),
      spawn(dir, [](MaintenanceRig& r) { return maintain(r, false); }),
      spawn(dir, [](MaintenanceRig& r) { return maintain(r, true); }),
  };
  for (pid_t c : children) {
    ASSERT_GT(c, 0);
    int status = -1;
    ASSERT_EQ(::waitpid(c, &status, 0), c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  ASSERT_EQ(m.maintenance.resort_file(m.id), 0);
  std::string file = m.disk();
  ASSERT_EQ(file.size() % L, 0u);
  const size_t records = file.size() / L;
  ASSERT_EQ(records, 1u + 2 * kStores);
  EXPECT_EQ(file[0], '\x01');
  EXPECT_EQ(parse_sorted_count(file.substr(0, L)), static_cast<long>(records)) << file.substr(0, L);
  std::map<std::string, int> seen;
  for (size_t r = 1; r < records; ++r) {
    std::string key = file.substr(r * L, 20);
    key.erase(key.find_last_not_of(' ') + 1);
    ++seen[key];
  }
  for (char prefix : {'A', 'B'})
    for (int i = 0; i < kStores; ++i)
      EXPECT_EQ(seen[std::string(1, prefix) + std::to_string(i)], 1) << prefix << i;
  EXPECT_EQ(m.rig.fx.data_dir.list(), std::vector<std::string>{m.path});
}

// Only the lock target's count tells a kept view of a change: the recheck
// that catches writers without a lock never comes within a test.
struct CountAlone {
  CountAlone() { ChangeWatch::set_recheck_interval_ms(int64_t{1} << 40); }
  ~CountAlone() { ChangeWatch::set_recheck_interval_ms(ChangeWatch::kRecheckIntervalMs); }
};

// The text found under a key, or "<not found>".
std::string look_up(MaintenanceRig& m, const std::string& key) {
  m.rig.field(m.id).data = key;
  int16_t r = m.rig.lookup.files.look_up_record(m.id);
  if (r < 0) return "<failed>";
  return r == 1 ? m.rig.field(m.id + 1).data.str() : "<not found>";
}

int16_t store(MaintenanceRig& m, const std::string& key, const std::string& text) {
  m.rig.field(m.id).data = key;
  m.rig.field(m.id + 1).data = text;
  return m.rig.lookup.files.store_record(m.id);
}

TEST(KeptView, ALookUpSeesWhatAnotherUserChangedSinceTheLast) {
  CountAlone count_alone;
  MaintenanceRig reader(L), other(L);
  reader.batch('Y');
  other.batch('Y');
  ASSERT_EQ(other.dos().chdir(reader.rig.fx.data_dir.path()), 0);
  ASSERT_EQ(store(other, "K1", "first"), 0);
  ASSERT_EQ(store(other, "K9", "kept"), 0);
  struct Step {
    const char* name;
    std::function<void()> change;
    const char* key;
    const char* found;
  };
  const Step steps[] = {
      {"a new record appended", [&] { EXPECT_EQ(store(other, "K2", "second"), 0); }, "K2",
       "second"},
      {"a record overwritten in place", [&] { EXPECT_EQ(store(other, "K1", "again"), 0); }, "K1",
       "again"},
      {"a record deleted",
       [&] {
         other.rig.field(other.id).data = "K2";
         EXPECT_EQ(other.rig.lookup.files.delete_record(other.id), 0);
       },
       "K2", "<not found>"},
      {"the file re-sorted into a new one",
       [&] {
         EXPECT_EQ(store(other, "K3", "third"), 0);
         EXPECT_EQ(other.maintenance.resort_file(other.id), 0);
       },
       "K3", "third"},
      {"a sorted record overwritten", [&] { EXPECT_EQ(store(other, "K3", "changed"), 0); }, "K3",
       "changed"},
      {"the file packed",
       [&] {
         other.rig.field(other.id).data = "K1";
         EXPECT_EQ(other.rig.lookup.files.delete_record(other.id), 0);
         EXPECT_EQ(other.maintenance.pack_file(other.id), 0);
       },
       "K1", "<not found>"},
  };
  for (const Step& s : steps) {
    // Each look-up before the change leaves the view kept.
    EXPECT_EQ(look_up(reader, "K9"), "kept") << s.name;
    look_up(reader, s.key);
    s.change();
    EXPECT_EQ(look_up(reader, s.key), s.found) << s.name;
    EXPECT_EQ(look_up(reader, "K9"), "kept") << s.name;
  }
}

TEST(KeptView, AChangeUnderWayIsWaitedForNotRead) {
  CountAlone count_alone;
  MaintenanceRig reader(L), other(L);
  reader.batch('Y');
  other.batch('Y');
  ASSERT_EQ(other.dos().chdir(reader.rig.fx.data_dir.path()), 0);
  ASSERT_EQ(store(other, "K1", "whole"), 0);
  EXPECT_EQ(look_up(reader, "K1"), "whole");
  reader.dos().set_lock_policy(LockPolicy{50, nullptr, nullptr});
  const std::string host = reader.rig.fx.data_dir.path() + "/" + reader.path;
  {
    // A writer half way through its record: what it wrote so far is on the disk.
    FileLock writing = other.dos().lock(other.path, LockKind::kExclusive);
    ASSERT_TRUE(writing.held());
    int fd = ::open(host.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "HALF", 4, L + 20), 4);
    EXPECT_EQ(look_up(reader, "K1"), "<failed>");  // the wait ran out
    ASSERT_EQ(::pwrite(fd, "whole", 5, L + 20), 5);
    ::close(fd);
  }
  EXPECT_EQ(look_up(reader, "K1"), "whole");
}

TEST(KeptView, AnotherDirectoryIsAnotherFile) {
  CountAlone count_alone;
  MaintenanceRig m(L), elsewhere(L);
  m.batch('Y');
  elsewhere.batch('Y');
  ASSERT_EQ(store(m, "K1", "here"), 0);
  ASSERT_EQ(store(elsewhere, "K1", "there"), 0);
  EXPECT_EQ(look_up(m, "K1"), "here");
  ASSERT_EQ(m.dos().chdir(elsewhere.rig.fx.data_dir.path()), 0);
  EXPECT_EQ(look_up(m, "K1"), "there");
}

// Another process stores keys one by one and tells each stored key on a
// pipe; one more overwrites a record again and again with a text of one
// repeated digit, and another re-sorts. The look-ups here find each key once
// told, and the overwritten record always whole.
TEST(KeptView, LookUpsBesideStoresOverwritesAndReSortsOfOtherProcesses) {
  CountAlone count_alone;
  MaintenanceRig m(L);
  m.batch('Y');
  const std::string dir = m.rig.fx.data_dir.path();
  ASSERT_EQ(store(m, "TORN", std::string(20, '0')), 0);
  ASSERT_EQ(look_up(m, "TORN"), std::string(20, '0'));
  int told[2];
  ASSERT_EQ(::pipe(told), 0);
  constexpr int kKeys = 200;
  pid_t storer = spawn(dir, [&](MaintenanceRig& r) {
    ::close(told[0]);
    for (int i = 0; i < kKeys; ++i) {
      if (store(r, "S" + std::to_string(i), "v" + std::to_string(i)) != 0) return 1;
      if (::write(told[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) return 1;
    }
    return 0;
  });
  ::close(told[1]);
  pid_t overwriter = spawn(dir, [](MaintenanceRig& r) {
    for (int i = 0; i < 400; ++i)
      if (store(r, "TORN", std::string(20, static_cast<char>('1' + i % 9))) != 0) return 1;
    return 0;
  });
  pid_t sorter = spawn(dir, [](MaintenanceRig& r) { return maintain(r, false); });
  int i = 0, seen = 0;
  while (::read(told[0], &i, sizeof i) == static_cast<ssize_t>(sizeof i)) {
    ++seen;
    EXPECT_EQ(look_up(m, "S" + std::to_string(i)), "v" + std::to_string(i)) << i;
    std::string torn = look_up(m, "TORN");
    EXPECT_EQ(torn, std::string(20, torn.empty() ? '?' : torn[0])) << "after S" << i;
  }
  ::close(told[0]);
  EXPECT_EQ(seen, kKeys);
  for (pid_t c : {storer, overwriter, sorter}) {
    ASSERT_GT(c, 0);
    int status = -1;
    ASSERT_EQ(::waitpid(c, &status, 0), c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  EXPECT_EQ(look_up(m, "TORN"), std::string(20, '1' + 399 % 9));
}

}  // namespace
}  // namespace kro
