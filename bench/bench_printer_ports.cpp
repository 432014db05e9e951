// The tcp: printer port fed the way the spooler feeds it (a status query and
// one byte at a time) against a plain writer sending the same bytes in
// 64 KiB writes, each to a loopback sink that reads as fast as it can.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_settings.h"
#include "platform/ports_internal.h"
#include "platform/printer_ports.h"

namespace {

// 16 MiB for each iteration, which is 256 full blocks for the plain writer and 16,777,216 single
// sends for the port.
constexpr size_t kBytes = 16 << 20;

// Accepts connections and reads everything into nothing.
class Sink {
 public:
  // The port is left at 0, so the kernel picks a free one and getsockname reads it back. The
  // thread starts last, when the socket it accepts on is already listening.
  Sink() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  // The shutdown wakes a blocked accept() with an error, which ends run(). The descriptor is
  // closed only after the join, so its number cannot be reused while the thread still needs it. A
  // sender must have closed its connection by then, or the thread stays in read() and the join
  // waits.
  ~Sink() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }
  uint64_t received() const { return received_.load(); }

 private:
  // Serves one connection at a time, until its end or an error, and then accepts the next.
  void run() {
    std::vector<char> buf(1 << 16);
    for (;;) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      for (;;) {
        ssize_t r = ::read(fd, buf.data(), buf.size());
        if (r <= 0) break;
        received_ += static_cast<uint64_t>(r);
      }
      ::close(fd);
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<uint64_t> received_{0};
  std::thread thread_;
};

void BM_PlainWriter64K(benchmark::State& state) {
  Sink sink;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(sink.port());
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  std::string block(1 << 16, 'x');
  for (auto _ : state) {
    for (size_t sent = 0; sent < kBytes;) {
      // send() may take less than the block, so only what it took is counted. MSG_NOSIGNAL turns a
      // closed peer into an error return where SIGPIPE would end the program.
      ssize_t r = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
      if (r <= 0) {
        state.SkipWithError("send failed");
        break;
      }
      sent += static_cast<size_t>(r);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  ::close(fd);
}
BENCHMARK(BM_PlainWriter64K)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TcpPortByteByByte(benchmark::State& state) {
  using kro::ports::Form;
  // Declared before the port so that it is destroyed after it.
  Sink sink;
  auto port =
      kro::ports::make_port(Form::kParallel, "tcp:127.0.0.1:" + std::to_string(sink.port()), "");
  for (auto _ : state) {
    size_t sent = 0;
    while (sent < kBytes) {
      uint8_t s = port->status();
      // Every byte needs a fresh ready status, and the whole status byte has to match. The other
      // answers are either an error, which ends the run, or busy, which leads to the flush and
      // wait below.
      if (s == kro::port_status::kLptReady) {
        port->send('x');
        ++sent;
        continue;
      }
      if (kro::ports::classify(s) == kro::ports::Verdict::kError) {
        state.SkipWithError("port error");
        break;
      }
      // What the spooler and the idle wait do when every port is busy.
      port->flush();
      // Without a descriptor to wait on, poll() gets an empty set and merely sleeps for the
      // timeout: 20 ms if the port asks for a retry, otherwise 1 ms.
      pollfd p{port->wait_fd(), POLLOUT, 0};
      ::poll(p.fd >= 0 ? &p : nullptr, p.fd >= 0 ? 1 : 0, port->needs_retry() ? 20 : 1);
    }
    port->flush();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_TcpPortByteByByte)->Unit(benchmark::kMillisecond)->UseRealTime();

// User and system time of the whole process, all threads together: 1 s + 2 s and 600,000 + 700,000
// microseconds give 4.3.
double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The program idling with one printer that has stopped reading: rounds of
// 100 status queries, then the wait the ports ask for. Reports the share of
// a core used.
void BM_IdleWithStalledPrinter(benchmark::State& state) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 1);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  kro::HostSettings settings;
  settings.set("LPT1", "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  kro::PortBios bios(settings, "/");
  while (bios.printer_status(0) != kro::port_status::kLptReady) {
  }
  // The kernel completes the connection from the listen queue, so the port could become ready
  // before this call. The sends that follow go on until the status is no longer ready, which is
  // the stalled state to be measured.
  int peer = ::accept(listener, nullptr, nullptr);  // and never read
  while (bios.printer_status(0) == kro::port_status::kLptReady) bios.printer_send(0, 'x');
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    double c0 = cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(2)) {
      for (int tick = 0; tick < 100; ++tick) benchmark::DoNotOptimize(bios.printer_status(0));
      bios.flush_all();
      kro::WaitSet wait;
      bios.fill_wait_set(wait);
      // Built afresh in each round, as the ports may ask for other descriptors; with none, poll()
      // just sleeps for the timeout.
      std::vector<pollfd> fds;
      for (int fd : wait.write_fds) fds.push_back({fd, POLLOUT, 0});
      ::poll(fds.data(), fds.size(), wait.timeout_ms);
    }
    cpu += cpu_seconds() - c0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // For example, 0.02 s of CPU time in 2 s of wall time gives 1 percent.
  state.counters["core_share_percent"] = 100.0 * cpu / wall;
  ::close(peer);
  ::close(listener);
}
// One iteration already lasts two seconds, so the library is kept from choosing a count of its
// own.
BENCHMARK(BM_IdleWithStalledPrinter)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
