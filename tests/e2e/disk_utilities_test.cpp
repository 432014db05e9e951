// The disk utilities in a real terminal: main menu F5, a mask copied under a
// new name with its look-up file and backup, listed, renamed and deleted.
#include <gtest/gtest.h>

#include "support/kro_install.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kro::e2e {
namespace {

using test::copy_source_files;
using test::TempDir;

TEST(DiskUtilities, CopyRenameAndDeleteAMaskWithItsFiles) {
  KRO_SKIP_WITHOUT_TMUX();
  KroInstall in;
  const TempDir& data = in.data;
  copy_source_files(data, "data/demo", {"PARTS.MSK", "PARTS.001", "SHIRTS.MSK"});
  data.write("PARTS.BAK", *data.read("PARTS.MSK"));
  TmuxSession t(in.options());
  ASSERT_TRUE(t.started()) << t.error();
  ASSERT_TRUE(t.wait_for_text("Release 2.001"));

  ASSERT_TRUE(t.type("{F5}"));
  ASSERT_TRUE(t.wait_for_text("Disk utilities"));
  ASSERT_TRUE(t.wait_for_text("PARTS          SHIRTS"));

  // Copy PARTS to NEWPARTS: all three files, and the list shows it.
  ASSERT_TRUE(t.type("{F1}"));
  ASSERT_TRUE(t.wait_for_text("Copy mask:"));
  ASSERT_TRUE(t.type("parts{Enter}"));
  ASSERT_TRUE(t.wait_for_text("->"));
  ASSERT_TRUE(t.type("newparts{Enter}"));
  ASSERT_TRUE(t.wait_for_text("NEWPARTS       PARTS          SHIRTS"));
  EXPECT_EQ(data.read("NEWPARTS.001"), data.read("PARTS.001"));
  EXPECT_EQ(data.read("NEWPARTS.MSK"), data.read("PARTS.MSK"));
  EXPECT_TRUE(data.exists("NEWPARTS.BAK"));

  // Rename it to SPARE.
  ASSERT_TRUE(t.type("{F2}"));
  ASSERT_TRUE(t.wait_for_text("Rename mask:"));
  ASSERT_TRUE(t.type("NEWPARTS{Enter}SPARE{Enter}"));
  ASSERT_TRUE(t.wait_for_text("PARTS          SHIRTS         SPARE"));
  EXPECT_FALSE(data.exists("NEWPARTS.MSK"));
  EXPECT_TRUE(data.exists("SPARE.001"));

  // Delete it: the look-up file and the mask go, the backup stays.
  ASSERT_TRUE(t.type("{F6}"));
  ASSERT_TRUE(t.wait_for_text("Delete mask:"));
  ASSERT_TRUE(t.type("SPARE{Enter}"));
  ASSERT_TRUE(
      t.wait_until([](const std::string& s) { return s.find("SPARE") == std::string::npos; },
                   "SPARE gone from the list"));
  EXPECT_FALSE(data.exists("SPARE.MSK"));
  EXPECT_FALSE(data.exists("SPARE.001"));
  EXPECT_TRUE(data.exists("SPARE.BAK"));
  EXPECT_TRUE(data.exists("PARTS.001"));

  ASSERT_TRUE(t.type("{F10}"));
  ASSERT_TRUE(t.wait_for_text("Main menu"));
}

TEST(DiskUtilities, MaskMenuShowsTheDirectoryAndPrintsAListing) {
  KRO_SKIP_WITHOUT_TMUX();
  // The report printer (PROT = LPT1) is a virtual printer: one file a job.
  KroInstall in("PRN = spool:reports\n");
  const TempDir& data = in.data;
  data.make_dir("reports");
  copy_source_files(data, "data/demo", {"PARTS.MSK", "PARTS.001", "SHIRTS.MSK"});
  TmuxSession t(in.options());
  ASSERT_TRUE(t.started()) << t.error();
  ASSERT_TRUE(t.wait_for_text("Release 2.001"));

  ASSERT_TRUE(t.type("{F1}"));
  ASSERT_TRUE(t.wait_for_text("Mask menu"));
  ASSERT_TRUE(t.type("PARTS{Enter}"));
  ASSERT_TRUE(t.type("{F7}"));
  ASSERT_TRUE(t.wait_for_text("Directory of masks"));
  ASSERT_TRUE(t.type("{F1}"));
  ASSERT_TRUE(t.wait_for_text("PARTS.MSK       SHIRTS.MSK"));
  ASSERT_TRUE(t.type("{F10}"));
  ASSERT_TRUE(t.wait_for_text("Mask menu"));
  EXPECT_FALSE(data.exists("DIR.TMP")) << "the work file goes when F7 is left";

  ASSERT_TRUE(t.type("{F8}"));
  ASSERT_TRUE(t.wait_for_text("Listing of a mask"));
  ASSERT_TRUE(t.type("{F3}"));
  ASSERT_TRUE(t.wait_until(
      [&](const std::string&) {
        auto jobs = data.list("reports");
        return !jobs.empty() &&
               test::file_text(data.file("reports/" + jobs[0])).find('\f') != std::string::npos;
      },
      "the listing in the report spool"));
  std::string report = test::file_text(data.file("reports/" + data.list("reports")[0]));
  EXPECT_NE(report.find("Listing of mask PARTS\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("PART_NO"), std::string::npos);
  ASSERT_TRUE(t.type("{F10}"));
  ASSERT_TRUE(t.wait_for_text("Mask menu"));
}

}  // namespace
}  // namespace kro::e2e
