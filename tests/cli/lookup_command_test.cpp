// kro lookup on copies of the demo data: CSV import and export round trips
// with quotes, commas and umlauts, refused rows that change nothing, updates of
// stored keys, the listings, the maintenance commands and the usage errors.
#include "cli/lookup_command.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "platform/dos.h"
#include "support/temp_dir.h"

namespace kro {
namespace {

namespace fs = std::filesystem;

// Runs the lookup command inside the test process, on throw-away copies of the demo data, and
// checks its status, its messages and the bytes it leaves on disk. DemoCopy owns the temporary
// directory and turns a short argument list into a full command line; the result comes back as an
// Outcome. Its helpers put CSV input into that directory and read files back, so a test can
// import, export and compare without touching the source tree. The last test starts the built
// binary instead and expects the same listing as the direct call.
struct Outcome {
  int status = 0;
  std::string out, err;
};

// A data directory holding a copy of the demo masks and look-up files.
struct DemoCopy {
  // The directory member is constructed before this body runs, so it exists when the copying
  // starts. copy_file throws on failure, so a test does not go on with half of the data.
  DemoCopy() {
    for (const auto& e : fs::directory_iterator(fs::path(KRO_SOURCE_DIR) / "data" / "demo"))
      fs::copy_file(e.path(), fs::path(dir.path()) / e.path().filename());
  }

  // Builds "kro lookup ARGS --system DIR --data DIR". The two front inserts run in reverse order,
  // so that kro ends up first.
  Outcome lookup(std::vector<std::string> args) {
    args.insert(args.begin(), "lookup");
    args.insert(args.begin(), "kro");
    for (const char* a : {"--system", KRO_SOURCE_DIR "/data/system", "--data"}) args.push_back(a);
    args.push_back(dir.path());
    // These pointers refer to the strings in args, so args must not change from here until the
    // call returns. The closing null follows the convention of main and is not counted in the
    // argument count.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // An empty environment keeps the tester's own settings out of the result.
    char* envp[] = {nullptr};
    std::ostringstream out, err;
    Outcome r;
    r.status = lookup_command(static_cast<int>(args.size()), argv.data(), envp, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
  }
  // Writes the text into the data directory itself and returns the full path, ready to be used as
  // an argument.
  std::string csv(const std::string& name, const std::string& text) {
    dir.write(name, text);
    return dir.file(name);
  }
  std::string disk(const std::string& name) const { return dir.read(name).value_or("<none>"); }

  test::TempDir dir;
};

// Quotes, doubled quotes, commas, umlauts and a lower-case key; an IF value
// to be zero-filled and an empty EAN that data entry gives zeros.
const char* const kParts =
    "PART_NO,NAME,EAN,BATCH\n"
    "b-2,\"Müller, \"\"Spez\"\" Schraube\",4006381333931,12\n"
    "A-1,Ölfilter ß,,7\r\n";
// Differs from the input where the import normalises: rows in key order, the key b-2 in upper
// case, the empty EAN as 13 zeros, batch 7 as 00007. Every line ends in CR LF, and only the value
// with a comma and quotes is quoted.
const char* const kPartsExported =
    "PART_NO,NAME,EAN,BATCH\r\n"
    "A-1,Ölfilter ß,0000000000000,00007\r\n"
    "B-2,\"Müller, \"\"Spez\"\" Schraube\",4006381333931,00012\r\n";

TEST(LookupCommand, ImportThenExportRoundTripsQuotesCommasAndUmlauts) {
  DemoCopy demo;
  // Without the demo's own records, the file read back below holds nothing but the two imported
  // ones.
  fs::remove(fs::path(demo.dir.path()) / "PARTS.001");
  Outcome in = demo.lookup({"import", "PARTS", demo.csv("parts.csv", kParts)});
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.out, "2 records added, 0 replaced, 0 skipped in PARTS.001\n");
  // Stored in the PC character set, re-sorted once at the end.
  std::string file = demo.disk("PARTS.001");
  // Key, NAME, EAN, BATCH and the line end make 64 bytes. The header takes one such slot too, so
  // two records give 3 * 64 = 192 bytes.
  const size_t L = 20 + 24 + 13 + 5 + 2;
  ASSERT_EQ(file.size(), 3 * L);
  // The literal is split because a hex escape takes in every hex digit that follows; "\x013" would
  // be a single character.
  EXPECT_EQ(file.substr(0, 2),
            "\x01"
            "3");
  // A-1 was the second row of the CSV but is the first record after the header, which shows the
  // sorting.
  EXPECT_EQ(file.substr(L, 20), "A-1                 ");
  // Each umlaut is one byte here, 0x99 for Ö and 0xE1 for ß, so the ten bytes compared are ten
  // characters.
  EXPECT_EQ(file.substr(L + 20, 10), "\x99lfilter \xE1");

  Outcome out = demo.lookup({"export", "PARTS"});
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, kPartsExported);

  // What was exported imports to the same records.
  DemoCopy again;
  fs::remove(fs::path(again.dir.path()) / "PARTS.001");
  ASSERT_EQ(again.lookup({"import", "PARTS", again.csv("back.csv", out.out)}).status, 0);
  EXPECT_EQ(again.lookup({"export", "PARTS"}).out, kPartsExported);
}

// Exports the demo records, deletes the file and rebuilds it from the export. A value that landed
// in another of the twelve columns on the way back would make the second export differ from the
// first.
TEST(LookupCommand, MultiValueFieldsRoundTripColumnByColumn) {
  DemoCopy demo;
  Outcome first = demo.lookup({"export", "SHIRTS", "-o", demo.dir.file("shirts.csv")});
  ASSERT_EQ(first.status, 0) << first.err;
  std::string csv = demo.disk("shirts.csv");
  // Only the heading row is compared here: a field with several values gets one numbered column
  // for each.
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "STYLE,DESCRIPTION,SIZE 1,SIZE 2,SIZE 3,SIZE 4,SIZE 5,SIZE 6,SIZE 7,SIZE 8,SIZE 9,"
            "SIZE 10,SIZE 11,SIZE 12,COLOUR 1,COLOUR 2,COLOUR 3,COLOUR 4,COLOUR 5,COLOUR 6,"
            "COLOUR 7,COLOUR 8,COLOUR 9,COLOUR 10,COLOUR 11,COLOUR 12,PRICE");
  fs::remove(fs::path(demo.dir.path()) / "SHIRTS.001");
  ASSERT_EQ(demo.lookup({"import", "SHIRTS", demo.dir.file("shirts.csv")}).status, 0);
  EXPECT_EQ(demo.lookup({"export", "SHIRTS"}).out, csv);
}

TEST(LookupCommand, RefusedRowsImportNothing) {
  struct Case {
    const char* what;
    const char* csv;
    const char* said;
  };
  // A line of commas is refused when its cells outnumber the record's
  // columns, long before the line ends.
  const std::string overlong = "X-1," + std::string(10'000'000, ',') + "\n";
  // None of these texts has a heading, so row 1 is the first line. In the first case row 1 is good
  // and still must not be stored. The digits 400638133393 weighted 1, 3, 1, 3 and so on add up to
  // 89, so the check digit is 1 and 4006381333932 is refused. The changed batch values follow from
  // right-aligning in five places and turning non-digits into 0: "15 " gives 00150, 1.5 gives
  // 00105. The lone byte 0x81 is not valid UTF-8, and Windows-1252 assigns it no character.
  const Case cases[] = {
      {"a wrong EAN check digit", "X-1,NAME,,1\nX-2,NAME,4006381333932,1\n",
       "row 2: column 3 (EAN): 4006381333932 is refused"},
      {"too many columns", "X-1,A,,1,EXTRA\n", "row 1: 5 columns, the record has 4"},
      {"a name too long", "X-1,12345678901234567890123456,,1\n",
       "row 1: column 2 (NAME): 12345678901234567890123456 is longer than 24"},
      {"a key too long", "123456789012345678901,A\n", "row 1: column 1 (PART_NO): the key"},
      {"no key", ",A\n", "row 1: column 1 (PART_NO): no key"},
      {"a blank key", "   ,A\n", "row 1: column 1 (PART_NO): no key"},
      {"a line end inside a value", "X-1,\"two\nlines\",,1\n",
       "row 1: column 2 (NAME): a control character (0x0A)"},
      {"a DEL in a key",
       "X\x7F"
       "1,A\n",
       "row 1: column 1 (PART_NO): a control character (0x7F)"},
      {"a character without a PC code", "X-1,5 \xE2\x82\xAC,,1\n",
       "row 1: column 2 (NAME): the character \xE2\x82\xAC (U+20AC) cannot be stored"},
      {"a quote left open", "X-1,\"open\n", "row 1: a quoted value is not closed"},
      // Values the screen would change, refused instead of stored changed.
      {"a blank after digits", "X-1,A,,\"15 \"\n",
       "row 1: column 4 (BATCH): 15  would be stored as 00150"},
      {"a decimal point", "X-1,A,,1.5\n", "column 4 (BATCH): 1.5 would be stored as 00105"},
      {"a sign", "X-1,A,,-3\n", "column 4 (BATCH): -3 would be stored as 00003"},
      {"a key twice", "X-1,A\nX-1,B\n", "row 2: the key X-1 is on row 1 too"},
      {"a key already stored", "P-10001,A\n", "row 1: the key P-10001 is in PARTS.001 already"},
      {"a Windows-1252 byte with no character", "X-1,A\x81\n",
       "row 1: the byte 0x81 has no character"},
      {"an overlong row", overlong.c_str(), "row 1: more than 5 columns"},
  };
  // A fresh copy for each case, so that one import cannot influence the next.
  for (const Case& c : cases) {
    DemoCopy demo;
    std::string before = demo.disk("PARTS.001");
    Outcome r = demo.lookup({"import", "PARTS", demo.csv("bad.csv", c.csv)});
    EXPECT_EQ(r.status, cli_status::kValue) << c.what;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
    // Compared as a plain truth value, so a failure reports the case without printing two whole
    // files.
    EXPECT_TRUE(demo.disk("PARTS.001") == before) << c.what;
    // A refused import must also clean up after itself: no work file may stay in the data
    // directory.
    for (const auto& e : fs::directory_iterator(demo.dir.path()))
      EXPECT_FALSE(Dos::is_work_file_name(e.path().filename().string()))
          << c.what << ": " << e.path() << " is left";
  }
}

// Spreadsheet files: a Windows-1252 file with semicolons imports as the
// UTF-8 file with commas does; what an existing key does is the option's.
TEST(LookupCommand, SpreadsheetFilesAndExistingKeys) {
  // No option names the separator or the character set, so the import has to find both itself. The
  // bytes F6 and DF are ö and ß, and come out of the export as two UTF-8 bytes each. The literals
  // are split before the e because it would count as a hex digit.
  DemoCopy demo;
  fs::remove(fs::path(demo.dir.path()) / "PARTS.001");
  Outcome in = demo.lookup({"import", "PARTS",
                            demo.csv("de.csv",
                                     "PART_NO;NAME;EAN;BATCH\r\n"
                                     "G-1;Gr\xF6\xDF"
                                     "e;;7\r\n")});
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(demo.lookup({"export", "PARTS"}).out,
            "PART_NO,NAME,EAN,BATCH\r\nG-1,Gr\xC3\xB6\xC3\x9F"
            "e,0000000000000,00007\r\n");
  // Said outright: the same bytes as Latin-1 with the separator named.
  DemoCopy told;
  fs::remove(fs::path(told.dir.path()) / "PARTS.001");
  ASSERT_EQ(told.lookup({"import", "PARTS", "--encoding=ISO-8859-1", "--separator", ";",
                         told.csv("de.csv",
                                  "G-1;Gr\xF6\xDF"
                                  "e;;7\n")})
                .status,
            0);
  // Both character sets have ö and ß at the same codes, so the stored files must agree byte for
  // byte, with or without a heading row.
  EXPECT_EQ(told.disk("PARTS.001"), demo.disk("PARTS.001"));

  // G-1 is stored already and H-2 is new. The order of the three imports matters: the refused one
  // adds nothing, skip then adds H-2 alone, and by the time of replace both keys exist, hence 2
  // replaced.
  std::string next = "G-1,Neu,,8\nH-2,Zwei,,9\n";
  Outcome refused = demo.lookup({"import", "PARTS", demo.csv("n.csv", next)});
  EXPECT_EQ(refused.status, cli_status::kValue);
  Outcome skipped = demo.lookup({"import", "PARTS", "--existing", "skip", demo.csv("n.csv", next)});
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_EQ(skipped.out, "1 records added, 0 replaced, 1 skipped in PARTS.001\n");
  Outcome replaced =
      demo.lookup({"import", "PARTS", "--existing=replace", demo.csv("n.csv", next)});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(replaced.out, "0 records added, 2 replaced, 0 skipped in PARTS.001\n");
  EXPECT_EQ(demo.lookup({"export", "PARTS"}).out,
            "PART_NO,NAME,EAN,BATCH\r\nG-1,Neu,0000000000000,00008\r\n"
            "H-2,Zwei,0000000000000,00009\r\n");
}

TEST(LookupCommand, ImportReplacesAStoredKeyWhenAsked) {
  DemoCopy demo;
  std::string keys = demo.lookup({"list", "PARTS"}).out;
  // Takes whatever key the listing shows first, so the test does not depend on a particular demo
  // record.
  std::string first = keys.substr(0, keys.find('\n'));
  // A PARTS record is 64 bytes long. The quotient includes the header, which does not matter as
  // only the two counts are compared.
  size_t records = demo.disk("PARTS.001").size() / 64;
  std::string row = first + ",NEW NAME,,3\n";
  ASSERT_EQ(
      demo.lookup({"import", "PARTS", "--existing", "replace", demo.csv("one.csv", row)}).status,
      0);
  // The number of records must stay the same; a row appended beside the old one would raise it.
  EXPECT_EQ(demo.disk("PARTS.001").size() / 64, records);
  // The same key at both ends narrows the listing to the one record.
  Outcome listed = demo.lookup({"list", "PARTS", "--from", first, "--to", first});
  EXPECT_NE(listed.out.find("NAME            : NEW NAME\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("BATCH           : 00003\n"), std::string::npos);
}

TEST(LookupCommand, ListShowsKeysInFileOrderAndRecordsInARange) {
  DemoCopy demo;
  // A sorted part (A-1, C-3) and a tail (B-2), each with a deleted record.
  auto part = [](std::string key, std::string name) {
    // The key is filled with blanks but the name with zero bytes; the expected listing below shows
    // the key's blanks and nothing after the name.
    key.resize(20, ' ');
    name.resize(24, '\0');
    return key + name + "0000000000000" + "00000" + "\r\n";
  };
  std::string header =
      "\x01"
      "4";
  // 62 bytes and the CR LF added below make the header as long as a record, 64 bytes.
  header.resize(62, ' ');
  std::string gone = part("X-0", "X");
  // This first byte marks the record as deleted, so X-0 must not appear in a listing.
  gone[0] = '\xFE';
  // The 4 in the header equals the header itself plus the three records up to C-3; B-2 and the
  // second deleted record lie behind that.
  demo.dir.write("PARTS.001", header + "\r\n" + part("A-1", "A") + gone + part("C-3", "C") +
                                  part("B-2", "B") + gone);
  Outcome keys = demo.lookup({"list", "PARTS"});
  // B-2 comes last because the listing follows the file, not the order of the keys.
  EXPECT_EQ(keys.out, "A-1\nC-3\nB-2\n");

  // From A-1 (the search finds it) in file order up to C-3, which ends it.
  Outcome range = demo.lookup({"list", "PARTS", "--from", "a-1", "--to", "C-3"});
  EXPECT_EQ(range.status, 0);
  // B-2 would fall between A-1 and C-3 by key, yet it is not expected: the listing stops at C-3
  // and B-2 lies after it. The lower-case a-1 has to find A-1.
  EXPECT_EQ(range.out,
            "\nPART_NO         = A-1                 \nNAME            : A\nEAN             : "
            "0000000000000\nBATCH           : 00000\n"
            "\nPART_NO         = C-3                 \nNAME            : C\nEAN             : "
            "0000000000000\nBATCH           : 00000\n");
  // From B-2 in the tail, only the deleted record follows it.
  EXPECT_EQ(demo.lookup({"list", "PARTS", "--from", "B-2"}).out.find("C-3"), std::string::npos);
}

TEST(LookupCommand, ResortAndPackPrintTheirMessages) {
  DemoCopy demo;
  Outcome resort = demo.lookup({"resort", "SHIPPING", "--field", "CARRIER"});
  EXPECT_EQ(resort.status, 0) << resort.err;
  EXPECT_NE(resort.out.find("Re-sorting the look-up file"), std::string::npos) << resort.out;
  // Pack is given no field, and its output must report the re-sort as well as the alignment check.
  Outcome pack = demo.lookup({"pack", "SHIPPING"});
  EXPECT_EQ(pack.status, 0) << pack.err;
  for (const char* text : {"Checking Record Alignment...", "Re-Sort was successful."})
    EXPECT_NE(pack.out.find(text), std::string::npos) << text << " in\n" << pack.out;
  // A batch command acts; it asks nothing and waits for no key.
  for (const char* text : {"Proceed (y/n)", "Press any key", "look-up menu"})
    EXPECT_EQ(pack.out.find(text), std::string::npos) << text << " in\n" << pack.out;
}

TEST(LookupCommand, AFileInUseIsWaitedForThenGivesStatus7) {
  DemoCopy demo;
  const std::string before = demo.disk("PARTS.001");
  Dos other;  // another process's lock: its own open file description
  // The lock below names the file without a directory, so this object has to stand in the data
  // directory first.
  ASSERT_EQ(other.chdir(demo.dir.path()), 0);
  FileLock held = other.lock("PARTS.001", LockKind::kExclusive);
  ASSERT_TRUE(held.held());
  struct Case {
    std::vector<std::string> args;
  };
  // A wait of 0 keeps the test fast, and the message about waiting is still expected. The list is
  // among the cases because an exclusive lock keeps readers out too.
  const Case cases[] = {
      {{"resort", "PARTS", "--wait", "0"}},
      {{"pack", "PARTS", "--wait", "0"}},
      {{"import", "PARTS", demo.csv("in.csv", "C-3,Neu,,1\n"), "--wait", "0"}},
      {{"list", "PARTS", "--wait", "0"}},
  };
  for (const Case& c : cases) {
    Outcome r = demo.lookup(c.args);
    EXPECT_EQ(r.status, cli_status::kInUse) << c.args[0] << "\n" << r.err << r.out;
    EXPECT_NE(r.err.find("PARTS.001 is in use by another process; waiting up to 0 s"),
              std::string::npos)
        << c.args[0] << "\n"
        << r.err;
    // A command that gave up on the lock must not have altered the file.
    EXPECT_EQ(demo.disk("PARTS.001"), before) << c.args[0];
  }
  // The lock is still held here, so the usage status shows that a bad --wait value is reported
  // ahead of the file being in use.
  EXPECT_EQ(demo.lookup({"resort", "PARTS", "--wait", "x"}).status, cli_status::kUsage);
  // With the lock gone, the import refused in the loop succeeds on the same CSV file, so the lock
  // was what stopped it.
  held.release();
  EXPECT_EQ(demo.lookup({"import", "PARTS", demo.dir.file("in.csv"), "--wait", "0"}).status,
            cli_status::kDone);
}

TEST(LookupCommand, StartUpClearsStaleWorkFilesOnly) {
  DemoCopy demo;
  // One hour back puts the files well before the start of this process.
  const std::time_t old = std::time(nullptr) - 3600;
  // Two of the names are work files and notes.txt is not. All three get the same age, so age alone
  // must not be enough to delete a file.
  for (const char* name : {"PARTS.001.NEW.4242.1.~kro", "PARTS.MSK.~kro7", "notes.txt"}) {
    demo.dir.write(name, "x");
    // The first entry is the access time, the second the modification time.
    timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, demo.dir.file(name).c_str(), times, 0), 0);
  }
  demo.dir.write("PARTS.001.NEW.4242.2.~kro", "made after the process started");
  // A time in the future makes this work file newer than the process start, whatever the clock's
  // resolution; such a file may belong to a command still running.
  std::filesystem::last_write_time(
      demo.dir.file("PARTS.001.NEW.4242.2.~kro"),
      std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  // A plain listing is enough, as the clearing belongs to the start-up and not to a command that
  // writes.
  ASSERT_EQ(demo.lookup({"list", "PARTS"}).status, 0);
  EXPECT_EQ(demo.disk("PARTS.001.NEW.4242.1.~kro"), "<none>");
  EXPECT_EQ(demo.disk("PARTS.MSK.~kro7"), "<none>");
  EXPECT_EQ(demo.disk("notes.txt"), "x");
  EXPECT_EQ(demo.disk("PARTS.001.NEW.4242.2.~kro"), "made after the process started");
}

TEST(LookupCommand, WrongUseIsReported) {
  DemoCopy demo;
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;
  };
  // Some cases also fix which complaint wins. With --fiel the error names only --bogus, so the
  // shortened option passed. With --existing merge the status is a usage error although no x.csv
  // was made, so the option's value is judged before the file is opened.
  const Case cases[] = {
      {{"sort", "PARTS"}, cli_status::kUsage, "unknown lookup command sort"},
      {{"list"}, cli_status::kUsage, "no mask given"},
      {{"import", "PARTS"}, cli_status::kUsage, "no CSV file given"},
      {{"list", "PARTS", "-o", "x"}, cli_status::kUsage, "-o does not go with lookup list"},
      {{"import", "PARTS", "--existing", "merge", "x.csv"}, cli_status::kUsage, "--existing takes"},
      {{"list", "PARTS", "--fiel", "PART NO", "--bogus"},
       cli_status::kUsage,
       "unknown option --bogus"},
      {{"import", "PARTS", "/nonexistent/x.csv"},
       cli_status::kFile,
       "cannot read /nonexistent/x.csv"},
      {{"list", "NOSUCH"}, cli_status::kMask, "NOSUCH"},
      {{"list", "SHIPPING", "--field", "NOBODY"}, cli_status::kUsage, "NOBODY"},
      {{"list", "NÖSUCH"}, cli_status::kMask, "No mask file NÖSUCH"},
  };
  for (const Case& c : cases) {
    Outcome r = demo.lookup(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

TEST(LookupCommand, TheProgramDispatchesLookup) {
  DemoCopy demo;
  std::string command = std::string(KRO_BINARY) +
                        " lookup list PARTS --system " KRO_SOURCE_DIR "/data/system --data " +
                        demo.dir.path() + " > " + demo.dir.file("keys.txt");
  // The shell starts where the test process is; earlier commands may have
  // left it in a directory that is gone.
  fs::current_path(demo.dir.path());
  // The result is 0 only when the shell could run the program and the program itself ended with
  // status 0.
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Leaves the data directory before it is removed with demo, so later code does not run in a
  // directory that no longer exists.
  fs::current_path("/");
  // A second, untouched copy supplies the expected text: the same demo data must give the same
  // listing through the binary and through the direct call.
  DemoCopy same;
  EXPECT_EQ(demo.disk("keys.txt"), same.lookup({"list", "PARTS"}).out);
}

}  // namespace
}  // namespace kro
