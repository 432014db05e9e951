// DIR.TMP: the listing the program writes in the layout of the directory
// command (golden files of the normal and the wide form), and its reader
// over those, over a volume without a label, over a file written by a DOS
// machine, over 120 masks, and over damaged files.

#include <gtest/gtest.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "disk/dir_file.h"
#include "disk/mask_listings.h"
#include "platform/dir_listing.h"
#include "queue/print_queue.h"
#include "support/shell_fixture.h"

namespace kro::test {
namespace {

// A small directory on drive D: with fixed times and a fixed free space, so
// the listing is the same on every machine.
struct SmallDirectory : ::testing::Test, ShellFixture {
  SmallDirectory() {
    setenv("TZ", "UTC", 1);
    tzset();
    load_shipped_texts();
    dos.map_drive('D', data_dir.path());
    dos.select_disk(3);
    dos.chdir("D:\\");
    dos.set_free_space_override(1234567);
    put("LABEL1.MSK", 1234, 1772892300);   // 2026-03-07 14:05
    put("parts.msk", 56, 1772875800);      // 2026-03-07 09:30, spelled in lower case
    put("SHIPPING.MSK", 300, 1767226500);  // 2026-01-01 00:15
    put("A.MSK", 0, 1772892300);
    put("B.MSK", 7, 1772892300);
    put("C.MSK", 8, 1772892300);
    put("LABEL1.001", 99, 1772892300);    // not a mask
    put("long_name.msk", 5, 1772892300);  // not an 8.3 name: DOS never sees it
    data_dir.make_dir("OLD.MSK");
    touch("OLD.MSK", 1772892300);
  }
  void put(const std::string& name, size_t size, time_t when) {
    data_dir.write(name, std::string(size, 'x'));
    touch(name, when);
  }
  void touch(const std::string& name, time_t when) {
    utimbuf t{when, when};
    ASSERT_EQ(::utime(data_dir.file(name).c_str(), &t), 0) << name;
  }
};

// Compares with a golden file; KRO_UPDATE_GOLDEN=1 writes it instead (and
// a person reads the difference).
void expect_golden(const std::string& text, const std::string& name) {
  std::string path = std::string(KRO_SOURCE_DIR) + "/tests/data/dir/" + name;
  if (std::getenv("KRO_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  auto golden = read_source_file("tests/data/dir/" + name);
  ASSERT_TRUE(golden) << path;
  EXPECT_EQ(text, *golden) << name;
}

TEST_F(SmallDirectory, NormalListingMatchesItsGoldenFile) {
  expect_golden(dir_listing_text(dos, "*.MSK", false), "NORMAL.TMP");
}

TEST_F(SmallDirectory, WideListingMatchesItsGoldenFile) {
  expect_golden(dir_listing_text(dos, "*.MSK", true), "WIDE.TMP");
}

TEST_F(SmallDirectory, TheCommandWritesTheFileInTheCurrentDirectory) {
  ASSERT_EQ(run_dir_command(dos, "*.msk /w", "DIR.TMP"), 0);
  EXPECT_EQ(data_dir.read("DIR.TMP"), dir_listing_text(dos, "*.MSK", true));
  ASSERT_EQ(run_dir_command(dos, "/W *.MSK", "DIR.TMP"), 0);
  EXPECT_EQ(data_dir.read("DIR.TMP"), dir_listing_text(dos, "*.MSK", true));
  ASSERT_EQ(run_dir_command(dos, "*.MSK", "DIR.TMP"), 0);
  EXPECT_EQ(data_dir.read("DIR.TMP"), dir_listing_text(dos, "*.MSK", false));
}

TEST_F(SmallDirectory, AFullDiskIsReportedNotLeftAsAGoodListing) {
  dos.faults().fail_write_at(1, ENOSPC);
  EXPECT_EQ(run_dir_command(dos, "*.MSK", "DIR.TMP"), -1);
}

TEST(DirFileReader, ReadsTheWideGoldenFileOfAVolumeWithoutLabel) {
  auto text = read_source_file("tests/data/dir/WIDE.TMP");
  ASSERT_TRUE(text);
  DirFile dir = read_dir_file(*text);
  ASSERT_TRUE(dir.has_path);
  EXPECT_EQ(dir.path, "D:\\");
  std::vector<std::pair<std::string, std::string>> want{
      {"A", "MSK"},   {"B", "MSK"},     {"C", "MSK"},        {"LABEL1", "MSK"},
      {"OLD", "MSK"}, {"PARTS", "MSK"}, {"SHIPPING", "MSK"},
  };
  EXPECT_EQ(dir.entries, want);
}

TEST(DirFileReader, ReadsAFileADosMachineWrote) {
  // A volume with a label: the ninth word is the path. CR LF line ends and
  // the Ctrl-Z a DOS editor may leave at the end.
  auto text = read_source_file("tests/data/dir/DOS33.TMP");
  ASSERT_TRUE(text);
  DirFile dir = read_dir_file(*text);
  ASSERT_TRUE(dir.has_path);
  EXPECT_EQ(dir.path, "C:\\KRO\\MASKEN");
  ASSERT_EQ(dir.entries.size(), 7u);
  EXPECT_EQ(dir.entries.front(), (std::pair<std::string, std::string>{"ACROSS", "MSK"}));
  EXPECT_EQ(dir.entries.back(), (std::pair<std::string, std::string>{"SHIRTS", "MSK"}));
}

TEST(DirFileReader, DamagedFilesGiveNoEntriesAndNeverMore) {
  struct Case {
    const char* label;
    std::string text;
    bool has_path;
    size_t entries;
  } cases[] = {
      {"empty", "", false, 0},
      {"blanks only", " \r\n\r\n  ", false, 0},
      {"header cut short", " Volume in drive C has no label\r\n Directory", false, 0},
      {"\"of\" as the last word", " Volume in drive C has no label\r\n Directory of", false, 0},
      {"no entries",
       " Volume in drive C has no label\r\n Directory of  C:\\X\r\n\r\n"
       "        0 File(s)   1234 bytes free\r\n",
       true, 0},
      {"cut inside a pair",
       " Volume in drive C has no label\r\n Directory of  C:\\X\r\n\r\n"
       "A        MSK    B",
       true, 1},
      {"binary junk", std::string("\x00\xff\x01\x1b[2J\x80\x90\xa0 \x7f\x7f", 14), false, 0},
      {"Ctrl-Z inside the header", " Volume in drive C has no\x1a label Directory of C:\\X", false,
       0},
  };
  for (const Case& c : cases) {
    DirFile dir = read_dir_file(c.text);
    EXPECT_EQ(dir.has_path, c.has_path) << c.label;
    EXPECT_EQ(dir.entries.size(), c.entries) << c.label;
  }
}

TEST(DirFileReader, APathWithABlankStaysOnePath) {
  DirFile dir = read_dir_file(
      " Volume in drive C has no label\r\n Directory of  C:\\home\\ann\\my labels\r\n\r\n"
      "A        MSK\r\n        1 File(s)   1234 bytes free\r\n");
  EXPECT_EQ(dir.path, "C:\\home\\ann\\my labels");
  ASSERT_EQ(dir.entries.size(), 1u);
}

// --- the directory on the screen ---

struct DirectoryScreen : ::testing::Test, ShellFixture {
  Mask mask;
  PrintQueues queues{shell, mask};
  int16_t selected = 0;
  std::ostringstream shown;
  MaskListings listings{shell, mask, queues, selected, ReportPrinters{}};
  DirectoryScreen() {
    load_shipped_texts();
    messages.set_batch(&shown);
  }
};

TEST_F(DirectoryScreen, AHundredAndTwentyMasksScrollAndKeepWritingAtRow21) {
  for (int i = 0; i < 120; ++i) data_dir.write("M" + std::to_string(100 + i) + ".MSK", "x");
  ASSERT_EQ(run_dir_command(dos, "*.MSK /w", "DIR.TMP"), 0);
  EXPECT_EQ(listings.show_directory_file("DIR.TMP", true), 0);
  EXPECT_EQ(row(21).substr(0, 72),
            "M215.MSK        M216.MSK        M217.MSK        M218.MSK        M219.MSK");
  EXPECT_EQ(row(20).substr(0, 8), "M210.MSK");
  EXPECT_EQ(row(4).substr(0, 8), "M130.MSK") << "the path and the first rows scrolled away";
}

TEST_F(DirectoryScreen, AVolumeWithoutLabelShowsItsPathOnRow4) {
  data_dir.write("LABEL1.MSK", "x");
  ASSERT_EQ(run_dir_command(dos, "*.MSK /w", "DIR.TMP"), 0);
  ASSERT_NE(data_dir.read("DIR.TMP")->find("has no label"), std::string::npos);
  EXPECT_EQ(listings.show_directory_file("DIR.TMP", false), 0);
  EXPECT_EQ(row(4).substr(0, dos.cwd().size()), dos.cwd());
  EXPECT_EQ(row(5).substr(0, 16), "LABEL1.MSK      ");
}

TEST_F(DirectoryScreen, MissingEmptyAndDamagedFilesGiveMinusOne) {
  EXPECT_EQ(listings.show_directory_file("DIR.TMP", false), -1) << "missing";
  data_dir.write("DIR.TMP", "");
  EXPECT_EQ(listings.show_directory_file("DIR.TMP", false), -1) << "empty";
  data_dir.write("DIR.TMP", std::string("\xff\xfe\x00junk\x1b", 8));
  EXPECT_EQ(listings.show_directory_file("DIR.TMP", false), -1) << "junk";
}

TEST_F(DirectoryScreen, F2EndsTheListingAndDoesNothingInTheMenu) {
  for (int i = 0; i < 40; ++i) data_dir.write("M" + std::to_string(100 + i) + ".MSK", "x");
  type("{F1}{F2}{F10}");
  listings.mask_directory();
  // F2 came at the first poll: the path, no entries; then F10 left.
  EXPECT_EQ(row(4).substr(0, dos.cwd().size()), dos.cwd());
  EXPECT_EQ(row(5).find_first_not_of(' '), std::string::npos);
  EXPECT_FALSE(data_dir.exists("DIR.TMP")) << "the work file goes on leaving";
  EXPECT_EQ(shown.str().find(messages.get_info_text(27)), std::string::npos);
}

TEST_F(DirectoryScreen, NoMasksSayNoMatchingFiles) {
  type("{F1}{F10}");
  listings.mask_directory();
  EXPECT_NE(shown.str().find(messages.get_info_text(27)), std::string::npos) << shown.str();
}

TEST_F(DirectoryScreen, F9PausesUntilF10WhichEndsTheListing) {
  for (int i = 0; i < 40; ++i) data_dir.write("M" + std::to_string(100 + i) + ".MSK", "x");
  ASSERT_EQ(run_dir_command(dos, "*.MSK /w", "DIR.TMP"), 0);
  type("{F9}X{F1}{F10}");
  EXPECT_EQ(listings.show_directory_file("DIR.TMP", true), 68);
  // X and F1 neither end the pause nor the listing; nothing was shown.
  EXPECT_EQ(row(5).find_first_not_of(' '), std::string::npos);
}

}  // namespace
}  // namespace kro::test
