// The file: and spool: targets on real files: appending, writing in blocks,
// the error paths and their one-time report, and the numbered job files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/ports_internal.h"
#include "port_helpers.h"
#include "support/temp_dir.h"

namespace kro {
namespace {

using ports::Form;
using test::feed;
using test::pattern;

TEST(FilePort, AppendsToWhatIsThereAndWritesInBlocks) {
  test::TempDir tmp;
  tmp.write("out.prn", "old;");
  auto port = ports::make_file_port(Form::kParallel, tmp.file("out.prn"));
  EXPECT_EQ(port->status(), port_status::kLptReady);
  for (char c : std::string("abc")) port->send(static_cast<uint8_t>(c));
  // Nothing is written byte by byte.
  EXPECT_EQ(tmp.read("out.prn"), "old;");
  port->flush();
  EXPECT_EQ(tmp.read("out.prn"), "old;abc");

  // A full block goes out without a flush.
  std::string block = pattern(ports::BufferedPort::kBlock);
  for (char c : block) port->send(static_cast<uint8_t>(c));
  EXPECT_EQ(tmp.read("out.prn"), "old;abc" + block);

  // A second port on the same file appends after the first.
  auto other = ports::make_file_port(Form::kSerial, tmp.file("out.prn"));
  EXPECT_EQ(other->status(), port_status::kComReady);
  other->send('Z');
  other->end_of_job();
  EXPECT_EQ(tmp.read("out.prn"), "old;abc" + block + "Z");
}

TEST(FilePort, EndOfJobWritesAndAFileMovedAwayIsStartedAgain) {
  test::TempDir tmp;
  auto port = ports::make_file_port(Form::kParallel, tmp.file("out.prn"));
  ASSERT_FALSE(feed(*port, Form::kParallel, "job1").error);
  port->end_of_job();
  EXPECT_EQ(tmp.read("out.prn"), "job1");
  ASSERT_EQ(::rename(tmp.file("out.prn").c_str(), tmp.file("old.prn").c_str()), 0);
  ASSERT_FALSE(feed(*port, Form::kParallel, "job2").error);
  port->end_of_job();
  EXPECT_EQ(tmp.read("out.prn"), "job2");
  EXPECT_EQ(tmp.read("old.prn"), "job1");
}

// A file that cannot be opened is a printer that is not there (time-out); one
// that fails a write is an I/O error. The error is reported once, the bytes
// that did not go out are dropped, and the next status opens the file again.
TEST(FilePort, ErrorsAreReportedOnceAndTheFileIsOpenedAgain) {
  test::TempDir tmp;
  tmp.make_dir("adir");
  struct Case {
    std::string path;
    uint8_t lpt, com;
  } cases[] = {
      {tmp.file("adir"), port_status::kLptTimeout, port_status::kComTimeout},
      {tmp.file("missing/dir/out.prn"), port_status::kLptTimeout, port_status::kComTimeout}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto lpt = ports::make_file_port(Form::kParallel, c.path);
    auto com = ports::make_file_port(Form::kSerial, c.path);
    EXPECT_EQ(lpt->status(), c.lpt);
    EXPECT_EQ(com->status(), c.com);
  }

  // /dev/full opens but every write fails with ENOSPC.
  auto port = ports::make_file_port(Form::kParallel, "/dev/full");
  ASSERT_EQ(port->status(), port_status::kLptReady);
  port->send('x');
  port->flush();
  EXPECT_EQ(port->status_after_send(), 0x18);
  EXPECT_EQ(port->status(), 0x18);
  // Reported: the next start opens it again and finds it ready.
  EXPECT_EQ(port->status(), port_status::kLptReady);

  // The directory case recovers once the path becomes a writable file.
  auto fixed = ports::make_file_port(Form::kParallel, tmp.file("later.prn"));
  tmp.make_dir("later.prn");
  EXPECT_EQ(fixed->status(), port_status::kLptTimeout);
  ASSERT_EQ(::rmdir(tmp.file("later.prn").c_str()), 0);
  EXPECT_EQ(fixed->status(), port_status::kLptReady);
  fixed->send('k');
  fixed->end_of_job();
  EXPECT_EQ(tmp.read("later.prn"), "k");
}

TEST(FilePort, BytesOfAFailedWriteAreNotSentAgain) {
  test::TempDir tmp;
  auto port = ports::make_file_port(Form::kParallel, tmp.file("out.prn"));
  ASSERT_EQ(port->status(), port_status::kLptReady);
  port->send('a');
  port->flush();
  // The file turns into a directory: the open for the next job fails.
  port->end_of_job();
  ASSERT_EQ(::rename(tmp.file("out.prn").c_str(), tmp.file("first.prn").c_str()), 0);
  tmp.make_dir("out.prn");
  port->send('b');
  port->flush();
  EXPECT_EQ(port->status(), port_status::kLptTimeout);
  ASSERT_EQ(::rmdir(tmp.file("out.prn").c_str()), 0);
  EXPECT_EQ(port->status(), port_status::kLptReady);
  port->send('c');
  port->end_of_job();
  EXPECT_EQ(tmp.read("first.prn"), "a");
  EXPECT_EQ(tmp.read("out.prn"), "c");
}

TEST(SpoolPort, EachJobIsANewNumberedFile) {
  test::TempDir tmp;
  const std::string dir = tmp.file("spool/lpt1");  // made on the first status
  auto port = ports::make_spool_port(Form::kParallel, dir);
  EXPECT_EQ(port->status(), port_status::kLptReady);
  EXPECT_EQ(tmp.list("spool/lpt1"), std::vector<std::string>{});

  std::string big = pattern(3 * ports::BufferedPort::kBlock + 17);
  ASSERT_FALSE(feed(*port, Form::kParallel, big).error);
  port->end_of_job();
  port->end_of_job();  // an empty job makes no file
  ASSERT_FALSE(feed(*port, Form::kParallel, "second").error);
  port->end_of_job();
  // The first byte of a job makes its work file; the job takes its name
  // only when whole, so no consumer sees a part of it.
  ASSERT_FALSE(feed(*port, Form::kParallel, "thi").error);
  EXPECT_EQ(tmp.list("spool/lpt1"),
            (std::vector<std::string>{".job-000003.prn", "job-000001.prn", "job-000002.prn"}));
  ASSERT_FALSE(feed(*port, Form::kParallel, "rd").error);
  port->end_of_job();
  EXPECT_EQ(tmp.list("spool/lpt1"),
            (std::vector<std::string>{"job-000001.prn", "job-000002.prn", "job-000003.prn"}));

  EXPECT_EQ(tmp.read("spool/lpt1/job-000001.prn"), big);
  EXPECT_EQ(tmp.read("spool/lpt1/job-000002.prn"), "second");
  EXPECT_EQ(tmp.read("spool/lpt1/job-000003.prn"), "third");
}

TEST(SpoolPort, NumberingGoesOnAfterFilesAlreadyThere) {
  test::TempDir tmp;
  tmp.write("sp/job-000041.prn", "x");
  tmp.write("sp/job-7.prn", "y");
  tmp.write("sp/notes.txt", "z");
  auto port = ports::make_spool_port(Form::kSerial, tmp.file("sp"));
  ASSERT_EQ(port->status(), port_status::kComReady);
  port->send('A');
  port->end_of_job();
  // Another program takes the next name meanwhile: it is not overwritten.
  tmp.write("sp/job-000043.prn", "theirs");
  port->send('B');
  port->end_of_job();
  EXPECT_EQ(tmp.read("sp/job-000042.prn"), "A");
  EXPECT_EQ(tmp.read("sp/job-000043.prn"), "theirs");
  EXPECT_EQ(tmp.read("sp/job-000044.prn"), "B");
}

// A job broken off (the port closes with it unfinished) leaves no job file,
// and its number is not given to the next job twice.
TEST(SpoolPort, AJobBrokenOffLeavesNoJobFile) {
  test::TempDir tmp;
  {
    auto port = ports::make_spool_port(Form::kParallel, tmp.file("sp"));
    ASSERT_FALSE(feed(*port, Form::kParallel, "half a job").error);
  }
  EXPECT_EQ(tmp.list("sp"), std::vector<std::string>{});
  auto port = ports::make_spool_port(Form::kParallel, tmp.file("sp"));
  ASSERT_FALSE(feed(*port, Form::kParallel, "whole").error);
  port->end_of_job();
  EXPECT_EQ(tmp.list("sp"), std::vector<std::string>{"job-000001.prn"});
}

TEST(SpoolPort, ADirectoryThatCannotBeMadeIsATimeOut) {
  test::TempDir tmp;
  tmp.write("plainfile", "");
  auto port = ports::make_spool_port(Form::kParallel, tmp.file("plainfile/sub"));
  EXPECT_EQ(port->status(), port_status::kLptTimeout);
  EXPECT_EQ(port->status(), port_status::kLptTimeout);
}

}  // namespace
}  // namespace kro
