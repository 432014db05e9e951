// The real program in a real terminal: the main menu, leaving with F10, and
// the fatal start-up errors as a user sees them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/kro_install.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kro::e2e {
namespace {

using test::copy_source_files;
using test::file_text;
using test::TempDir;

using Install = KroInstall;

TEST(MainMenu, AppearsAndLeavesOnlyWithTheYesLetter) {
  KRO_SKIP_WITHOUT_TMUX();
  Install in;
  TmuxSession t(in.options());
  ASSERT_TRUE(t.started()) << t.error();
  ASSERT_TRUE(t.wait_for_text("Release 2.001"));
  EXPECT_TRUE(t.wait_for_text("ELK -> LPT1"));
  // Typing goes into the mask-name field at column 7 of row 1.
  ASSERT_TRUE(t.type("LAB"));
  ASSERT_TRUE(t.wait_until(
      [](const std::string& s) {
        auto nl = s.find('\n');
        return nl != std::string::npos && s.substr(nl + 1).rfind("Mask:  LAB", 0) == 0;
      },
      "LAB in the mask field"));
  ASSERT_TRUE(t.type("{Enter}"));  // no such mask: the message box waits for a key
  ASSERT_TRUE(t.wait_for_text("LAB"));
  ASSERT_TRUE(t.type("{Enter}"));
  // F10 and the other letter stays; F10 and Y leaves with status 0.
  ASSERT_TRUE(t.type("{F10}"));
  ASSERT_TRUE(t.wait_for_text("Leave the program?"));
  ASSERT_TRUE(t.type("n"));
  EXPECT_FALSE(t.wait_for_exit(500ms).has_value());
  ASSERT_TRUE(t.type("{F10}"));
  ASSERT_TRUE(t.wait_for_text("Leave the program?"));
  ASSERT_TRUE(t.type("y"));
  auto status = t.wait_for_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  // The terminal is itself again: the alternate screen is gone.
  EXPECT_EQ(t.format("#{alternate_on}"), "0");
}

TEST(MainMenu, F6ChangesTheDataDirectory) {
  KRO_SKIP_WITHOUT_TMUX();
  Install in;
  in.data.make_dir("OTHER");
  TmuxSession t(in.options());
  ASSERT_TRUE(t.started()) << t.error();
  ASSERT_TRUE(t.wait_for_text("Release 2.001"));
  ASSERT_TRUE(t.type("{F6}OTHER{Enter}"));
  // The directory line shows the new current directory (DOS form).
  ASSERT_TRUE(t.wait_until(
      [](const std::string& s) {
        return s.substr(0, s.find('\n')).find("OTHER") != std::string::npos;
      },
      "OTHER on row 0"));
  ASSERT_TRUE(t.type("{F10}y"));
  EXPECT_EQ(t.wait_for_exit().value_or(-1), 0);
}

TEST(MainMenu, EscapeDigitIsAFunctionKey) {
  KRO_SKIP_WITHOUT_TMUX();
  Install in;
  TmuxSession t(in.options());
  ASSERT_TRUE(t.started()) << t.error();
  ASSERT_TRUE(t.wait_for_text("Release 2.001"));
  ASSERT_TRUE(t.type("{Esc}0"));  // F10
  ASSERT_TRUE(t.wait_for_text("Leave the program?"));
  ASSERT_TRUE(t.type("y"));
  EXPECT_EQ(t.wait_for_exit().value_or(-1), 0);
}

TEST(StartUpErrors, MissingUsrkroAndFenPrinter) {
  KRO_SKIP_WITHOUT_TMUX();
  Install in;
  std::string err = in.data.file("stderr.txt");
  {
    TmuxOptions o;
    o.command = {"/bin/sh", "-c",
                 std::string("exec env -u USRKRO \"") + KRO_BINARY + "\" 2>" + err};
    o.env = {{"SYSKRO", in.system.path()}};
    TmuxSession t(o);
    ASSERT_TRUE(t.started()) << t.error();
    EXPECT_EQ(t.wait_for_exit().value_or(-1), 3);
    EXPECT_EQ(file_text(err).rfind("could not find USRKRO: ", 0), 0u) << file_text(err);
  }
  {
    // The two lines go to standard output, the terminal, after it is restored.
    in.system.write("system.kro", "PROT = LPT1\nPRINTERS = 1\nPRINTER = 1\nTYPE = FEN\n");
    TmuxOptions o = in.options();
    o.command = {"/bin/sh", "-c", std::string("\"") + KRO_BINARY + "\"; s=$?; sleep 2; exit $s"};
    TmuxSession t(o);
    ASSERT_TRUE(t.started()) << t.error();
    ASSERT_TRUE(t.wait_for_text("Sorry, this version only supports ELK & ORM printers"));
    EXPECT_TRUE(t.wait_for_text("Please re-install or check SYSTEM.KRO"));
    EXPECT_EQ(t.wait_for_exit().value_or(-1), 1);
  }
}

}  // namespace
}  // namespace kro::e2e
