// The spooler feeding three network printers from inside the line editor,
// against a plain writer that sends the same bytes in 64 KiB writes to the
// same kind of loopback sink in the same run: throughput, CPU per megabyte,
// the longest wait of the keyboard while printing, and the idle CPU with one
// printer that has stopped taking data.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "masks/mask.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "platform/host_settings.h"
#include "platform/keyboard.h"
#include "platform/printer_ports.h"
#include "queue/port_access.h"
#include "queue/print_queue.h"
#include "queue/spooler.h"
#include "shell/line_editor.h"
#include "shell/menus.h"
#include "shell/messages.h"
#include "shell/screen.h"
#include "shell/shell.h"

namespace {

using Clock = std::chrono::steady_clock;
using kro::PrintJob;

// Together these make 100 * 8000 * 50 = 40,000,000 bytes for each printer, 120 MB over the three.
constexpr int kPrinters = 3;
constexpr int kJobs = 100;  // per printer
constexpr int kJobBytes = 8000;
constexpr int kCopies = 50;
constexpr size_t kPlainBlock = 64 << 10;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// User plus system time of the calling thread alone. The sinks read and hash in threads of their
// own, so their work stays out of the figure.
double thread_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Takes the hash so far and returns it carried on over n more bytes. The result does not depend on
// how the stream was cut up, so a sink hashing read by read arrives at the same value as one pass
// over the whole stream.
uint64_t fnv1a(uint64_t h, const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(p[i])) * 0x100000001b3ull;
  return h;
}
// The standard 64-bit FNV-1a start value, and so also the hash of an empty stream.
constexpr uint64_t kFnvStart = 0xcbf29ce484222325ull;

// A network printer that reads as fast as it can (or not at all while
// stalled) and keeps a count and a hash of what it got.
class Sink {
 public:
  // Port 0 lets the kernel choose a free port, read back with getsockname. The socket listens
  // before the thread starts, so a client may connect as soon as the constructor is done.
  Sink() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  // The shutdown wakes a thread still waiting in accept; clearing stalled_ and setting done_ ends
  // the loop. A thread blocked in read comes back only on data, the end of the connection or an
  // error, so the sender's side must be finished by then. The listener is closed after the join.
  ~Sink() {
    ::shutdown(listener_, SHUT_RDWR);
    stalled_ = false;
    done_ = true;
    thread_.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }
  std::string target() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
  uint64_t received() const { return received_.load(); }
  uint64_t hash() const { return hash_.load(); }
  // Takes effect at the top of the loop in run: a read already under way is still finished and
  // counted.
  void stall() { stalled_ = true; }
  // The sink notes itself when the last of `n` bytes arrives: the time is
  // the receiver's, not the next look of the loop that sends.
  void expect(uint64_t n) { expected_ = n; }
  // Rebuilds the time from the stored tick count. 0 stands for "not yet", so the value means
  // something only once done() is true.
  Clock::time_point done_at() const { return Clock::time_point(Clock::duration(done_ns_.load())); }
  bool done() const { return done_ns_.load() != 0; }

 private:
  // Serves a single connection; when that ends, the thread ends with it.
  void run() {
    std::vector<char> buf(1 << 16);
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    uint64_t h = kFnvStart;
    while (!done_) {
      // Nothing is read while stalled, so the kernel's buffers fill and the sender is held up. The
      // short sleep keeps this thread from spinning.
      if (stalled_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      ssize_t r = ::read(fd, buf.data(), buf.size());
      if (r <= 0) break;
      h = fnv1a(h, buf.data(), static_cast<size_t>(r));
      // The hash and the count are stored before done_ns_. A thread that sees done() true
      // therefore also sees the hash and count of at least the expected bytes.
      hash_ = h;
      received_ += static_cast<uint64_t>(r);
      // Notes the time once, at the read that reaches the expected count; with an expected count
      // of 0 no time is kept. expect must therefore be called before the data comes in.
      if (expected_ > 0 && received_ >= expected_ && done_ns_ == 0)
        done_ns_ = Clock::now().time_since_epoch().count();
    }
    ::close(fd);
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<uint64_t> received_{0};
  std::atomic<uint64_t> hash_{kFnvStart};
  std::atomic<bool> stalled_{false};
  std::atomic<uint64_t> expected_{0};
  std::atomic<int64_t> done_ns_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The keyboard nobody types on; it notes when the program looks at it.
class WatchedKeys : public kro::KeySource {
 public:
  // Measures the gap between one look and the next. The first look after watch has nothing to be
  // measured from and sets just the starting point.
  bool key_waiting() override {
    Clock::time_point now = Clock::now();
    if (watching_ && last_ != Clock::time_point{}) longest_ = std::max(longest_, now - last_);
    last_ = now;
    ++looks_;
    return false;
  }
  kro::Key read_key() override { return {}; }
  // Sleeps 250 ms at most, whatever is asked for: a timeout of 1000 becomes 250, one of 20 stays
  // 20. The sleep is part of the gap key_waiting measures.
  void idle(int timeout_ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 250)));
  }
  // Clears the earlier figures as well, so each measurement starts from nothing.
  void watch(bool on) {
    watching_ = on;
    last_ = {};
    longest_ = {};
    looks_ = 0;
  }
  Clock::duration longest() const { return longest_; }
  long looks() const { return looks_; }

 private:
  bool watching_ = false;
  Clock::time_point last_{};
  Clock::duration longest_{};
  long looks_ = 0;
};

// Repeatable data: the same printer and job give the same bytes, so printer_stream can build the
// expected stream independently. Printer 1, job 2 starts from 7919 + 209458 + 1 = 217378. The top
// byte of each step is taken because the low bits of such a generator repeat after short periods.
std::string job_data(int printer, int job) {
  std::string d(kJobBytes, '\0');
  uint32_t x = static_cast<uint32_t>(printer * 7919 + job * 104729 + 1);
  for (char& c : d) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return d;
}

// What printer p must receive: each job's data once per copy.
std::string printer_stream(int p) {
  // All copies of one job come before the next job, so a wrong order changes the hash as surely as
  // a lost byte.
  std::string s;
  for (int j = 0; j < kJobs; ++j) {
    std::string d = job_data(p, j);
    for (int c = 0; c < kCopies; ++c) s += d;
  }
  return s;
}

// The program's pieces that take part in printing, headless.
struct Desk {
  // The order of the members is the order of construction: the console needs display, renderer and
  // keys, the shell needs nearly all before it, and the queues need the shell and the mask. Moving
  // one up could hand over something not yet built.
  kro::Display display;
  kro::HeadlessRenderer renderer;
  WatchedKeys keys;
  kro::Console console{display, renderer, keys};
  kro::Screen screen{display};
  kro::LineEditor editor{console, screen};
  kro::Messages messages{screen, editor};
  kro::PrinterTable printers;
  kro::MenuTexts menus{screen, printers};
  kro::Dos dos;
  kro::Shell shell{console, screen, editor, messages, menus, printers, dos};
  kro::Mask mask;
  kro::PrintQueues queues{shell, mask};
  kro::HostSettings host;
  std::unique_ptr<kro::PortBios> bios;
  std::unique_ptr<kro::BiosPorts> ports;
  std::unique_ptr<kro::Spooler> spooler;

  // Each target gets a printer slot and a port of its own: the third, index 2, becomes port number
  // 2 and the host setting LPT3.
  explicit Desk(const std::vector<std::string>& targets) {
    screen.init_screen(nullptr);
    printers.printer_count = static_cast<int16_t>(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
      printers.slots[i].type = kro::model::kOrm;
      printers.slots[i].serial = 0;
      printers.slots[i].port_number = static_cast<int16_t>(i);
      host.set("LPT" + std::to_string(i + 1), targets[i]);
    }
    // Built in the body, after the host settings are filled in, and in this order because each of
    // the three is given the one before it.
    bios = std::make_unique<kro::PortBios>(host, "/tmp");
    ports = std::make_unique<kro::BiosPorts>(*bios);
    spooler = std::make_unique<kro::Spooler>(queues, *ports);
    editor.set_tick_hook(spooler.get());
    queues.init_queues();
  }
  // The spooler is declared last and so destroyed first; without this the editor would be left
  // with a pointer to a spooler that is gone.
  ~Desk() { editor.set_tick_hook(nullptr); }

  // False means the queue did not take the job; run_spooler then offers the same job again on its
  // next pass. copies must fit 16 bits, at most 32,767.
  bool enter(int printer, const std::string& data, int copies) {
    PrintJob job;
    job.mask_name = "BENCH";
    job.copies = static_cast<int16_t>(copies);
    job.step_every = job.step_countdown = 1;
    return queues.enter_job(printer, job, data, kro::placement::kAppend, 0) == 0;
  }
  // What a menu does while it waits for a function key.
  void menu_look() {
    std::string buffer;
    editor.edit_line(0, buffer);
    editor.poll_idle();
  }
};

// Wall and CPU time are in seconds, the sink rates in millions of bytes per second.
struct Figures {
  double wall = 0, cpu = 0;
  std::array<double, kPrinters> sink_rate{};
  bool exact = true;
};

Figures run_spooler(const std::array<std::string, kPrinters>& streams) {
  // The data is made before the clock starts, so generating it does not count against the spooler.
  std::vector<std::vector<std::string>> jobs(kPrinters);
  for (int p = 0; p < kPrinters; ++p)
    for (int j = 0; j < kJobs; ++j) jobs[p].push_back(job_data(p, j));
  std::array<Sink, kPrinters> sinks;
  // Set before the Desk exists, and so before a byte can arrive.
  for (int p = 0; p < kPrinters; ++p) sinks[p].expect(streams[p].size());
  // Declared after the sinks, so it is destroyed before them and their threads are joined last.
  Desk desk({sinks[0].target(), sinks[1].target(), sinks[2].target()});
  // The next job to enter for each printer; it moves on only when enter succeeds, so no job is
  // skipped or entered twice.
  std::array<int, kPrinters> next{};
  Figures f;
  desk.keys.watch(true);
  const double cpu0 = thread_cpu_seconds();
  const Clock::time_point t0 = Clock::now();
  for (;;) {
    // The operator's side: jobs go in as the rings make room, stopped
    // printers are started.
    for (int p = 0; p < kPrinters; ++p) {
      while (next[p] < kJobs && desk.enter(p, jobs[p][next[p]], kCopies)) ++next[p];
      if (!desk.queues.printing_active[p] && desk.queues.queue(p).job_count > 1)
        desk.queues.start_printing(p);
    }
    // One look per pass. The time spent entering jobs above lies between two looks and so counts
    // in the longest wait of the keyboard.
    desk.menu_look();
    bool all = true;
    for (int p = 0; p < kPrinters; ++p) all = all && sinks[p].done();
    // The 120 seconds end a run in which a printer does not get all its data; a sink still short
    // when the checks below are made turns exact to false.
    if (all || Clock::now() - t0 > std::chrono::seconds(120)) break;
  }
  // Read straight after the loop, so hashing the expected streams below is not charged to the
  // spooler.
  f.cpu = thread_cpu_seconds() - cpu0;
  // The end is when the last sink had its bytes, not when this loop noticed. Sinks done after
  // 0.40, 0.42 and 0.45 s give a wall time of 0.45 s.
  Clock::time_point last = t0;
  for (int p = 0; p < kPrinters; ++p) last = std::max(last, sinks[p].done_at());
  f.wall = seconds(last - t0);
  for (int p = 0; p < kPrinters; ++p) {
    // A stream of 40,000,000 bytes that was complete after 0.5 s gives 80 MB/s.
    f.sink_rate[p] =
        static_cast<double>(sinks[p].received()) / 1e6 / seconds(sinks[p].done_at() - t0);
    // Both the count and the hash must agree with the stream built for this printer.
    f.exact = f.exact && sinks[p].received() == streams[p].size() &&
              sinks[p].hash() == fnv1a(kFnvStart, streams[p].data(), streams[p].size());
  }
  std::printf("spooler: longest wait of the keyboard %.2f ms, %ld looks in %.2f s\n",
              seconds(desk.keys.longest()) * 1e3, desk.keys.looks(), f.wall);
  return f;
}

// Gives a connected blocking socket that the caller has to close, or -1 with the socket already
// closed.
int connect_to(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The same bytes, 64 KiB per write, the three printers in turn.
Figures run_plain(const std::array<std::string, kPrinters>& streams) {
  std::array<Sink, kPrinters> sinks;
  for (int p = 0; p < kPrinters; ++p) sinks[p].expect(streams[p].size());
  std::array<int, kPrinters> fds{};
  // Connecting is done before the clock starts and is not part of the figures.
  for (int p = 0; p < kPrinters; ++p) fds[p] = connect_to(sinks[p].port());
  std::array<size_t, kPrinters> at{};
  Figures f;
  const double cpu0 = thread_cpu_seconds();
  const Clock::time_point t0 = Clock::now();
  for (bool more = true; more;) {
    more = false;
    for (int p = 0; p < kPrinters; ++p) {
      if (at[p] >= streams[p].size()) continue;
      // The last write is shorter: 40,000,000 bytes are 610 full blocks and a rest of 23,040.
      size_t n = std::min(kPlainBlock, streams[p].size() - at[p]);
      ssize_t w = ::write(fds[p], streams[p].data() + at[p], n);
      // A write may take fewer bytes than offered; the position moves by what was taken, and the
      // rest goes out on the next turn.
      if (w > 0) at[p] += static_cast<size_t>(w);
      more = true;
    }
  }
  // Bytes still in the kernel's buffers are delivered after the close, so the sinks may finish
  // later; the loop below waits for them.
  for (int p = 0; p < kPrinters; ++p) ::close(fds[p]);
  for (bool waiting = true; waiting;) {
    waiting = false;
    for (int p = 0; p < kPrinters; ++p) waiting = waiting || !sinks[p].done();
  }
  // Taken after the wait, which spins without sleeping, so that time is part of the plain writer's
  // CPU figure. The spooler's figure likewise includes its looping until the sinks are done.
  f.cpu = thread_cpu_seconds() - cpu0;
  Clock::time_point last = t0;
  for (int p = 0; p < kPrinters; ++p) last = std::max(last, sinks[p].done_at());
  f.wall = seconds(last - t0);
  for (int p = 0; p < kPrinters; ++p) {
    f.sink_rate[p] =
        static_cast<double>(sinks[p].received()) / 1e6 / seconds(sinks[p].done_at() - t0);
    f.exact = f.exact && sinks[p].hash() == fnv1a(kFnvStart, streams[p].data(), streams[p].size());
  }
  return f;
}

// One printer that stopped reading, with a long job still queued: what the
// waiting program costs.
void run_idle() {
  // expect is not called here: the job is not meant to finish, so no finishing time is kept.
  Sink sink;
  Desk desk({sink.target()});
  desk.enter(0, job_data(0, 0), 30000);
  desk.queues.start_printing(0);
  const Clock::time_point fill_end = Clock::now() + std::chrono::milliseconds(20);
  while (Clock::now() < fill_end) desk.menu_look();  // the socket takes what it can
  // The printer stops reading well before the job's 240 MB are through.
  sink.stall();
  // Ten times the sink's 5 ms sleep, time for a read under way to end and for the thread to settle
  // into its stalled loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (auto end = Clock::now() + std::chrono::milliseconds(500); Clock::now() < end;)
    desk.menu_look();  // the kernel buffers fill up
  // Starts the count only now, when the buffers have had their time to fill, so the looks made
  // while data still moved are left out.
  desk.keys.watch(true);
  const double cpu0 = thread_cpu_seconds();
  const Clock::time_point t0 = Clock::now();
  const Clock::time_point end = t0 + std::chrono::seconds(3);
  while (Clock::now() < end) desk.menu_look();
  // The percentage below is CPU time over this wall time: 0.003 s of CPU in 3 s would print as
  // 0.100 %.
  const double wall = seconds(Clock::now() - t0);
  const double cpu = thread_cpu_seconds() - cpu0;
  std::printf(
      "idle with one stalled printer: %.3f %% of a core, %.1f looks at the keyboard a second, "
      "still printing: %s\n",
      100.0 * cpu / wall, static_cast<double>(desk.keys.looks()) / wall,
      desk.queues.printing_active[0] ? "yes" : "no");
}

// The overall rate divides all the megabytes by the time of the slowest sink: 120 MB in 0.45 s is
// 266.7 MB/s. The sink rates each use their own finishing time.
void print_figures(const char* name, const Figures& f, double megabytes) {
  std::printf("%-8s %7.1f MB/s in all, sinks %6.1f %6.1f %6.1f MB/s, %.4f CPU s/MB, %s\n", name,
              megabytes / f.wall, f.sink_rate[0], f.sink_rate[1], f.sink_rate[2], f.cpu / megabytes,
              f.exact ? "every byte as sent" : "BYTES DIFFER");
}

}  // namespace

int main() {
  // Built once and used by both sides in all rounds; about 120 MB stay in memory for the whole
  // run.
  std::array<std::string, kPrinters> streams;
  size_t total = 0;
  for (int p = 0; p < kPrinters; ++p) {
    streams[p] = printer_stream(p);
    total += streams[p].size();
  }
  const double mb = static_cast<double>(total) / 1e6;
  std::printf("%d printers, %d jobs of %d bytes with %d copies each: %.1f MB\n", kPrinters,
              kJobs * kPrinters, kJobBytes, kCopies, mb);
  // The ratio of each round's pair, run side by side: min, median, max.
  std::vector<double> ratios;
  bool exact = true;
  for (int round = 0; round < 5; ++round) {
    Figures s = run_spooler(streams);
    Figures p = run_plain(streams);
    print_figures("spooler", s, mb);
    print_figures("plain", p, mb);
    // Both sides send the same bytes, so the throughput ratio is the inverse ratio of the times:
    // plain 0.40 s and spooler 0.50 s give 0.80, the spooler reaching 80 % of the plain writer.
    ratios.push_back(p.wall / s.wall);
    exact = exact && s.exact && p.exact;
  }
  // With five rounds the median is the third value, index 5 / 2 = 2.
  std::sort(ratios.begin(), ratios.end());
  std::printf("spooler / plain writer (throughput): min %.2f median %.2f max %.2f\n",
              ratios.front(), ratios[ratios.size() / 2], ratios.back());
  run_idle();
  // The exit status tells only whether the bytes were right in every round; the speeds and the
  // idle figures do not change it.
  return exact ? 0 : 1;
}
