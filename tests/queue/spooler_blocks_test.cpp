// Whole-label sends to parallel printers: every port receives what one byte
// per pass would have given it, in the same order, with the same labels
// counted and the same messages, whatever the ports say in between.
#include <gtest/gtest.h>

#include <random>

#include "queue_rig.h"

namespace kro::test {
namespace {

struct Outcome {
  std::array<std::string, 3> received;
  std::array<int, 3> job_ends{};
  std::vector<std::string> shown;
  std::array<int16_t, 3> label_count{};
};

// Three parallel printers, a few jobs each with copies and final parts, ports
// that go busy for a while now and then; ticks until every queue is done.
Outcome run(unsigned seed, bool blocks) {
  QueueRig rig({"L0", "L1", "L2"});
  rig.spooler.set_block_sends(blocks);
  std::mt19937 rnd(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd); };
  for (int p = 0; p < 3; ++p) {
    for (int j = 0, n = pick(1, 4); j < n; ++j) {
      std::string data;
      for (int i = 0, len = pick(1, 300); i < len; ++i)
        data += static_cast<char>('a' + (p * 7 + j + i) % 26);
      int16_t final_part =
          static_cast<int16_t>(pick(0, 1) ? pick(0, static_cast<int>(data.size())) : 0);
      EXPECT_EQ(rig.enter(p, data, pick(1, 5), 0, "J" + std::to_string(j), final_part), 0);
    }
    rig.queues.start_printing(p);
  }
  // Busy stretches: each port scripts runs of ready and busy answers.
  for (auto& port : rig.ports.lpt)
    for (int k = 0; k < 200; ++k) port.script.push_back(pick(0, 4) == 0 ? 0x10 : 0x90);
  rig.take_shown();
  Outcome o;
  for (int t = 0; t < 100000; ++t) {
    rig.spooler.spooler_tick();
    bool any = false;
    for (int p = 0; p < 3; ++p) any = any || rig.queues.printing_active[static_cast<size_t>(p)];
    if (!any) break;
  }
  for (int p = 0; p < 3; ++p) {
    o.received[static_cast<size_t>(p)] = rig.ports.lpt[static_cast<size_t>(p)].received;
    o.job_ends[static_cast<size_t>(p)] = rig.ports.lpt[static_cast<size_t>(p)].job_ends;
    o.label_count[static_cast<size_t>(p)] = rig.queues.queue(p).label_count;
  }
  o.shown = rig.take_shown();
  std::sort(o.shown.begin(), o.shown.end());  // printers finish in another order
  return o;
}

TEST(SpoolerBlocks, PortsReceiveWhatBytePassesGive) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    Outcome bytes = run(seed, false);
    Outcome blocks = run(seed, true);
    EXPECT_EQ(blocks.received, bytes.received);
    EXPECT_EQ(blocks.job_ends, bytes.job_ends);
    EXPECT_EQ(blocks.label_count, bytes.label_count);
    EXPECT_EQ(blocks.shown, bytes.shown);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(blocks.label_count[static_cast<size_t>(p)], 0);
  }
}

TEST(SpoolerBlocks, ASerialPrinterKeepsOneBytePerPass) {
  QueueRig rig({"L0", "C0"});
  rig.printers.slots[1].prio = 3;
  rig.spooler.pace_count[1] = 3;
  ASSERT_EQ(rig.enter(0, std::string(40, 'p'), 1), 0);
  ASSERT_EQ(rig.enter(1, std::string(40, 's'), 1), 0);
  rig.spooler.set_block_sends(true);
  rig.queues.start_printing(0);
  rig.queues.start_printing(1);
  rig.ports.lpt[0].budget = 6;  // the parallel printer goes busy after 6 bytes
  rig.spooler.spool();
  // With a serial printer active the passes are those of the tables: the
  // parallel printer got a byte per pass until it was busy.
  EXPECT_EQ(rig.ports.lpt[0].received, std::string(6, 'p'));
}

}  // namespace
}  // namespace kro::test
