// kro preview as a script runs it: the real binary, the picture of the
// label asked for (counters stepped, look-ups filled), the exit statuses,
// a named output written where it is, and the terminal drawing on a pipe.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kro::test {
namespace {

struct Install {
  TempDir system{"kro-preview-sys"};
  TempDir data{"kro-preview-data"};
  Install() {
    copy_source_files(system, "data/system", {"infodata.txt", "menudata.txt", "system.kro"});
    system.write("host.kro", "LPT1 = file:lpt1.prn\n");
    copy_source_files(data, "data/demo", {"PARTS.MSK", "PARTS.001"});
  }
  int run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    std::vector<std::string> argv = {KRO_BINARY, "preview"};
    for (auto& a : args) argv.push_back(a);
    for (const char* a : {"--system", system.path().c_str(), "--data", data.path().c_str()})
      argv.push_back(a);
    std::string ignored;
    return e2e::run_command(argv, out ? out : &ignored, err ? err : &ignored);
  }
  // A PNG of PARTS for part P-10001, five labels, with further options.
  std::string png(const std::string& name, std::vector<std::string> more) {
    std::string path = data.file(name);
    std::vector<std::string> args = {
        "PARTS", "--set", "PART NO=p-10001", "--copies", "5", "--date", "01-02-2026", "-o", path};
    args.insert(args.end(), more.begin(), more.end());
    std::string err;
    EXPECT_EQ(run(args, nullptr, &err), 0) << err;
    return file_text(path);
  }
};

TEST(Preview, LabelThreeShowsTheCounterThePrinterStepsTo) {
  Install in;
  // The batch counter starts at 00001 and the printer steps it by 1: label 3
  // is the first label of a run that starts at 00003.
  std::string third = in.png("third.png", {"--label", "3"});
  std::string from_three = in.png("from3.png", {"--set", "BATCH=00003"});
  std::string first = in.png("first.png", {});
  ASSERT_EQ(third.substr(0, 4), "\x89PNG");
  EXPECT_EQ(third, from_three);
  EXPECT_NE(third, first);
  // The looked-up name is part of the picture: another part looks different.
  std::string other = in.data.file("other.png");
  ASSERT_EQ(in.run({"PARTS", "--set", "PART NO=p-10002", "--copies", "5", "--date", "01-02-2026",
                    "-o", other}),
            0);
  EXPECT_NE(file_text(other), first);
}

TEST(Preview, ExitStatuses) {
  Install in;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const std::string out = in.data.file("x.png");
  const Case cases[] = {
      {"unknown option", {"PARTS", "--copies", "1", "--colour"}, 2},
      {"no mask", {"--copies", "1"}, 2},
      {"unknown picture format", {"PARTS", "--copies", "1", "-o", in.data.file("x.gif")}, 2},
      {"resolution out of range", {"PARTS", "--copies", "1", "--dpmm", "0", "-o", out}, 2},
      {"label beyond the job", {"PARTS", "--copies", "2", "--label", "3", "-o", out}, 2},
      {"unknown mask", {"NOSUCH", "--copies", "1", "-o", out}, 4},
      {"help", {"--help"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err;
    EXPECT_EQ(in.run(c.args, nullptr, &err), c.status) << err;
    if (c.status == 2) {
      EXPECT_NE(err.find("usage: kro preview"), std::string::npos);
    }
  }
  // A missing start-up file: the start-up's status.
  std::filesystem::remove(in.system.file("system.kro"));
  EXPECT_EQ(in.run({"PARTS", "--copies", "1", "-o", out}), 3);
}

TEST(Preview, ANamedLinkIsWrittenThroughAndKept) {
  Install in;
  std::string target = in.data.file("target.png");
  std::string link = in.data.file("link.png");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(in.run({"PARTS", "--copies", "1", "-o", link}), 0);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(file_text(target).substr(0, 4), "\x89PNG");
  // A directory cannot take the picture: said, with the status of a file.
  std::string err;
  std::filesystem::create_directory(in.data.file("dir.png"));
  EXPECT_EQ(in.run({"PARTS", "--copies", "1", "-o", in.data.file("dir.png")}, nullptr, &err), 9);
  EXPECT_NE(err.find("cannot write"), std::string::npos);
}

TEST(Preview, WithoutAFileTheLabelIsDrawnInHalfBlocks) {
  Install in;
  std::string out, err;
  ASSERT_EQ(in.run({"PARTS", "--set", "PART NO=p-10001", "--copies", "1"}, &out, &err), 0) << err;
  ASSERT_FALSE(out.empty());
  std::regex token("\x1b\\[(38|48);2;\\d{1,3};\\d{1,3};\\d{1,3}m|\x1b\\[0m|\u2580|\n");
  size_t pos = 0, blocks = 0, black = 0;
  for (std::sregex_iterator it(out.begin(), out.end(), token), end; it != end; ++it) {
    ASSERT_EQ(static_cast<size_t>(it->position()), pos) << "a byte that is no block or escape";
    pos += static_cast<size_t>(it->length());
    if (it->str() == "\u2580") ++blocks;
    if (it->str().find(";2;0;0;0m") != std::string::npos) ++black;
  }
  EXPECT_EQ(pos, out.size());
  EXPECT_GT(blocks, 80u * 10u);
  EXPECT_GT(black, 0u) << "the bars and text show";
  // At most 80 cells to a row on a pipe.
  size_t row_start = 0;
  while (row_start < out.size()) {
    size_t end = out.find('\n', row_start);
    std::string row = out.substr(row_start, end - row_start);
    size_t cells = 0;
    for (size_t k = row.find("\u2580"); k != std::string::npos; k = row.find("\u2580", k + 1))
      ++cells;
    EXPECT_LE(cells, 80u);
    row_start = end + 1;
  }
}

}  // namespace
}  // namespace kro::test
