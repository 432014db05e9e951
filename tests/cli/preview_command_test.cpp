// kro preview as a script runs it: the real binary, the picture of the
// label asked for (counters stepped, look-ups filled), the exit statuses,
// a named output written where it is, the terminal drawing on a pipe, and
// one label of the run a --rows file gives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "output/job_interpreter.h"
#include "shell/system_config.h"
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
    copy_source_files(data, "data/demo", {"PARTS.MSK", "PARTS.001", "MODE0.MSK"});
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

// MODE0: a text field TEXT and a counter NO that the printer steps by one.
// The run: A twice, B three times, C once; NO runs on 0000-0005.
const char* const kThreeRows = "text;labels\nA;2\nB;3\nC;1\n";

// The text values of every label of a job stream, in the order printed.
std::vector<std::vector<std::string>> printed_values(const std::string& bytes) {
  PrinterTable printers;
  std::string config = source_text("data/system/system.kro");
  read_system_config(&config, printers);
  InterpretedJob job = interpret_job(bytes, PrinterLanguage::kElk, printers.slots[0]);
  EXPECT_TRUE(job.problems.empty());
  std::vector<std::vector<std::string>> labels;
  for (const PrintedLabel& l : printed_labels(job, 100)) {
    labels.emplace_back();
    for (const DrawnItem& item : label_print(*l.definition, l.print)) {
      std::string v = item.value;
      while (!v.empty() && v.back() == ' ') v.pop_back();
      if (item.kind == DrawnKind::kText) labels.back().push_back(v);
    }
  }
  return labels;
}

TEST(PreviewRows, ALabelOfTheRunShowsItsRowAndTheCounterTheRunReaches) {
  Install in;
  in.data.write("rows.csv", kThreeRows);
  const std::string rows = in.data.file("rows.csv");
  std::string sent, err;
  ASSERT_EQ(
      e2e::run_command({KRO_BINARY, "render", "MODE0", "--rows", rows, "--copies-column", "labels",
                        "--as-sent", "--system", in.system.path(), "--data", in.data.path()},
                       &sent, &err),
      0)
      << err;
  std::vector<std::vector<std::string>> labels = printed_values(sent);
  ASSERT_EQ(labels.size(), 6u);

  struct Case {
    const char* name;
    int label;
    const char* text;
    const char* counter;
  };
  const Case cases[] = {
      {"the first label of the run", 1, "A", "0000"},
      {"the first of row 2", 3, "B", "0002"},
      {"the last of row 2", 5, "B", "0004"},
      {"the first of row 3", 6, "C", "0005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What the printer is sent for that label holds the row's text and the
    // counter where the run stands.
    const std::vector<std::string>& values = labels[static_cast<size_t>(c.label - 1)];
    EXPECT_NE(std::find(values.begin(), values.end(), c.text), values.end());
    EXPECT_NE(std::find(values.begin(), values.end(), c.counter), values.end());
    // The preview of that label is the label of one job with those values.
    std::string from_rows = in.data.file("rows.png"), alone = in.data.file("alone.png");
    ASSERT_EQ(in.run({"MODE0", "--rows", rows, "--copies-column", "labels", "--label",
                      std::to_string(c.label), "-o", from_rows},
                     nullptr, &err),
              0)
        << err;
    ASSERT_EQ(in.run({"MODE0", "--set", std::string("TEXT=") + c.text, "--set",
                      std::string("NO=") + c.counter, "--copies", "1", "-o", alone},
                     nullptr, &err),
              0)
        << err;
    EXPECT_EQ(file_text(from_rows).substr(0, 4), "\x89PNG");
    EXPECT_EQ(file_text(from_rows), file_text(alone));
  }
}

TEST(PreviewRows, RefusalsOfTheRun) {
  Install in;
  in.data.write("rows.csv", kThreeRows);
  in.data.write("bad.csv", "text;labels\nA;2\nB;many\nC;1\n");
  const std::string out = in.data.file("refused.png");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"a bad row",
       {"--rows", in.data.file("bad.csv"), "--label", "6"},
       8,
       "bad.csv: row 3: column labels: many is not a number of labels"},
      {"a label beyond the run",
       {"--rows", in.data.file("rows.csv"), "--label", "7"},
       2,
       "the rows give 6 labels, not 7"},
      {"a copies column without rows", {"--copies", "1"}, 2, "--copies-column needs --rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"MODE0", "--copies-column", "labels", "-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string err;
    EXPECT_EQ(in.run(args, nullptr, &err), c.status) << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }

  // Told to skip, the bad row is reported and its labels are not in the
  // run: label 3 is C's, with the counter after A's two labels.
  std::string err;
  const std::string skipped = in.data.file("skipped.png"), alone = in.data.file("alone.png");
  ASSERT_EQ(in.run({"MODE0", "--rows", in.data.file("bad.csv"), "--copies-column", "labels",
                    "--skip-bad-rows", "--label", "3", "-o", skipped},
                   nullptr, &err),
            0)
      << err;
  EXPECT_NE(err.find("1 rows skipped"), std::string::npos) << err;
  ASSERT_EQ(in.run({"MODE0", "--set", "TEXT=C", "--set", "NO=0002", "--copies", "1", "-o", alone}),
            0);
  EXPECT_EQ(file_text(skipped), file_text(alone));
}

// The pictures are drawn by a module loaded only when a label is drawn: the
// program itself needs none of the picture libraries, every other command
// runs without the module, and kro preview says when it is missing or
// broken, with the start-up's status and no picture written.
TEST(Preview, TheModuleIsLoadedOnlyToDrawAndAMissingOneIsSaid) {
  Install in;
  std::string out, err;
  ASSERT_EQ(e2e::run_command({"readelf", "-d", KRO_BINARY}, &out, &err), 0) << err;
  for (const char* lib : {"libcairo", "libchafa", "libglib", "libfontconfig", "libzint", "libcups"})
    EXPECT_EQ(out.find(lib), std::string::npos) << lib;

  TempDir bin{"kro-preview-bin"};
  const std::string kro = bin.file("kro");
  std::filesystem::copy_file(KRO_BINARY, kro);
  const std::vector<std::string> where = {"--system", in.system.path(), "--data", in.data.path()};
  auto run = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), kro);
    argv.insert(argv.end(), where.begin(), where.end());
    return e2e::run_command(argv, &out, &err);
  };
  ASSERT_EQ(run({"render", "PARTS", "--copies", "1"}), 0) << err;
  EXPECT_FALSE(out.empty());

  struct Case {
    const char* name;
    const char* module;  // the file beside the program; nullptr: none
    const char* says;
  };
  const Case cases[] = {
      {"no module", nullptr, "is not installed"},
      {"not a library", "not a shared object\n", "cannot be loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.module) bin.write("kro-preview.so", c.module);
    const std::string png = in.data.file(std::string(c.name) + ".png");
    EXPECT_EQ(run({"preview", "PARTS", "--copies", "1", "-o", png}), 3);
    EXPECT_EQ(err.rfind("kro: cannot draw the label: the preview module ", 0), 0u) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(png));
    EXPECT_EQ(run({"preview", "PARTS", "--copies", "1"}), 3);
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
}  // namespace kro::test
