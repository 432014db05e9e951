// Files shared by several processes: open-file-description locks (two Dos
// objects open the lock target separately, so they meet as two processes
// do), work files with names of their own, and the clean-up of the work
// files a crash left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "support/temp_dir.h"

namespace kro {
namespace {

// Both Dos objects map C: to one directory. The waited and ended records are filled only after a
// test has given b a lock policy, either through b_waits_briefly or its own.
class SharedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp.make_dir("c");
    for (Dos* d : {&a, &b}) d->map_drive('C', tmp.file("c"));
  }
  // This runs before tmp is destroyed, so the process does not stay in a directory that is about
  // to be removed.
  void TearDown() override { EXPECT_EQ(::chdir("/"), 0); }

  // b gives up at once and counts its waits.
  void b_waits_briefly() {
    // The policy is the longest wait in milliseconds, a callback when a wait begins and one when
    // it is over. The last is called whether the lock was granted or the time ran out.
    b.set_lock_policy(LockPolicy{30, [this](std::string_view path) { waited.emplace_back(path); },
                                 [this] { ++ended; }});
  }

  // Sets access and modification time one hour back, well past the 60 second limit used in the
  // clean-up test.
  void make_old(const std::string& relative) {
    timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tmp.file(relative).c_str(), times, 0), 0);
  }

  // Declared before the Dos objects and so destroyed after them: the directory outlives whatever
  // they still have open in it.
  test::TempDir tmp;
  Dos a, b;
  std::vector<std::string> waited;
  int ended = 0;  // waits that came to an end
};

TEST_F(SharedFilesTest, LocksConflictAsReadersAndWritersShould) {
  struct Case {
    const char* name;
    LockKind held, asked;
    bool granted;
  };
  const Case cases[] = {
      {"two readers", LockKind::kShared, LockKind::kShared, true},
      {"writer over a reader", LockKind::kShared, LockKind::kExclusive, false},
      {"reader over a writer", LockKind::kExclusive, LockKind::kShared, false},
      {"two writers", LockKind::kExclusive, LockKind::kExclusive, false},
  };
  tmp.write("c/label1.001", "x");
  b_waits_briefly();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The records belong to the fixture, not to the case, and would otherwise add up over the
    // loop.
    waited.clear();
    ended = 0;
    FileLock first = a.lock("LABEL1.001", c.held);
    ASSERT_TRUE(first.held());
    // Another spelling of the same DOS name meets the same lock.
    FileLock second = b.lock("label1.001", c.asked);
    EXPECT_EQ(second.held(), c.granted);
    // A lock granted at once reports no wait; a refused one reports a single wait, and also its
    // end, although it ended in a time-out.
    EXPECT_EQ(waited.size(), c.granted ? 0u : 1u);
    EXPECT_EQ(ended, static_cast<int>(waited.size()));
    if (!c.granted) {
      EXPECT_EQ(b.last_error(), ETIMEDOUT);
      first.release();
      // The lock is a temporary and goes at the end of this statement, so the next case starts
      // with the file free.
      EXPECT_TRUE(b.lock("LABEL1.001", c.asked).held());  // free once released
    }
  }
  // Locking leaves no extra file beside the label.
  EXPECT_EQ(tmp.list("c"), (std::vector<std::string>{"label1.001"}));
}

TEST_F(SharedFilesTest, AWaitingWriterGetsTheLockWhenTheHolderLetsGo) {
  FileLock held = a.lock("LABEL1.001", LockKind::kExclusive);  // the file need not exist
  ASSERT_TRUE(held.held());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::usleep(150 * 1000);
    held.release();
    ::_exit(0);
  }
  // The child's copy of the description holds the lock until it lets go.
  held.release();
  // The limit of 5000 ms is far above the 150 ms the child keeps the lock, so the wait should end
  // with the lock and not with a time-out.
  b.set_lock_policy(LockPolicy{5000, [this](std::string_view path) { waited.emplace_back(path); },
                               [this] { ++ended; }});
  FileLock got = b.lock("LABEL1.001", LockKind::kExclusive);
  EXPECT_TRUE(got.held());
  // The callback gets the name as the caller spelled it, not the path on the host.
  EXPECT_EQ(waited, std::vector<std::string>{"LABEL1.001"});
  EXPECT_EQ(ended, 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
}

TEST_F(SharedFilesTest, OneProcessNestsItsOwnLocksButNeverUpgrades) {
  b_waits_briefly();
  {
    // Within one Dos a held exclusive lock covers further requests for the same file, shared or
    // exclusive. Releasing the inner ones must not free the file: only the end of outer does.
    FileLock outer = a.lock("X.001", LockKind::kExclusive);
    FileLock inner = a.lock("x.001", LockKind::kShared);
    FileLock again = a.lock("X.001", LockKind::kExclusive);
    ASSERT_TRUE(outer.held() && inner.held() && again.held());
    inner.release();
    again.release();
    EXPECT_FALSE(b.lock("X.001", LockKind::kShared).held());  // outer still holds it
  }
  EXPECT_TRUE(b.lock("X.001", LockKind::kShared).held());
  FileLock reader = a.lock("X.001", LockKind::kShared);
  // Here a holds only a shared lock. Waiting for the exclusive one would mean waiting for itself,
  // so it is refused with EDEADLK.
  FileLock upgrade = a.lock("X.001", LockKind::kExclusive);
  EXPECT_FALSE(upgrade.held());
  EXPECT_EQ(a.last_error(), EDEADLK);
}

TEST_F(SharedFilesTest, ALockInADirectoryThatCannotBeWrittenSaysWhy) {
  EXPECT_FALSE(a.lock("NODIR\\X.001", LockKind::kExclusive).held());
  EXPECT_EQ(a.last_error(), ENOENT);
  tmp.make_dir("c/ro");
  tmp.write("c/ro/x.001", "x");
  // The child may run as another user, who has to be able to pass through each directory down to
  // the file.
  for (const char* dir : {"", "c", "c/ro"}) ASSERT_EQ(::chmod(tmp.file(dir).c_str(), 0755), 0);
  ASSERT_EQ(::chmod(tmp.file("c/ro").c_str(), 0555), 0);
  // In a child, as the user nobody under root (who writes everywhere): the
  // exit status tells which check failed.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, because after setuid the process no longer has the right to
    // change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    Dos d;
    d.map_drive('C', tmp.file("c"));
    // The directory has mode 0555, so an exclusive lock fails with EACCES while a shared one on
    // the same file is still granted.
    if (d.lock("RO\\X.001", LockKind::kExclusive).held()) ::_exit(11);
    if (d.last_error() != EACCES) ::_exit(12);
    if (!d.lock("RO\\X.001", LockKind::kShared).held()) ::_exit(13);  // nobody can change it there
    ::_exit(0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "check " << WEXITSTATUS(status);
  // Write permission comes back so that the file inside can be deleted with the temporary
  // directory.
  ASSERT_EQ(::chmod(tmp.file("c/ro").c_str(), 0755), 0);
}

TEST_F(SharedFilesTest, WorkFilesHaveNamesOfTheirOwnAndGoOnEveryWayOut) {
  std::set<std::string> paths;
  {
    WorkFile one = a.new_work_file("LABEL1.001", "NEW");
    WorkFile two = a.new_work_file("LABEL1.001", "NEW");
    WorkFile other = b.new_work_file("label1.001", "NEW");
    for (WorkFile* w : {&one, &two, &other}) {
      ASSERT_TRUE(w->ok());
      paths.insert(w->path());
      // rfind with position 0 looks only at the start, so this checks that the work file lies in
      // the label's own directory.
      EXPECT_EQ(w->path().rfind(tmp.file("c") + "/", 0), 0u) << w->path();
      EXPECT_TRUE(Dos::is_work_file_name(w->path()));
    }
    EXPECT_EQ(paths.size(), 3u);
    FindState state;
    FindEntry entry;
    EXPECT_FALSE(a.find_first("*.*", state, entry));  // listings never see them
    // Moving hands the file over: the emptied object is no longer ok, and the file goes when moved
    // does.
    WorkFile moved = std::move(two);
    EXPECT_FALSE(two.ok());
  }
  EXPECT_EQ(tmp.list("c"), std::vector<std::string>{});
  EXPECT_FALSE(a.new_work_file("NODIR\\X.001", "NEW").ok());
}

TEST_F(SharedFilesTest, StaleWorkFilesGoButNothingElse) {
  tmp.write("c/label1.001", "the user's");
  tmp.write("c/LABEL1.001.NEW.99.1.~kro", "left by a crash");
  tmp.write("c/label1.msk.~kro3", "left by an older version");
  tmp.write("c/notes.~kr", "the user's");
  tmp.write("c/LABEL1.001.NEW.99.2.~kro", "too new");
  WorkFile in_use = b.new_work_file("LABEL1.001", "SORT");
  ASSERT_TRUE(in_use.ok());
  std::string in_use_name = in_use.path().substr(in_use.path().rfind('/') + 1);
  // c_str() gives the last element the same type as the literals; a list mixing std::string and
  // const char* could not be deduced.
  for (std::string name : {"label1.001", "LABEL1.001.NEW.99.1.~kro", "label1.msk.~kro3",
                           "notes.~kr", in_use_name.c_str()})
    make_old("c/" + name);
  // Two files go, 99.1 and .~kro3. The rest stay for different reasons: 99.2 is younger than the
  // limit, in_use is old but b still holds it, and the names of label1.001 and notes.~kr are not
  // those of work files.
  EXPECT_EQ(a.remove_stale_work_files(tmp.file("c"), std::time(nullptr) - 60), 2);
  EXPECT_EQ(tmp.list("c"), (std::vector<std::string>{"LABEL1.001.NEW.99.2.~kro", in_use_name,
                                                     "label1.001", "notes.~kr"}));
}

}  // namespace
}  // namespace kro
