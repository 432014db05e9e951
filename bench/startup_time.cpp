// Time from starting kro to its main menu on the terminal, against the time
// to start a program that only writes one line to a terminal (the floor of
// starting any process on a pseudo terminal), in the same run.
//
//   startup_time [--runs N]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process_run.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Starts argv on a fresh 80x25 pty and returns the milliseconds until the
// output contains `marker`; the child is then ended.
double time_until(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& marker, const std::string& quit_keys) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  auto start = Clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return -1;
  if (pid == 0) kro::bench::exec_child(argv, env);
  std::string seen;
  double ms = -1;
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    if (seen.find(marker) != std::string::npos) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
  }
  if (ms < 0 && std::getenv("KRO_BENCH_DEBUG")) std::fprintf(stderr, "%s\n", seen.c_str());
  if (!quit_keys.empty()) (void)!write(master, quit_keys.data(), quit_keys.size());
  for (int i = 0; i < 50; ++i) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = 0;
      break;
    }
    // Keep draining so the child is never blocked on a full pty.
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) (void)!read(master, buf, sizeof buf);
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(master);
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);

  kro::test::TempDir system("kro-bench-sys"), data("kro-bench-data");
  for (const char* f : {"infodata.txt", "menudata.txt", "system.kro", "host.kro"})
    system.write(f, slurp(std::string(KRO_SOURCE_DIR) + "/data/system/" + f));
  for (const char* f : {"PARTS.MSK", "PARTS.001"})
    data.write(f, slurp(std::string(KRO_SOURCE_DIR) + "/data/demo/" + f));
  data.write("page.txt", "ready-marker\n");
  std::vector<std::string> env = {"SYSKRO=" + system.path(), "USRKRO=" + data.path(),
                                  "TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};

  // In turns, so that the machine's load falls on all alike.
  std::vector<double> kro, less, floor, render, truth, render_ratio, start_ratio;
  for (int r = 0; r < runs; ++r) {
    // The main menu is drawn when its last legend line is on the terminal (its
    // very last cell comes after an escape sequence that guards the corner).
    kro.push_back(time_until({KRO_BINARY}, env, "Leave the progra",
                             "\x1b"
                             "0y"));
    less.push_back(time_until({"/usr/bin/less", data.file("page.txt")}, env, "ready-marker", "q"));
    floor.push_back(time_until({"/bin/sh", "-c", "echo ready-marker"}, env, "ready-marker", ""));
    render.push_back(kro::bench::run_to_exit_ms({KRO_BINARY, "render", "PARTS", "--copies", "1",
                                                 "--set", "PART NO=P-10001", "-o", "/dev/null"},
                                                env));
    truth.push_back(kro::bench::run_to_exit_ms({"/bin/true"}, env));
    if (kro.back() > 0 && less.back() > 0) start_ratio.push_back(kro.back() / less.back());
    if (render.back() > 0 && truth.back() > 0) render_ratio.push_back(render.back() / truth.back());
  }
  kro::bench::print_spread("start to the main menu (pty)", kro);
  kro::bench::print_spread("peer: less to its first screen (pty)", less);
  kro::bench::print_spread("floor: a shell writing one line (pty)", floor);
  kro::bench::print_spread("kro render as a process (batch)", render);
  kro::bench::print_spread("peer: /bin/true as a process", truth);
  kro::bench::print_spread("ratio start / less, pairwise", start_ratio, "");
  kro::bench::print_spread("ratio render / true, pairwise", render_ratio, "");
  return median(kro) > 0 && median(render) > 0 ? 0 : 1;
}
