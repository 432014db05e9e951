// A seeded random walk over the queue operations (enter, print, printer
// errors, stop after the label, start, clear, trim) checked after every step
// against a plain model of the queue: the order and counts agree, no two
// live jobs share a byte of the ring, every job's data and header room are
// intact, everything printed is what the model printed, and an emptied
// queue always takes a job of the largest size again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <random>
#include <set>

#include "queue_rig.h"

namespace kro::test {
namespace {

constexpr int32_t H = kJobHeaderSize;

uint8_t pattern_byte(int seed, int k) {
  return static_cast<uint8_t>(
      (static_cast<uint32_t>(seed) * 2654435761u + static_cast<uint32_t>(k) * 40503u) >> 11);
}
std::string pattern(int seed, int len) {
  std::string s(static_cast<size_t>(len), '\0');
  for (int k = 0; k < len; ++k)
    s[static_cast<size_t>(k)] = static_cast<char>(pattern_byte(seed, k));
  return s;
}
std::string job_name(int seed) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "J%04d", seed);
  return buf;
}
int seed_of(std::string_view name) {
  return name.size() == 5 && name[0] == 'J' ? std::atoi(name.data() + 1) : -1;
}

struct ModelJob {
  int seed = -1;  // -1: the EMPTY job
  int len = 0;
  int final_part = 0;
  int copies = 0;
  int sent = 0;       // bytes of the current label
  bool stop = false;  // stops when its current label ends
  bool empty() const { return len == 0 && copies == 0; }
};

struct Model {
  std::deque<ModelJob> jobs{ModelJob{}};
  bool active = false;
  std::string printed;
  int stops = 0;  // "queue empty" stops (InfoText 58)

  int labels() const {
    int n = 0;
    for (const ModelJob& j : jobs) n += j.copies;
    return n;
  }
  // Stop after the current label: the rest of the head waits behind an
  // EMPTY job. Without room for a copy of the head the job is not split and
  // the printer stops after the job.
  int stop_after_label(bool room_for_copy) {
    ModelJob& h = jobs.front();
    if (h.empty()) return 0;
    if (h.stop || (jobs.size() >= 2 && jobs[1].empty())) return 1;
    if (h.copies > 1 && !room_for_copy) {
      ++deferred;
      h.stop = true;
      return 1;
    }
    if (h.copies > 1) ++splits;
    split_head(h.copies - 1);
    return 1;
  }
  int splits = 0, deferred = 0;
  void split_head(int rest) {
    if (rest > 0) {
      ModelJob copy = jobs.front();
      copy.copies = rest;
      copy.sent = 0;
      jobs.insert(jobs.begin() + 1, copy);
      jobs.front().copies = 1;
    }
    jobs.insert(jobs.begin() + 1, ModelJob{});
  }
  // A printer error in the middle of the head's label: the job waits behind
  // an EMPTY head, or, without room for one, stays at the head.
  void error(bool room_for_empty) {
    jobs.front().sent = 0;
    if (room_for_empty)
      jobs.push_front(ModelJob{});
    else
      ++held_at_head;
    active = false;
  }
  int held_at_head = 0;
  int start() {
    if (active) return 1;
    if (jobs.size() == 1 && jobs.front().empty()) return 2;
    if (!jobs.front().empty() && jobs.front().copies > 0) {
      active = true;  // a job held at the head after an error
      return 0;
    }
    jobs.pop_front();
    if (jobs.empty()) jobs.push_back(ModelJob{});
    while (jobs.front().empty() && jobs.size() > 1) jobs.pop_front();
    if (jobs.front().empty()) return 2;
    active = true;
    return 0;
  }
  int clear() {
    int r = stop_after_label(true);
    ModelJob head = jobs.front();
    if (head.stop) head.copies = 1;
    head.stop = false;
    jobs.clear();
    jobs.push_back(head);
    if (r == 1) jobs.push_back(ModelJob{});
    return r;
  }
  int remove_last() {
    if (jobs.size() <= 1 || (jobs.size() == 2 && jobs.back().empty())) return 1;
    jobs.pop_back();
    return 0;
  }
  // The port takes `budget` bytes; labels end and jobs go as the port is ready.
  void print(long budget) {
    while (active && budget > 0) {
      ModelJob& h = jobs.front();
      int label = h.copies > 1 ? h.len - h.final_part : h.len;
      if (h.sent >= label) {
        if (--h.copies > 0) {
          h.sent = 0;
          if (h.stop) {
            h.stop = false;
            jobs.push_front(ModelJob{});
            active = false;
            ++stops;
            break;
          }
        } else {
          jobs.pop_front();
          if (jobs.empty()) jobs.push_back(ModelJob{});
          if (jobs.front().len == 0) {
            active = false;
            ++stops;
            break;
          }
        }
      }
      ModelJob& now = jobs.front();
      if (now.sent < now.len) {
        printed += static_cast<char>(pattern_byte(now.seed, now.sent++));
        --budget;
      }
    }
  }
};

// Everything the ring must satisfy whatever was done to it.
void check_ring(QueueRig& rig, int printer, const Model& m) {
  PrintQueue& q = rig.queues.queue(printer);
  std::vector<const PrintJob*> jobs = rig.walk(printer);
  ASSERT_EQ(jobs.size(), m.jobs.size());
  ASSERT_EQ(q.job_count, static_cast<int>(m.jobs.size()));
  ASSERT_EQ(q.jobs.size(), m.jobs.size()) << "job records left behind";
  ASSERT_EQ(q.label_count, m.labels());
  ASSERT_EQ(rig.queues.printing_active[static_cast<size_t>(printer)], m.active ? 1 : 0);
  ASSERT_EQ(q.head, q.job_at(q.first));
  ASSERT_EQ(q.job_at(q.last), jobs.back());
  const int32_t room = std::max<int32_t>(q.capacity, H);
  std::vector<std::pair<int32_t, int32_t>> spans;
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(i);
    const PrintJob& j = *jobs[i];
    const ModelJob& mj = m.jobs[i];
    ASSERT_EQ(seed_of(j.mask_name.view()), mj.seed);
    ASSERT_EQ(j.data_length, mj.len);
    ASSERT_EQ(j.copies, mj.copies);
    if (i == 0 && m.active) {
      ASSERT_EQ(j.transfer_count, mj.sent);
    }
    ASSERT_EQ(j.prev, i == 0 ? kNoOffset : q.offset_of(*jobs[i - 1]));
    ASSERT_EQ(q.position_job[i], &j);
    const int32_t at = q.offset_of(j);
    const int32_t end = at + PrintQueue::size_of(j);
    ASSERT_GE(at, 0);
    ASSERT_LE(end, room);
    spans.emplace_back(at, end);
    int32_t stamp = 0;
    std::memcpy(&stamp, q.base.get() + at, sizeof stamp);
    ASSERT_EQ(stamp, at) << "header room written over";
    ASSERT_TRUE(rig.data_of(printer, j) == pattern(mj.seed, mj.len)) << "job data written over";
    // Appending writes only outside the live area, so every job lies in it.
    if (q.capacity > 0) {
      bool inside = q.free > q.top ? (at >= q.top && end <= q.free)
                                   : ((at >= q.top && end <= q.capacity) || end <= q.free);
      ASSERT_TRUE(inside) << "job at " << at << "-" << end << " outside the live area top " << q.top
                          << " free " << q.free;
    }
  }
  for (size_t i = jobs.size(); i < q.position_job.size(); ++i)
    ASSERT_EQ(q.position_job[i], nullptr);
  std::set<int32_t> stop_at;
  for (size_t i = 0; i < jobs.size(); ++i)
    if (m.jobs[i].stop) stop_at.insert(q.offset_of(*jobs[i]));
  ASSERT_EQ(q.stop_after_label, stop_at);
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    ASSERT_LE(spans[i - 1].second, spans[i].first) << "two jobs share ring bytes";
  ASSERT_EQ(rig.ports.lpt[static_cast<size_t>(printer)].received.size(), m.printed.size());
  ASSERT_TRUE(rig.ports.lpt[static_cast<size_t>(printer)].received == m.printed);
}

std::string describe(QueueRig& rig, int printer, const Model& m) {
  PrintQueue& q = rig.queues.queue(printer);
  std::string s = "ring top " + std::to_string(q.top) + " free " + std::to_string(q.free) +
                  " wrap " + std::to_string(q.wrap_mark) + " cap " + std::to_string(q.capacity) +
                  " active " +
                  std::to_string(rig.queues.printing_active[static_cast<size_t>(printer)]) +
                  " stops " + std::to_string(q.stop_after_label.size()) + "\n real:";
  for (const PrintJob* j : rig.walk(printer))
    s += " [" + j->mask_name.str() + " @" + std::to_string(q.offset_of(*j)) + "+" +
         std::to_string(PrintQueue::size_of(*j)) + " c" + std::to_string(j->copies) + "]";
  s += "\n model:";
  for (const ModelJob& j : m.jobs)
    s += " [" + (j.seed < 0 ? std::string("EMPTY") : job_name(j.seed)) + " len" +
         std::to_string(j.len) + " c" + std::to_string(j.copies) + (j.stop ? " stop" : "") + "]";
  s += " active " + std::to_string(m.active);
  return s;
}

struct Walk {
  std::vector<std::string> slots;
  int printer;
};

class RingRandomWalk : public ::testing::TestWithParam<std::tuple<int, unsigned>> {};

TEST_P(RingRandomWalk, AgreesWithTheModel) {
  static const Walk kWalks[] = {{{"L0"}, 0}, {{"L0", "L1", "L2"}, 2}};
  const Walk& w = kWalks[std::get<0>(GetParam())];
  std::mt19937 rng(std::get<1>(GetParam()));
  QueueRig rig(w.slots);
  const int p = w.printer;
  FakePorts::Port& port = rig.ports.lpt[static_cast<size_t>(p)];
  Model m;
  int next_seed = 0;
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int refused = 0, entered = 0;

  std::deque<std::string> history;
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    int op = pick(0, 99);
    std::string before = describe(rig, p, m);
    history.push_back("op " + std::to_string(op) + " on\n" + before);
    if (history.size() > 14) history.pop_front();
    if (op < 40) {
      // Enter: a new job, at the tail or behind the head.
      int kind = pick(0, 9);
      int len = kind < 4 ? pick(1, 400) : kind < 8 ? pick(400, 4000) : pick(7000, 8000);
      const bool drained = m.jobs.size() == 1 && m.jobs.front().empty();
      if (drained) len = 8000;
      int where = (op < 30 || drained) ? placement::kAppend : placement::kBehindHead;
      int copies = pick(1, 4);
      int final_part = pick(0, 2) == 0 ? 0 : pick(0, std::min(len - 1, 20));
      int seed = next_seed++;
      const int32_t free_before = rig.queues.queue(p).free;
      const int32_t top_before = rig.queues.queue(p).top;
      const int32_t wrap_before = rig.queues.queue(p).wrap_mark;
      int16_t r = rig.enter(p, pattern(seed, len), copies, where, job_name(seed),
                            static_cast<int16_t>(final_part));
      ASSERT_TRUE(r == 0 || r == 1);
      if (drained && r != 0) {
        for (auto& h : history) std::fprintf(stderr, "%s\n", h.c_str());
        ASSERT_EQ(r, 0) << "an emptied queue refused the largest job\n" << before;
      }
      if (r == 0) {
        ++entered;
        ModelJob j{seed, len, final_part, copies, 0};
        if (where == placement::kAppend)
          m.jobs.push_back(j);
        else
          m.jobs.insert(m.jobs.begin() + 1, j);
      } else {
        ++refused;
        ASSERT_EQ(rig.queues.queue(p).free, free_before);
        ASSERT_EQ(rig.queues.queue(p).top, top_before);
        ASSERT_EQ(rig.queues.queue(p).wrap_mark, wrap_before);
      }
    } else if (op < 62) {
      long budget = pick(0, 3) == 0 ? pick(1, 40) : pick(100, 20000);
      port.budget = budget;
      for (int t = 0;
           t < 100000 && rig.queues.printing_active[static_cast<size_t>(p)] && port.budget > 0; ++t)
        rig.spooler.spooler_tick();
      m.print(budget);
      port.budget = -1;
    } else if (op < 68) {
      if (m.active) {
        port.script.push_back(0x11);
        rig.spooler.spooler_tick();
        m.error(rig.queues.head(p).is_empty_job());
      }
    } else if (op < 75) {
      const size_t jobs_before = rig.walk(p).size();
      int16_t r = rig.queues.requeue_head(p);
      // Whether the ring had room for a copy of the head shows in the queue.
      ASSERT_EQ(r, m.stop_after_label(rig.walk(p).size() != jobs_before));
    } else if (op < 87) {
      ASSERT_EQ(rig.queues.start_printing(p), m.start());
    } else if (op < 90) {
      rig.answer = 'Y';
      ASSERT_EQ(rig.queues.clear_queue(p), m.clear());
    } else {
      ASSERT_EQ(rig.queues.remove_last_job(p), m.remove_last());
    }
    check_ring(rig, p, m);
    if (HasFatalFailure()) {
      for (auto& h : history) std::fprintf(stderr, "%s\n", h.c_str());
      std::fprintf(stderr, "after:\n%s\n", describe(rig, p, m).c_str());
      return;
    }
  }
  // The walk must have met both outcomes of entering many times.
  EXPECT_GT(entered, 200);
  EXPECT_GT(refused, 50);
  EXPECT_GT(m.printed.size(), 100000u);
  EXPECT_GT(m.splits, 0);
  EXPECT_EQ(m.held_at_head, 0) << "an error found no room for the EMPTY head";
  std::printf("entered %d, refused %d, stops split %d, stops at the label end %d\n", entered,
              refused, m.splits, m.deferred);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RingRandomWalk,
                         ::testing::Combine(::testing::Values(0, 1),
                                            ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u)));

}  // namespace
}  // namespace kro::test
