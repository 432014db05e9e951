// Mask file sets on real directories: copy, rename and delete with their
// look-up files, the name rules, low space and refused renames and deletes,
// and the F5 screen driven by keys.

#include "disk/file_sets.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "support/shell_fixture.h"
#include "support/temp_dir.h"

namespace kro::test {
namespace {

// data_dir holds the source sets, and the temporary floppy directory is mapped as A:. Messages are
// collected in shown, where a test can look for their text after a call. Members are built in the
// order written, so user_dir must stay above disk, whose constructor takes it.
struct FileSets : ::testing::Test, ShellFixture {
  TempDir floppy{"kro-floppy"};
  std::ostringstream shown;
  std::string user_dir = "C:\\DATA";
  DiskUtilities disk{shell, user_dir};

  FileSets() {
    load_shipped_texts();
    messages.set_batch(&shown);
    dos.map_drive('A', floppy.path());
  }

  // LABEL1 with its backup and two look-up files; the .001 holds every byte
  // value, 255 and 26 (Ctrl-Z) among them.
  void write_label1() {
    data_dir.write("LABEL1.MSK", "mask\n");
    data_dir.write("LABEL1.BAK", "old mask\n");
    std::string all;
    // The 256 values are written twice, 512 bytes, so bytes 0 and 26 have data after them and a
    // copy that stops at either comes out short.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    data_dir.write("LABEL1.001", all + all);
    // 70,000 bytes is more than 65,535, so a 16-bit length could not carry the size of this file.
    data_dir.write("LABEL1.002", std::string(70000, '\xff'));
  }
  std::string text(int n) const { return messages.get_info_text(n); }
};

// The directory keeps its typed case while the name is put in upper case: /tmp/x/Lab gives /tmp/x/
// and LAB. A dot is refused even in the directory, and the name must have one to eight characters
// without a blank or wildcard.
TEST(SetNames, TypedNamesAreCheckedAndSplit) {
  struct Case {
    const char* label;
    const char* typed;
    bool ok;
    const char* directory;
    const char* name;
  } cases[] = {
      {"plain", "label1", true, "", "LABEL1"},
      {"drive", "a:label1", true, "a:", "LABEL1"},
      {"drive and directory", "A:\\BACKUP\\label1", true, "A:\\BACKUP\\", "LABEL1"},
      {"host path", "/tmp/x/Lab", true, "/tmp/x/", "LAB"},
      {"dot", "LABEL1.MSK", false, "", ""},
      {"dot in the directory", "..\\LABEL1", false, "", ""},
      {"star", "LAB*", false, "", ""},
      {"question mark", "LAB?", false, "", ""},
      {"nine characters", "LABELLONG", false, "", ""},
      {"blank inside", "LAB EL", false, "", ""},
      {"directory only", "A:\\", false, "", ""},
  };
  for (const Case& c : cases) {
    auto set = parse_set_name(c.typed);
    EXPECT_EQ(set.has_value(), c.ok) << c.label;
    // EXPECT_EQ lets the loop go on after a mismatch, so an empty result must be skipped before it
    // is dereferenced. Refused rows leave here too.
    if (!set || !c.ok) continue;
    EXPECT_EQ(set->directory, c.directory) << c.label;
    EXPECT_EQ(set->name, c.name) << c.label;
  }
}

TEST_F(FileSets, CopyToAnotherDriveWritesEveryFileWholeWithItsExtension) {
  write_label1();
  ASSERT_EQ(disk.copy_file_set("LABEL1", "A:\\LABEL1"), 1) << shown.str();
  EXPECT_EQ(floppy.names(),
            (std::vector<std::string>{"LABEL1.001", "LABEL1.002", "LABEL1.BAK", "LABEL1.MSK"}));
  for (const char* f : {"LABEL1.MSK", "LABEL1.BAK", "LABEL1.001", "LABEL1.002"})
    EXPECT_EQ(floppy.read(f), data_dir.read(f)) << f;
  // The source set is untouched.
  EXPECT_EQ(data_dir.names().size(), 4u);
}

// Files in lower case are found by a name typed in mixed case, and the target typed as label2 is
// created in upper case. The old LABEL2.MSK is longer than the new text, so a copy that did not
// cut it would leave a tail.
TEST_F(FileSets, CopyMatchesNamesInAnyCaseAndOverwritesAnExistingTarget) {
  data_dir.write("label1.msk", "new mask\n");
  data_dir.write("label1.001", "records");
  data_dir.write("LABEL2.MSK", "an older copy that is to be replaced\n");
  ASSERT_EQ(disk.copy_file_set("Label1", "label2"), 1);
  EXPECT_EQ(data_dir.read("LABEL2.MSK"), "new mask\n");
  EXPECT_EQ(data_dir.read("LABEL2.001"), "records");
}

// Both names lead to the same files, so emptying the target before the source was read would lose
// the data. The content is therefore saved before the call.
TEST_F(FileSets, CopyOntoItselfKeepsTheFiles) {
  write_label1();
  std::string before = *data_dir.read("LABEL1.001");
  ASSERT_EQ(disk.copy_file_set("LABEL1", "label1"), 1);
  EXPECT_EQ(data_dir.read("LABEL1.001"), before);
}

// Renaming a finished work file over the target would turn the link into a plain file and leave
// REAL.MSK old. The two checks together rule that out.
TEST_F(FileSets, ATargetThatIsALinkIsWrittenThroughAndStaysALink) {
  data_dir.write("LABEL1.MSK", "new mask\n");
  floppy.write("REAL.MSK", "old\n");
  ASSERT_EQ(::symlink(floppy.file("REAL.MSK").c_str(), data_dir.file("LINKED.MSK").c_str()), 0);
  ASSERT_EQ(disk.copy_file_set("LABEL1", "LINKED"), 1) << shown.str();
  EXPECT_EQ(floppy.read("REAL.MSK"), "new mask\n");
  EXPECT_TRUE(std::filesystem::is_symlink(data_dir.file("LINKED.MSK")));
}

TEST_F(FileSets, CopyWithTooLittleSpaceStopsAndLeavesNoTargetFile) {
  write_label1();
  // The .001 has 512 bytes and fits into 1000, so space must be checked for later files too, not
  // just for the first.
  dos.set_free_space_override(1000);  // the .002 of 70,000 bytes does not fit
  EXPECT_EQ(disk.copy_file_set("LABEL1", "A:\\LABEL1"), 0);
  EXPECT_FALSE(floppy.exists("LABEL1.002"));
  EXPECT_NE(shown.str().find(text(255)), std::string::npos) << shown.str();
  EXPECT_NE(shown.str().find("LABEL1.002"), std::string::npos) << "names the file it stopped at";
}

TEST_F(FileSets, ADiskThatFillsDuringTheCopyKeepsTheOldTarget) {
  data_dir.write("LABEL1.MSK", "new mask\n");
  floppy.write("LABEL1.MSK", "the backup of last week\n");
  // No free space is preset here, so the refusal comes from the write itself and not from the
  // space check. The old target must survive it.
  dos.faults().fail_write_at(1, ENOSPC, true);
  EXPECT_EQ(disk.copy_one_file("LABEL1.MSK", "A:\\LABEL1.MSK"), 0);
  EXPECT_EQ(floppy.read("LABEL1.MSK"), "the backup of last week\n");
  EXPECT_EQ(floppy.names(), std::vector<std::string>{"LABEL1.MSK"}) << "no work file left";
  EXPECT_NE(shown.str().find(text(255)), std::string::npos);
}

TEST_F(FileSets, RenameTakesEverySetFileAndItsBackup) {
  write_label1();
  ASSERT_EQ(disk.rename_file_set("LABEL1", "PARTS2"), 1);
  EXPECT_EQ(data_dir.names(),
            (std::vector<std::string>{"PARTS2.001", "PARTS2.002", "PARTS2.BAK", "PARTS2.MSK"}));
}

TEST_F(FileSets, ARenameRefusedHalfWayNamesTheFileItStoppedAt) {
  write_label1();
  // The second name change fails and the first is not taken back, so the set ends up split between
  // LABEL1 and LABEL3.
  dos.faults().fail_name_change_at(2, EACCES);
  EXPECT_EQ(disk.rename_file_set("LABEL1", "LABEL3"), 0);
  // Found in name order: .001 went, .002 was refused, the rest stayed.
  EXPECT_EQ(data_dir.names(),
            (std::vector<std::string>{"LABEL1.002", "LABEL1.BAK", "LABEL1.MSK", "LABEL3.001"}));
  EXPECT_NE(shown.str().find(text(250) + ": LABEL1.002"), std::string::npos) << shown.str();
}

TEST_F(FileSets, ARenameOntoAnotherDriveIsRefusedBeforeAnythingMoves) {
  write_label1();
  EXPECT_EQ(disk.rename_file_set("LABEL1", "A:\\LABEL1"), 0);
  EXPECT_EQ(data_dir.names().size(), 4u);
  EXPECT_TRUE(floppy.names().empty());
  EXPECT_NE(shown.str().find(text(251) + ": LABEL1.001"), std::string::npos) << shown.str();
}

TEST_F(FileSets, DeleteTakesTheLookupFilesAndTheMaskButKeepsTheBackup) {
  write_label1();
  // LABEL10 begins with LABEL1, so a match on the prefix alone would delete it too.
  data_dir.write("LABEL10.MSK", "another mask\n");
  EXPECT_EQ(disk.delete_mask_set("label1"), 1);
  EXPECT_EQ(data_dir.names(), (std::vector<std::string>{"LABEL1.BAK", "LABEL10.MSK"}));
}

TEST_F(FileSets, AReadOnlyLookupFileIsReportedAndTheOthersStillGo) {
  write_label1();
  // The fault counts deletes as name changes, so 1 hits the .001. The .002 and the mask still go,
  // yet the result is 0 because one file was refused.
  dos.faults().fail_name_change_at(1, EACCES);
  EXPECT_EQ(disk.delete_mask_set("LABEL1"), 0);
  EXPECT_EQ(data_dir.names(), (std::vector<std::string>{"LABEL1.001", "LABEL1.BAK"}));
  EXPECT_NE(shown.str().find(text(252) + ": LABEL1.001"), std::string::npos) << shown.str();
}

// --- the screen ---

struct DiskScreen : FileSets {
  // Runs the F5 screen on the typed keys (F10 ends it).
  void run(const std::string& script) {
    type(script + "{F10}");
    disk.disk_utilities("masken");
  }
};

TEST_F(DiskScreen, CopyRenameAndDeleteThroughTheScreen) {
  write_label1();
  run("{F1}LABEL1{Enter}LABEL9{Enter}");
  EXPECT_TRUE(data_dir.exists("LABEL9.002"));
  EXPECT_EQ(row(5).substr(0, 30), "LABEL1         LABEL9         ");
  run("{F2}LABEL9{Enter}LABEL8{Enter}");
  EXPECT_TRUE(data_dir.exists("LABEL8.BAK"));
  EXPECT_FALSE(data_dir.exists("LABEL9.MSK"));
  run("{F6}LABEL8{Enter}");
  EXPECT_FALSE(data_dir.exists("LABEL8.MSK"));
  EXPECT_FALSE(data_dir.exists("LABEL8.001"));
  EXPECT_TRUE(data_dir.exists("LABEL8.BAK"));
  // LABEL8.BAK is still on disk, but the list goes by the .MSK files, so the second place must be
  // blank.
  EXPECT_EQ(row(5).substr(0, 15), "LABEL1         ");
  EXPECT_EQ(row(5).substr(15, 6), "      ");
}

TEST_F(DiskScreen, RenameOntoAnExistingSetRenamesNothing) {
  write_label1();
  data_dir.write("label2.msk", "mask 2\n");
  run("{F2}LABEL1{Enter}LABEL2{Enter}");
  EXPECT_NE(shown.str().find(text(254)), std::string::npos);
  EXPECT_EQ(data_dir.names().size(), 5u);
  EXPECT_EQ(data_dir.read("label2.msk"), "mask 2\n");
  EXPECT_TRUE(data_dir.exists("LABEL1.MSK"));
}

TEST_F(DiskScreen, RefusedNamesAskAgain) {
  write_label1();
  // A dot, then a set that does not exist, then the real one copied.
  run("{F1}LABEL1.MSK{Enter}NOSUCH{Enter}LABEL1{Enter}X.Y{Enter}COPY1{Enter}");
  std::string out = shown.str();
  size_t dot = out.find(text(248));
  size_t missing = out.find(text(249));
  ASSERT_NE(dot, std::string::npos) << out;
  ASSERT_NE(missing, std::string::npos) << out;
  EXPECT_LT(dot, missing);
  // Searching from dot + 1 finds the message a second time, for X.Y. LABEL1 was accepted by then,
  // so just the target is asked for again.
  EXPECT_NE(out.find(text(248), dot + 1), std::string::npos) << "the target's dot too";
  EXPECT_TRUE(data_dir.exists("COPY1.001"));
  EXPECT_FALSE(data_dir.exists("X.MSK"));
}

TEST_F(DiskScreen, AnEmptyNameOrAFunctionKeyAbandons) {
  write_label1();
  run("{F1}{Enter}{F2}LAB{F3}{F6}{Enter}");
  EXPECT_EQ(data_dir.names().size(), 4u);
  EXPECT_EQ(row(2).find_first_not_of(' '), std::string::npos) << row(2);
}

TEST_F(DiskScreen, MoreThan85MasksPauseAndContinueAtRow7) {
  // A page holds 85 names, five to a row on rows 5 to 21. M100 to M184 fill it, and five are left
  // for after the pause.
  for (int i = 0; i < 90; ++i) data_dir.write("M" + std::to_string(100 + i) + ".MSK", "x");
  run("");
  std::string out = shown.str();
  size_t pause = out.find(text(167));
  ASSERT_NE(pause, std::string::npos);
  EXPECT_EQ(out.find(text(167), pause + 1), std::string::npos) << "one pause for 90 masks";
  // Names 86 to 90 (M185 to M189) on row 7, nothing left of the first page.
  EXPECT_EQ(row(7).substr(0, 75),
            "M185           M186           M187           M188           M189           ");
  for (int r : {5, 6, 8, 21}) EXPECT_EQ(row(r).find_first_not_of(' '), std::string::npos) << r;
  EXPECT_EQ(display.cell(0, 7).attr, screen.bright());
}

TEST_F(DiskScreen, EightyFiveMasksFillOnePageWithoutAPause) {
  for (int i = 0; i < 85; ++i) data_dir.write("M" + std::to_string(100 + i) + ".MSK", "x");
  run("");
  EXPECT_EQ(shown.str().find(text(167)), std::string::npos);
  // M184 has index 84: row 5 + 84 / 5 = 21, column (84 % 5) * 15 = 60. A page that is exactly full
  // must not pause.
  EXPECT_EQ(row(21).substr(60, 4), "M184");
}

TEST_F(DiskScreen, ALongDataDirectoryShowsItsEnd) {
  // This is set after disk was built, so disk must read the string itself and not an early copy.
  // The path has 32 characters; its last 20 fill columns 60 to 79.
  user_dir = "C:\\LABELS\\CUSTOMERS\\NORTH\\WINTER";
  run("");
  EXPECT_EQ(display.row_bytes(0).substr(60, 20), user_dir.substr(user_dir.size() - 20));
  EXPECT_EQ(row(1).substr(12, 12), messages.get_info_text(188).substr(0, 12));
}

TEST_F(DiskScreen, NoMaskFileSaysSo) {
  run("");
  EXPECT_NE(shown.str().find("No mask file *.MSK"), std::string::npos) << shown.str();
}

}  // namespace
}  // namespace kro::test
