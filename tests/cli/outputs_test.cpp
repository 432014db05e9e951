// User-named outputs of the batch commands: what is not a regular file is
// written in place, a link is followed, a regular file is replaced only by a
// complete new one, every failed write exits with the file status.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kro::test {
namespace {

namespace fs = std::filesystem;

struct Kro {
  TempDir system{"kro-out-sys"};
  TempDir data{"kro-out-data"};
  TempDir work{"kro-out-work"};
  Kro() {
    copy_source_files(system, "data/system", {"infodata.txt", "menudata.txt", "system.kro"});
    system.write("host.kro", "LPT1 = file:lpt1.prn\n");
    copy_source_files(data, "data/demo", {"PARTS.MSK", "PARTS.001"});
  }
  std::vector<std::string> argv(std::vector<std::string> args) {
    std::vector<std::string> v = {KRO_BINARY};
    v.insert(v.end(), args.begin(), args.end());
    for (const std::string& a :
         {std::string("--system"), system.path(), std::string("--data"), data.path()})
      v.push_back(a);
    return v;
  }
  // Runs in work/ with stdout to a file; file_limit > 0 limits the size of
  // any file the command writes (a disk that fills up).
  // as_nobody: under root the command runs as the user nobody, for whom a
  // directory's permissions hold.
  int run(std::vector<std::string> args, std::string* err, long file_limit = 0,
          const std::string& stdout_path = "/dev/null", bool as_nobody = false) {
    std::string err_path = work.file("stderr.txt");
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(work.path().c_str()) != 0) _exit(120);
      if (!freopen(stdout_path.c_str(), "w", stdout)) _exit(121);
      if (!freopen(err_path.c_str(), "w", stderr)) _exit(122);
      if (file_limit > 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit r{static_cast<rlim_t>(file_limit), static_cast<rlim_t>(file_limit)};
        setrlimit(RLIMIT_FSIZE, &r);
      }
      if (as_nobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(123);
      std::vector<std::string> v = argv(args);
      std::vector<char*> c;
      for (auto& s : v) c.push_back(s.data());
      c.push_back(nullptr);
      execv(c[0], c.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    *err = work.read("stderr.txt").value_or("");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

const std::vector<std::string> kJob = {"render",   "PARTS", "--set",  "PART NO=P-10001",
                                       "--copies", "2",     "--date", "01-02-2026"};

std::vector<std::string> with(std::vector<std::string> args, std::vector<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(UserOutputs, RegularFilesLinksAndSpecialFiles) {
  Kro s;
  std::string err, job;
  ASSERT_EQ(s.run(kJob, &err, 0, s.work.file("job.prn")), 0) << err;
  job = s.work.read("job.prn").value_or("");
  ASSERT_FALSE(job.empty());

  // A relative -o is the starting directory's, not the data directory's.
  ASSERT_EQ(s.run(with(kJob, {"-o", "rel.prn"}), &err), 0) << err;
  EXPECT_EQ(s.work.read("rel.prn"), job);
  EXPECT_FALSE(fs::exists(fs::path(s.data.path()) / "rel.prn"));

  // A link is followed: the file it names gets the data, the link stays.
  s.work.write("target.prn", "old");
  fs::create_symlink(s.work.file("target.prn"), s.work.file("link.prn"));
  ASSERT_EQ(s.run(with(kJob, {"-o", "link.prn"}), &err), 0) << err;
  EXPECT_TRUE(fs::is_symlink(s.work.file("link.prn")));
  EXPECT_EQ(s.work.read("target.prn"), job);

  // A file of two names keeps both: the content changes under each.
  s.work.write("one.prn", "old");
  fs::create_hard_link(s.work.file("one.prn"), s.work.file("two.prn"));
  ASSERT_EQ(s.run(with(kJob, {"-o", "two.prn"}), &err), 0) << err;
  EXPECT_EQ(s.work.read("one.prn"), job);
  EXPECT_EQ(fs::hard_link_count(s.work.file("one.prn")), 2u);

  // A replaced file keeps its permissions.
  s.work.write("mode.prn", "old");
  fs::permissions(s.work.file("mode.prn"), fs::perms(0640));
  ASSERT_EQ(s.run(with(kJob, {"-o", "mode.prn"}), &err), 0) << err;
  EXPECT_EQ(fs::status(s.work.file("mode.prn")).permissions() & fs::perms::all, fs::perms(0640));

  // "-" and /dev/stdout are standard output, written where the shell put it.
  ASSERT_EQ(s.run(with(kJob, {"-o", "-"}), &err, 0, s.work.file("dash.prn")), 0) << err;
  EXPECT_EQ(s.work.read("dash.prn"), job);
  ASSERT_EQ(s.run(with(kJob, {"-o", "/dev/stdout"}), &err, 0, s.work.file("out.prn")), 0) << err;
  EXPECT_EQ(s.work.read("out.prn"), job);
  // A device stays a device.
  ASSERT_EQ(s.run(with(kJob, {"-o", "/dev/null"}), &err), 0) << err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // A FIFO is written in place, for the reader at its other end.
  std::string fifo = s.work.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    got.assign(std::istreambuf_iterator<char>(in), {});
  });
  EXPECT_EQ(s.run(with(kJob, {"-o", fifo}), &err), 0) << err;
  reader.join();
  EXPECT_EQ(got, job);
  EXPECT_TRUE(fs::is_fifo(fifo));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(s.work.path()))
    if (e.path().filename().string().find(".~kro") != std::string::npos)
      left.push_back(e.path().filename());
  EXPECT_TRUE(left.empty()) << "work files left: " << left.size();
}

// --system and --data are the starting directory's too; a data directory
// that is not there is named, not taken for a missing mask.
TEST(UserOutputs, DirectoriesAreTakenFromTheStartingDirectory) {
  Kro s;
  std::string parent = fs::path(s.system.path()).parent_path();
  ASSERT_EQ(fs::path(s.data.path()).parent_path(), parent);
  std::string sys = fs::path(s.system.path()).filename(), data = fs::path(s.data.path()).filename();
  std::string out, err;
  std::string cd = "cd " + parent + " && " + KRO_BINARY + " render PARTS --copies 1 --system " +
                   sys + " --data ";
  EXPECT_EQ(e2e::run_command({"sh", "-c", cd + data + " -o here.prn"}, &out, &err), 0) << err;
  EXPECT_TRUE(fs::exists(fs::path(parent) / "here.prn"));
  fs::remove(fs::path(parent) / "here.prn");
  EXPECT_EQ(e2e::run_command({"sh", "-c", cd + "no-such-data"}, &out, &err), 3);
  EXPECT_NE(err.find("the data directory " + parent + "/no-such-data does not exist"),
            std::string::npos)
      << err;
}

TEST(UserOutputs, FailedWritesKeepTheOldFileAndSaySo) {
  Kro s;
  std::string err;
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    std::string stdout_path;
    long file_limit;
    const char* said;
  };
  s.work.write("kept.prn", "the old output");
  const Case cases[] = {
      {"a full device",
       {"-o", "/dev/full"},
       "/dev/null",
       0,
       "cannot write /dev/full: No space left on device"},
      {"standard output on a full device",
       {},
       "/dev/full",
       0,
       "cannot write standard output: No space left on device"},
      {"a disk that fills up", {"-o", "kept.prn"}, "/dev/null", 100, "cannot write kept.prn"},
      {"a directory", {"-o", "."}, "/dev/null", 0, "Is a directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.run(with(kJob, c.extra), &err, c.file_limit, c.stdout_path), 9) << c.what;
    EXPECT_NE(err.find(c.said), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(s.work.read("kept.prn"), "the old output") << c.what;
  }
  // A refused job makes no file, not even through a link to one not made yet.
  fs::create_symlink(s.work.file("later.prn"), s.work.file("dangling.prn"));
  EXPECT_EQ(
      s.run({"render", "PARTS", "--set", "PART NO=NOPE", "--copies", "1", "-o", "dangling.prn"},
            &err),
      8);
  EXPECT_FALSE(fs::exists(s.work.file("later.prn")));
  // Export to a full disk: the same status, the old file kept.
  s.work.write("parts.csv", "old rows");
  EXPECT_EQ(s.run({"lookup", "export", "PARTS", "-o", "parts.csv"}, &err, 4096), 9);
  EXPECT_EQ(s.work.read("parts.csv"), "old rows");
  EXPECT_EQ(s.run({"lookup", "export", "PARTS", "-o", "/dev/full"}, &err), 9);
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;

  // A directory the command may not write into: the file in it may be
  // writable, but no work file can be made beside it, so it is left alone.
  for (const std::string& dir : {s.system.path(), s.data.path(), s.work.path()})
    fs::permissions(dir, fs::perms(0755));
  fs::create_directory(s.work.file("ro"));
  s.work.write("ro/kept.prn", "old");
  fs::permissions(s.work.file("ro/kept.prn"), fs::perms(0666));
  fs::permissions(s.work.file("ro"), fs::perms(0555));
  EXPECT_EQ(s.run(with(kJob, {"-o", "ro/kept.prn"}), &err, 0, "/dev/null", true), 9) << err;
  EXPECT_NE(err.find("cannot write ro/kept.prn: Permission denied"), std::string::npos) << err;
  EXPECT_EQ(s.work.read("ro/kept.prn"), "old");
  fs::permissions(s.work.file("ro"), fs::perms(0755));
}

}  // namespace
}  // namespace kro::test
