// kro print of a matrix job of 9,999 small labels to one tcp: printer, as a
// whole process from start to exit, against its peer in the same run: a
// shell sending the same bytes with `cat job > /dev/tcp/HOST/PORT`, timed
// until the printer has all of them. The printer is a loopback listener that
// reads as fast as it can. Rounds alternate; the ratio of each pair is given
// as min, median and max.
//
//   print_process [--runs N]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_run.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// A file that cannot be opened gives an empty string, without an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Takes connection after connection and counts every byte.
class Printer {
 public:
  // The port is left at 0, so the kernel picks a free one and getsockname reads it back. The
  // thread starts last, when the socket already listens; a client that connects before the first
  // accept waits in the backlog.
  Printer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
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
  // The order matters: done_ is set first, the shutdown then wakes a thread blocked in accept, and
  // the descriptor is closed only after the join, so the thread cannot use a number that has been
  // given out again.
  ~Printer() {
    done_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }
  // Runs on over all connections and is not reset, so a caller takes the difference between two
  // readings.
  uint64_t received() const { return received_.load(); }

 private:
  void run() {
    std::vector<char> buf(1 << 16);
    // Serves one connection at a time: the inner loop reads until the sender closes or an error
    // comes, then the next connection is accepted.
    while (!done_) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      for (ssize_t r; (r = ::read(fd, buf.data(), buf.size())) > 0;)
        received_ += static_cast<uint64_t>(r);
      ::close(fd);
    }
  }
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<uint64_t> received_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  // The bound i + 1 < argc makes sure a value follows the option. A count of 0, which atoi also
  // gives for text, leaves the series empty and print_spread prints nothing.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  // Has to exist before host.kro is written, because the port is known only once the listener is
  // bound.
  Printer printer;
  kro::test::TempDir system("kro-bench-sys"), data("kro-bench-data");
  for (const char* f : {"infodata.txt", "menudata.txt", "system.kro"})
    system.write(f, slurp(std::string(KRO_SOURCE_DIR) + "/data/system/" + f));
  system.write("host.kro", "LPT1 = tcp:127.0.0.1:" + std::to_string(printer.port()) + "\n");
  data.write("SHIRTS.MSK", slurp(std::string(KRO_SOURCE_DIR) + "/data/demo/SHIRTS.MSK"));
  // The children get just these two variables. exec_child uses execve, which does not search PATH,
  // so programs are named by their full path.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  const std::vector<std::string> job = {"SHIRTS",      "--quantity", "1,1=9999", "--system",
                                        system.path(), "--data",     data.path()};
  std::vector<std::string> render = {KRO_BINARY, "render"};
  render.insert(render.end(), job.begin(), job.end());
  render.insert(render.end(), {"--as-sent", "-o", data.file("job.prn")});
  if (kro::bench::run_silenced(render, env) != 0) return 1;
  // The rendered file gives the byte count that both waits below rely on; they end only when the
  // printer has received at least that many bytes since the reading before the run.
  const uint64_t bytes = slurp(data.file("job.prn")).size();
  std::printf("one job of 9,999 labels, %llu bytes, to a loopback tcp: printer\n",
              static_cast<unsigned long long>(bytes));

  std::vector<std::string> print = {KRO_BINARY, "print"};
  print.insert(print.end(), job.begin(), job.end());
  print.push_back("--quiet");
  // /dev/tcp is not a real device but a redirection bash itself understands, so the peer has to
  // run under bash.
  const std::string peer_cmd =
      "cat " + data.file("job.prn") + " > /dev/tcp/127.0.0.1/" + std::to_string(printer.port());
  std::vector<double> ours, peer, ratio;
  for (int r = 0; r < runs; ++r) {
    // Read before the clock starts. The process may exit while its last bytes are still in the
    // socket, so the time runs on until the count has grown by the whole job.
    uint64_t before = printer.received();
    auto t0 = Clock::now();
    if (kro::bench::run_silenced(print, env) != 0) return 1;
    while (printer.received() < before + bytes) std::this_thread::yield();
    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());

    // A new starting count, since the total still holds the bytes of the run just timed.
    before = printer.received();
    t0 = Clock::now();
    if (kro::bench::run_silenced({"/bin/bash", "-c", peer_cmd}, env) != 0) return 1;
    while (printer.received() < before + bytes) std::this_thread::yield();
    peer.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    // Divides the two neighbouring runs of one round, so a slow spell of the machine tends to
    // weigh on both. 30 ms against 20 ms gives 1.50; below 1 means kro print was the faster.
    ratio.push_back(ours.back() / peer.back());
  }
  kro::bench::print_spread("kro print (whole process)", ours, " ms");
  kro::bench::print_spread("peer: cat job > /dev/tcp (bash)", peer, " ms");
  kro::bench::print_spread("ratio kro print / peer, pairwise", ratio, "");
  return 0;
}
