// Two users on one data directory: processes storing into one look-up file
// while others re-sort and pack it. Every record stored is there once, the
// header is right, and each process's results say what happened.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "maintenance_rig.h"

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

}  // namespace
}  // namespace kro
