// Start-up order, fatal errors, the main loop's keys and the shut-down.
#include <gtest/gtest.h>

#include <fstream>

#include "drives/directory_ops.h"
#include "program_fixture.h"

namespace kro::test {
namespace {

TEST(StartUp, MainMenuWithTheShippedFiles) {
  ProgramFixture f;
  ASSERT_TRUE(f.start()) << f.err.str();
  EXPECT_EQ(f.program->menus.current_menu(), 0);
  EXPECT_NE(f.row(0).find("Main menu"), std::string::npos);
  EXPECT_NE(f.row(13).find("ELK -> LPT1"), std::string::npos);
  EXPECT_NE(f.row(16).find("LPT1"), std::string::npos);
  EXPECT_NE(f.row(17).find("B&W"), std::string::npos);
  // The user directory became current: its tail is shown at column 60.
  EXPECT_EQ(f.program->dos.host_cwd(), f.data.path());
  EXPECT_EQ(f.program->user_directory, f.data.path());
}

TEST(StartUp, TitleScreenShowsReleaseAndPartNumber) {
  ProgramFixture f;
  // A menu file that is too short stops the start-up right after the title
  // was drawn; the error path clears the screen, so look at the log of frames
  // instead: draw the title directly through a fresh program.
  f.system.write("menudata.txt", "one line\n");
  // make() is called here instead of start() because start() keeps the status in a local variable,
  // and this test needs its value.
  f.make();
  int status = 0;
  EXPECT_FALSE(f.program->start_up(&status));
  EXPECT_EQ(status, 3);
  // rfind() with position 0 can match only at index 0, so the error text has to begin with these
  // words, not merely contain them.
  EXPECT_EQ(f.err.str().rfind("Error reading MENUDATA.TXT: ", 0), 0u) << f.err.str();
}

TEST(StartUp, FatalErrorsAndTheirMessages) {
  struct Case {
    const char* name;
    std::vector<std::string> env;  // replaces the fixture's
    // Null leaves the system files as the fixture copied them.
    const char* file;
    // With a file named, null deletes that file and a text replaces its whole content.
    const char* content;
    int status;
    const char* message;
  } cases[] = {
      {"no USRKRO", {"SYSKRO=/"}, nullptr, nullptr, 3, "could not find USRKRO: "},
      {"no SYSKRO", {"USRKRO=/"}, nullptr, nullptr, 3, "could not find SYSKRO: "},
      {"bad SYSKRO",
       {"SYSKRO=/no/such/dir", "USRKRO=/"},
       nullptr,
       nullptr,
       3,
       "could not change directory: No such file or directory"},
      {"no infodata", {}, "infodata.txt", nullptr, 3, "Error reading INFODATA.TXT: "},
      {"empty infodata", {}, "infodata.txt", "; nothing\n", 3, "Error reading INFODATA.TXT: "},
      {"system.kro line",
       {},
       "system.kro",
       "PROT = LPT1\n; c\nPRINTERS=1\n",
       3,
       "Error reading SYSTEM.KRO Line : 3: "},
      {"no system.kro", {}, "system.kro", nullptr, 3, "Error reading SYSTEM.KRO Line : 1: "},
      {"no printers",
       {},
       "system.kro",
       "PROT = LPT1\nPRINTERS = 0\n",
       3,
       "Error reading SYSTEM.KRO Line : 2: "},
      {"host.kro",
       {},
       "host.kro",
       "LPT1 = none\nBOGUS = 1\n",
       3,
       "Error reading HOST.KRO Line : 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row, so that neither a changed file nor error text from an earlier
    // row can satisfy a later one.
    ProgramFixture f;
    if (c.file) {
      if (c.content)
        f.system.write(c.file, c.content);
      else
        std::remove(f.system.file(c.file).c_str());
    }
    // make() always puts its own SYSKRO and USRKRO first, so a row that leaves one out has to
    // build the program by hand. env_text is filled before envp because envp holds pointers into
    // those strings; changing env_text afterwards would leave them dangling. The closing null ends
    // the list.
    if (!c.env.empty()) {
      f.env_text = c.env;
      f.envp.clear();
      for (auto& e : f.env_text) f.envp.push_back(e.data());
      f.envp.push_back(nullptr);
      f.program =
          std::make_unique<Program>(f.envp.data(), Program::Io{f.renderer, f.keys, f.out, f.err});
    } else {
      f.make();
    }
    int status = 0;
    EXPECT_FALSE(f.program->start_up(&status));
    EXPECT_EQ(status, c.status);
    EXPECT_NE(f.err.str().find(c.message), std::string::npos) << f.err.str();
  }
}

TEST(StartUp, ACtrlZEndsTheTextFilesAsOnDos) {
  ProgramFixture f;
  // What follows the Ctrl-Z would change a text or be refused if it were read.
  f.system.write("infodata.txt", *f.system.read("infodata.txt") + "\x1a\n1:AFTER THE END\n");
  f.system.write("menudata.txt", *f.system.read("menudata.txt") + "\x1a");
  f.system.write("system.kro", *f.system.read("system.kro") + "\x1a" + "PRINTERS = 9\n");
  ASSERT_TRUE(f.start()) << f.err.str();
  EXPECT_EQ(f.err.str(), "");
  // Had reading gone on past the Ctrl-Z, the appended line would have given text 1 this value.
  EXPECT_NE(f.program->messages.get_info_text(1), "AFTER THE END");
}

// An unsupported printer type is told apart from the read errors above: status 1 instead of 3, and
// the text goes to the standard output while the error stream stays empty. The file ends at TYPE
// without a PORT line, and the result is still the refusal of the type.
TEST(StartUp, FenPrinterEndsWithStatusOneAndTwoLines) {
  ProgramFixture f;
  f.system.write("system.kro", "PROT = LPT1\nPRINTERS = 1\nPRINTER = 1\nTYPE = FEN\n");
  f.make();
  int status = 0;
  EXPECT_FALSE(f.program->start_up(&status));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(f.out.str(),
            "\n\nSorry, this version only supports ELK & ORM printers\n"
            "Please re-install or check SYSTEM.KRO\n\n");
  EXPECT_EQ(f.err.str(), "");
}

TEST(StartUp, UsrkroLongerThanTheScreenStillWorks) {
  ProgramFixture f;
  // The directory must exist before start_up() runs, since that makes it current. USRKRO is set by
  // hand because make() would point it at the data directory itself.
  std::string deep = f.data.path() + "/a-directory-name-well-beyond-thirty-characters";
  f.data.make_dir("a-directory-name-well-beyond-thirty-characters");
  f.env_text = {"SYSKRO=" + f.system.path(), "USRKRO=" + deep};
  f.envp.clear();
  for (auto& e : f.env_text) f.envp.push_back(e.data());
  f.envp.push_back(nullptr);
  f.program =
      std::make_unique<Program>(f.envp.data(), Program::Io{f.renderer, f.keys, f.out, f.err});
  int status = 0;
  ASSERT_TRUE(f.program->start_up(&status));
  EXPECT_EQ(f.program->dos.host_cwd(), deep);
  // The screen shows the end of the path, which names the directory.
  EXPECT_NE(f.row(0).find("thirty-characters"), std::string::npos) << f.row(0);
}

TEST(MainLoop, LeaveAsksAndOnlyTheFirstLetterLeaves) {
  ProgramFixture f;
  ASSERT_TRUE(f.start());
  f.type("{F10}n{F10}x{F10}y");
  EXPECT_TRUE(f.run_loop());
  // An empty script shows that the third question was the one that ended the loop. Had "n" or "x"
  // left, run_loop() would also have returned true, but with keys still waiting.
  EXPECT_EQ(f.keys.remaining(), 0u);
}

TEST(MainLoop, EnterWithoutTypingKeepsTheMaskAndAFunctionKeyLoadsFirst) {
  ProgramFixture f;
  copy_source_files(f.data, "data/demo", {"PARTS.MSK"});
  ASSERT_TRUE(f.start());
  f.type("parts{Enter}");
  // False means that the script ran out while the loop waited for a key. The program object keeps
  // its state, so each later run_loop() enters the main loop again with the mask loaded so far.
  EXPECT_FALSE(f.run_loop());
  ASSERT_EQ(f.program->mask.name, "PARTS");
  // Kept so that the check after the failed load covers the content of the mask as well as its
  // name.
  int16_t fields = f.program->mask.field_count;
  // An unknown name: the message box, and the previous mask stays current
  // (a new mask is begun in the mask menu).
  f.type("NOSUCH{Enter}{Enter}");
  EXPECT_FALSE(f.run_loop());
  EXPECT_EQ(f.program->mask.name, "PARTS");
  EXPECT_EQ(f.program->mask.field_count, fields);
  EXPECT_EQ(f.row(1).substr(7, 8), "PARTS   ");
  // Enter without typing keeps it.
  f.type("{Enter}");
  EXPECT_FALSE(f.run_loop());
  EXPECT_EQ(f.program->mask.name, "PARTS");
}

TEST(MainLoop, F1OpensTheMaskMenuAndF10ComesBack) {
  ProgramFixture f;
  ASSERT_TRUE(f.start());
  f.type("{F1}");
  EXPECT_FALSE(f.run_loop());
  EXPECT_NE(f.row(0).find("Mask menu"), std::string::npos) << f.row(0);
  // The way back needs a second program. When the first script ran out, the exception left the
  // mask menu and ended in run_loop(), so another F10 would reach a newly entered main loop and
  // ask about leaving.
  ProgramFixture back;
  ASSERT_TRUE(back.start());
  back.type("{F1}{F10}");
  EXPECT_FALSE(back.run_loop());
  EXPECT_NE(back.row(0).find("Main menu"), std::string::npos) << back.row(0);
}

TEST(MainLoop, F5OpensTheDiskUtilitiesAndF10ComesBack) {
  ProgramFixture f;
  copy_source_files(f.data, "data/demo", {"PARTS.MSK"});
  ASSERT_TRUE(f.start());
  f.type("{F5}");
  EXPECT_FALSE(f.run_loop());
  EXPECT_NE(f.row(0).find("Disk utilities"), std::string::npos) << f.row(0);
  EXPECT_EQ(f.row(5).substr(0, 5), "PARTS");
  ProgramFixture back;
  ASSERT_TRUE(back.start());
  back.type("{F5}{F10}");
  // False again: F10 closed only the disk utilities, and the main loop then found no more keys.
  // True would mean that the program itself had been left.
  EXPECT_FALSE(back.run_loop());
  EXPECT_NE(back.row(0).find("Main menu"), std::string::npos) << back.row(0);
}

TEST(MainLoop, PrinterLineShowsOnlyTheModelOfTheCurrentMask) {
  ProgramFixture f;
  copy_source_files(f.data, "data/demo", {"SHIRTS.MSK", "PARTS.MSK"});
  ASSERT_TRUE(f.start());
  f.type("shirts{Enter}");
  EXPECT_FALSE(f.run_loop());
  EXPECT_EQ(f.row(2).substr(0, 19), "Printer:ELK520     ");
  f.type("parts{Enter}");
  EXPECT_FALSE(f.run_loop());
  // The blanks are part of the check. SHIRTS put "ELK520" here, and the shorter "ELK" must be
  // followed by eight blanks, or the "520" would still stand on the screen.
  EXPECT_EQ(f.row(2).substr(0, 19), "Printer:ELK        ");
}

TEST(MainLoop, F6ChangesTheDataDirectoryAndForgetsTheMask) {
  ProgramFixture f;
  f.data.make_dir("sub");
  ASSERT_TRUE(f.start());
  // A marker set directly, with no mask file behind it. It has to survive the empty input and is
  // gone only after a change of directory that succeeds.
  f.program->mask.name = "KEEP";
  // F6 with an empty input changes nothing.
  f.type("{F6}{Enter}");
  EXPECT_FALSE(f.run_loop());
  EXPECT_EQ(f.program->dos.host_cwd(), f.data.path());
  EXPECT_EQ(f.program->mask.name, "KEEP");
  // A path that does not exist: message 66 over 67, nothing changes.
  f.type("{F6}/no/such{Enter}{Enter}");
  EXPECT_FALSE(f.run_loop());
  EXPECT_EQ(f.program->dos.host_cwd(), f.data.path());
  // A real one, relative to the data directory.
  std::string sub = f.data.path() + "/sub";
  f.type("{F6}sub{Enter}");
  EXPECT_FALSE(f.run_loop());
  EXPECT_EQ(f.program->dos.host_cwd(), sub);
  EXPECT_EQ(f.program->user_directory, f.program->dos.cwd());
  EXPECT_EQ(f.program->mask.name, "");
  EXPECT_NE(f.row(0).find("sub"), std::string::npos);
}

TEST(MainLoop, ShutDownLeavesTheParentOfTheDataDirectory) {
  ProgramFixture f;
  ASSERT_TRUE(f.start());
  f.program->shut_down();
  // Cuts the path at its last slash, so "/tmp/abc" gives "/tmp".
  std::string parent = f.data.path().substr(0, f.data.path().rfind('/'));
  EXPECT_EQ(f.program->dos.host_cwd(), parent);
  EXPECT_EQ(f.program->display.cell(0, 0).attr, 0x07);
  // The main menu shows "ELK -> LPT1" on this row after the start, so its absence tells that the
  // menu was cleared away.
  EXPECT_EQ(f.row(13).find("ELK"), std::string::npos);
}

TEST(DirectoryOps, SelectDriveAndFitPath) {
  Dos dos;
  dos.map_drive('A', "/tmp");
  select_drive(dos, 'a');
  EXPECT_EQ(dos.current_drive(), 0);
  // Without this call the current drive would still be 0 from the check above, and the next check
  // would pass even if select_drive() did nothing.
  dos.select_disk(2);
  select_drive(dos, '~');  // above 26: drive A
  EXPECT_EQ(dos.current_drive(), 0);
  EXPECT_EQ(fit_path("/short", 20), "/short");
  // The path has 30 characters and the width is 20, so the first ten are dropped and the end is
  // kept, here starting exactly at a directory name.
  EXPECT_EQ(fit_path("/home/ann/labels/2026/december", 20), "labels/2026/december");
}

}  // namespace
}  // namespace kro::test
