// File handles on real files and the write fault injector: a failing write
// must leave no byte behind, and the Nth-write rule must count exactly.
#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "support/temp_dir.h"

namespace kro {
namespace {

// Opens files directly by host path, with no DOS names in between, so spelling counts exactly
// here. The injector belongs to each test and is handed over as a pointer; null means that no
// faults are injected.
class FileTest : public ::testing::Test {
 protected:
  std::unique_ptr<File> open(const std::string& name, File::Mode mode,
                             FaultInjector* faults = nullptr) {
    // -1 is no error number, so an open that fails without giving a reason shows up when a test
    // compares last_err.
    int err = -1;
    auto f = File::open(tmp.file(name), mode, faults, &err);
    last_err = err;
    return f;
  }

  test::TempDir tmp;
  int last_err = 0;
};

TEST_F(FileTest, FaultInjectorFailsTheNthWriteOnceWithoutWritingIt) {
  // Declared before the handle that is given its address, so the handle is destroyed first.
  FaultInjector faults;
  auto f = open("out.bin", File::Mode::kCreate, &faults);
  ASSERT_TRUE(f);
  faults.fail_write_at(2, ENOSPC);
  EXPECT_TRUE(f->write("one"));
  EXPECT_FALSE(f->write("two"));
  EXPECT_EQ(f->error(), ENOSPC);
  EXPECT_TRUE(f->write("three"));
  EXPECT_TRUE(f->write("four"));
  // The failed write counts as well, which makes four. It also leaves the position alone: "three"
  // follows "one" directly, with no gap where "two" would have been.
  EXPECT_EQ(faults.writes_seen(), 4);
  ASSERT_TRUE(f->close());
  EXPECT_EQ(tmp.read("out.bin"), "onethreefour");
}

TEST_F(FileTest, FaultInjectorFromThenOnFailsEveryLaterWriteIncludingPositioned) {
  FaultInjector faults;
  auto f = open("out.bin", File::Mode::kCreateRead, &faults);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->write("keep"));
  // "keep" was written before this call and does not count. From here the plain, the positioned
  // and even the empty write fail, until reset() clears both the rule and the count.
  faults.fail_write_at(1, EIO, true);
  EXPECT_FALSE(f->write("lost"));
  EXPECT_FALSE(f->write_at(0, "XX", 2));
  EXPECT_EQ(f->error(), EIO);
  EXPECT_FALSE(f->write(""));
  faults.reset();
  EXPECT_EQ(faults.writes_seen(), 0);
  EXPECT_TRUE(f->write_at(4, "!", 1));
  ASSERT_TRUE(f->close());
  EXPECT_EQ(tmp.read("out.bin"), "keep!");
}

TEST_F(FileTest, FaultInjectorCountsFromTheCallAndNeverFailsWithoutAReason) {
  FaultInjector faults;
  int err = 0;
  EXPECT_FALSE(faults.write_should_fail(err));
  EXPECT_FALSE(faults.write_should_fail(err));
  // Two calls have gone by already, so counting from the first one would make the very next call
  // fail. The error given is 0, which would be a failure without a reason; the injector must put
  // some other number in its place.
  faults.fail_write_at(3, 0);  // counted from now, not from the first write
  EXPECT_FALSE(faults.write_should_fail(err));
  EXPECT_FALSE(faults.write_should_fail(err));
  EXPECT_TRUE(faults.write_should_fail(err));
  EXPECT_NE(err, 0);
  EXPECT_FALSE(faults.write_should_fail(err));
}

TEST_F(FileTest, ModesCreateTruncateAppendAndRequireExistence) {
  tmp.write("old.txt", "previous content");
  auto created = open("old.txt", File::Mode::kCreate);
  ASSERT_TRUE(created);
  // The new text is shorter than the old, so any part of "previous content" that survived the
  // opening would show behind "new".
  ASSERT_TRUE(created->write("new"));
  ASSERT_TRUE(created->close());
  EXPECT_EQ(tmp.read("old.txt"), "new");

  auto appended = open("old.txt", File::Mode::kAppend);
  ASSERT_TRUE(appended);
  ASSERT_TRUE(appended->write("+more"));
  appended.reset();
  EXPECT_EQ(tmp.read("old.txt"), "new+more");

  EXPECT_FALSE(open("missing.txt", File::Mode::kUpdate));
  EXPECT_EQ(last_err, ENOENT);
  EXPECT_FALSE(open("missing.txt", File::Mode::kRead));
  EXPECT_EQ(last_err, ENOENT);
  EXPECT_FALSE(tmp.exists("missing.txt"));

  // The descriptor is open for reading only, so the write is refused with EBADF, and error()
  // passes that number on.
  auto reader = open("old.txt", File::Mode::kRead);
  ASSERT_TRUE(reader);
  EXPECT_FALSE(reader->write("x"));
  EXPECT_EQ(reader->error(), EBADF);
}

TEST_F(FileTest, DirectoriesAreNoFiles) {
  tmp.make_dir("sub");
  EXPECT_FALSE(open("sub", File::Mode::kCreate));
  EXPECT_EQ(last_err, EISDIR);
  EXPECT_FALSE(open("sub", File::Mode::kUpdate));
  EXPECT_EQ(last_err, EISDIR);
  // Opening a directory for reading succeeds, unlike the two modes above, and the error comes with
  // the first read. A caller must not take a successful open as proof that it has a file.
  auto f = open("sub", File::Mode::kRead);
  ASSERT_TRUE(f);
  char buf[4];
  EXPECT_EQ(f->read(buf, sizeof buf), -1);
  EXPECT_EQ(f->error(), EISDIR);
}

TEST_F(FileTest, PositionsSizesAndTruncation) {
  auto f = open("data.bin", File::Mode::kCreateRead);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->write("0123456789"));
  EXPECT_EQ(f->tell(), 10);
  EXPECT_EQ(f->size(), 10);
  EXPECT_EQ(f->seek(2, SEEK_SET), 2);
  char buf[16] = {};
  EXPECT_EQ(f->read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "234");
  // One byte before the end of ten is position 9, so a single byte is left. The read after it
  // returns 0, which means the end of the file and is not an error.
  EXPECT_EQ(f->seek(-1, SEEK_END), 9);
  EXPECT_EQ(f->read(buf, sizeof buf), 1);
  EXPECT_EQ(f->read(buf, sizeof buf), 0);
  EXPECT_EQ(f->read_at(7, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  ASSERT_TRUE(f->write_at(0, "AB", 2));
  EXPECT_EQ(f->tell(), 10);  // positioned writes leave the position alone
  // Cuts "AB23456789" down to "AB23". The position is given explicitly in read_at and write_at, so
  // they can be used between plain reads without disturbing them.
  ASSERT_TRUE(f->truncate(4));
  EXPECT_EQ(f->size(), 4);
  EXPECT_TRUE(f->sync());
  EXPECT_EQ(f->seek(-20, SEEK_SET), -1);
  EXPECT_EQ(f->error(), EINVAL);
  ASSERT_TRUE(f->close());
  EXPECT_EQ(tmp.read("data.bin"), "AB23");
}

TEST_F(FileTest, DescriptorsAreNotInheritedByChildTools) {
  auto f = open("x", File::Mode::kCreate);
  ASSERT_TRUE(f);
  // Without this flag a program started with exec would keep the file open. Both ways of making a
  // handle are checked, as each opens its own descriptor.
  EXPECT_TRUE(fcntl(f->fd(), F_GETFD) & FD_CLOEXEC);
  auto g = File::create_exclusive(tmp.file("y"), nullptr, &last_err);
  ASSERT_TRUE(g);
  EXPECT_TRUE(fcntl(g->fd(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(FileTest, CreateExclusiveRefusesAnExistingFile) {
  tmp.write("taken", "keep");
  // The content is compared as well, because a refusal that came after the file was emptied would
  // still report EEXIST.
  EXPECT_FALSE(File::create_exclusive(tmp.file("taken"), nullptr, &last_err));
  EXPECT_EQ(last_err, EEXIST);
  EXPECT_EQ(tmp.read("taken"), "keep");
}

}  // namespace
}  // namespace kro
