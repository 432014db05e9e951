// The spooler through the real printer ports, driven the way the program
// drives it: every look at the keyboard goes through the line editor, which
// runs the spooler's cycles, and F3 typed on the script keyboard starts the
// printer. A job of 25 numbered labels goes to the loopback printer
// simulator, to a pty and to a FIFO; each target fails in the middle of
// label 7, and after the restart label 7 arrives again from its first byte,
// so that every label asked for arrives complete exactly once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/host_settings.h"
#include "platform/printer_ports.h"
#include "queue/label_advance.h"
#include "queue/port_access.h"
#include "queue/print_queue.h"
#include "queue/spooler.h"
#include "queue_rig.h"
#include "support/printer_sim.h"
#include "support/shell_fixture.h"

namespace kro::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kLabels = 25;

// Label i of a numbered job: the line "LABEL 0007", then lines of filler.
// The number is a counter of the job, stepped between labels.
std::string label_text(int i, int size) {
  char head[16];
  std::snprintf(head, sizeof head, "LABEL %04d\r\n", i);
  std::string s = head;
  while (static_cast<int>(s.size()) < size) {
    s += (s.size() % 64 == 62)   ? '\r'
         : (s.size() % 64 == 63) ? '\n'
                                 : static_cast<char>('A' + s.size() % 26);
  }
  return s.substr(0, static_cast<size_t>(size));
}
std::string labels(int from, int to, int size) {
  std::string s;
  for (int i = from; i <= to; ++i) s += label_text(i, size);
  return s;
}

// The labels of a byte stream that arrived complete, by number.
std::vector<int> complete_labels(const std::string& got, int size) {
  std::vector<int> numbers;
  for (size_t at = 0; at + static_cast<size_t>(size) <= got.size();
       at += static_cast<size_t>(size)) {
    int n = std::atoi(got.c_str() + at + 6);
    if (got.compare(at, static_cast<size_t>(size), label_text(n, size)) == 0) numbers.push_back(n);
  }
  return numbers;
}

struct PortRig {
  ShellFixture sh;
  Mask mask;
  PrintQueues queues{sh.shell, mask};
  HostSettings settings;
  std::unique_ptr<PortBios> bios;
  std::unique_ptr<BiosPorts> ports;
  std::unique_ptr<Spooler> spooler;
  int label_size = 0;

  // One printer on COM1 (serial) or LPT1 with the given target.
  PortRig(bool serial, const std::string& target, int16_t prio = 0) {
    sh.set_info_text(39, "Printer %d started");
    sh.set_info_text(58, "Printer %d has no more labels");
    sh.set_info_text(59, "Printer %d does not answer");
    sh.printers.printer_count = 1;
    PrinterSlot& slot = sh.printers.slots[0];
    slot.type = model::kOrm;
    slot.serial = serial ? 1 : 0;
    slot.port_number = 0;
    slot.prio = prio;
    settings.set(serial ? "COM1" : "LPT1", target);
    bios = std::make_unique<PortBios>(settings, sh.data_dir.path());
    ports = std::make_unique<BiosPorts>(*bios);
    spooler = std::make_unique<Spooler>(queues, *ports);
    sh.editor.set_tick_hook(spooler.get());
    EXPECT_EQ(queues.init_queues(), 0);
  }
  ~PortRig() { sh.editor.set_tick_hook(nullptr); }

  void enter_numbered_job(int size, int first = 1, int copies = kLabels) {
    label_size = size;
    std::string data = label_text(first, size);
    PrintJob job = numbered_job("NUMBERS", copies, 6);
    ASSERT_EQ(queues.enter_job(0, job, data, placement::kAppend, 0), 0);
  }

  // One look at the keyboard, as a menu does; F3 starts the printer.
  void look() {
    std::string buffer;
    if (sh.editor.edit_line(0, buffer) == 61) queues.start_printing(0);
  }
  bool printing() const { return queues.printing_active[0] != 0; }
  // Looks at the keyboard until the printer stops (or the time is up).
  bool run_until_stopped(std::chrono::milliseconds limit,
                         const std::function<void()>& between = nullptr) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      look();
      if (between) between();
      if (!printing() && sh.keys.remaining() == 0) return true;
    }
    return false;
  }
  // The label being sent (1-based) and the bytes of the job handed to the port.
  int label() { return kLabels - queues.head(0).copies + 1; }
  size_t sent() {
    return static_cast<size_t>((label() - 1) * label_size + queues.head(0).transfer_count);
  }
  // Looks at the keyboard until at least `into` bytes of label n are sent;
  // `before` runs before each look.
  void run_into_label(int n, int into, const std::function<void()>& before = nullptr) {
    auto end = Clock::now() + 20s;
    while (Clock::now() < end) {
      if (before) before();
      look();
      ASSERT_TRUE(printing() || sh.keys.remaining() > 0);
      if (!printing()) continue;
      if (label() > n) FAIL() << "the printer went past label " << n;
      if (label() == n && queues.head(0).transfer_count >= into) return;
    }
    FAIL() << "label " << n << " was not reached";
  }

  // The state after a printer error: the job waits behind the EMPTY head
  // with label 7 first and copies for labels 7 to 25.
  void expect_held_at_label_7() {
    EXPECT_FALSE(printing());
    EXPECT_NE(sh.row(22).find("Printer 1 does not answer"), std::string::npos) << sh.row(22);
    ASSERT_EQ(queues.queue(0).job_count, 2);
    EXPECT_EQ(queues.head(0).mask_name, "EMPTY   ");
    PrintQueue& q = queues.queue(0);
    const PrintJob& job = *q.job_at(q.head->next);
    EXPECT_EQ(job.copies, kLabels - 6);
    EXPECT_EQ(job.transfer_count, 0);
    EXPECT_EQ(q.label_count, kLabels - 6);
  }
};

// Every label asked for arrived complete exactly once over the connections.
void expect_all_labels_once(const std::vector<std::string>& streams, int size) {
  std::vector<int> all;
  for (const std::string& s : streams)
    for (int n : complete_labels(s, size)) all.push_back(n);
  std::sort(all.begin(), all.end());
  std::vector<int> asked;
  for (int i = 1; i <= kLabels; ++i) asked.push_back(i);
  EXPECT_EQ(all, asked);
}

TEST(SpoolerOnPorts, TwentyFiveLabelsReachTheNetworkPrinterByteForByte) {
  PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  PortRig rig(false, sim.target());
  rig.enter_numbered_job(8000);
  rig.sh.type("{F3}");
  ASSERT_TRUE(rig.run_until_stopped(20s));
  const std::string expected = labels(1, kLabels, 8000);
  ASSERT_TRUE(sim.wait_for_size(expected.size(), 5s)) << sim.received_size();
  EXPECT_TRUE(sim.received() == expected);
  EXPECT_EQ(sim.connections(), 1);
  EXPECT_NE(rig.sh.row(22).find("Printer 1 has no more labels"), std::string::npos);
  EXPECT_EQ(rig.queues.head(0).mask_name, "EMPTY   ");
}

// Fed a few bytes per look (its prio paces it), a printer on COM1 stays
// within one label of what the network printer has taken, so the printer can
// drop the connection in the middle of label 7 while the spooler sends label 7.
TEST(SpoolerOnPorts, TheNetworkPrinterDropsTheConnectionInLabel7) {
  PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  const int size = 100;
  PortRig rig(true, sim.target(), 11);
  rig.enter_numbered_job(size);
  rig.sh.type("{F3}");
  rig.run_into_label(7, size / 2);
  ASSERT_TRUE(sim.wait_for_size(rig.sent(), 5s));
  ASSERT_EQ(sim.received_size(), rig.sent());
  // The next byte is the last the printer takes; it goes in one look of
  // a few bytes, and the spooler looks again once the printer has gone.
  sim.close_after(1);
  rig.look();
  if (rig.printing()) {
    ASSERT_LT(rig.sent(), 7u * size);
  }
  ASSERT_TRUE(sim.wait_for_open_connections(0, 5s));
  ASSERT_TRUE(rig.run_until_stopped(10s));
  rig.expect_held_at_label_7();
  const std::string first = sim.received();
  ASSERT_GT(first.size(), 6u * size);
  ASSERT_LT(first.size(), 7u * size);
  EXPECT_EQ(first, labels(1, kLabels, size).substr(0, first.size()));

  // The restart connects again; label 7 comes from its first byte.
  rig.sh.type("{F3}");
  ASSERT_TRUE(rig.run_until_stopped(30s));
  ASSERT_TRUE(sim.wait_for_size(first.size() + labels(7, kLabels, size).size(), 5s));
  std::vector<std::string> conns = sim.per_connection();
  ASSERT_EQ(conns.size(), 2u);
  EXPECT_EQ(conns[1], labels(7, kLabels, size));
  expect_all_labels_once(conns, size);
}

// A pty pair: the program's side is the serial target (through a link that
// the test points at a new pty for the restart); the printer's side is read here.
class Pty {
 public:
  explicit Pty(const std::string& link) : link_(link) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::unlink(link_.c_str());
    ok_ = ::symlink(::ptsname(master_), link_.c_str()) == 0;
  }
  ~Pty() { hang_up(); }
  bool ok() const { return ok_; }
  // Everything the program has written so far.
  void read_all(std::string& into) {
    char buf[4096];
    for (ssize_t n; master_ >= 0 && (n = ::read(master_, buf, sizeof buf)) > 0;)
      into.append(buf, static_cast<size_t>(n));
  }
  // The printer goes away: the program's side sees a hang-up.
  void hang_up() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  std::string link_;
  int master_ = -1;
  bool ok_ = false;
};

TEST(SpoolerOnPorts, ASerialPrinterHangsUpInLabel7) {
  const int size = 100;
  TempDir dir;
  const std::string link = dir.file("ttyKRO");
  auto pty = std::make_unique<Pty>(link);
  ASSERT_TRUE(pty->ok());
  PortRig rig(true, "serial:" + link + ",9600", 11);
  rig.enter_numbered_job(size);
  std::string first;
  rig.sh.type("{F3}");
  rig.run_into_label(7, size / 2, [&] { pty->read_all(first); });
  // Everything sent has arrived; then the printer hangs up.
  for (auto end = Clock::now() + 2s; first.size() < rig.sent() && Clock::now() < end;) {
    std::this_thread::sleep_for(1ms);
    pty->read_all(first);
  }
  ASSERT_EQ(first.size(), rig.sent());
  pty->hang_up();
  ASSERT_TRUE(rig.run_until_stopped(10s));
  rig.expect_held_at_label_7();
  EXPECT_EQ(first, labels(1, kLabels, size).substr(0, first.size()));

  pty = std::make_unique<Pty>(link);
  ASSERT_TRUE(pty->ok());
  std::string second;
  rig.sh.type("{F3}");
  ASSERT_TRUE(rig.run_until_stopped(30s, [&] { pty->read_all(second); }));
  const std::string rest = labels(7, kLabels, size);
  for (auto end = Clock::now() + 2s; second.size() < rest.size() && Clock::now() < end;) {
    rig.look();  // the idle loop writes out what the port still holds
    pty->read_all(second);
  }
  EXPECT_EQ(second, rest);
  expect_all_labels_once({first, second}, size);
}

// A FIFO as a character device on LPT1. The printer's side is read here,
// with a pipe of two pages, so the port is often full and the spooler waits.
class Fifo {
 public:
  explicit Fifo(const std::string& path) : path_(path) {
    ::unlink(path_.c_str());
    if (::mkfifo(path_.c_str(), 0600) == 0) open_reader();
  }
  ~Fifo() { close_reader(); }
  bool ok() const { return fd_ >= 0; }
  void open_reader() {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) ::fcntl(fd_, F_SETPIPE_SZ, 8192);
  }
  void close_reader() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  size_t capacity() const { return static_cast<size_t>(::fcntl(fd_, F_GETPIPE_SZ)); }
  size_t waiting() const {
    int n = 0;
    ::ioctl(fd_, FIONREAD, &n);
    return static_cast<size_t>(n);
  }
  void read(std::string& into, size_t at_most = SIZE_MAX) {
    char buf[4096];
    while (at_most > 0) {
      ssize_t n = ::read(fd_, buf, std::min(sizeof buf, at_most));
      if (n <= 0) break;
      into.append(buf, static_cast<size_t>(n));
      at_most -= static_cast<size_t>(n);
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(SpoolerOnPorts, TheReaderOfAFifoGoesAwayInLabel7) {
  const int size = 8000;
  TempDir dir;
  Fifo fifo(dir.file("lp0"));
  ASSERT_TRUE(fifo.ok());
  PortRig rig(false, "device:" + dir.file("lp0"));
  rig.enter_numbered_job(size);
  std::string first;
  rig.sh.type("{F3}");
  // A label counts as printed once the pipe has passed all of it on; the
  // spooler may send the next ones meanwhile. The printer reads six labels
  // and 100 bytes of label 7, and goes away.
  const size_t into_label_7 = 6 * size + 100;
  for (auto end = Clock::now() + 10s; first.size() < into_label_7 && Clock::now() < end;) {
    rig.look();
    fifo.read(first, into_label_7 - first.size());
  }
  ASSERT_EQ(first.size(), into_label_7);
  EXPECT_GE(rig.label(), 7);
  fifo.close_reader();
  ASSERT_TRUE(rig.run_until_stopped(10s));
  rig.expect_held_at_label_7();
  EXPECT_TRUE(first == labels(1, kLabels, size).substr(0, first.size()));

  fifo.open_reader();
  ASSERT_TRUE(fifo.ok());
  std::string second;
  rig.sh.type("{F3}");
  ASSERT_TRUE(rig.run_until_stopped(30s, [&] { fifo.read(second); }));
  const std::string rest = labels(7, kLabels, size);
  for (auto end = Clock::now() + 2s; second.size() < rest.size() && Clock::now() < end;) {
    rig.look();
    fifo.read(second);
  }
  EXPECT_TRUE(second == rest) << second.size() << " of " << rest.size();
  expect_all_labels_once({first, second}, size);
}

// The parallel port at full speed, with whole labels handed over per pass:
// the network printer takes six labels and half of the seventh, and closes.
// Bytes its system acknowledged but it never read are lost with it, so the
// printer's receive buffer is smaller than a label, as a label printer's is
// beside its labels: then no label counts as printed before the printer took
// it, and the interrupted label is sent again whole.
TEST(SpoolerOnPorts, AFullSpeedNetworkPrinterClosesInLabel7) {
  const int size = 8000;
  PrinterSim::Options options;
  options.receive_buffer = 2048;
  PrinterSim sim(options);
  ASSERT_TRUE(sim.ok());
  sim.close_after(6 * size + size / 2);
  PortRig rig(false, sim.target());
  rig.enter_numbered_job(size);
  rig.sh.type("{F3}");
  ASSERT_TRUE(rig.run_until_stopped(10s));
  rig.expect_held_at_label_7();
  ASSERT_TRUE(sim.wait_for_open_connections(0, 5s));
  const std::string first = sim.received();
  EXPECT_EQ(first, labels(1, kLabels, size).substr(0, 6 * size + size / 2));

  rig.sh.type("{F3}");
  ASSERT_TRUE(rig.run_until_stopped(30s));
  const std::string rest = labels(7, kLabels, size);
  ASSERT_TRUE(sim.wait_for_size(first.size() + rest.size(), 5s));
  std::vector<std::string> conns = sim.per_connection();
  ASSERT_EQ(conns.size(), 2u);
  EXPECT_EQ(conns[1], rest);
  expect_all_labels_once(conns, size);
}

// The labels that arrived complete on the first connection are the ones the
// spooler counted: the job waits with exactly the others, and the restart
// sends them from the first one's first byte.
void expect_counted_as_received(PortRig& rig, const std::string& first, int size) {
  const int arrived = static_cast<int>(complete_labels(first, size).size());
  const PrintQueue& q = rig.queues.queue(0);
  if (arrived == kLabels) {
    EXPECT_EQ(q.labels_left(), 0);
    return;
  }
  ASSERT_EQ(q.job_count, 2);
  const PrintJob& job = *rig.queues.queue(0).job_at(q.head->next);
  EXPECT_EQ(job.copies, kLabels - arrived);
  EXPECT_EQ(q.labels_left(), kLabels - arrived);
}

// The real ports, noting the most labels on their way whenever a label goes.
class WatchedPorts final : public PortAccess {
 public:
  WatchedPorts(PortAccess& inner, const PrintQueue& q) : inner_(inner), q_(q) {}
  uint8_t lpt_status(int port) override { return inner_.lpt_status(port); }
  void lpt_send(int port, uint8_t byte) override { inner_.lpt_send(port, byte); }
  void lpt_send_block(int port, const uint8_t* data, size_t n) override {
    most = std::max(most, q_.in_flight.size());
    inner_.lpt_send_block(port, data, n);
  }
  uint8_t com_status(int port) override { return inner_.com_status(port); }
  void com_send(int port, uint8_t byte) override { inner_.com_send(port, byte); }
  void end_of_job(bool serial, int port) override { inner_.end_of_job(serial, port); }
  void flush_all() override { inner_.flush_all(); }
  void label_end(bool serial, int port) override { inner_.label_end(serial, port); }
  uint64_t stream_offset(bool serial, int port) override {
    return inner_.stream_offset(serial, port);
  }
  uint64_t handed_on(bool serial, int port) override { return inner_.handed_on(serial, port); }
  void fill_wait_set(WaitSet& wait) override { inner_.fill_wait_set(wait); }
  size_t most = 0;

 private:
  PortAccess& inner_;
  const PrintQueue& q_;
};

// One printer lost and started again; returns the connections' bytes.
std::vector<std::string> lose_and_restart(PrinterSim& sim, PortRig& rig, int size,
                                          size_t* most_in_flight = nullptr) {
  WatchedPorts watched(*rig.ports, rig.queues.queue(0));
  rig.spooler = std::make_unique<Spooler>(rig.queues, watched);
  rig.sh.editor.set_tick_hook(rig.spooler.get());
  rig.enter_numbered_job(size);
  rig.sh.type("{F3}");
  EXPECT_TRUE(rig.run_until_stopped(10s));
  if (most_in_flight) *most_in_flight = watched.most;
  EXPECT_TRUE(sim.wait_for_open_connections(0, 5s));
  EXPECT_TRUE(rig.queues.queue(0).in_flight.empty());
  const std::string first = sim.received();
  EXPECT_EQ(first, labels(1, kLabels, size).substr(0, first.size()));
  expect_counted_as_received(rig, first, size);
  if (rig.queues.queue(0).labels_left() > 0) {
    rig.sh.type("{F3}");
    EXPECT_TRUE(rig.run_until_stopped(30s));
    const int arrived = static_cast<int>(complete_labels(first, size).size());
    EXPECT_TRUE(sim.wait_for_size(first.size() + labels(arrived + 1, kLabels, size).size(), 5s));
  }
  EXPECT_EQ(rig.queues.queue(0).labels_left(), 0);
  return sim.per_connection();
}

// Many labels are on their way (in the sender's system) when the printer
// goes: those it took count, the rest come again on the new connection.
TEST(SpoolerWindow, APrinterLostWithManyLabelsInFlight) {
  const int size = 1000;
  PrinterSim::Options options;
  options.receive_buffer = 2048;
  PrinterSim sim(options);
  ASSERT_TRUE(sim.ok());
  sim.drop_after(6 * size + size / 2);
  PortRig rig(false, sim.target());
  size_t most = 0;
  std::vector<std::string> conns = lose_and_restart(sim, rig, size, &most);
  EXPECT_GE(most, 5u) << "labels in flight at most";
  ASSERT_EQ(conns.size(), 2u);
  const int arrived = static_cast<int>(complete_labels(conns[0], size).size());
  EXPECT_LT(arrived, kLabels);
  EXPECT_EQ(conns[1], labels(arrived + 1, kLabels, size));
  expect_all_labels_once(conns, size);
}

// Printers that drop the connection at a label boundary (a small buffer) or
// anywhere with the system's large buffers, over many trials: every label
// arrives whole exactly once, and the count says which.
TEST(SpoolerWindow, DroppedConnectionsOverManyTrials) {
  struct Trial {
    const char* name;
    int size;
    int receive_buffer;
    uint64_t drop_at;
  };
  std::vector<Trial> trials;
  for (int k = 1; k <= 12; ++k)
    trials.push_back(
        {"2 KiB buffer, at the end of a label", 1000, 2048, static_cast<uint64_t>(k) * 1000});
  for (int k = 0; k < 12; ++k)
    trials.push_back({"system buffers, anywhere", 8000, 0, 1 + static_cast<uint64_t>(k) * 15013});
  for (const Trial& t : trials) {
    SCOPED_TRACE(std::string(t.name) + ", drop after " + std::to_string(t.drop_at));
    PrinterSim::Options options;
    options.receive_buffer = t.receive_buffer;
    PrinterSim sim(options);
    ASSERT_TRUE(sim.ok());
    sim.drop_after(t.drop_at);
    PortRig rig(false, sim.target());
    std::vector<std::string> conns = lose_and_restart(sim, rig, t.size);
    expect_all_labels_once(conns, t.size);
    if (::testing::Test::HasFailure()) break;
  }
}

// Five jobs of five labels back to back, the printer lost anywhere in them
// while labels of several jobs are on their way: the labels it took count,
// the finished jobs it did not take come back to the ring, and the restart
// sends the rest in order, so every label arrives whole exactly once. (A
// drop just after a job's end, with nothing of the next one gone out, is
// made good by connecting again without a word.)
TEST(SpoolerWindow, JobsBackToBackLostAnywhere) {
  constexpr int kJobs = 5, kPerJob = kLabels / kJobs, kSize = 1000;
  auto in_order = [](const std::vector<std::string>& conns) {
    std::vector<int> got;
    for (const std::string& c : conns)
      for (int n : complete_labels(c, kSize)) got.push_back(n);
    return got;
  };
  std::vector<int> all;
  for (int i = 1; i <= kLabels; ++i) all.push_back(i);
  for (uint64_t drop_at : {2500u, 5000u, 7300u, 12000u, 19999u, 24500u}) {
    SCOPED_TRACE("drop after " + std::to_string(drop_at));
    PrinterSim::Options options;
    options.receive_buffer = 2048;
    PrinterSim sim(options);
    ASSERT_TRUE(sim.ok());
    sim.drop_after(drop_at);
    PortRig rig(false, sim.target());
    WatchedPorts watched(*rig.ports, rig.queues.queue(0));
    rig.spooler = std::make_unique<Spooler>(rig.queues, watched);
    rig.sh.editor.set_tick_hook(rig.spooler.get());
    for (int j = 0; j < kJobs; ++j) rig.enter_numbered_job(kSize, j * kPerJob + 1, kPerJob);
    rig.sh.type("{F3}");
    ASSERT_TRUE(rig.run_until_stopped(10s));
    EXPECT_GT(watched.most, static_cast<size_t>(kPerJob)) << "the window spans job ends";
    const PrintQueue& q = rig.queues.queue(0);
    EXPECT_TRUE(q.in_flight.empty());
    EXPECT_TRUE(q.resend.empty()) << "the finished jobs are back in the ring";
    if (q.labels_left() > 0) {
      ASSERT_TRUE(sim.wait_for_open_connections(0, 5s));
      const std::vector<int> arrived = in_order(sim.per_connection());
      EXPECT_EQ(q.labels_left(), kLabels - static_cast<int>(arrived.size()));
      rig.sh.type("{F3}");
      ASSERT_TRUE(rig.run_until_stopped(30s));
    }
    EXPECT_EQ(q.labels_left(), 0);
    for (auto end = Clock::now() + 5s; Clock::now() < end;) {
      if (in_order(sim.per_connection()).size() >= all.size()) break;
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(in_order(sim.per_connection()), all);
    EXPECT_LE(sim.per_connection().size(), 2u);
    if (::testing::Test::HasFailure()) break;
  }
}

// Every job has left the ring and the printer waits for its last labels
// to be passed on; the printer goes away then. Looked at as often as an
// operator's screen does, the fault shows at once, and the labels it did not
// take wait in the queue.
TEST(SpoolerWindow, APrinterLostPastTheQueueEndIsAFault) {
  PrinterSim::Options options;
  options.receive_buffer = 2048;
  PrinterSim sim(options);
  ASSERT_TRUE(sim.ok());
  sim.stall();
  PortRig rig(false, sim.target());
  for (int j = 0; j < 5; ++j) rig.enter_numbered_job(1000, j * 5 + 1, 5);
  rig.sh.type("{F3}");
  const PrintQueue& q = rig.queues.queue(0);
  auto drain_end = Clock::now() + 10s;
  while (Clock::now() < drain_end && (q.job_count > 1 || !q.head->is_empty_job())) rig.look();
  ASSERT_EQ(q.job_count, 1);
  ASSERT_TRUE(rig.printing());
  ASSERT_FALSE(q.in_flight.empty());

  sim.drop_after(0);
  sim.resume();
  auto end = Clock::now() + 2s;
  while (Clock::now() < end && rig.printing()) {
    rig.look();
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(rig.printing()) << "the printer is still waiting for labels that went away";
  EXPECT_NE(rig.sh.row(22).find("Printer 1 does not answer"), std::string::npos) << rig.sh.row(22);
  ASSERT_TRUE(sim.wait_for_open_connections(0, 5s));
  const int arrived = static_cast<int>(complete_labels(sim.received(), 1000).size());
  EXPECT_LT(arrived, kLabels);
  EXPECT_EQ(q.labels_left(), kLabels - arrived);
}

}  // namespace
}  // namespace kro::test
