// The spooler tables: the label-end rule, the status bytes of the printer
// and serial BIOS with their messages, the pacing of serial printers, the
// end of the queue, printer errors in the middle of a label, and the
// polling contract with the line editor.
#include "queue/spooler.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "platform/terminal_signals.h"
#include "queue_rig.h"

namespace kro::test {
namespace {

using Names = std::vector<std::string>;

std::string labels(const std::string& data, int copies, int final_part) {
  std::string out;
  for (int c = copies; c > 1; --c)
    out += data.substr(0, data.size() - static_cast<size_t>(final_part));
  return out + data;
}

// Labels on their way when the operator stops the job and the printer then
// fails: the labels the printer took count, the others come back to the head
// with the values they were sent with, and the stop still holds after them.
TEST(SpoolerWindow, AStopAndThenAFaultWithLabelsOnTheirWay) {
  auto label = [](int i) {
    char s[32];
    std::snprintf(s, sizeof s, "N: %04d\r\nBODY\r\n", i);
    return std::string(s);
  };
  const size_t size = label(1).size();
  QueueRig rig;
  PrintJob job = numbered_job("NUMBERS", 10, 3);
  ASSERT_EQ(rig.queues.enter_job(0, job, label(1), placement::kAppend, 0), 0);
  FakePorts::Port& port = rig.ports.lpt[0];
  port.windowed = true;
  port.budget = static_cast<long>(3 * size + size / 2);  // labels 1-3 and half of 4
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  for (int i = 0; i < 20; ++i) rig.spooler.spooler_tick();
  PrintQueue& q = rig.queues.queue(0);
  ASSERT_EQ(port.received.size(), 3 * size + size / 2);
  EXPECT_EQ(q.in_flight.size(), 3u);
  EXPECT_EQ(q.labels_left(), 10) << "nothing counts before the printer took it";

  port.acked = size;  // the printer took label 1
  rig.spooler.spooler_tick();
  EXPECT_EQ(q.in_flight.size(), 2u);
  EXPECT_EQ(q.labels_left(), 9);

  ASSERT_EQ(rig.queues.requeue_head(0), 1);  // stop after the label being sent
  port.script.push_back(0x11);               // and the printer fails
  rig.spooler.spooler_tick();
  EXPECT_FALSE(rig.queues.printing_active[0]);
  EXPECT_TRUE(q.in_flight.empty());
  EXPECT_EQ(q.labels_left(), 9);
  EXPECT_EQ(rig.names(0), (Names{"EMPTY   ", "NUMBERS", "EMPTY   ", "NUMBERS"}));
  EXPECT_EQ(rig.walk(0)[1]->copies, 3) << "labels 2 and 3 on their way, 4 being sent";
  EXPECT_EQ(rig.data_of(0, *rig.walk(0)[1]), label(2));

  // Started again: labels 2 to 4 with their own numbers, then the stop.
  const size_t before = port.received.size();
  port.budget = -1;
  port.acked = UINT64_MAX;
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  for (int i = 0; i < 200 && rig.queues.printing_active[0]; ++i) rig.spooler.spooler_tick();
  EXPECT_EQ(port.received.substr(before), label(2) + label(3) + label(4));
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  for (int i = 0; i < 200 && rig.queues.printing_active[0]; ++i) rig.spooler.spooler_tick();
  std::string rest;
  for (int i = 5; i <= 10; ++i) rest += label(i);
  EXPECT_EQ(port.received.substr(before + 3 * size), rest);
  EXPECT_EQ(q.labels_left(), 0);
}

// The printer fails just after a whole label went to the port, before the
// label was counted as on its way: whether it prints again depends only on
// whether the printer took its last byte, wherever the spooler meets the fault.
TEST(SpoolerWindow, AFaultJustAfterAWholeLabelWentToThePort) {
  auto label = [](int i) {
    char s[32];
    std::snprintf(s, sizeof s, "N: %04d\r\nBODY\r\n", i);
    return std::string(s);
  };
  const size_t size = label(1).size();
  struct Case {
    const char* name;
    size_t ready_answers;  // before the failing one; one per byte, then the label end
    uint64_t taken;        // by the printer before it failed
    int first_again;       // the label the restart begins with
  };
  const Case cases[] = {
      {"found at the label end, label taken", size + 1, size, 2},
      {"found at the label end, last byte lost", size + 1, size - 1, 1},
      {"found on the next look, label taken", size, size, 2},
      {"found on the next look, last byte lost", size, size - 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueueRig rig;
    PrintJob job = numbered_job("NUMBERS", 5, 3);
    ASSERT_EQ(rig.queues.enter_job(0, job, label(1), placement::kAppend, 0), 0);
    FakePorts::Port& port = rig.ports.lpt[0];
    port.windowed = true;
    port.acked = c.taken;
    port.script.assign(c.ready_answers, 0x90);
    port.script.push_back(0x11);
    ASSERT_EQ(rig.queues.start_printing(0), 0);
    rig.spooler.spooler_tick();
    ASSERT_FALSE(rig.queues.printing_active[0]);
    ASSERT_EQ(port.received, label(1));
    PrintQueue& q = rig.queues.queue(0);
    EXPECT_TRUE(q.in_flight.empty());
    EXPECT_EQ(q.labels_left(), 5 - (c.first_again - 1));
    ASSERT_EQ(rig.names(0), (Names{"EMPTY   ", "NUMBERS"}));

    port.acked = UINT64_MAX;
    ASSERT_EQ(rig.queues.start_printing(0), 0);
    rig.drain();
    std::string rest;
    for (int i = c.first_again; i <= 5; ++i) rest += label(i);
    EXPECT_EQ(port.received.substr(size), rest);
    EXPECT_EQ(q.labels_left(), 0);
  }
}

// Numbered labels "N: 0001" whose counter steps between labels, in jobs
// that follow each other on one windowed port.
std::string numbered(int i) {
  char s[32];
  std::snprintf(s, sizeof s, "N: %04d\r\n", i);
  return s;
}
const size_t kNumbered = numbered(1).size();

int16_t enter_numbered(QueueRig& rig, const std::string& name, int first, int copies,
                       size_t pad = 0) {
  PrintJob job = numbered_job(name, copies, 3);
  return rig.queues.enter_job(0, job, numbered(first) + std::string(pad, '.'), placement::kAppend,
                              0);
}

std::string numbered_run(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += numbered(i);
  return s;
}

// The next job starts while the last labels of the one before are on their
// way; a fault then brings the finished job back into the ring with the
// labels the printer did not take, in front of the next one.
TEST(SpoolerWindow, TheNextJobGoesWhileTheLastLabelsOfTheOneBeforeAreOnTheirWay) {
  QueueRig rig;
  ASSERT_EQ(enter_numbered(rig, "FIRST", 1, 3), 0);
  ASSERT_EQ(enter_numbered(rig, "SECOND", 4, 3), 0);
  FakePorts::Port& port = rig.ports.lpt[0];
  port.windowed = true;
  port.budget = static_cast<long>(3 * kNumbered + kNumbered / 2);  // FIRST and half of label 4
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  for (int i = 0; i < 40; ++i) rig.spooler.spooler_tick();
  PrintQueue& q = rig.queues.queue(0);
  ASSERT_EQ(port.received, numbered_run(1, 3) + numbered(4).substr(0, kNumbered / 2));
  EXPECT_EQ(rig.names(0), Names{"SECOND"}) << "the finished job left the ring";
  EXPECT_EQ(port.job_end_at, std::vector<size_t>{3 * kNumbered});
  EXPECT_EQ(q.in_flight.size(), 3u);
  EXPECT_EQ(q.head_in_flight(), 0);
  EXPECT_EQ(q.labels_left(), 6) << "nothing counts before the printer took it";

  port.acked = kNumbered;  // the printer took label 1
  rig.spooler.spooler_tick();
  EXPECT_EQ(q.labels_left(), 5);

  port.script.push_back(0x11);  // and fails
  rig.spooler.spooler_tick();
  ASSERT_FALSE(rig.queues.printing_active[0]);
  EXPECT_TRUE(q.in_flight.empty());
  EXPECT_TRUE(q.resend.empty()) << "the finished job is back in the ring";
  ASSERT_EQ(rig.names(0), (Names{"EMPTY   ", "FIRST", "SECOND"}));
  EXPECT_EQ(rig.walk(0)[1]->copies, 2);
  EXPECT_EQ(rig.data_of(0, *rig.walk(0)[1]), numbered(2));
  EXPECT_EQ(rig.walk(0)[2]->copies, 3);
  EXPECT_EQ(rig.walk(0)[2]->transfer_count, 0);
  EXPECT_EQ(q.labels_left(), 5);

  const size_t before = port.received.size();
  port.budget = -1;
  port.acked = UINT64_MAX;
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.drain();
  EXPECT_EQ(port.received.substr(before), numbered_run(2, 6));
  EXPECT_EQ(q.labels_left(), 0);
}

// Past the queue's end the printer stays on while its labels are on their
// way: a job entered meanwhile follows at once, the port hears of the first
// job's end before the second's bytes, and a stop asked meanwhile holds.
TEST(SpoolerWindow, PastTheQueueEndUntilTheLabelsArePassedOn) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "with a stop asked" : "without a stop");
    QueueRig rig;
    ASSERT_EQ(enter_numbered(rig, "FIRST", 1, 3), 0);
    FakePorts::Port& port = rig.ports.lpt[0];
    port.windowed = true;
    ASSERT_EQ(rig.queues.start_printing(0), 0);
    for (int i = 0; i < 40; ++i) rig.spooler.spooler_tick();
    PrintQueue& q = rig.queues.queue(0);
    ASSERT_EQ(port.received, numbered_run(1, 3));
    EXPECT_EQ(rig.names(0), Names{"EMPTY   "});
    EXPECT_TRUE(rig.queues.printing_active[0]);
    EXPECT_EQ(q.labels_left(), 3);
    EXPECT_TRUE(port.job_end_at.empty()) << "the job's end waits for its labels";
    rig.take_shown();

    if (stop) {
      EXPECT_EQ(rig.queues.requeue_head(0), 1);
    }
    ASSERT_EQ(enter_numbered(rig, "SECOND", 4, 2), 0);
    rig.take_shown();
    for (int i = 0; i < 40; ++i) rig.spooler.spooler_tick();
    if (!stop) {
      EXPECT_EQ(port.received, numbered_run(1, 5));
      EXPECT_EQ(port.job_end_at, std::vector<size_t>{3 * kNumbered});
    } else {
      EXPECT_EQ(port.received, numbered_run(1, 3));
    }
    EXPECT_TRUE(rig.queues.printing_active[0]);

    port.acked = UINT64_MAX;
    rig.drain();
    EXPECT_EQ(rig.take_shown(), Names{"T58 1"});
    if (!stop) {
      EXPECT_EQ(q.labels_left(), 0);
      EXPECT_EQ(port.job_end_at, (std::vector<size_t>{3 * kNumbered, 5 * kNumbered}));
    } else {
      EXPECT_EQ(rig.names(0), (Names{"EMPTY   ", "SECOND"}));
      EXPECT_EQ(q.labels_left(), 2);
      EXPECT_EQ(port.job_end_at, std::vector<size_t>{3 * kNumbered});
    }
  }
}

// A finished job whose labels a fault sent back, with no room left in the
// ring to enter it again: its labels go from memory before the head, and a
// cleared queue drops them with the jobs.
TEST(SpoolerWindow, LabelsOfAFinishedJobWithoutRoomToComeBack) {
  for (bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "cleared" : "printed");
    QueueRig rig;
    // A large first job, and the ring filled behind it.
    const size_t pad = 8000 - kNumbered, size = kNumbered + pad;
    auto label = [&](int i) { return numbered(i) + std::string(pad, '.'); };
    ASSERT_EQ(enter_numbered(rig, "FIRST", 1, 3, pad), 0);
    int big = 0;
    while (big < 50 && rig.enter(0, std::string(1000, 'B'), 1, 0, "BIG") == 0) ++big;
    ASSERT_GE(big, 2);
    FakePorts::Port& port = rig.ports.lpt[0];
    port.windowed = true;
    port.budget = static_cast<long>(3 * size + 100);
    ASSERT_EQ(rig.queues.start_printing(0), 0);
    for (int i = 0; i < 200000 && port.budget != 0; ++i) rig.spooler.spooler_tick();
    ASSERT_EQ(port.received.size(), 3 * size + 100);
    // The ring takes other jobs where the finished one was, up to its reserve.
    int late = 0;
    while (late < 50 && rig.enter(0, std::string(1000, 'C'), 1, 0, "LATE") == 0) ++late;
    ASSERT_GE(late, 1);
    PrintQueue& q = rig.queues.queue(0);
    port.acked = size;
    port.script.push_back(0x11);
    rig.spooler.spooler_tick();
    ASSERT_FALSE(rig.queues.printing_active[0]);
    ASSERT_EQ(q.resend.size(), 2u) << "labels 2 and 3 wait in memory";
    EXPECT_EQ(rig.names(0)[0], "EMPTY   ");
    EXPECT_EQ(rig.names(0)[1], "BIG");
    EXPECT_EQ(q.labels_left(), 2 + big + late);
    const size_t before = port.received.size();
    port.budget = -1;
    port.acked = UINT64_MAX;
    if (clear) {
      EXPECT_EQ(rig.queues.clear_queue(0), 0);
      EXPECT_EQ(q.labels_left(), 0);
      EXPECT_EQ(rig.queues.start_printing(0), 2);
      EXPECT_EQ(port.received.size(), before);
      continue;
    }
    ASSERT_EQ(rig.queues.start_printing(0), 0);
    rig.drain();
    std::string rest = label(2) + label(3);
    for (int i = 0; i < big; ++i) rest += std::string(1000, 'B');
    for (int i = 0; i < late; ++i) rest += std::string(1000, 'C');
    EXPECT_EQ(port.received.substr(before), rest);
    EXPECT_EQ(q.labels_left(), 0);
  }
}

TEST(LabelEndRule, Cases) {
  struct Case {
    int p, n, c, k, m, f;
    bool complete;
  } cases[] = {
      {10, 10, 1, 0, 0, 0, true},  // 1: all sent
      {9, 10, 1, 0, 0, 3, false},  // the last copy is sent in full
      {7, 10, 2, 0, 0, 3, true},   // 2: k = 0, more copies: without the final part
      {6, 10, 2, 0, 0, 3, false}, {7, 10, 2, 1, 2, 3, true},  // 2: print mode above 1
      {7, 10, 2, 1, 0, 3, false},  // k = 1, mode 0: no rule but the first
      {6, 10, 2, 2, 0, 3, true},   // 3: k above 1, one byte less
      {5, 10, 2, 2, 0, 3, false}, {9, 10, 2, 2, 1, 3, true},  // 4: mode 1 leaves out one byte only
      {8, 10, 2, 2, 1, 3, false}, {0, 0, 3, 0, 0, 0, true},   // a job without data
  };
  for (const Case& c : cases) {
    PrintJob j;
    j.transfer_count = static_cast<int16_t>(c.p);
    j.data_length = static_cast<int16_t>(c.n);
    j.copies = static_cast<int16_t>(c.c);
    j.k_countdown = static_cast<int16_t>(c.k);
    j.job_print_mode = static_cast<int16_t>(c.m);
    j.final_part_length = static_cast<int16_t>(c.f);
    EXPECT_EQ(label_complete(j), c.complete)
        << "p " << c.p << " n " << c.n << " c " << c.c << " k " << c.k << " m " << c.m;
  }
}

TEST(Spooler, ThreeCopiesWithAFinalPartOfFive) {
  QueueRig rig;
  const std::string data = "HEAD-LABEL-BODY-TAIL";  // n = 20
  ASSERT_EQ(rig.enter(0, data, 3, 0, "JOB", 5), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.take_shown();
  rig.drain();
  const std::string first = data.substr(0, 15);
  EXPECT_EQ(rig.ports.lpt[0].received, first + first + data);
  EXPECT_EQ(rig.ports.lpt[0].job_end_at, std::vector<size_t>{15 + 15 + 20});
  // The end of the queue: the head is the EMPTY job and the printer is named.
  EXPECT_EQ(rig.names(0), Names{"EMPTY   "});
  EXPECT_EQ(rig.queues.printing_active[0], 0);
  EXPECT_EQ(rig.queues.queue(0).label_count, 0);
  EXPECT_EQ(rig.take_shown(), Names{"T58 1"});
}

TEST(Spooler, ASignalThatEndsTheProgramWhilePrintingSaysTheQueueIsLost) {
  for (bool finished : {false, true}) {
    SCOPED_TRACE(finished ? "after the queue ran out" : "while printing");
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(pipe_fds[1], 2);
      terminal_signals::install_handlers();
      QueueRig rig;
      if (rig.enter(0, "HEAD-LABEL-BODY-TAIL", 30000, 0, "JOB", 5) != 0 ||
          rig.queues.start_printing(0) != 0)
        ::_exit(3);
      rig.spooler.spooler_tick();
      if (finished) rig.drain();
      ::raise(SIGHUP);
      ::_exit(4);
    }
    ::close(pipe_fds[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
      said.append(buffer, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGHUP) << status;
    EXPECT_EQ(said.find("the labels not yet printed are lost") != std::string::npos, !finished)
        << said;
  }
}

TEST(Spooler, JobsFollowEachOtherOnSeveralPrinters) {
  QueueRig rig({"L1", "C1", "L2"});
  ASSERT_EQ(rig.enter(0, "AAAA", 2, 0, "A1"), 0);
  ASSERT_EQ(rig.enter(0, "BB", 1, 0, "A2"), 0);
  ASSERT_EQ(rig.enter(1, "serial", 1), 0);
  ASSERT_EQ(rig.enter(2, "third", 3), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(rig.queues.start_printing(i), 0);
  rig.take_shown();
  rig.drain();
  EXPECT_EQ(rig.ports.lpt[1].received, "AAAAAAAABB");
  EXPECT_EQ(rig.ports.lpt[1].job_end_at, (std::vector<size_t>{8, 10}));
  EXPECT_EQ(rig.ports.com[1].received, "serial");
  EXPECT_EQ(rig.ports.lpt[2].received, "thirdthirdthird");
  EXPECT_EQ(rig.ports.lpt[0].status_queries, 0);
  EXPECT_EQ(rig.ports.com[0].status_queries, 0);
  Names shown = rig.take_shown();
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (Names{"T58 1", "T58 2", "T58 3"}));
}

TEST(ParallelStatus, TableRowByRow) {
  struct Row {
    uint8_t status;
    int16_t state;
    const char* message;  // "" for none
  } rows[] = {
      {0x90, 0, ""},       {0xD0, 0, ""},       {0x10, 1, ""},      {0xB0, 2, "T64 2"},
      {0x11, 2, "T59 2"},  {0x01, 2, "T59 2"},  {0x29, 2, "T59 2"}, {0x30, 2, "T60 2"},
      {0x20, 2, "T60 2"},  {0x18, 2, "T61 2"},  {0x08, 2, "T61 2"}, {0x80, 1, "T62 80"},
      {0x00, 1, "T62 00"}, {0x50, 1, "T62 50"},
  };
  QueueRig rig({"C0", "L2"});
  for (const Row& r : rows) {
    rig.ports.lpt[2].script.push_back(r.status);
    EXPECT_EQ(rig.spooler.parallel_status(1), r.state) << std::hex << int(r.status);
    Names expected;
    if (*r.message) expected.push_back(r.message);
    EXPECT_EQ(rig.take_shown(), expected) << std::hex << int(r.status);
  }
}

TEST(SerialStatus, TableRowByRow) {
  struct Row {
    uint8_t status;
    int16_t state;
    const char* message;
  } rows[] = {
      {0x60, 0, ""}, {0x00, 0, ""},       {0x70, 0, ""},       {0x80, 2, "T59 1"},
      {0x88, 1, ""}, {0x08, 1, ""},       {0x04, 1, ""},       {0x02, 1, ""},
      {0x90, 0, ""}, {0x81, 1, "T62 81"}, {0xC0, 1, "T62 C0"},
  };
  QueueRig rig({"C1"});
  for (const Row& r : rows) {
    rig.ports.com[1].script.push_back(r.status);
    EXPECT_EQ(rig.spooler.serial_status(0), r.state) << std::hex << int(r.status);
    Names expected;
    if (*r.message) expected.push_back(r.message);
    EXPECT_EQ(rig.take_shown(), expected) << std::hex << int(r.status);
  }
}

TEST(Spooler, BusyLeavesTheJobAndPaperOutStopsThePrinter) {
  QueueRig rig;
  ASSERT_EQ(rig.enter(0, "ABCDEF", 1), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.take_shown();
  rig.ports.lpt[0].script = {0x90, 0x90, 0x10};
  rig.spooler.spooler_tick();
  EXPECT_EQ(rig.ports.lpt[0].received, "AB");
  EXPECT_EQ(rig.queues.head(0).transfer_count, 2);
  EXPECT_EQ(rig.queues.printing_active[0], 1);
  EXPECT_TRUE(rig.take_shown().empty());
  rig.ports.lpt[0].script = {0x30};
  rig.spooler.spooler_tick();
  EXPECT_EQ(rig.queues.printing_active[0], 0);
  EXPECT_EQ(rig.take_shown(), Names{"T60 1"});
}

TEST(Spooler, UnusualStatusIsReportedOnEveryPoll) {
  QueueRig rig;
  ASSERT_EQ(rig.enter(0, "ABCDEF", 1), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.take_shown();
  rig.ports.lpt[0].standing = 0x40;
  rig.spooler.spooler_tick();
  rig.spooler.spooler_tick();
  EXPECT_EQ(rig.take_shown(), (Names{"T62 40", "T62 40"}));
  EXPECT_EQ(rig.queues.printing_active[0], 1);
  EXPECT_EQ(rig.ports.lpt[0].received, "");
}

TEST(Spooler, SerialPrinterIsPacedByItsPrio) {
  QueueRig rig({"L0", "C0"});
  rig.printers.slots[1].prio = 3;
  ASSERT_EQ(rig.enter(0, std::string(100, 'p'), 1), 0);
  ASSERT_EQ(rig.enter(1, std::string(100, 's'), 1), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  ASSERT_EQ(rig.queues.start_printing(1), 0);
  rig.ports.lpt[0].budget = 9;
  rig.ports.tracing = true;
  rig.spooler.spooler_tick();
  // Nine passes feed the LPT printer; the COM printer is asked and fed on
  // the first, fourth and seventh. Pass 10 finds the LPT printer busy and
  // the COM printer due again; pass 11 finds nothing ready and ends the call.
  std::string expected;
  for (int pass = 1; pass <= 9; ++pass)
    expected += std::string("L0? L0< ") + (pass % 3 == 1 ? "C0? C0< " : "");
  expected += "L0? C0? C0< L0? ";
  EXPECT_EQ(rig.ports.trace, expected);
  EXPECT_EQ(rig.ports.com[0].received, "ssss");

  // Alone, the COM printer is still fed on every third pass; a tick that
  // feeds it makes one more pass, so that is every second tick.
  rig.ports.lpt[0].standing = 0x10;
  for (int t = 0; t < 9; ++t) rig.spooler.spooler_tick();
  EXPECT_EQ(rig.ports.com[0].received,
            "ssss"
            "ssss");
}

TEST(Spooler, NoActivePrinterMeansNoPortAccess) {
  QueueRig rig({"L0", "C0", "L1"});
  ASSERT_EQ(rig.enter(0, "DATA", 1), 0);  // queued, not started
  for (int t = 0; t < 100; ++t) rig.spooler.spooler_tick();
  EXPECT_EQ(rig.ports.total_queries(), 0);
  EXPECT_EQ(rig.ports.flushes, 0);
  EXPECT_FALSE(rig.spooler.take_activity());
}

TEST(Spooler, AnErrorMidLabelKeepsTheInterruptedLabel) {
  QueueRig rig;
  const std::string data = "0123456789";
  ASSERT_EQ(rig.enter(0, data, 3), 0);
  ASSERT_EQ(rig.enter(0, "NEXT", 1, 0, "J2"), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.take_shown();
  rig.ports.lpt[0].budget = 15;  // the first label and half the second
  rig.spooler.spooler_tick();
  ASSERT_EQ(rig.queues.head(0).copies, 2);
  ASSERT_EQ(rig.queues.head(0).transfer_count, 5);
  rig.ports.lpt[0].budget = -1;
  rig.ports.lpt[0].script = {0x11};
  rig.spooler.spooler_tick();
  EXPECT_EQ(rig.take_shown(), Names{"T59 1"});
  EXPECT_EQ(rig.queues.printing_active[0], 0);
  EXPECT_EQ(rig.ports.lpt[0].job_end_at, std::vector<size_t>{15});  // interrupted
  ASSERT_EQ(rig.names(0), (Names{"EMPTY   ", "JOB", "J2"}));
  const PrintJob& job = *rig.walk(0)[1];
  EXPECT_EQ(job.copies, 2);  // the interrupted label and the last one
  EXPECT_EQ(job.transfer_count, 0);
  EXPECT_EQ(rig.queues.queue(0).label_count, 3);
  EXPECT_EQ(rig.data_of(0, job), data);

  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.drain();
  EXPECT_EQ(rig.ports.lpt[0].received, data + "01234" + data + data + "NEXT");
}

TEST(Spooler, StopAfterTheLabelWithoutRoomToSplitTheJob) {
  QueueRig rig({"L0", "L1", "L2"});  // 20,479-byte rings
  const std::string data(8000, 'x');
  ASSERT_EQ(rig.enter(0, data, 5), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.ports.lpt[0].budget = 100;
  rig.spooler.spooler_tick();
  rig.take_shown();
  // A copy of the job does not fit beside it: the stop waits for the label end.
  EXPECT_EQ(rig.queues.requeue_head(0), 1);
  EXPECT_EQ(rig.names(0), Names{"JOB"});
  EXPECT_EQ(rig.queues.requeue_head(0), 1);  // already asked
  rig.ports.lpt[0].budget = -1;
  rig.drain();
  EXPECT_EQ(rig.ports.lpt[0].received.size(), 8000u);
  // What was sent before the stop is a job to the port.
  EXPECT_EQ(rig.ports.lpt[0].job_end_at, std::vector<size_t>{8000u});
  EXPECT_EQ(rig.take_shown(), Names{"T58 1"});
  ASSERT_EQ(rig.names(0), (Names{"EMPTY   ", "JOB"}));
  EXPECT_EQ(rig.walk(0)[1]->copies, 4);
  EXPECT_EQ(rig.queues.queue(0).label_count, 4);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.drain();
  EXPECT_EQ(rig.ports.lpt[0].received.size(), 5 * 8000u);
}

TEST(Spooler, StopAfterTheLabelSplitsTheJob) {
  QueueRig rig;
  ASSERT_EQ(rig.enter(0, "ABCDEFGH", 4, 0, "JOB", 3), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.ports.lpt[0].budget = 7;  // 5 bytes of the first label, 2 of the second
  rig.spooler.spooler_tick();
  ASSERT_EQ(rig.queues.requeue_head(0), 1);
  ASSERT_EQ(rig.names(0), (Names{"JOB", "EMPTY   ", "JOB"}));
  rig.ports.lpt[0].budget = -1;
  rig.drain();
  // The head's label is now its last and is sent in full; the two labels
  // not begun wait in the copy.
  EXPECT_EQ(rig.ports.lpt[0].received,
            "ABCDE"
            "ABCDEFGH");
  EXPECT_EQ(rig.walk(0)[1]->copies, 2);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.drain();
  EXPECT_EQ(rig.ports.lpt[0].received,
            "ABCDE"
            "ABCDEFGH" +
                labels("ABCDEFGH", 2, 3));
}

TEST(Spooler, ActivityAndTheWaitSet) {
  QueueRig rig;
  ASSERT_EQ(rig.enter(0, "ABC", 1), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  rig.ports.lpt[0].standing = 0x10;  // busy
  rig.spooler.spooler_tick();
  EXPECT_FALSE(rig.spooler.take_activity());
  WaitSet wait;
  rig.spooler.fill_wait_set(wait);
  EXPECT_EQ(rig.ports.wait_sets, 1);
  rig.ports.lpt[0].standing = 0x90;
  rig.spooler.spooler_tick();
  EXPECT_TRUE(rig.spooler.take_activity());
  EXPECT_FALSE(rig.spooler.take_activity());
  EXPECT_GE(rig.ports.flushes, 1);
}

TEST(Spooler, ACycleThatHasHadItsTimeLeavesThePortsAlone) {
  QueueRig rig;
  ASSERT_EQ(rig.enter(0, std::string(8000, 'z'), 30000), 0);
  ASSERT_EQ(rig.queues.start_printing(0), 0);
  // A port that is always ready: one tick still returns.
  rig.spooler.spooler_tick();
  EXPECT_GT(rig.ports.lpt[0].received.size(), 0u);
  rig.spooler.begin_cycle();
  std::this_thread::sleep_for(Spooler::kTimeBound + std::chrono::milliseconds(1));
  const int queries = rig.ports.total_queries();
  for (int t = 0; t < 99; ++t) rig.spooler.tick();
  EXPECT_EQ(rig.ports.total_queries(), queries);
  // The next cycle feeds the printer again.
  rig.spooler.begin_cycle();
  rig.spooler.tick();
  EXPECT_GT(rig.ports.total_queries(), queries);
}

}  // namespace
}  // namespace kro::test
