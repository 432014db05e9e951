// The ring tables of the print queues: start-up, the job limit, room with
// the reserve, the wrap, and the operations of the queue display.
#include "queue/print_queue.h"

#include <gtest/gtest.h>

#include "queue_rig.h"

namespace kro::test {
namespace {

// A tick spends at most a few milliseconds; a slow machine needs more than
// one for thousands of bytes.
void send_budget(QueueRig& rig) {
  for (int i = 0; i < 10000 && rig.ports.lpt[0].budget > 0; ++i) rig.spooler.spooler_tick();
}

using Names = std::vector<std::string>;
constexpr int32_t H = kJobHeaderSize;

TEST(QueueStartUp, RingSizesByPrinterCount) {
  struct Case {
    std::vector<std::string> slots;
    std::array<int16_t, 3> capacity;
  } cases[] = {
      {{"L0"}, {32767, 0, 0}},
      {{"L0", "C0"}, {32767, 32767, 0}},
      {{"L0", "L1", "C1"}, {20479, 20479, 20479}},
  };
  for (const Case& c : cases) {
    QueueRig rig(c.slots, false);
    rig.mask.printer_type = model::kElk;
    ASSERT_EQ(rig.queues.init_queues(), 0);
    EXPECT_EQ(rig.mask.printer_type, model::kNone);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const PrintQueue& q = rig.queues.queue(i);
      EXPECT_EQ(q.capacity, c.capacity[static_cast<size_t>(i)]);
      EXPECT_EQ(rig.names(i), Names{"EMPTY   "});
      EXPECT_TRUE(q.head->is_empty_job());
      EXPECT_EQ(q.job_count, 1);
      EXPECT_EQ(q.label_count, 0);
      EXPECT_EQ(q.top, 0);
      EXPECT_EQ(q.first, 0);
      EXPECT_EQ(q.last, 0);
      EXPECT_EQ(q.free, H);
      EXPECT_EQ(q.wrap_mark, kNoOffset);
      EXPECT_EQ(q.position_name(0), "EMPTY   ");
      EXPECT_EQ(q.position_text_of(0), std::string(20, ' '));
      EXPECT_EQ(q.position_name(1), "");
      EXPECT_EQ(rig.queues.printing_active[static_cast<size_t>(i)], 0);
    }
  }
}

TEST(QueueStartUp, PrinterCountOutsideOneToThreeIsRefused) {
  for (int count : {0, 4}) {
    QueueRig rig({}, false);
    rig.printers.printer_count = static_cast<int16_t>(count);
    EXPECT_EQ(rig.queues.init_queues(), 2) << count;
    // Whatever the caller does next, the queues hold their EMPTY job only.
    EXPECT_EQ(rig.queues.start_printing(0), 2);
    EXPECT_EQ(rig.enter(0, "DATA", 1), 1);
  }
}

TEST(QueueStartUp, APrinterWithoutARingTakesNoJob) {
  QueueRig rig({"L0"});
  EXPECT_EQ(rig.enter(1, "", 1), 1);
  EXPECT_EQ(rig.take_shown(), (Names{"T43 %d"}));
  EXPECT_EQ(rig.names(1), Names{"EMPTY   "});
}

TEST(EnterJob, MessagesAndResults) {
  QueueRig rig;
  EXPECT_EQ(rig.enter(0, std::string(100, 'a'), 2), 0);
  EXPECT_EQ(rig.take_shown(), Names{"Run Entered in Queue"});
  // Above 8,000 bytes: InfoText 98 as it stands (no number) over 67.
  EXPECT_EQ(rig.enter(0, std::string(8001, 'b'), 1), 3);
  EXPECT_EQ(rig.take_shown(), (Names{"T98 %d", "T67"}));
  EXPECT_EQ(rig.enter(0, std::string(8000, 'c'), 1), 0);
  const PrintQueue& q = rig.queues.queue(0);
  EXPECT_EQ(q.job_count, 3);
  EXPECT_EQ(q.label_count, 3);
  EXPECT_EQ(rig.names(0), (Names{"EMPTY   ", "JOB", "JOB"}));
  EXPECT_EQ(*q.position_copies(1), 2);
  EXPECT_EQ(rig.data_of(0, *rig.walk(0)[2]), std::string(8000, 'c'));
}

TEST(EnterJob, TheHundredthJobIsTheLast) {
  // With 1,036 bytes of header per job a ring holds about thirty jobs, so
  // the count limit is met only when the count says so.
  QueueRig rig;
  PrintQueue& q = rig.queues.queue(0);
  q.job_count = PrintQueue::kMaxJobs - 1;
  EXPECT_EQ(rig.enter(0, "x", 1), 0);
  rig.take_shown();
  const int32_t free_before = q.free;
  EXPECT_EQ(rig.enter(0, "y", 1), 2);
  EXPECT_EQ(rig.take_shown(), Names{"T52 %d"});
  EXPECT_EQ(q.job_count, PrintQueue::kMaxJobs);
  EXPECT_EQ(q.free, free_before);
}

// A ring fills long before 100 jobs: the room message comes first, with one
// printer (32,767 bytes) as with three (20,479 each).
TEST(EnterJob, TheRingIsFullBeforeTheHundredJobLimit) {
  struct Case {
    const char* name;
    std::vector<std::string> slots;
    int most_jobs;
  } cases[] = {{"one printer", {"L0"}, 29}, {"three printers", {"L0", "L1", "L2"}, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueueRig rig(c.slots);
    PrintQueue& q = rig.queues.queue(0);
    int16_t r = 0;
    for (int i = 0; i < PrintQueue::kMaxJobs && (r = rig.enter(0, "x", 1)) == 0; ++i) {
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(rig.take_shown().back(), "T43 %d");
    EXPECT_LE(q.job_count, c.most_jobs);
  }
}

TEST(EnterJob, TheReserveKeepsRoomForACopyOfTheJobBeingPrinted) {
  QueueRig rig;  // one printer: 32,767 bytes
  PrintQueue& q = rig.queues.queue(0);
  ASSERT_EQ(rig.enter(0, std::string(8000, '1'), 1, 0, "J1"), 0);
  ASSERT_EQ(rig.enter(0, std::string(8000, '2'), 1, 0, "J2"), 0);
  EXPECT_EQ(q.free, H + 2 * (H + 8000));
  // 32,767 - 19,108 bytes are free, but a copy of J1 and a header stay in
  // reserve: 2,551 data bytes fit, 2,552 do not.
  const int32_t free_before = q.free;
  EXPECT_EQ(rig.enter(0, std::string(2552, '3'), 1, 0, "J3"), 1);
  EXPECT_EQ(rig.take_shown().back(), "T43 %d");
  EXPECT_EQ(q.free, free_before);
  EXPECT_EQ(q.wrap_mark, kNoOffset);
  EXPECT_EQ(rig.names(0), (Names{"EMPTY   ", "J1", "J2"}));
  EXPECT_EQ(rig.enter(0, std::string(2551, '3'), 1, 0, "J3"), 0);
  EXPECT_EQ(rig.enter(0, std::string(8000, '4'), 1, 0, "J4"), 1);

  // Once the queue has drained the same job fits.
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.drain();
  EXPECT_EQ(rig.names(0), Names{"EMPTY   "});
  EXPECT_EQ(rig.enter(0, std::string(8000, '4'), 1, 0, "J4"), 0);
}

TEST(EnterJob, AppendingWrapsToBaseAndComesBack) {
  QueueRig rig;
  PrintQueue& q = rig.queues.queue(0);
  for (const char* name : {"J1", "J2"})
    ASSERT_EQ(rig.enter(0, std::string(8000, name[1]), 1, 0, name), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.ports.lpt[0].budget = 8000 + 1;  // J1 and the first byte of J2
  send_budget(rig);
  ASSERT_EQ(rig.queues.head(0).mask_name, "J2");
  // With J1 printed the reserve lies before J2: J3 fits up to the end.
  ASSERT_EQ(rig.enter(0, std::string(8000, '3'), 1, 0, "J3"), 0);
  EXPECT_EQ(q.free, H + 3 * (H + 8000));
  rig.ports.lpt[0].budget = 7999 + 1;  // the rest of J2, the first byte of J3
  send_budget(rig);
  ASSERT_EQ(rig.queues.head(0).mask_name, "J3");
  EXPECT_EQ(q.top, H + 2 * (H + 8000));

  // J4 does not fit before the end: it is written at base and the old end is kept.
  const int32_t old_end = q.free;
  ASSERT_EQ(rig.enter(0, std::string(8000, '4'), 1, 0, "J4"), 0);
  EXPECT_EQ(q.wrap_mark, old_end);
  EXPECT_EQ(q.free, H + 8000);
  ASSERT_NE(q.job_at(0), nullptr);
  EXPECT_EQ(q.job_at(0)->mask_name, "J4");
  EXPECT_TRUE(rig.data_of(0, *q.job_at(0)) == std::string(8000, '4'));

  // Removing the job written after the wrap takes free back to the old end.
  EXPECT_EQ(rig.queues.remove_last_job(0), 0);
  EXPECT_EQ(q.free, old_end);
  EXPECT_EQ(q.wrap_mark, kNoOffset);

  // Wrap again; when the last job before the wrap point has been printed the
  // live area starts at base and no longer wraps.
  ASSERT_EQ(rig.enter(0, std::string(8000, '4'), 1, 0, "J4"), 0);
  EXPECT_EQ(q.wrap_mark, old_end);
  rig.ports.lpt[0].budget = 7999 + 1;  // the rest of J3, the first byte of J4
  send_budget(rig);
  EXPECT_EQ(rig.queues.head(0).mask_name, "J4");
  EXPECT_EQ(q.top, 0);
  EXPECT_EQ(q.wrap_mark, kNoOffset);
  EXPECT_EQ(q.free, H + 8000);
  const std::string& got = rig.ports.lpt[0].received;
  EXPECT_TRUE(got ==
              std::string(8000, '1') + std::string(8000, '2') + std::string(8000, '3') + "4");
}

TEST(RemoveHead, TheOnlyJobLeavesAnEmptyHead) {
  QueueRig rig;
  ASSERT_EQ(rig.enter(0, "ABC", 1), 0);
  ASSERT_EQ(rig.queues.remove_head(0), 0);  // the EMPTY head goes
  EXPECT_EQ(rig.names(0), Names{"JOB"});
  EXPECT_EQ(rig.queues.remove_head(0), 2);
  EXPECT_EQ(rig.names(0), Names{"EMPTY   "});
  const PrintQueue& q = rig.queues.queue(0);
  EXPECT_EQ(q.job_count, 1);
  EXPECT_EQ(q.jobs.size(), 1u);
  EXPECT_EQ(q.position_name(0), "EMPTY   ");
  EXPECT_EQ(q.position_name(1), "");
}

TEST(StartPrinting, MessagesNameThePrinter) {
  QueueRig rig({"L0", "L1"});
  EXPECT_EQ(rig.queues.start_printing(1), 2);
  EXPECT_EQ(rig.take_shown(), Names{"T37 2"});
  EXPECT_EQ(rig.queues.printing_active[1], 0);
  ASSERT_EQ(rig.enter(1, "AB", 1), 0);
  rig.take_shown();
  EXPECT_EQ(rig.queues.start_printing(1), 0);
  EXPECT_EQ(rig.take_shown(), Names{"T39 2"});
  EXPECT_EQ(rig.names(1), Names{"JOB"});
  EXPECT_EQ(rig.queues.printing_active[1], 1);
  EXPECT_EQ(rig.queues.start_printing(1), 1);
  EXPECT_EQ(rig.take_shown(), Names{"T38 2"});
}

TEST(StartPrinting, SkipsEmptyJobsLeftByEarlierStops) {
  QueueRig rig;
  ASSERT_EQ(rig.enter(0, "AB", 2, 0, "J1"), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  ASSERT_EQ(rig.queues.requeue_head(0), 1);  // stop after this label
  rig.drain();
  ASSERT_EQ(rig.names(0), (Names{"EMPTY   ", "J1"}));
  ASSERT_EQ(rig.enter(0, "CD", 1, 1, "J0"), 0);  // behind the head: [EMPTY, J0, J1]
  ASSERT_EQ(rig.queues.requeue_head(0), 0);      // an EMPTY head: nothing to stop
  // Two EMPTY jobs in front of the rest of the queue.
  PrintQueue& q = rig.queues.queue(0);
  ASSERT_EQ(rig.enter(0, "", 0, 1, "EMPTY   "), 0);  // [EMPTY, EMPTY, J0, J1]
  ASSERT_EQ(rig.names(0), (Names{"EMPTY   ", "EMPTY   ", "J0", "J1"}));
  rig.take_shown();
  const int16_t labels = q.label_count;
  EXPECT_EQ(rig.queues.start_printing(0), 0);
  EXPECT_EQ(rig.names(0), (Names{"J0", "J1"}));
  EXPECT_EQ(q.label_count, labels);
  EXPECT_EQ(labels, 2);
}

TEST(RequeueHead, StopAfterTheCurrentLabel) {
  QueueRig rig;
  ASSERT_EQ(rig.enter(0, "ABCDEF", 3), 0);
  EXPECT_EQ(rig.queues.requeue_head(0), 0);  // the EMPTY head: nothing printing
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.queues.head(0).transfer_count = 2;
  EXPECT_EQ(rig.queues.requeue_head(0), 1);
  std::vector<const PrintJob*> jobs = rig.walk(0);
  ASSERT_EQ(rig.names(0), (Names{"JOB", "EMPTY   ", "JOB"}));
  EXPECT_EQ(jobs[0]->copies, 1);
  EXPECT_EQ(jobs[0]->transfer_count, 2);  // the head finishes its label
  EXPECT_EQ(jobs[2]->copies, 2);
  EXPECT_EQ(jobs[2]->transfer_count, 0);
  EXPECT_EQ(rig.data_of(0, *jobs[2]), "ABCDEF");
  EXPECT_EQ(rig.queues.queue(0).label_count, 3);
  // Asked again: already done.
  EXPECT_EQ(rig.queues.requeue_head(0), 1);
  EXPECT_EQ(rig.queues.queue(0).job_count, 3);
}

TEST(ClearQueue, AsksAndKeepsOnlyTheHead) {
  QueueRig rig;
  ASSERT_EQ(rig.enter(0, "AB", 1, 0, "J1"), 0);
  ASSERT_EQ(rig.enter(0, "CD", 4, 0, "J2"), 0);
  rig.take_shown();
  for (char no : {'N', 'X'}) {
    rig.answer = no;
    EXPECT_EQ(rig.queues.clear_queue(0), 3);
    EXPECT_EQ(rig.take_shown(), (Names{"T57", "T55"}));
    EXPECT_EQ(rig.names(0), (Names{"EMPTY   ", "J1", "J2"}));
  }
  rig.answer = 'J';
  EXPECT_EQ(rig.queues.clear_queue(0), 0);
  EXPECT_EQ(rig.names(0), Names{"EMPTY   "});
  const PrintQueue& q = rig.queues.queue(0);
  EXPECT_EQ(q.label_count, 0);
  EXPECT_EQ(q.job_count, 1);
  EXPECT_EQ(q.jobs.size(), 1u);
  EXPECT_EQ(q.position_name(1), "");
}

TEST(ClearQueue, WhilePrintingTheHeadIsNeverWrittenOver) {
  QueueRig rig;
  ASSERT_EQ(rig.enter(0, std::string(8000, 'H'), 3, 0, "J1"), 0);
  ASSERT_EQ(rig.enter(0, std::string(8000, 'x'), 1, 0, "J2"), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.answer = 'Y';
  EXPECT_EQ(rig.queues.clear_queue(0), 1);
  EXPECT_EQ(rig.names(0), (Names{"J1", "EMPTY   "}));
  const PrintQueue& q = rig.queues.queue(0);
  EXPECT_EQ(q.label_count, 1);
  EXPECT_EQ(q.job_count, 2);
  // New jobs go into the room the cleared jobs left, never over J1.
  while (rig.enter(0, std::string(8000, 'n'), 1, 0, "N") == 0) {
  }
  EXPECT_EQ(rig.data_of(0, rig.queues.head(0)), std::string(8000, 'H'));
  rig.drain();
  EXPECT_EQ(rig.ports.lpt[0].received, std::string(8000, 'H'));
}

TEST(RemoveLastJob, TrimsTheTail) {
  QueueRig rig;
  EXPECT_EQ(rig.queues.remove_last_job(0), 1);  // the head alone
  ASSERT_EQ(rig.enter(0, "AB", 2, 0, "J1"), 0);
  ASSERT_EQ(rig.enter(0, "CD", 3, 0, "J2"), 0);
  EXPECT_EQ(rig.queues.remove_last_job(0), 0);
  EXPECT_EQ(rig.names(0), (Names{"EMPTY   ", "J1"}));
  const PrintQueue& q = rig.queues.queue(0);
  EXPECT_EQ(q.label_count, 2);
  EXPECT_EQ(q.free, 2 * H + 2);
  EXPECT_EQ(rig.queues.remove_last_job(0), 0);
  EXPECT_EQ(rig.queues.remove_last_job(0), 1);
  // An empty second job is not removed.
  ASSERT_EQ(rig.enter(0, "AB", 1, 0, "J1"), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  ASSERT_EQ(rig.queues.requeue_head(0), 1);
  EXPECT_EQ(rig.names(0), (Names{"J1", "EMPTY   "}));
  EXPECT_EQ(rig.queues.remove_last_job(0), 1);
}

TEST(PositionTables, FollowTheQueue) {
  QueueRig rig;
  ASSERT_EQ(rig.enter(0, "AB", 2, 0, "J1"), 0);
  ASSERT_EQ(rig.enter(0, "CD", 1, 0, "J2"), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);  // [J1, J2]
  // A job entered behind the head without generation is a copy of it and
  // shows the head's text.
  rig.queues.queue(0).position_text[0] = job_text("HEAD TEXT");
  ASSERT_EQ(rig.enter(0, "EF", 5, 1, "J0"), 0);  // [J1, J0, J2]
  const PrintQueue& q = rig.queues.queue(0);
  EXPECT_EQ(q.position_name(0), "J1");
  EXPECT_EQ(q.position_name(1), "J0");
  EXPECT_EQ(q.position_name(2), "J2");
  EXPECT_EQ(q.position_text_of(1), "HEAD TEXT           ");
  EXPECT_EQ(*q.position_copies(1), 5);
  EXPECT_EQ(q.position_text_of(2), std::string(20, ' '));
  rig.queues.head(0).copies = 7;  // the display shows the live count
  EXPECT_EQ(*q.position_copies(0), 7);
  ASSERT_EQ(rig.queues.remove_head(0), 0);
  EXPECT_EQ(q.position_name(0), "J0");
  EXPECT_EQ(q.position_text_of(0), "HEAD TEXT           ");
  EXPECT_EQ(q.position_name(1), "J2");
  EXPECT_EQ(q.position_name(2), "");
  EXPECT_EQ(q.position_copies(2), nullptr);
}

TEST(RedrawHook, OnlyWhileTheQueueDisplayIsShown) {
  QueueRig rig;
  std::vector<int> redrawn;
  rig.queues.set_redraw_hook([&](int p) { redrawn.push_back(p); });
  ASSERT_EQ(rig.enter(0, "AB", 1), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  EXPECT_TRUE(redrawn.empty());  // menu 18 is not on the screen
  rig.menus.draw_menu(18);
  ASSERT_EQ(rig.enter(0, "CD", 1), 0);
  EXPECT_EQ(rig.queues.remove_head(0), 0);
  EXPECT_EQ(redrawn, std::vector<int>{0});
}

}  // namespace
}  // namespace kro::test
