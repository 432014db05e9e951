// The mask listing on an ORM label printer, received on a real port (a file
// target) through the print queue and the spooler.

#include <gtest/gtest.h>

#include "app/program_fixture.h"
#include "disk/mask_listings.h"
#include "queue/print_queue.h"
#include "support/mask_fields.h"

namespace kro::test {
namespace {

struct LabelListing : ::testing::Test {
  ProgramFixture f;

  void SetUp() override { ASSERT_TRUE(f.start()); }

  // Fields 1..n: FT fields with two rows (the first holds "A B|C"), the
  // others one.
  void make_mask(int n, int every_two_rows) {
    Mask& m = f.program->mask;
    m.name = "LIST";
    m.label_width = 80.0f;
    m.label_length = 40.0f;
    for (int i = 1; i <= n; ++i) {
      bool two = i % every_two_rows == 0;
      m.fields[static_cast<size_t>(i - 1)] = test::make_field(
          i, two ? "FT" : "AN", two ? "-" : "NAME", "A0", 5, -1.0f, -1.0f, two ? "A B|C" : "");
    }
    m.field_count = static_cast<int16_t>(n);
    m.rebuild_row_index();
  }

  // Spooler cycles until printer 3 is idle again.
  void print_all() {
    for (int i = 0; i < 2000 && f.program->queues->printing_active[2]; ++i)
      f.program->editor.spooler_cycle();
    ASSERT_FALSE(f.program->queues->printing_active[2]);
  }

  // The lines the port received, each between its ESC 'a' pair.
  std::vector<std::string> received_lines(std::string& stream) {
    stream = f.data.read("lpt2.prn").value_or("");
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < stream.size()) {
      EXPECT_EQ(stream.compare(at, 2,
                               "\x1b"
                               "a"),
                0)
          << "at " << at;
      size_t end = stream.find(
          "\x1b"
          "a\n\n",
          at + 2);
      if (end == std::string::npos) {
        ADD_FAILURE() << "unframed line at " << at;
        break;
      }
      lines.push_back(stream.substr(at + 2, end - at - 2));
      at = end + 4;
    }
    return lines;
  }

  static std::string mapped(std::string line) {
    for (char& c : line) c = c == ' ' ? '\x40' : c == '|' ? '\x21' : c;
    return line;
  }
};

TEST_F(LabelListing, AThirtyFieldMaskGoesLastLineFirstInOneJob) {
  make_mask(30, 2);  // 15 two-row fields: 20 header lines and 45 field rows
  MaskListings& l = *f.program->mask_listings;
  f.type("3");  // the ORM printer of three
  EXPECT_EQ(l.list_to_label_printer(), 0);
  print_all();
  std::string stream;
  std::vector<std::string> lines = received_lines(stream);
  std::vector<std::string> rows = l.field_rows();
  ASSERT_EQ(rows.size(), 45u);
  ASSERT_EQ(lines.size(), 65u);
  // Field 30's second row first, then its first; the header line 4 last.
  EXPECT_EQ(lines[0], mapped(rows[44]));
  EXPECT_EQ(lines[1], mapped(rows[43]));
  EXPECT_EQ(lines[44], mapped(rows[0]));
  EXPECT_EQ(lines[45], mapped(l.listing_line(23)));
  EXPECT_EQ(lines[64], mapped(l.listing_line(4)));
  EXPECT_EQ(lines[64].find(' '), std::string::npos);
  // A blank is byte 64 and a bar byte 33: "A B|C" on field 2's first row.
  EXPECT_EQ(lines[43].substr(12, 5),
            "A\x40"
            "B\x21"
            "C");
  EXPECT_EQ(lines[49], "") << "the empty line 19";
}

TEST_F(LabelListing, MoreThan93LinesMakeTwoJobs) {
  make_mask(45, 1);  // every field with two rows: 20 + 90 lines
  MaskListings& l = *f.program->mask_listings;
  f.type("3");
  EXPECT_EQ(l.list_to_label_printer(), 0);
  print_all();
  std::string stream;
  std::vector<std::string> lines = received_lines(stream);
  ASSERT_EQ(lines.size(), 110u);
  EXPECT_EQ(lines[109], mapped(l.listing_line(4)));
}

TEST_F(LabelListing, AFullQueueEndsTheListing) {
  make_mask(45, 1);  // jobs of nearly 8,000 bytes
  MaskListings& l = *f.program->mask_listings;
  // Fill printer 3's queue without printing until it takes no more.
  PrintQueues& q = *f.program->queues;
  int refused = 0;
  for (int i = 0; i < 200 && !refused; ++i) {
    PrintJob job;
    job.copies = 1;
    refused = q.enter_job(2, job, std::string(4000, 'x'), placement::kAppend, 0);
  }
  ASSERT_NE(refused, 0);
  f.type("3");
  EXPECT_EQ(l.list_to_label_printer(), -2);
}

}  // namespace
}  // namespace kro::test
