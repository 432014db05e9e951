// The look-up file maintenance as the operator sees it: what the re-sort keeps
// of duplicate and deleted records, the header it writes, the pack's question
// and steps, the duplicate report, the alignment check and correction, the
// messages of each, and the refusals that leave the file as it was.
#include "lookup/file_maintenance.h"

#include <gtest/gtest.h>

#include <random>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "maintenance_reference.h"
#include "maintenance_rig.h"

namespace kro {
namespace {

using test::header_record;
using test::MaintenanceRig;

// Each test builds a whole file image from rec, deleted and with_header, puts it in the rig's
// directory, runs a maintenance call and compares the file on disk byte for byte. batch comes
// before the call where messages are to be captured for said; tests that work the screen queue
// their keys first instead. In these images the key is at offset 0, the text at 20 and the line
// end at 28, and offsets into a file are multiples of L.
constexpr int L = 30;  // 20 key bytes, 8 of text, CR LF

// A key over 20 bytes or a body over 8 is cut without notice, so the result is L bytes long
// whatever is passed, and joined records stay aligned.
std::string rec(std::string key, std::string body = "") {
  return test::make_record(key, body, L);
}
// The mark replaces the first key byte, so deleted("B") is 0xFE and 19 blanks: the letter itself
// is gone and only the body can still tell such records apart.
std::string deleted(std::string key, std::string body = "") {
  std::string r = rec(key, body);
  r[0] = '\xFE';
  return r;
}
// The sorted count includes the header: 1 makes every record a tail record, 3 before two records
// leaves no tail, and 0 puts the header itself into the tail.
std::string with_header(long sorted_count, const std::string& records) {
  return header_record(sorted_count, L) + records;
}
// The header a re-sort leaves: 0x01, the count, 15 blanks over the old one.
std::string resorted_header(long records) {
  // For 121 the new start is 1 + 3 + 15 = 19 bytes; the last 11, nine blanks and CR LF, come from
  // the old header.
  std::string h = header_record(1, L);
  std::string start = "\x01" + std::to_string(records) + std::string(15, ' ');
  return start + h.substr(start.size());
}

// Searches everything the rig has captured so far, so a false result means the text was not shown
// at all; a true one says nothing about when.
bool said(const MaintenanceRig& m, std::string_view text) {
  return m.said().find(text) != std::string::npos;
}

// --- re-sort ---

TEST(Resort, HundredTwentyUnsortedRecordsGiveAHeaderOf121) {
  MaintenanceRig m(L);
  m.batch();
  std::string tail;
  std::vector<std::string> sorted;
  for (int i = 0; i < 120; ++i) {
    // 37 and 120 share no factor, so each key from K1000 to K1119 comes up exactly once, in mixed
    // order: 1000, 1037, 1074, 1111, 1028. At 50 to a chunk the tail fills two chunks and part of
    // a third.
    std::string key = "K" + std::to_string((i * 37) % 120 + 1000);
    tail += rec(key, std::to_string(i));
    sorted.push_back(rec(key, std::to_string(i)));
  }
  // No two keys are equal, so the bodies never decide the order and a plain string sort gives the
  // expected file.
  std::sort(sorted.begin(), sorted.end());
  m.put(with_header(1, tail));
  ASSERT_EQ(m.maintenance.resort_file(m.id), 0);
  std::string want = resorted_header(121);
  for (const std::string& r : sorted) want += r;
  EXPECT_EQ(m.disk(), want);
  EXPECT_TRUE(said(m, m.rig.fx.messages.get_info_text(82)));
  EXPECT_TRUE(said(m, m.rig.fx.messages.get_info_text(79)));  // the open saw the tail
}

TEST(Resort, ThePleaseWaitNoticeIsOnTheScreenBeforeTheWorkStarts) {
  MaintenanceRig m(L);
  std::string before = with_header(1, rec("K2", "b") + rec("K1", "a"));
  m.put(before);
  std::string notice = m.rig.fx.messages.get_info_text(82);
  bool seen_before_the_work = false;
  // Without batch the messages go to the display. The check runs at each present and needs both at
  // once: the notice on row 22 and the file still in its old state.
  m.rig.fx.renderer.on_present = [&](const Display& d) {
    if (d.row_text(22).find(notice) != std::string::npos && m.disk() == before)
      seen_before_the_work = true;
  };
  for (int i = 0; i < 4; ++i) m.rig.fx.type("{Enter}");  // whatever box waits afterwards
  m.maintenance.resort_file(m.id);
  // The callback refers to locals declared after m, which are destroyed before it, so it is taken
  // off while they still exist.
  m.rig.fx.renderer.on_present = nullptr;
  EXPECT_TRUE(seen_before_the_work);
  // Without this check the test would also pass if the notice appeared and no sorting followed.
  EXPECT_NE(m.disk(), before);
}

TEST(Resort, WhichDuplicateSurvives) {
  struct Case {
    const char* what;
    int sorted;           // data records before the tail
    std::string records;  // after the header
    std::string want;     // after the new header
  };
  std::string fill;  // 50 different keys: a whole first chunk
  for (int i = 0; i < 50; ++i) fill += rec("F" + std::to_string(100 + i));
  std::string fill_sorted = fill;
  // In the second case "first" and 49 fill records make up chunk one, so "later" and "last" fall
  // into chunk two. There the earlier of the two wins, and across the chunks the later chunk wins,
  // which leaves "later". Between the sorted part and the tail nothing is dropped but deleted
  // records.
  const Case cases[] = {
      {"two in one chunk: the first in the file", 0,
       rec("B", "second") + rec("A") + rec("B", "third"), rec("A") + rec("B", "second")},
      {"in two chunks: the later chunk's", 0,
       rec("A", "first") + fill.substr(0, 49 * L) + rec("A", "later") + rec("A", "last"),
       rec("A", "later") + fill.substr(0, 49 * L)},
      {"sorted part and tail: both, the sorted part's first", 2,
       rec("A", "sorted") + rec("C", "sorted") + rec("C", "tail") + rec("A", "tail"),
       rec("A", "sorted") + rec("A", "tail") + rec("C", "sorted") + rec("C", "tail")},
      {"deleted records in both parts go", 3,
       rec("A") + rec("C") + deleted("D") + deleted("B") + rec("E") + deleted("E", "x"),
       rec("A") + rec("C") + rec("E")},
      // A deleted record of the sorted part takes no part in the merge, so
      // the tail's F cannot pass the sorted E: the file stays in key order.
      {"a deleted sorted record does not let the tail pass", 3,
       rec("A") + deleted("C") + rec("E") + rec("F") + rec("D"),
       rec("A") + rec("D") + rec("E") + rec("F")},
  };
  for (const Case& c : cases) {
    MaintenanceRig m(L);
    m.batch();
    // The cases count data records only; the header's own place in the sorted part is the 1 added
    // here.
    m.put(with_header(c.sorted + 1, c.records));
    ASSERT_EQ(m.maintenance.resort_file(m.id), 0) << c.what;
    long n = static_cast<long>(c.want.size() / L) + 1;
    EXPECT_EQ(m.disk(), resorted_header(n) + c.want) << c.what;
  }
}

TEST(Resort, NoTailLeavesTheFileAsItWas) {
  // Header and two records make 3, so a count of 3 ends exactly at the end of the file and 9 lies
  // beyond it. Either way there is nothing to merge, and even the deleted record stays.
  for (long sorted_count : {3L, 9L}) {  // exact, and more than the file holds
    MaintenanceRig m(L);
    m.batch();
    std::string image = with_header(sorted_count, rec("A") + deleted("B"));
    m.put(image);
    EXPECT_EQ(m.maintenance.resort_file(m.id), 0);
    EXPECT_EQ(m.disk(), image);
    EXPECT_EQ(m.disk("ID.TMP"), "<none>");
  }
}

TEST(Resort, AHeaderInTheTailComesFirstAndTakesTheCount) {
  MaintenanceRig m(L);
  m.batch();
  // sorted_count 0: the header is sorted with the records.
  m.put(with_header(0, rec("B") + rec("A")));
  ASSERT_EQ(m.maintenance.resort_file(m.id), 0);
  std::string h = header_record(0, L);
  // The literal is split because a hex escape takes in every hex digit after it: "\x013" would be
  // one character. The mark, one digit and 15 blanks are 17 bytes, hence substr(17) for the rest.
  EXPECT_EQ(m.disk(),
            "\x01"
            "3" +
                std::string(15, ' ') + h.substr(17) + rec("A") + rec("B"));
}

TEST(Resort, CountOfManyDigitsNeverRunsOverAShortRecordsLineEnd) {
  // 22-byte records hold 20 bytes before CR LF: "\x01" "10001" and 15
  // blanks would be 21.
  MaintenanceRig m(22);
  m.batch();
  std::string image = header_record(1, 22);
  // The keys run from K100000 to K109999, all of one length and already in order, so the records
  // after the header must come out unchanged.
  for (int i = 0; i < 10000; ++i)
    image += test::make_record("K" + std::to_string(100000 + i), "", 22);
  m.put(image);
  ASSERT_EQ(m.maintenance.resort_file(m.id), 0);
  std::string file = m.disk();
  ASSERT_EQ(file.size(), image.size());
  // The mark, five digits and 14 blanks fill the 20 bytes before CR LF; one blank fewer than usual
  // keeps the line end in place.
  EXPECT_EQ(file.substr(0, 22),
            "\x01"
            "10001" +
                std::string(14, ' ') + "\r\n");
  EXPECT_EQ(file.substr(22), image.substr(22));
  // The searches take the whole file as sorted now.
  m.rig.lookup.files.open_lookup_file(m.id);
  EXPECT_EQ(m.rig.lookup.files.sorted_count(), 10001);
  m.rig.lookup.files.close_lookup_file();
}

TEST(Resort, TooLittleSpaceRefusesWithInfoText29) {
  MaintenanceRig m(L);
  m.batch();
  std::string image = with_header(1, rec("B") + rec("A"));
  m.put(image);
  // 2 x 30 x (2 + 50) + 90 bytes are needed.
  m.dos().set_free_space_override(2 * 30 * 52 + 90 - 1);
  EXPECT_EQ(m.maintenance.resort_file(m.id), -1);
  EXPECT_EQ(m.disk(), image);
  EXPECT_TRUE(said(m, m.rig.fx.messages.get_info_text(29)));
  m.dos().set_free_space_override(2 * 30 * 52 + 90);
  EXPECT_EQ(m.maintenance.resort_file(m.id), 0);
}

TEST(Resort, AFailedWriteShowsInfoText84AndKeepsTheFile) {
  MaintenanceRig m(L);
  m.batch();
  std::string image = with_header(1, rec("B") + rec("A"));
  m.put(image);
  // The space check passes and the error only arrives while writing, which is why text 84 is
  // expected here and not the 29 of the refusal beforehand.
  m.dos().faults().fail_write_at(1, ENOSPC);
  EXPECT_EQ(m.maintenance.resort_file(m.id), -1);
  EXPECT_EQ(m.disk(), image);
  EXPECT_TRUE(said(m, m.rig.fx.messages.get_info_text(84)));
  for (const char* work : {"ID.TMP", "SORT.TMP", "S.TMP"}) EXPECT_EQ(m.disk(work), "<none>");
}

TEST(Resort, FilesOfTheUserAreNeverTakenForWorkFiles) {
  // The first limit is four records, 120 bytes, against a tail of six, 180 bytes.
  MaintenanceRig m(L, MaintenanceLimits{4 * static_cast<size_t>(L), 64});  // runs spill
  m.batch();
  m.put(with_header(1, rec("D") + rec("B") + rec("C") + rec("A") + rec("E") + rec("F")));
  for (const char* name : {"ID.TMP", "SORT.TMP", "S.TMP"}) m.rig.put(name, "the user's");
  ASSERT_EQ(m.maintenance.resort_file(m.id), 0);
  EXPECT_EQ(m.disk(),
            resorted_header(7) + rec("A") + rec("B") + rec("C") + rec("D") + rec("E") + rec("F"));
  for (const char* name : {"ID.TMP", "SORT.TMP", "S.TMP"}) EXPECT_EQ(m.disk(name), "the user's");
  // The full listing also shows that no work file under some other name was left behind.
  EXPECT_EQ(m.rig.fx.data_dir.list(),
            (std::vector<std::string>{"ID.TMP", m.path, "S.TMP", "SORT.TMP"}));
}

TEST(Resort, AHeaderStaysFirstAndADamagedOneIsRefused) {
  // The length is given because the NUL would otherwise end the literal at once and leave an empty
  // string.
  const std::string low = std::string("\x00", 1) + "LOW";  // sorts before the header's mark
  struct Case {
    const char* name;
    std::string image;
    std::string want;  // empty: refused, the file as it was
  };
  std::string z_header = header_record(0, L);
  z_header[0] = 'Z';
  std::string gone_header = header_record(0, L);
  gone_header[0] = '\xFE';
  // With a count of 0 the header is sorted along with the records, so 'Z' would land behind A and
  // B, and a deleted header would be dropped. A good header keeps first place even against a key
  // starting with NUL, which is lower than its 0x01.
  const Case cases[] = {
      {"a count of 0 that does not sort first", z_header + rec("B") + rec("A"), ""},
      {"a deleted header", gone_header + rec("B") + rec("A"), ""},
      {"a tail key below the header, count 0", with_header(0, rec("B") + rec(low)),
       resorted_header(3) + rec(low) + rec("B")},
      {"a tail key below the header, count 2", with_header(2, rec("B") + rec(low)),
       resorted_header(3) + rec(low) + rec("B")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaintenanceRig m(L);
    m.batch();
    m.put(c.image);
    EXPECT_EQ(m.maintenance.resort_file(m.id), c.want.empty() ? -1 : 0);
    EXPECT_EQ(m.disk(), c.want.empty() ? c.image : c.want);
    EXPECT_EQ(said(m, "is damaged; the file is unchanged"), c.want.empty());
    EXPECT_EQ(m.rig.fx.data_dir.list(), std::vector<std::string>{m.path});
  }
}

TEST(Resort, ADirectoryThatCannotBeWrittenSaysSoAndNotThatTheDiskIsFull) {
  MaintenanceRig m(L);
  m.batch();
  const std::string image = with_header(1, rec("B") + rec("A"));
  m.put(image);
  const std::string dir = m.rig.fx.data_dir.path();
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  // The file itself stays readable and writable by its owner and readable by others; what stops
  // the re-sort is the directory, where no new file can be made.
  ASSERT_EQ(::chmod(m.rig.fx.data_dir.file(m.path).c_str(), 0644), 0);
  // As the user nobody under root, who could write anywhere.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // A failed expectation in the child would not reach the parent's test result, so each check has
  // its own exit code. _exit also skips the destructors, leaving the rig to the parent.
  if (child == 0) {
    // The group has to change first: once the user is no longer root, setgid would be refused.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    // Readable: only the writing is refused.
    if (::access(m.rig.fx.data_dir.file(m.path).c_str(), R_OK) != 0) ::_exit(14);
    if (m.maintenance.resort_file(m.id) != -1) ::_exit(11);
    if (!said(m, m.path + " cannot be changed: Permission denied")) ::_exit(12);
    if (said(m, m.rig.fx.messages.get_info_text(29))) ::_exit(13);
    ::_exit(0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Write permission comes back before the results are checked, since files can't be removed from
  // a directory without it.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "check " << WEXITSTATUS(status);
  EXPECT_EQ(m.disk(), image);
}

TEST(Pack, RepairsADamagedHeaderWithoutLosingARecord) {
  MaintenanceRig m(L);
  m.batch('Y');
  std::string header = header_record(0, L);
  // The same header makes a plain re-sort refuse the file; the pack has to get past it and still
  // keep both records.
  header[0] = 'Z';
  m.put(header + rec("B") + rec("A"));
  EXPECT_EQ(m.maintenance.pack_file(m.id), 0);
  std::string file = m.disk();
  ASSERT_EQ(file.size(), 3u * L) << file;
  EXPECT_EQ(file[0], '\x01');
  EXPECT_EQ(file.substr(L), rec("A") + rec("B"));
}

// --- pack ---

TEST(Pack, AnsweringNoChangesNothing) {
  MaintenanceRig m(L);
  m.batch('N');
  // The image has a duplicate, a wrong order and four stray bytes, so any step of the pack that
  // ran despite the N would change it.
  std::string image = with_header(0, rec("B") + rec("B") + rec("A") + "junk");
  m.put(image);
  // Declining is not a failure: the result is 0, as after a completed pack.
  EXPECT_EQ(m.maintenance.pack_file(m.id), 0);
  EXPECT_EQ(m.disk(), image);
  EXPECT_EQ(m.rig.fx.data_dir.list(), std::vector<std::string>{m.path});
  EXPECT_TRUE(said(m, "This function will Pack ID (Look-Up) files which have become corrupted"));
  EXPECT_FALSE(said(m, "Checking Record Alignment..."));
}

TEST(Pack, TheQuestionTakesItsTextsAndLettersAsGiven) {
  MaintenanceRig m(L);
  std::string asked_line, asked_letters;
  // The callback stands in for the operator and answers in lower case, so this also shows that 'y'
  // counts as yes.
  m.rig.fx.messages.set_batch(&m.rig.said, [&](std::string_view l1, std::string_view letters) {
    asked_line = l1;
    asked_letters = letters;
    return 'y';
  });
  m.put(with_header(3, rec("A") + rec("B")));
  EXPECT_EQ(m.maintenance.pack_file(m.id), 0);
  EXPECT_EQ(asked_line, " This function will Pack ID (Look-Up) files which have become corrupted");
  EXPECT_EQ(asked_letters, "YyNn");
  EXPECT_TRUE(said(m, "This will take a LONG time if the file is large.  Proceed (y/n) ?"));
}

TEST(Pack, SortsTheWholeFileAndSaysSo) {
  MaintenanceRig m(L);
  m.batch('Y');
  // A sorted part of 3 with a stale order: the pack sorts it all again.
  m.put(with_header(3, rec("C") + rec("A") + rec("B", "old") + rec("B", "new")));
  EXPECT_EQ(m.maintenance.pack_file(m.id), 0);
  std::string h = header_record(0, L);
  // The 4 is the header and three records. Both B records lie in one chunk, so the first, "old",
  // is kept.
  EXPECT_EQ(m.disk(),
            "\x01"
            "4" +
                std::string(15, ' ') + h.substr(17) + rec("A") + rec("B", "old") + rec("C"));
  const std::string in_order[] = {"Checking Record Alignment...", "Record alignment is OK",
                                  m.rig.fx.messages.get_info_text(200), "Re-Sort was successful."};
  size_t at = 0;
  // Each search starts where the previous text was found, so the texts must appear in this order
  // and not merely somewhere.
  for (const std::string& text : in_order) {
    size_t found = m.said().find(text, at);
    ASSERT_NE(found, std::string::npos) << text << " after " << at << " in\n" << m.said();
    at = found;
  }
  EXPECT_EQ(m.maintenance.sort_mode(), sort_mode::kPlain);
  EXPECT_EQ(m.rig.fx.data_dir.list(), std::vector<std::string>{m.path});
}

TEST(Pack, LinesOneByteTooLongAreMeasuredAndCut) {
  MaintenanceRig m(L);
  m.batch('Y');
  // The extra byte goes in just before CR LF, making lines of 31 bytes. Read in steps of 30, every
  // record after the header would start further off its place.
  auto long_line = [](std::string r) { return r.insert(r.size() - 2, "+"); };
  std::string image = long_line(header_record(1, L)) + long_line(rec("B", "bbbbbbbb")) +
                      long_line(rec("A", "aaaaaaaa"));
  m.put(image);
  EXPECT_EQ(m.maintenance.pack_file(m.id), 0);
  EXPECT_TRUE(said(m, "Lookup file is out of synch with format!"));
  EXPECT_TRUE(said(m, "Format:30, Average:31, Longest:31, Shortest:31"));
  EXPECT_TRUE(said(m, "Correcting Record Alignment"));
  std::string h = header_record(0, L);
  // Each line lost the byte before its CR LF: the '+'.
  EXPECT_EQ(m.disk(),
            "\x01"
            "3" +
                std::string(15, ' ') + h.substr(17) + rec("A", "aaaaaaaa") + rec("B", "bbbbbbbb"));
}

TEST(Alignment, CorrectionReplacesMarksPadsAndCuts) {
  MaintenanceRig m(L);
  m.batch();
  std::string nul_first = rec("XNUL");
  nul_first[0] = '\0';
  std::string eof_mark =
      rec("EOF\x1a"
          "MARK");
  // This line is 20 + 3 + 2 = 25 bytes. With three lines of 30 the total is 115 over 4 lines,
  // 28.75, which the message shows as 29.
  std::string short_line = "SHORT KEY           abc\r\n";
  std::string image = header_record(1, L) + nul_first + eof_mark + short_line;
  m.put(image);
  ASSERT_EQ(m.maintenance.check_alignment(m.path, L), 0);
  EXPECT_TRUE(said(m, "Format:30, Average:29, Longest:30, Shortest:25"));
  std::string want_nul = nul_first, want_eof = eof_mark;
  want_nul[0] = '~';
  want_eof[3] = '~';
  // The NUL and the 0x1A each become '~' in place, while the short line gets its blanks before CR
  // LF, not after it.
  EXPECT_EQ(m.disk(), header_record(1, L) + want_nul + want_eof + rec("SHORT KEY", "abc"));
}

TEST(Alignment, AnAlignedFileIsOkAndUntouched) {
  MaintenanceRig m(L);
  m.batch();
  std::string image = with_header(3, rec("A") + rec("B"));
  m.put(image);
  EXPECT_EQ(m.maintenance.check_alignment(m.path, L), 0);
  EXPECT_TRUE(said(m, "Record alignment is OK"));
  EXPECT_FALSE(said(m, "Format:"));
  EXPECT_EQ(m.disk(), image);
}

TEST(Alignment, FailuresAreReportedAndTheFileStays) {
  {
    MaintenanceRig m(L);
    m.batch();
    EXPECT_EQ(m.maintenance.check_alignment("NOSUCH.001", L), -1);
    EXPECT_TRUE(said(m, "Can't open input file NOSUCH.001"));
  }
  {
    MaintenanceRig m(L);
    m.batch();
    // The three-byte last line puts the file out of step, so a correction is needed and with it
    // the work file that can't be made.
    std::string image = header_record(1, L) + rec("A") + "x\r\n";
    m.put(image);
    // The work file cannot be made: every name it could take is taken.
    const std::string stem = m.path + ".PAD." + std::to_string(::getpid()) + ".";
    for (int i = 1; i <= 2000; ++i) m.rig.fx.data_dir.make_dir(stem + std::to_string(i) + ".~kro");
    EXPECT_EQ(m.maintenance.check_alignment(m.path, L), -1);
    // The message says PAD.TMP although the names blocked above are built from the file name, the
    // process id and a number.
    EXPECT_TRUE(said(m, "Can't open output file PAD.TMP"));
    EXPECT_EQ(m.disk(), image);
  }
}

// --- duplicate removal ---

TEST(DuplicateRemoval, TheFirstOfEachKeyStaysAndTheRestIsReported) {
  MaintenanceRig m(L);
  m.batch();
  std::string second_a = rec("A", "two");
  second_a[25] = '\0';  // a short value: NUL, then leftovers
  // The deleted A no longer has its key's first byte, so it is neither a base nor a duplicate: it
  // vanishes from the file without a line in the report.
  std::string image = with_header(0, rec("B", "one") + rec("A", "one") + deleted("A", "gone") +
                                         rec("B", "two") + second_a + rec("A", "three"));
  m.put(image);
  ASSERT_EQ(m.maintenance.IDN_FIX(m.id), 0);
  EXPECT_EQ(m.disk(), with_header(0, rec("B", "one") + rec("A", "one")));
  std::string reported_a = second_a;
  reported_a[25] = ' ';
  // B's later record first (B was the first base), then A's in file order.
  EXPECT_EQ(m.disk("REPORT.DEL"), "The Following records were deleted from file " + m.path +
                                      "\r\n\r\n" + rec("B", "two") + reported_a +
                                      rec("A", "three"));
  EXPECT_TRUE(said(m, "Scanning file " + m.path + " for duplicate ID sources"));
  // Six data records are processed, the header not counted; the 3 that remain below do include the
  // header, with one B and one A.
  EXPECT_TRUE(said(m, "Records Processed=6/6"));
  EXPECT_TRUE(said(m, "3 Duplicate Records Deleted; Packing file"));
  EXPECT_TRUE(said(m, "3 Records remain in packed file"));
}

TEST(Pack, TheDuplicatePassRunsWhenTheFirstResortFails) {
  MaintenanceRig m(L);
  m.batch('Y');
  // The same key in the sorted part and the tail: the pass keeps the first.
  std::string image = with_header(3, rec("A", "sorted") + rec("C") + rec("A", "tail") + rec("B"));
  m.put(image);
  // Room for neither the first re-sort (5 tail records after the reset) nor
  // more, but the second has only 4.
  int64_t first_need = 2 * 30 * (5 + 50) + 150;
  m.dos().set_free_space_override(static_cast<uint32_t>(first_need - 1));
  EXPECT_EQ(m.maintenance.pack_file(m.id), 0);
  std::string h = header_record(0, L);
  EXPECT_EQ(m.disk(),
            "\x01"
            "4" +
                std::string(15, ' ') + h.substr(17) + rec("A", "sorted") + rec("B") + rec("C"));
  EXPECT_TRUE(said(m, m.rig.fx.messages.get_info_text(29)));
  EXPECT_TRUE(said(m, m.rig.fx.messages.get_info_text(201)));
  EXPECT_TRUE(said(m, "1 Duplicate Records Deleted; Packing file"));
  // The report ends with the removed record, so its last L bytes show that the tail's A went and
  // the sorted one stayed.
  EXPECT_EQ(m.disk("REPORT.DEL").substr(m.disk("REPORT.DEL").size() - L), rec("A", "tail"));
}

TEST(Pack, AFailedDuplicatePassAbortsAndKeepsTheFile) {
  MaintenanceRig m(L);
  m.batch('Y');
  std::string image = with_header(1, rec("B") + rec("A"));
  m.put(image);
  m.dos().set_free_space_override(10);       // the first re-sort is refused
  // A directory already holding the report's name keeps a file of that name from being opened for
  // writing.
  m.rig.fx.data_dir.make_dir("REPORT.DEL");  // and the report cannot be made
  EXPECT_EQ(m.maintenance.pack_file(m.id), -1);
  EXPECT_TRUE(said(m, "ERROR: unforseen error in function IDN_FIX, aborting PACK\n" +
                          m.rig.fx.messages.get_info_text(67)));
  // The comparison covers the header too: its count must still be 1 after the abort.
  EXPECT_EQ(m.disk(), image);
  EXPECT_EQ(m.maintenance.sort_mode(), sort_mode::kPlain);
}

TEST(Pack, AFailedSecondResortLeavesThePackedFile) {
  MaintenanceRig m(L);
  m.batch('Y');
  std::string image = with_header(1, rec("B") + rec("A") + rec("B", "again"));
  m.put(image);
  m.dos().set_free_space_override(10);  // both re-sorts are refused
  EXPECT_EQ(m.maintenance.pack_file(m.id), -1);
  EXPECT_TRUE(said(m, "ERROR ReSorting; I'm very confused"));
  // The duplicate is gone for good although the pack failed. The count of 0 marks nothing as
  // sorted, so a later re-sort takes in the whole file.
  EXPECT_EQ(m.disk(), with_header(0, rec("B") + rec("A")));
  EXPECT_EQ(m.maintenance.sort_mode(), sort_mode::kPlain);
}

// --- the screens with the real maintenance ---

TEST(MaintenanceKeys, LookupMenuF3ResortsAndF4Packs) {
  MaintenanceRig m(L);
  m.rig.save_mask_file();
  m.put(with_header(1, rec("B") + rec("A") + rec("B", "again")));
  // The keys are queued before the menu is entered, because the call returns only after F10.
  m.rig.fx.type("{F3}{F10}");
  m.rig.lookup.lookup_menu();
  EXPECT_EQ(m.disk(), resorted_header(3) + rec("A") + rec("B"));  // one chunk: the first B

  m.put(with_header(3, rec("A") + rec("B") + rec("A", "x")));
  // F4, the question answered y, a key after "Re-Sort was successful.", F10.
  m.rig.fx.type("{F4}y{Enter}{F10}");
  m.rig.lookup.lookup_menu();
  std::string h = header_record(0, L);
  EXPECT_EQ(m.disk(),
            "\x01"
            "3" +
                std::string(15, ' ') + h.substr(17) + rec("A") + rec("B"));
}

TEST(MaintenanceKeys, DataEntryReSortsAfterTheFortySecondStore) {
  MaintenanceRig m(22);
  std::string image = header_record(1, 22);
  // The keys run down from T100 to T60, so the 41 records are all tail and in reverse order.
  for (int i = 0; i < 41; ++i) image += test::make_record("T" + std::to_string(100 - i), "", 22);
  m.put(image);
  m.rig.lookup.entry.entry_state().current_id = m.id;
  // Storing NEW brings the tail to 42 records; with the header that is the 43 expected in the file
  // size and the new count.
  m.rig.fx.type("NEW{F5}{F10}");
  m.rig.lookup.entry.data_entry_screen(0);
  std::string file = m.disk();
  ASSERT_EQ(file.size(), 43u * 22);
  EXPECT_EQ(file.substr(0, 3),
            "\x01"
            "43");
  EXPECT_EQ(file.substr(22, 4), "NEW ");
  // Keys compare byte by byte, not as numbers: '1' is below '6', so T100 comes before T60 and
  // directly after NEW.
  EXPECT_EQ(file.substr(44, 4), "T100");
}

}  // namespace
}  // namespace kro
