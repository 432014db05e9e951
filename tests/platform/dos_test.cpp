// The DOS file services on real directories: names without regard to case,
// the name cache, find first/next, drives with their own directories, error
// numbers, DOS rename, and file replacement that never loses the old file.
#include "platform/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <limits>

#include "support/temp_dir.h"

namespace kro {
namespace {

using Names = std::vector<std::string>;

// Drive C is a fresh directory of its own, so that no test sees the host's
// files or another test's.
class DosTest : public ::testing::Test {
 protected:
  // Tests write through tmp as "c/..." and name the same files through dos without that prefix,
  // since "c" is the root of drive C. A test that needs a second drive makes "b" beside it and
  // maps it itself.
  void SetUp() override {
    tmp.make_dir("c");
    dos.map_drive('C', tmp.file("c"));
  }
  // Changing the directory of the current drive also moves the process, which may therefore stand
  // inside the temporary tree when a test ends. TearDown runs before the members are destroyed, so
  // the process has left the tree by the time tmp goes.
  void TearDown() override { EXPECT_EQ(::chdir("/"), 0); }

  // Runs one search to its end and returns the DOS names in the order they were found. state
  // carries the search from call to call, while entry is filled anew. A pattern without a match
  // gives an empty list, and last_error() is then still that of the failed call, which a test may
  // check afterwards.
  Names find_all(std::string_view pattern, bool directories = false) {
    Names names;
    FindState state;
    FindEntry entry;
    for (bool found = dos.find_first(pattern, state, entry, directories); found;
         found = dos.find_next(state, entry))
      names.push_back(entry.name);
    return names;
  }

  // Sets a directory's time stamps, as a coarse file-system clock would leave
  // them across several changes.
  void stamp(std::string_view relative, time_t seconds) {
    // The two entries are the access and the modification time. Zero nanoseconds make two stamps
    // of the same second exactly equal. A failing ASSERT here leaves this helper but not the test
    // that called it.
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tmp.file(relative).c_str(), times, 0), 0);
  }

  // Compares the directories themselves and not their spelling, so a path that runs through a
  // symbolic link still counts as the same. With ec given, a missing path yields false instead of
  // an exception.
  static bool same_directory(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
  }

  // Declared before dos, so it is constructed first and destroyed last: the directory outlives the
  // object that has a drive mapped to it.
  test::TempDir tmp;
  Dos dos;
};

// --- names without regard to case ---

TEST_F(DosTest, OpensAnExistingNameInAnyCaseComponentByComponent) {
  // Each of the three components differs in case from what the tests ask for, so each must be
  // matched on its own. path() then has to report the spelling on disk, not the one passed in.
  tmp.write("c/Data/Sub/label1.msk", "mask");
  auto f = dos.open("DATA\\SUB\\LABEL1.MSK", File::Mode::kRead);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->path(), tmp.file("c/Data/Sub/label1.msk"));
  char buf[8];
  EXPECT_EQ(f->read(buf, sizeof buf), 4);

  // The drive's directory is still its root here, so "c:/", a leading backslash and no prefix at
  // all lead to the same file. Both kinds of slash separate components.
  EXPECT_EQ(dos.find_host_path("c:/data/sub/Label1.Msk"), tmp.file("c/Data/Sub/label1.msk"));
  EXPECT_EQ(dos.read_file("\\DATA\\SUB\\LABEL1.MSK"), "mask");
  EXPECT_EQ(dos.file_size("data\\sub\\label1.msk"), 4);
  EXPECT_TRUE(dos.is_directory("DATA\\SUB"));
  EXPECT_FALSE(dos.is_directory("DATA\\SUB\\LABEL1.MSK"));
  EXPECT_TRUE(dos.open("Data\\Sub\\LABEL1.msk", File::Mode::kUpdate));

  EXPECT_FALSE(dos.open("DATA\\SUB\\LABEL2.MSK", File::Mode::kRead));
  EXPECT_EQ(dos.last_error(), ENOENT);
  EXPECT_FALSE(dos.open("NODIR\\LABEL1.MSK", File::Mode::kRead));
  EXPECT_EQ(dos.last_error(), ENOENT);
  // A file in the middle of a path is not a directory to search, so the look-up must fail there
  // and must not stop early and return LABEL1.MSK itself.
  EXPECT_FALSE(dos.open("DATA\\SUB\\LABEL1.MSK\\X", File::Mode::kRead));
  EXPECT_FALSE(dos.exists("DATA\\SUB\\LABEL1.MSK\\X"));
}

TEST_F(DosTest, CreatingReusesANameInAnotherCaseAndSpellsNewNamesAsGiven) {
  tmp.write("c/label1.msk", "old");
  tmp.make_dir("c/data");
  // On a host that tells case apart, creating the name as typed would leave two files that DOS
  // sees as one. The existing file is emptied instead: "old" becomes "new", and appending under a
  // third spelling makes it "new+".
  auto f = dos.open("LABEL1.MSK", File::Mode::kCreate);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->write("new"));
  ASSERT_TRUE(f->close());
  auto g = dos.open("Label1.MSK", File::Mode::kAppend);
  ASSERT_TRUE(g);
  ASSERT_TRUE(g->write("+"));
  g.reset();
  EXPECT_EQ(tmp.read("c/label1.msk"), "new+");

  // The two rules meet in one path: the existing directory is found as "data", while the new last
  // component keeps the spelling "New.Msk".
  ASSERT_TRUE(dos.open("DATA\\New.Msk", File::Mode::kCreateRead));
  EXPECT_EQ(tmp.list("c"), (Names{"data", "label1.msk"}));
  EXPECT_EQ(tmp.list("c/data"), (Names{"New.Msk"}));

  EXPECT_EQ(dos.host_path_for_create("LABEL1.msk"), tmp.file("c/label1.msk"));
  // Just the last component may be missing. A missing directory is an error and is not created on
  // the way.
  EXPECT_EQ(dos.host_path_for_create("NODIR\\X.TXT"), std::nullopt);
  EXPECT_EQ(dos.last_error(), ENOENT);
  EXPECT_FALSE(dos.open("NODIR\\X.TXT", File::Mode::kCreate));
}

TEST_F(DosTest, PathsWithANulAreRefused) {
  // This file is the one that would be hit if the path were cut at the NUL: "a\0.txt" would become
  // "a", and kCreate would empty it. The sv suffix keeps the full length of the literal, which a
  // plain char pointer would lose.
  tmp.write("c/a", "x");
  using namespace std::literals;
  EXPECT_FALSE(dos.open("a\0.txt"sv, File::Mode::kCreate));
  EXPECT_EQ(dos.last_error(), EINVAL);
  EXPECT_EQ(tmp.read("c/a"), "x");
}

// --- the name cache ---

TEST_F(DosTest, NameCacheForgetsWhatThisLayerCreatesRenamesAndDeletes) {
  // An hour is far enough back for the listing to be reused, so the look-ups below really meet the
  // cache.
  const time_t old = std::time(nullptr) - 3600;
  tmp.write("c/label1.msk", "x");
  tmp.write("c/a.txt", "a");
  stamp("c", old);
  // A listing of a directory that has not changed for long is trusted as
  // long as the time stamp stays; these changes keep the stamp on purpose.
  ASSERT_TRUE(dos.exists("LABEL1.MSK"));
  // Removing the file gives the directory a new time stamp on the host. Setting the old one again
  // hides that sign, so the name can vanish from the cache only because remove() itself made the
  // cache forget it. Creating and renaming are tested the same way below.
  ASSERT_EQ(dos.remove("LABEL1.MSK"), 0);
  stamp("c", old);
  EXPECT_FALSE(dos.exists("LABEL1.MSK"));

  ASSERT_TRUE(dos.open("new.txt", File::Mode::kCreate));
  stamp("c", old);
  EXPECT_EQ(dos.find_host_path("NEW.TXT"), tmp.file("c/new.txt"));

  ASSERT_EQ(dos.rename("A.TXT", "b.txt"), 0);
  stamp("c", old);
  EXPECT_FALSE(dos.exists("A.TXT"));
  EXPECT_EQ(dos.find_host_path("B.TXT"), tmp.file("c/b.txt"));
}

TEST_F(DosTest, NameCacheSeesChangesMadeByOthers) {
  tmp.write("c/label1.msk", "x");
  stamp("c", std::time(nullptr) - 3600);
  ASSERT_EQ(dos.find_host_path("LABEL1.MSK"), tmp.file("c/label1.msk"));
  // This rename goes past dos, which cannot note it. It does move the directory's stamp from an
  // hour ago to now, and no stamp() call follows, so the changed stamp is what must make the next
  // look-up read the directory again.
  std::filesystem::rename(tmp.file("c/label1.msk"), tmp.file("c/Label1.Msk"));
  EXPECT_EQ(dos.find_host_path("LABEL1.MSK"), tmp.file("c/Label1.Msk"));
}

TEST_F(DosTest, NameCacheDoesNotTrustAListingReadRightAfterAChange) {
  // A second change within the clock tick of the first leaves the stamp as
  // it was; a listing read in that tick must not be reused.
  const time_t recent = std::time(nullptr);
  // Both stamps get the same value, so comparing stamps alone would accept the listing that holds
  // just one.txt, and TWO.TXT would not be found.
  tmp.write("c/one.txt", "1");
  stamp("c", recent);
  ASSERT_TRUE(dos.exists("ONE.TXT"));
  tmp.write("c/two.txt", "2");
  stamp("c", recent);
  EXPECT_EQ(dos.find_host_path("TWO.TXT"), tmp.file("c/two.txt"));
}

// --- find first / find next ---

TEST(DosWildcards, MatchNameAndExtensionSeparately) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } const cases[] = {
      {"NAME.*", "NAME", true},
      {"NAME.*", "NAME.001", true},
      {"NAME.*", "NAMES.001", false},
      {"name.*", "NAME.MSK", true},
      {"*.MSK", "LABEL1.MSK", true},
      {"*.MSK", "LABEL1.BAK", false},
      {"*.MSK", "LABEL1", false},
      {"*.*", "README", true},
      {"*.*", "A.B", true},
      {"*", "README", true},
      {"*", "LABEL1.MSK", false},  // DOS: no extension given, none matched
      {"LABEL?.MSK", "LABEL1.MSK", true},
      {"LABEL?.MSK", "LABEL12.MSK", false},
      {"LABEL?.MSK", "LABEL.MSK", true},  // '?' also stands for the padding
      {"NAME.0*", "NAME.001", true},
      {"NAME.0*", "NAME.BAK", false},
      {"NAME.0*", "NAME", false},
      {"*1.MSK", "LABEL2.MSK", true},  // after '*' DOS reads nothing
      {"??.M?K", "AB.MSK", true},
      {"??.M?K", "ABC.MSK", false},
      {"LONGFILENAME.TXT", "LONGFILE.TXT", true},  // cut at 8, as DOS does
      {"A.TEXT", "A.TEX", true},
      {"A", "A.TXT", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Dos::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(DosTest, FindSeesOnly83NamesInUpperCaseSortedByName) {
  // Five of these fit the 8.3 form. The others break it through a long name or extension, a second
  // dot, a leading dot, a blank, a byte outside ASCII or a plus sign. "label1.msk.~kro" looks like
  // a leftover work file, which a search must not show to the program.
  for (const char* name : {"label2.msk", "LABEL1.MSK", "label1.bak", "label1.001", "label1",
                           "long_filename.msk", "two.dots.msk", ".hidden", "sp ace.msk",
                           "m\xC3\xBCll.msk", "abc.msks", "label1.msk.~kro", "plus+.msk"})
    tmp.write(std::string("c/") + name, "abc");
  tmp.make_dir("c/dir.msk");
  tmp.make_dir("c/Sub");

  EXPECT_EQ(find_all("*.MSK"), (Names{"LABEL1.MSK", "LABEL2.MSK"}));
  // Directories come only on request and are then sorted in among the files instead of being
  // listed first or last.
  EXPECT_EQ(find_all("*.msk", true), (Names{"DIR.MSK", "LABEL1.MSK", "LABEL2.MSK"}));
  EXPECT_EQ(find_all("LABEL1.*"), (Names{"LABEL1", "LABEL1.001", "LABEL1.BAK", "LABEL1.MSK"}));
  EXPECT_EQ(find_all("label1.0*"), (Names{"LABEL1.001"}));
  EXPECT_EQ(find_all("*.*"),
            (Names{"LABEL1", "LABEL1.001", "LABEL1.BAK", "LABEL1.MSK", "LABEL2.MSK"}));
  EXPECT_EQ(find_all("*.*", true), (Names{"DIR.MSK", "LABEL1", "LABEL1.001", "LABEL1.BAK",
                                          "LABEL1.MSK", "LABEL2.MSK", "SUB"}));

  FindState state;
  FindEntry entry;
  // name is in upper case for DOS, while host_name keeps the spelling on disk. The size of 3 is
  // that of the "abc" written above. The end of a search and a search without any match both
  // report ENOENT.
  ASSERT_TRUE(dos.find_first("LABEL2.MSK", state, entry));
  EXPECT_EQ(entry.host_name, "label2.msk");
  EXPECT_EQ(entry.size, 3u);
  EXPECT_FALSE(entry.directory);
  EXPECT_FALSE(dos.find_next(state, entry));
  EXPECT_EQ(dos.last_error(), ENOENT);
  ASSERT_TRUE(dos.find_first("SUB", state, entry, true));
  EXPECT_TRUE(entry.directory);
  EXPECT_EQ(entry.host_name, "Sub");

  EXPECT_FALSE(dos.find_first("*.XYZ", state, entry));
  EXPECT_EQ(dos.last_error(), ENOENT);
  EXPECT_FALSE(dos.find_first("SUB", state, entry));  // a directory, not asked for
}

TEST_F(DosTest, FindSearchesTheDirectoryThePatternNames) {
  tmp.write("c/Sub/one.txt", "1");
  tmp.write("c/Sub/two.txt", "22");
  tmp.write("b/labels/x.dat", "");
  dos.map_drive('B', tmp.file("b"));
  // This sets the directory of B while C stays current. "B:*.DAT" below therefore searches
  // b/labels, and the patterns without a drive still start from C's root.
  ASSERT_EQ(dos.chdir("B:LABELS"), 0);

  EXPECT_EQ(find_all("SUB\\*.TXT"), (Names{"ONE.TXT", "TWO.TXT"}));
  EXPECT_EQ(find_all("C:\\sub\\T*.*"), (Names{"TWO.TXT"}));
  EXPECT_EQ(find_all(tmp.file("c/Sub") + "/*.TXT"), (Names{"ONE.TXT", "TWO.TXT"}));
  EXPECT_EQ(find_all("B:*.DAT"), (Names{"X.DAT"}));
  EXPECT_EQ(find_all("NODIR\\*.*"), Names{});
  EXPECT_EQ(dos.last_error(), ENOENT);
}

TEST_F(DosTest, FindReportsANameThatExistsInTwoCasesOnce) {
  // These are two files on a host that tells case apart. The search reports DUP.TXT, which comes
  // first in byte order, and passes over the other, because a caller could not tell two equal DOS
  // names apart.
  tmp.write("c/dup.txt", "lower");
  tmp.write("c/DUP.TXT", "UPPER");
  FindState state;
  FindEntry entry;
  ASSERT_TRUE(dos.find_first("*.TXT", state, entry));
  EXPECT_EQ(entry.host_name, "DUP.TXT");
  EXPECT_FALSE(dos.find_next(state, entry));
  EXPECT_EQ(dos.read_file("dup.TXT"), "UPPER");  // the same file a look-up finds
}

// --- drives and directories ---

TEST_F(DosTest, EachDriveKeepsItsOwnDirectory) {
  tmp.make_dir("b/DATA/X");
  tmp.make_dir("c/Sub");
  dos.map_drive('b', tmp.file("b"));

  ASSERT_EQ(dos.chdir("B:\\DATA"), 0);
  EXPECT_EQ(dos.current_drive(), 2);  // chdir does not change the drive
  EXPECT_EQ(dos.cwd(), "C:\\");

  // Drives are counted from 0 for A, so 1 is B and 2 is C. Selecting B takes up the directory that
  // was set for it while C was current, and moves the process there too.
  dos.select_disk(1);
  EXPECT_EQ(dos.cwd(), "B:\\DATA");
  EXPECT_EQ(dos.host_cwd(), tmp.file("b/DATA"));
  EXPECT_TRUE(same_directory(std::filesystem::current_path(), tmp.file("b/DATA")));

  struct Step {
    const char* path;
    const char* cwd;
  } const steps[] = {
      {"x", "B:\\DATA\\X"},
      {"..", "B:\\DATA"},
      {"\\", "B:\\"},
      {"..", "B:\\"},  // the root has no parent
      {"data/x/../X/.", "B:\\DATA\\X"},
      {"B:", "B:\\DATA\\X"},
      {"b:\\data", "B:\\DATA"},
      {"\\..\\DATA\\..\\..", "B:\\"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(dos.chdir(s.path), 0) << s.path;
    EXPECT_EQ(dos.cwd(), s.cwd) << s.path;
  }

  // A drive without a backslash means relative to that drive's own directory. C moves to Sub
  // although B is current, which shows once C is selected.
  ASSERT_EQ(dos.chdir("C:sub"), 0);
  EXPECT_EQ(dos.cwd(), "B:\\");
  dos.select_disk(2);
  EXPECT_EQ(dos.cwd(), "C:\\Sub");
  EXPECT_TRUE(same_directory(std::filesystem::current_path(), tmp.file("c/Sub")));
}

TEST_F(DosTest, RelativePathsStartFromTheDrivesDirectoryNotTheProcesses) {
  tmp.write("c/Sub/f.txt", "here");
  ASSERT_EQ(dos.chdir("SUB"), 0);
  // Moves the process behind the back of dos. F.TXT does not lie where the process now stands, so
  // these reads succeed only if names are resolved from the directory kept for drive C.
  ASSERT_EQ(::chdir("/"), 0);
  EXPECT_EQ(dos.read_file("F.TXT"), "here");
  EXPECT_EQ(find_all("*.TXT"), (Names{"F.TXT"}));
  EXPECT_EQ(dos.read_file("..\\SUB\\F.TXT"), "here");
}

TEST_F(DosTest, TheDirectoryKeepsTheHostSpelling) {
  tmp.make_dir("c/home/Ann/labels");
  // The directory is stored as spelled on disk, not as typed. The text cwd() gives back can be
  // passed to chdir() again, as the second half of the test does.
  ASSERT_EQ(dos.chdir("HOME\\ANN\\LABELS"), 0);
  EXPECT_EQ(dos.cwd(), "C:\\home\\Ann\\labels");
  ASSERT_EQ(dos.chdir("\\"), 0);
  ASSERT_EQ(dos.chdir("C:\\home\\Ann\\labels"), 0);
  EXPECT_EQ(dos.host_cwd(), tmp.file("c/home/Ann/labels"));
}

TEST_F(DosTest, HostPathsAreTakenAsTheyAre) {
  tmp.make_dir("outside/Deep");
  tmp.make_dir("b/DATA");
  dos.map_drive('B', tmp.file("b"));
  // A directory outside the root of C has no DOS spelling, so cwd() gives the host path without a
  // drive letter. Names relative to it are still matched without regard to case: "deep" finds
  // Deep.
  ASSERT_EQ(dos.chdir(tmp.file("outside")), 0);
  EXPECT_EQ(dos.current_drive(), 2);
  EXPECT_EQ(dos.cwd(), tmp.file("outside"));  // outside drive C
  ASSERT_EQ(dos.chdir("deep"), 0);
  EXPECT_EQ(dos.cwd(), tmp.file("outside/Deep"));
  ASSERT_EQ(dos.chdir(".."), 0);
  EXPECT_EQ(dos.cwd(), tmp.file("outside"));

  // A host path inside drive B's root is still C's directory.
  ASSERT_EQ(dos.chdir(tmp.file("b/DATA")), 0);
  EXPECT_EQ(dos.cwd(), tmp.file("b/DATA"));
  // A program may save cwd(), go elsewhere and come back later. That must also work when the saved
  // text is a host path and not a path with a drive letter.
  const std::string here = dos.cwd();
  ASSERT_EQ(dos.chdir("\\"), 0);
  ASSERT_EQ(dos.chdir(here), 0);
  EXPECT_EQ(dos.cwd(), here);
  ASSERT_EQ(dos.chdir("C:\\"), 0);
  EXPECT_EQ(dos.cwd(), "C:\\");
}

TEST_F(DosTest, AFailedChdirChangesNothing) {
  tmp.write("c/file.txt", "x");
  tmp.make_dir("c/Sub");
  // Starting below the root makes a wrong fallback visible: had a failed call gone to C:\, cwd()
  // would no longer be C:\Sub. An empty path is refused too and does not stand for the current
  // directory.
  ASSERT_EQ(dos.chdir("SUB"), 0);
  struct Case {
    const char* path;
    int error;
  } const cases[] = {
      {"MISSING", ENOENT},
      {"..\\FILE.TXT", ENOTDIR},
      {"Q:\\", ENOENT},
      {"", ENOENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos.chdir(c.path), -1) << c.path;
    EXPECT_EQ(dos.last_error(), c.error) << c.path;
    EXPECT_EQ(dos.cwd(), "C:\\Sub") << c.path;
  }
}

TEST_F(DosTest, SelectingADriveThatIsNotMappedChangesNothing) {
  // 0 and 25 are the letters A and Z, valid but not mapped. 26, -1 and 99 lie outside the alphabet
  // and must be turned away by their range. select_disk() returns no result here, so the unchanged
  // drive is the sign of refusal.
  for (int drive : {0, 25, 26, -1, 99}) {
    dos.select_disk(drive);
    EXPECT_EQ(dos.current_drive(), 2) << drive;
    EXPECT_EQ(dos.cwd(), "C:\\") << drive;
  }
}

TEST(DosDefaults, OnlyDriveCIsTheWholeHostFromTheProcessDirectory) {
  test::TempDir tmp;
  tmp.make_dir("Start");
  ASSERT_EQ(::chdir(tmp.file("Start").c_str()), 0);
  // The start directory is taken when the object is constructed. The process enters Start before
  // and leaves it right after, so the cwd() checked below can only come from that moment.
  Dos dos;
  EXPECT_EQ(::chdir("/"), 0);
  for (int d = 0; d < 26; ++d) EXPECT_EQ(dos.drive_exists(d), d == 2) << d;
  EXPECT_EQ(dos.current_drive(), 2);
  std::string expected = "C:" + tmp.file("Start");
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(dos.cwd(), expected);
  EXPECT_EQ(dos.read_file("C:" + tmp.file("Start")), std::nullopt);  // a directory is no file
  EXPECT_EQ(dos.last_error(), EISDIR);
}

// --- reading whole files ---

// Whole files of every size around the read block, and a file whose size
// the system does not tell (it says 0).
TEST_F(DosTest, ReadsWholeFilesWhateverTheirSize) {
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{200000}}) {
    std::string content(size, '\0');
    // The pattern repeats every 23 bytes, and 65536 is no multiple of 23 (the remainder is 9). A
    // block that is lost, doubled or misplaced therefore shifts the letters and is noticed. 200000
    // bytes are three blocks of 65536 and a rest of 3392.
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 23);
    tmp.write("c/whole.bin", content);
    auto got = dos.read_file("WHOLE.BIN");
    ASSERT_TRUE(got) << size;
    // Comparing inside EXPECT_TRUE keeps up to 200000 bytes out of the failure message.
    EXPECT_TRUE(*got == content) << size << " bytes read as " << got->size();
  }
  auto status = dos.read_file("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("Name:"), std::string::npos);
}

TEST_F(DosTest, ATextFileEndsAtCtrlZ) {
  // The literal is in two parts because the 'a' and 'f' of "after" are hex digits and would be
  // read as part of \x1a. The file has 14 bytes: 8 before the Ctrl-Z, the mark itself and 5 after
  // it. The text ends before the mark and keeps its line ends.
  tmp.write("c/t.txt",
            "one\r\ntwo\x1a"
            "after");
  EXPECT_EQ(dos.read_text_file("T.TXT"), "one\r\ntwo");
  EXPECT_EQ(dos.read_file("T.TXT")->size(), 14u);
  EXPECT_EQ(dos.read_text_file("NONE.TXT"), std::nullopt);
  EXPECT_EQ(dos.last_error(), ENOENT);
}

// --- error numbers and DOS rename ---

TEST_F(DosTest, RenameFollowsDosAndKeepsTheLibrarysErrorNumbers) {
  tmp.write("c/a.txt", "A");
  tmp.write("c/b.txt", "B");
  tmp.make_dir("b");
  dos.map_drive('B', tmp.file("b"));
  // Both drives lie in the same temporary tree, where the host would probably move a file without
  // complaint. EXDEV therefore has to come from comparing the drives and not from the system.
  struct Case {
    const char* from;
    const char* to;
    int error;
  } const refused[] = {
      {"A.TXT", "B.TXT", EACCES},  // DOS never renames onto an existing file
      {"a.txt", "b.TXT", EACCES},        {"MISSING.TXT", "Z.TXT", ENOENT},
      {"A.TXT", "NODIR\\Z.TXT", ENOENT}, {"A.TXT", "B:\\A.TXT", EXDEV},  // not the same drive
  };
  for (const Case& c : refused) {
    EXPECT_EQ(dos.rename(c.from, c.to), -1) << c.from << " " << c.to;
    EXPECT_EQ(dos.last_error(), c.error) << c.from << " " << c.to;
  }
  EXPECT_EQ(tmp.list("c"), (Names{"a.txt", "b.txt"}));
  EXPECT_EQ(tmp.read("c/b.txt"), "B");

  ASSERT_EQ(dos.rename("A.TXT", "Z.TXT"), 0);
  EXPECT_EQ(tmp.list("c"), (Names{"Z.TXT", "b.txt"}));
  // Looking up the target without regard to case finds the source itself. That must not count as
  // an existing file, or a change of case would be refused with EACCES as in the first cases
  // above.
  ASSERT_EQ(dos.rename("b.txt", "B.TXT"), 0);  // only the spelling changes
  EXPECT_EQ(tmp.list("c"), (Names{"B.TXT", "Z.TXT"}));
  EXPECT_EQ(tmp.read("c/B.TXT"), "B");
  ASSERT_EQ(dos.rename("B.TXT", tmp.file("b/moved.txt")), 0);  // host paths name no drive
  EXPECT_EQ(tmp.read("b/moved.txt"), "B");

  // Two host files that DOS would see as one name: neither replaces the other.
  tmp.write("c/twin.txt", "lower");
  tmp.write("c/TWIN.TXT", "upper");
  EXPECT_EQ(dos.rename("twin.txt", "TWIN.TXT"), -1);
  EXPECT_EQ(dos.last_error(), EACCES);
  EXPECT_EQ(tmp.read("c/TWIN.TXT"), "upper");
  EXPECT_EQ(tmp.read("c/twin.txt"), "lower");
}

TEST_F(DosTest, RemoveAndOpenKeepTheLibrarysErrorNumbers) {
  EXPECT_EQ(dos.remove("MISSING.TXT"), -1);
  EXPECT_EQ(dos.last_error(), ENOENT);
  tmp.write("c/x.txt", "x");
  ASSERT_EQ(dos.remove("X.TXT"), 0);
  EXPECT_FALSE(tmp.exists("c/x.txt"));

  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  // Without search permission on the directory the file in it cannot be reached. The caller must
  // learn EACCES and not ENOENT, which would claim that the file does not exist.
  tmp.write("c/locked/y.txt", "y");
  ASSERT_EQ(::chmod(tmp.file("c/locked").c_str(), 0), 0);
  EXPECT_FALSE(dos.open(tmp.file("c/locked/y.txt"), File::Mode::kRead));
  EXPECT_EQ(dos.last_error(), EACCES);
  EXPECT_EQ(dos.remove(tmp.file("c/locked/y.txt")), -1);
  EXPECT_EQ(dos.last_error(), EACCES);
}

// --- replacing files that hold the user's data ---

TEST_F(DosTest, ReplaceFileGivesTheWorkFileTheTargetsName) {
  tmp.write("c/label1.001", "old");
  auto work = dos.open("ID.TMP", File::Mode::kCreate);
  ASSERT_TRUE(work);
  ASSERT_TRUE(work->write("new"));
  ASSERT_TRUE(work->close());
  // The target is found as label1.001 and keeps that spelling, while its content is that of the
  // work file. ID.TMP is gone afterwards, since it was moved and not copied.
  ASSERT_EQ(dos.replace_file("ID.TMP", "LABEL1.001"), 0);
  EXPECT_EQ(tmp.list("c"), (Names{"label1.001"}));
  EXPECT_EQ(tmp.read("c/label1.001"), "new");

  EXPECT_EQ(dos.replace_file("NOPE.TMP", "LABEL1.001"), -1);
  EXPECT_EQ(dos.last_error(), ENOENT);
  EXPECT_EQ(tmp.read("c/label1.001"), "new");
}

TEST_F(DosTest, AWorkFileStoppedByAWriteFailureLeavesTheTargetAsItWas) {
  tmp.write("c/label1.001", "old records");
  // Counting starts with this call and opening is no write, so "new " is the first write and
  // "records" the second, which fails.
  dos.faults().fail_write_at(2, ENOSPC);
  auto work = dos.open("ID.TMP", File::Mode::kCreate);
  ASSERT_TRUE(work);
  ASSERT_TRUE(work->write("new "));
  ASSERT_FALSE(work->write("records"));
  EXPECT_EQ(work->error(), ENOSPC);
  work.reset();
  EXPECT_EQ(tmp.read("c/ID.TMP"), "new ");  // the failing write added nothing
  ASSERT_EQ(dos.remove("ID.TMP"), 0);
  EXPECT_EQ(tmp.read("c/label1.001"), "old records");
}

TEST_F(DosTest, WriteFileSafelyKeepsTheOldFileWhenAWriteFails) {
  // The first round fails one write only, so a later write that succeeds must not hide the error.
  // The second round keeps failing until the injector is reset, as on a disk that stays full.
  for (bool from_then_on : {false, true}) {
    tmp.write("c/label1.msk", "old mask");
    // The new content arrives in another file that takes the old one's place, so the permissions
    // have to be carried over. 0640 is checked at the end with the file type bits masked off.
    ASSERT_EQ(::chmod(tmp.file("c/label1.msk").c_str(), 0640), 0);
    dos.faults().fail_write_at(1, ENOSPC, from_then_on);
    EXPECT_EQ(dos.write_file_safely("LABEL1.MSK", "new mask"), -1);
    EXPECT_EQ(dos.last_error(), ENOSPC);
    EXPECT_EQ(tmp.read("c/label1.msk"), "old mask");
    EXPECT_EQ(tmp.list("c"), (Names{"label1.msk"}));  // no work file left behind

    dos.faults().reset();
    ASSERT_EQ(dos.write_file_safely("LABEL1.MSK", "new mask"), 0);
    EXPECT_EQ(tmp.read("c/label1.msk"), "new mask");
    EXPECT_EQ(tmp.list("c"), (Names{"label1.msk"}));
    struct stat st;
    ASSERT_EQ(::stat(tmp.file("c/label1.msk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

TEST_F(DosTest, WriteFileSafelyCreatesNewFilesAndSurvivesALeftoverWorkFile) {
  tmp.write("c/label1.msk.~kro", "left by a crash");
  // No LABEL1.MSK exists in any case, so the new file is spelled as given. The leftover is neither
  // overwritten nor removed nor mistaken for the target.
  ASSERT_EQ(dos.write_file_safely("LABEL1.MSK", "content"), 0);
  EXPECT_EQ(tmp.read("c/LABEL1.MSK"), "content");
  EXPECT_EQ(tmp.read("c/label1.msk.~kro"), "left by a crash");
  EXPECT_EQ(tmp.list("c"), (Names{"LABEL1.MSK", "label1.msk.~kro"}));

  EXPECT_EQ(dos.write_file_safely("NODIR\\X.MSK", "x"), -1);
  EXPECT_EQ(dos.last_error(), ENOENT);
}

// --- free space ---

TEST(DosFreeSpace, IsSaturatedNeverWrapped) {
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  // Limiting the product after multiplying is not enough: 2^52 blocks of 2^12 bytes make 2^64,
  // which wraps to 0 and would report a full disk. 1048575 x 4096 is 2^32 - 4096 and still fits. A
  // block size of 0 must give 0, which matters to a check that divides by it.
  struct Case {
    uint64_t blocks;
    uint64_t block_size;
    uint32_t bytes;
  } const cases[] = {
      {0, 4096, 0},
      {16, 4096, 65536},               // above 16 bits, whole
      {1048575, 4096, 4294963200u},    // the last full value below the limit
      {1048576, 4096, kMax},           // exactly 4 GiB
      {1ull << 52, 1ull << 12, kMax},  // the 64-bit product wraps to 0
      {std::numeric_limits<uint64_t>::max(), 4096, kMax},
      {kMax, 1, kMax},
      {123, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Dos::saturated_free_bytes(c.blocks, c.block_size), c.bytes)
        << c.blocks << " x " << c.block_size;
}

TEST_F(DosTest, FreeSpaceOverrideForTests) {
  dos.set_free_space_override(4095);
  EXPECT_EQ(dos.free_space(), 4095u);
  // Without a value the real figure is asked for again. The test expects the host to have at least
  // some space left.
  dos.set_free_space_override(std::nullopt);
  EXPECT_GT(dos.free_space(), 0u);
}

}  // namespace
}  // namespace kro
