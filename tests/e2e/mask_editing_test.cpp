// Designing a mask in a real terminal on the real binary: the mask menu, the
// layout editor's rows, saving, the ELK to ELK520 conversion and leaving.
#include <gtest/gtest.h>

#include <string>

#include "support/kro_install.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kro::e2e {
namespace {

using test::copy_source_files;
using test::TempDir;

TEST(MaskEditing, LayoutTypedSavedAndConverted) {
  KRO_SKIP_WITHOUT_TMUX();
  KroInstall in;  // an empty data directory
  const TempDir& data = in.data;
  TmuxSession t(in.options());
  ASSERT_TRUE(t.started()) << t.error();
  ASSERT_TRUE(t.wait_for_text("Release 2.001"));

  // A new mask: the name, then its layout on a printer chosen for it.
  ASSERT_TRUE(t.type("{F1}"));
  ASSERT_TRUE(t.wait_for_text("Mask menu"));
  ASSERT_TRUE(t.type("NEWLAB{Enter}"));
  ASSERT_TRUE(t.wait_for_text("No mask file NEWLAB"));
  ASSERT_TRUE(t.type("{Enter}{F1}"));
  ASSERT_TRUE(t.wait_for_text("0=ELK, 1=520, 2=ORM :2"));
  ASSERT_TRUE(t.type("0"));
  ASSERT_TRUE(t.wait_for_text("Printer:ELK "));
  ASSERT_TRUE(t.type("60{Enter}40{Enter}{Enter}3{Enter}1"));
  ASSERT_TRUE(
      t.wait_for_line(" Print mode           1    0 plain, 1 feed at the end, 2 feed and halt,"));
  EXPECT_TRUE(t.wait_for_line(" Label width         60.0  mm, more than 0 and less than 110.0"));
  EXPECT_TRUE(
      t.wait_for_line(" Gap between          3.0  mm between labels side by side, up to 10.0"));
  // The field definitions are the next screen; without fields nothing is saved.
  ASSERT_TRUE(t.type("{F10}{F5}"));
  ASSERT_TRUE(t.wait_for_text("Mask NEWLAB has no fields and is not saved"));
  ASSERT_TRUE(t.type("{Enter}"));
  EXPECT_FALSE(data.exists("NEWLAB.MSK"));

  // An ELK mask with fields: its layout changed and saved.
  copy_source_files(data, "data/demo", {"ALLELK.MSK"});
  ASSERT_TRUE(t.type("ALLELK{Enter}"));
  // NEWLAB still holds its unsaved layout: asked first, and not saved.
  ASSERT_TRUE(t.wait_for_text("Save the changes to mask NEWLAB?"));
  ASSERT_TRUE(t.type("n"));
  ASSERT_TRUE(t.wait_for_text("Mask menu"));
  ASSERT_TRUE(t.type("{F1}"));
  ASSERT_TRUE(t.wait_for_line(" Label width        100.0  mm, more than 0 and less than 110.0"));
  ASSERT_TRUE(t.type("105{Enter}125{Enter}24.5{Enter}2{F10}"));
  ASSERT_TRUE(t.wait_for_text("Mask menu"));
  ASSERT_TRUE(t.type("{F5}"));
  ASSERT_TRUE(t.wait_until(
      [&](const std::string&) {
        return data.read("ALLELK.MSK")
                   .value_or("")
                   .rfind("ELKC 125.000000 105.000000 1 4.500000 2 773 2 2 2 1 4 29\r\n", 0) == 0;
      },
      "the typed layout in ALLELK.MSK"))
      << data.read("ALLELK.MSK").value_or("").substr(0, 80);
  EXPECT_TRUE(data.exists("ALLELK.BAK"));

  // F3 makes it an ELK520 mask; F5 stores it so.
  ASSERT_TRUE(t.wait_for_text("Mask menu"));
  ASSERT_TRUE(t.type("{F3}"));
  ASSERT_TRUE(t.wait_for_text("Printer:ELK520"));
  ASSERT_TRUE(t.type("{F5}"));
  ASSERT_TRUE(t.wait_until(
      [&](const std::string&) {
        return data.read("ALLELK.MSK").value_or("").rfind("ELKB 125.000000 105.000000 ", 0) == 0;
      },
      "ALLELK.MSK saved as an ELK520 mask"));

  // Back to the main menu, and out with the yes letter.
  ASSERT_TRUE(t.wait_for_text("Mask menu"));
  ASSERT_TRUE(t.type("{F10}"));
  ASSERT_TRUE(t.wait_for_text("Main menu"));
  ASSERT_TRUE(t.type("{F10}"));
  ASSERT_TRUE(t.wait_for_text("Leave the program?"));
  ASSERT_TRUE(t.type("y"));
  EXPECT_EQ(t.wait_for_exit().value_or(-1), 0);
}

}  // namespace
}  // namespace kro::e2e
