// The fast maintenance against the plain step-by-step one on generated files,
// byte for byte: the re-sort, the pack, the duplicate report and the
// alignment repair, with the whole tail in memory and with sorted runs on the
// disk (a budget far below the file's size).
#include <gtest/gtest.h>

#include <random>

#include "lookup/external_sort.h"
#include "maintenance_reference.h"
#include "maintenance_rig.h"

namespace kro {
namespace {

using test::FileShape;
using test::MaintenanceRig;

// The name is only for failure messages; the limits go to the MaintenanceRig of each case.
struct Budget {
  const char* name;
  MaintenanceLimits limits;
};

// The index into this table is the test parameter, and the suite's name generator calls index 0
// InMemory, so the default limits have to stay first.
const Budget kBudgets[] = {
    {"in memory", MaintenanceLimits{}},
    // A few records per run, and blocks smaller than a record.
    {"sorted runs on disk", MaintenanceLimits{2000, 64}},
};

// A file shape with the label printed on a mismatch. Several shapes sit around the reference's
// chunk of 50 tail records: a tail of 50 fills one chunk, 51 starts a second, and 120 splits into
// 50, 50 and 20.
struct ShapeCase {
  const char* what;
  FileShape shape;
};

// clang-format off
const ShapeCase kShapes[] = {
    {"no tail",                      {82, 30, false, 0}},
    {"one tail record",              {82, 30, false, 1}},
    {"exactly one chunk",            {82, 10, false, 50, 20}},
    {"one record past a chunk",      {82, 10, false, 51, 20}},
    {"three chunks 50 50 20",        {82, 0, false, 120}},
    {"duplicates within chunks",     {82, 0, false, 140, 15}},
    {"duplicates across many chunks",{40, 5, false, 700, 30, 0, 10}},
    {"against the sorted part",      {82, 60, false, 90, 0, 50}},
    {"deleted everywhere",           {82, 40, false, 130, 25, 30, 30}},
    {"header in the tail",           {82, 25, true, 75, 20, 0, 10}},
    {"only deleted tail records",    {30, 8, false, 60, 0, 0, 100}},
    {"short records",                {22, 15, false, 333, 40, 20, 10}},
    {"unsorted sorted part",         {60, 50, false, 120, 30, 40, 20, true}},
    {"odd bytes",                    {50, 40, false, 260, 60, 30, 15, false, true}},
    {"big tail",                     {27, 200, false, 2600, 400, 20, 5}},
};
// clang-format on

class Differential : public ::testing::TestWithParam<size_t> {};

// The generator is seeded inside the test, so each budget starts from the same random state. Three
// rounds per shape draw different files from it.
TEST_P(Differential, ResortMatchesTheChunkSortByteForByte) {
  const Budget& budget = kBudgets[GetParam()];
  std::mt19937 rng(17);
  for (const ShapeCase& c : kShapes) {
    for (int round = 0; round < 3; ++round) {
      MaintenanceRig m(c.shape.record_length, budget.limits);
      m.batch();
      std::string image = test::make_file(c.shape, rng);
      m.put(image);
      test::reference::ResortResult want = test::reference::resort(image, c.shape.record_length);
      // The reference tells "no tail, nothing to do" (1) from "re-sorted" (0), while resort_file
      // answers 0 to both. With status 1 the expected file is the input itself, so the next check
      // also proves that the file was left alone.
      ASSERT_EQ(m.maintenance.resort_file(m.id), want.status < 0 ? -1 : 0) << c.what;
      ASSERT_EQ(m.disk(), want.file) << c.what << " (" << budget.name << ", round " << round << ")";
      for (const char* work : {"ID.TMP", "SORT.TMP", "S.TMP"}) EXPECT_EQ(m.disk(work), "<none>");
    }
  }
}

// Pack resets the header count to 0 before it sorts, so even a shape without a tail is sorted as a
// whole here.
TEST_P(Differential, PackMatchesThePlainPack) {
  const Budget& budget = kBudgets[GetParam()];
  std::mt19937 rng(29);
  for (const ShapeCase& c : kShapes) {
    MaintenanceRig m(c.shape.record_length, budget.limits);
    m.batch('Y');
    std::string image = test::make_file(c.shape, rng);
    m.put(image);
    test::reference::PackResult want = test::reference::pack(image, c.shape.record_length, m.path);
    EXPECT_EQ(m.maintenance.pack_file(m.id), 0) << c.what;
    EXPECT_EQ(m.disk(), want.file) << c.what << " (" << budget.name << ")";
  }
}

// Three results are held against the quadratic scan: the packed file, the report of removed
// records and the two counts in the messages. The report depends on order, so the duplicates must
// be found in the same sequence and not just as the same set.
TEST_P(Differential, DuplicateRemovalMatchesTheFullScanWithItsReport) {
  const Budget& budget = kBudgets[GetParam()];
  std::mt19937 rng(41);
  for (const ShapeCase& c : kShapes) {
    MaintenanceRig m(c.shape.record_length, budget.limits);
    m.batch();
    std::string image = test::make_file(c.shape, rng);
    m.put(image);
    test::reference::FixResult want =
        test::reference::idn_fix(image, c.shape.record_length, m.path);
    ASSERT_EQ(m.maintenance.IDN_FIX(m.id), 0) << c.what;
    EXPECT_EQ(m.disk(), want.packed) << c.what << " (" << budget.name << ")";
    EXPECT_EQ(m.disk("REPORT.DEL"), want.report) << c.what << " (" << budget.name << ")";
    // Only duplicates marked by this pass are counted. Records that were already deleted vanish
    // from the packed file without being reported or counted.
    EXPECT_NE(
        m.said().find(std::to_string(want.deleted) + " Duplicate Records Deleted; Packing file"),
        std::string::npos);
    // The remaining count includes record 0, the header, because the reference packs from index 0.
    EXPECT_NE(m.said().find(std::to_string(want.remaining) + " Records remain in packed file"),
              std::string::npos);
  }
}

// The failure is a single one: write 1 fails and later writes succeed, so the pack can still
// finish with 0 by removing duplicates and sorting again.
TEST_P(Differential, PackWhoseFirstResortFailsTakesTheDuplicatePass) {
  const Budget& budget = kBudgets[GetParam()];
  std::mt19937 rng(53);
  for (const ShapeCase& c : kShapes) {
    if (c.shape.tail + c.shape.sorted == 0) continue;
    MaintenanceRig m(c.shape.record_length, budget.limits);
    m.batch('Y');
    std::string image = test::make_file(c.shape, rng);
    m.put(image);
    // These files are aligned, so the first write is the first re-sort's.
    m.dos().faults().fail_write_at(1, EIO);
    // The last argument makes the reference leave out its first sort and go through idn_fix, the
    // only path that fills in the report compared below.
    test::reference::PackResult want =
        test::reference::pack(image, c.shape.record_length, m.path, true);
    EXPECT_EQ(m.maintenance.pack_file(m.id), 0) << c.what;
    EXPECT_EQ(m.disk(), want.file) << c.what << " (" << budget.name << ")";
    EXPECT_EQ(m.disk("REPORT.DEL"), want.report) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Budgets, Differential, ::testing::Range<size_t>(0, std::size(kBudgets)),
                         [](const auto& info) {
                           // Test names must be unique within a suite, so a third budget would
                           // need a name of its own here; as written, every index but 0 gives
                           // RunsOnDisk.
                           return info.param == 0 ? std::string("InMemory")
                                                  : std::string("RunsOnDisk");
                         });

// Files whose lines have gone wrong: too long, too short, fused, cut, with
// stray line ends, a NUL first byte, end-of-file marks, a stretch with no
// line end at all.
std::string damaged_file(std::mt19937& rng, int L, int records) {
  // One draw from 0 to 99 picks the damage, and the limits below are cumulative: p < 8 is 8
  // percent, p < 14 another 6, and so on up to 29. The other 71 percent of the records stay
  // intact.
  std::uniform_int_distribution<int> pick(0, 99);
  std::string image = test::header_record(records + 1, L);
  for (int i = 0; i < records; ++i) {
    std::string r = test::make_record(test::random_key(rng, false), "#" + std::to_string(i), L);
    int p = pick(rng);
    if (p < 8)
      r.insert(r.size() - 2, "x");  // one byte long
    else if (p < 14)
      r.erase(r.size() - 3, 1);  // one byte short
    else if (p < 18)
      r.erase(r.size() - 2);  // fused with the next
    else if (p < 21)
      r[0] = '\0';  // NUL first byte
    else if (p < 24)
      r[5] = '\x1a';  // end-of-file mark
    else if (p < 26)
      r.insert(3, "\r");  // a lone CR
    else if (p < 27)
      r = "\r\n";  // an empty line
    else if (p < 28)
      r = std::string(1200, 'G');  // no line end in reach
    else if (p < 29)
      r.insert(r.size() - 2, std::string(L, 'w'));  // far too long
    image += r;
  }
  // About half the files lose their last 1 to 10 bytes. Losing one byte of an intact record leaves
  // a CR without its LF; losing two removes the whole line end.
  if (pick(rng) < 50) image.resize(image.size() - 1 - rng() % 10);  // a cut last record
  return image;
}

// The image is drawn inside the budget loop, so the two budgets work on different files here.
// Record counts run from 10 in round 0 to 87 in round 11.
TEST(AlignmentDifferential, MeasureAndCorrectionMatchTheLineByLineOnes) {
  std::mt19937 rng(67);
  for (int L : {22, 40, 82, 300}) {
    for (int round = 0; round < 12; ++round) {
      for (const Budget& budget : kBudgets) {
        MaintenanceRig m(L, budget.limits);
        m.batch();
        std::string image = damaged_file(rng, L, 10 + round * 7);
        m.put(image);
        test::reference::AlignResult want = test::reference::check_alignment(image, L);
        // The return value is 0 whether the file was in order or had to be corrected, so the
        // message and the bytes on the disk have to tell the two apart.
        ASSERT_EQ(m.maintenance.check_alignment(m.path, L), 0);
        std::string measured = "Format:" + std::to_string(L) +
                               ", Average:" + std::to_string(want.average) +
                               ", Longest:" + std::to_string(want.longest) +
                               ", Shortest:" + std::to_string(want.shortest);
        // An aligned file must come back unchanged; otherwise the measured figures must appear in
        // the message exactly as the reference computes them, rounding of the average included.
        if (want.ok) {
          EXPECT_EQ(m.disk(), image);
          EXPECT_NE(m.said().find("Record alignment is OK"), std::string::npos);
        } else {
          EXPECT_EQ(m.disk(), want.corrected) << "L " << L << " round " << round;
          EXPECT_NE(m.said().find(measured), std::string::npos) << m.said();
        }
        EXPECT_EQ(m.disk("pad.tmp"), "<none>");
      }
    }
  }
}

// Here the pack has to correct the lines before it sorts, so an error in either step shows up as a
// different file.
TEST(AlignmentDifferential, PackOfDamagedFilesMatchesThePlainPack) {
  std::mt19937 rng(71);
  for (int L : {22, 40, 82}) {
    for (int round = 0; round < 8; ++round) {
      for (const Budget& budget : kBudgets) {
        MaintenanceRig m(L, budget.limits);
        m.batch('Y');
        std::string image = damaged_file(rng, L, 20 + round * 9);
        m.put(image);
        std::string want = test::reference::pack(image, L, m.path).file;
        EXPECT_EQ(m.maintenance.pack_file(m.id), 0);
        EXPECT_EQ(m.disk(), want) << "L " << L << " round " << round << " (" << budget.name << ")";
        // The looked-up file must be the only one left: no work files, and no REPORT.DEL either,
        // since the first re-sort succeeds and the duplicate pass is not taken.
        EXPECT_EQ(m.rig.fx.data_dir.list(), std::vector<std::string>{m.path});
      }
    }
  }
}

// The sort itself: random items against a stable sort by key, with and
// without runs on the disk.
TEST(KeyedSorter, OrdersByKeyThenByArrivalWithinAnyBudget) {
  // The items take 3000 * 24 = 72000 bytes. A budget of 1 MiB holds them all, 900 bytes hold about
  // 37 items, and a budget of 1 is smaller than a single item, which must still sort.
  std::mt19937 rng(3);
  for (size_t budget : {size_t{1} << 20, size_t{900}, size_t{1}}) {
    test::TempDir dir;
    Dos dos;
    dos.chdir(dir.path());
    const size_t item = 24;
    std::vector<std::string> items;
    for (int i = 0; i < 3000; ++i) {
      std::string s(item, ' ');
      // The four key bytes include NUL and 0xFF: a comparison that stops at NUL, or one that takes
      // bytes as signed, would give another order.
      for (size_t b = 0; b < 20; ++b) s[b] = static_cast<char>("AB\x00\xFF"[rng() % 4]);
      // Adding 10000 and dropping the first digit pads with zeros: item 42 gives "10042" and then
      // "0042". The last four bytes thus identify the item and lie outside the key.
      std::string serial = std::to_string(10000 + i % 10000);  // five digits
      s.replace(20, 4, serial.substr(1, 4));
      items.push_back(s);
    }
    KeyedSorter sorter(dos, item, MaintenanceLimits{budget, 100}, "RUNS.TMP");
    for (const std::string& s : items)
      ASSERT_TRUE(sorter.add(reinterpret_cast<const unsigned char*>(s.data())));
    ASSERT_TRUE(sorter.finish());
    // Runs go to the disk exactly when the items do not fit: 72000 bytes against the budget.
    EXPECT_EQ(sorter.spilled(), budget < 3000 * item);
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Indices are sorted rather than items, so each entry of order is also the arrival number that
    // next() must return as seq. The stable sort keeps arrival order for equal keys.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return test::key_less(items[a].substr(0, 20), items[b].substr(0, 20));
    });
    const unsigned char* p = nullptr;
    uint32_t seq = 0;
    for (size_t want : order) {
      ASSERT_TRUE(sorter.next(&p, &seq));
      ASSERT_EQ(seq, want);
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(p), item), items[want]);
    }
    // After the last item next() returns false, and ok() must still hold, so that the end is not
    // mistaken for a failure.
    EXPECT_FALSE(sorter.next(&p, &seq));
    EXPECT_TRUE(sorter.ok());
  }
}

}  // namespace
}  // namespace kro
