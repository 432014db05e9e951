// The queue display: its lines, scrolling, the printer choice and the keys,
// and the live redraw while the spooler works.
#include <gtest/gtest.h>

#include "program_fixture.h"
#include "queue/print_menu.h"
#include "queue/print_queue.h"
#include "queue/queue_display.h"

namespace kro::test {
namespace {

std::string one_printer() {
  return "PROT = LPT1\nPRINTERS = 1\nPRINTER = 1\nTYPE = ORM\nPORT = LPT1\nLF = 1\nMS = 1\nFONTS = "
         "0\n";
}

struct DisplayFixture : ProgramFixture {
  void queue_jobs(int n, int copies = 2) {
    for (int i = 0; i < n; ++i) {
      PrintJob job;
      job.mask_name = "JOB" + std::to_string(i + 1);
      job.copies = static_cast<int16_t>(copies);
      ASSERT_EQ(program->queues->enter_job(0, job, "data", placement::kAppend, 0), 0);
    }
  }
  QueueDisplay& display() { return program->print_menu->queue_display(); }
  bool show() {
    try {
      display().show_queue();
      return true;
    } catch (const ScriptKeySource::Exhausted&) {
      return false;
    }
  }
};

TEST(QueueDisplay, LinesAndTotals) {
  DisplayFixture t;
  t.system.write("system.kro", one_printer());
  ASSERT_TRUE(t.start());
  t.queue_jobs(3, 4);
  t.type("{F10}");
  EXPECT_TRUE(t.show());
  EXPECT_EQ(t.program->menus.current_menu(), 18);
  EXPECT_EQ(t.row(1).substr(10, 1), "1");
  EXPECT_EQ(t.row(1).substr(47, 3), "  4");
  EXPECT_EQ(t.row(1).substr(75, 5), "   12");
  EXPECT_EQ(t.row(6).substr(0, 3), "  1");
  EXPECT_EQ(t.row(6).substr(6, 8), "EMPTY   ");
  EXPECT_EQ(t.row(8).substr(0, 3), "  2");
  EXPECT_EQ(t.row(8).substr(6, 8), "JOB1    ");
  EXPECT_EQ(t.row(8).substr(17, 5), "    4");
  EXPECT_EQ(t.row(11).substr(0, 22), std::string(22, ' '));  // beyond the jobs: blanks
}

TEST(QueueDisplay, ScrollsOnlyWhileJobsAreHidden) {
  DisplayFixture t;
  t.system.write("system.kro", one_printer());
  ASSERT_TRUE(t.start());
  t.queue_jobs(19);  // 20 jobs with the head
  t.type("{F1}{F1}{F1}{F1}{F1}{F1}{F1}{F10}");
  EXPECT_TRUE(t.show());
  EXPECT_EQ(t.display().queue_scroll, 5);
  EXPECT_EQ(t.row(21).substr(0, 3), " 20");
  EXPECT_EQ(t.row(8).substr(0, 3), "  7");
  t.type("{F2}{F10}");
  EXPECT_TRUE(t.show());  // opening the display starts again at the top
  EXPECT_EQ(t.display().queue_scroll, 0);

  DisplayFixture few;
  few.system.write("system.kro", one_printer());
  ASSERT_TRUE(few.start());
  few.queue_jobs(9);
  few.type("{F1}{F10}");
  EXPECT_TRUE(few.show());
  EXPECT_EQ(few.display().queue_scroll, 0);
}

TEST(QueueDisplay, PrinterChoiceAndKeys) {
  DisplayFixture t;
  t.system.write("system.kro", one_printer());
  ASSERT_TRUE(t.start());
  Messages& m = t.program->messages;
  t.type("2");  // one printer: 2 is not usable
  EXPECT_FALSE(t.show());
  EXPECT_NE(t.row(22).find(m.get_info_text(45)), std::string::npos);
  EXPECT_EQ(t.row(1).substr(10, 1), "1");
  t.type("{F4}");  // idle: nothing to stop
  EXPECT_FALSE(t.show());
  EXPECT_NE(t.row(22).find(m.format_info_text(44, 1L)), std::string::npos);
  t.type("{F3}");  // nothing to print
  EXPECT_FALSE(t.show());
  EXPECT_NE(t.row(22).find(m.format_info_text(37, 1L)), std::string::npos);

  t.queue_jobs(2);
  t.type("{F6}");
  EXPECT_FALSE(t.show());
  EXPECT_EQ(t.program->queues->queue(0).job_count, 2);
  EXPECT_NE(t.row(22).find(m.get_info_text(48)), std::string::npos);
  t.type("{F8}n");  // not confirmed: nothing changes, no result message
  EXPECT_FALSE(t.show());
  EXPECT_EQ(t.program->queues->queue(0).job_count, 2);
  t.type("{F8}y");
  EXPECT_FALSE(t.show());
  EXPECT_EQ(t.program->queues->queue(0).job_count, 1);
  EXPECT_NE(t.row(22).find(m.get_info_text(49)), std::string::npos);
}

TEST(QueueDisplay, FollowsThePrintingLabelByLabel) {
  DisplayFixture t;
  t.system.write("system.kro", one_printer());
  ASSERT_TRUE(t.start());
  t.queue_jobs(1, 3);
  t.program->queues->start_printing(0);
  t.type("{F10}");
  // The printer (a file port) prints the job while the display waits: the
  // lines were redrawn as it went, ending on the EMPTY head.
  EXPECT_TRUE(t.show());
  EXPECT_EQ(t.row(1).substr(75, 5), "    0");
  EXPECT_EQ(t.row(6).substr(6, 8), "EMPTY   ");
  EXPECT_EQ(t.row(8).substr(0, 3), "   ");
  EXPECT_EQ(*t.data.read("lpt1.prn"), "datadatadata");
}

}  // namespace
}  // namespace kro::test
