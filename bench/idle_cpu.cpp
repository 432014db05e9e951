// idle_cpu: what a full-screen program costs while the operator does nothing.
// Starts the program in a tmux terminal, lets it sit idle, and reports its CPU
// time as a share of one core and how often it woke, next to the same figures
// for the peer: term_probe --busy-poll, which looks at the keyboard in a loop
// without waiting, as a polling keyboard loop would.
//
//   idle_cpu [--seconds N] [--kro | -- COMMAND ARGS...]
//
// The default program is term_probe; --kro runs the real program (set SYSKRO
// and USRKRO first); KRO_IDLE_COMMAND names another (run by /bin/sh).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/tmux_session.h"

namespace {

using kro::e2e::TmuxOptions;
using kro::e2e::TmuxSession;

struct Usage {
  double cpu_seconds_stat = 0;  // utime + stime of /proc/<pid>/stat (clock ticks)
  double cpu_seconds_sched =
      -1;            // se.sum_exec_runtime of /proc/<pid>/sched, where the kernel has it
  long wakeups = 0;  // voluntary context switches
};

bool read_usage(int pid, Usage* u) {
  std::string base = "/proc/" + std::to_string(pid);
  std::ifstream stat(base + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // Fields after the parenthesised name; utime and stime are fields 14 and 15.
  size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string x; fields >> x;) f.push_back(x);
  if (f.size() < 13) return false;
  double ticks = std::atof(f[11].c_str()) + std::atof(f[12].c_str());
  u->cpu_seconds_stat = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));

  std::ifstream sched(base + "/sched");
  while (std::getline(sched, line)) {
    if (line.rfind("se.sum_exec_runtime", 0) == 0) {
      size_t colon = line.find(':');
      if (colon != std::string::npos)
        u->cpu_seconds_sched = std::atof(line.c_str() + colon + 1) / 1000.0;
    }
  }
  std::ifstream status(base + "/status");
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
      u->wakeups = std::atol(line.c_str() + std::strlen("voluntary_ctxt_switches:"));
  }
  return true;
}

struct Measured {
  double percent = 0;           // of one core, from /proc/<pid>/stat
  double precise_percent = -1;  // from /proc/<pid>/sched
  double wakeups_per_second = 0;
};

Measured difference(const Usage& a, const Usage& b, double seconds) {
  Measured m;
  m.percent = 100.0 * (b.cpu_seconds_stat - a.cpu_seconds_stat) / seconds;
  if (a.cpu_seconds_sched >= 0 && b.cpu_seconds_sched >= 0)
    m.precise_percent = 100.0 * (b.cpu_seconds_sched - a.cpu_seconds_sched) / seconds;
  m.wakeups_per_second = static_cast<double>(b.wakeups - a.wakeups) / seconds;
  return m;
}

std::string describe(const Measured& m) {
  char text[160];
  if (m.precise_percent >= 0)
    std::snprintf(text, sizeof text, "%.2f%% of a core (%.4f%% by the scheduler), %.1f wake-ups/s",
                  m.percent, m.precise_percent, m.wakeups_per_second);
  else
    std::snprintf(text, sizeof text, "%.2f%% of a core, %.1f wake-ups/s", m.percent,
                  m.wakeups_per_second);
  return text;
}

int usage_error() {
  std::fprintf(stderr, "usage: idle_cpu [--seconds N] [--kro | -- COMMAND ARGS...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::vector<std::string> command;
  std::string name = "term_probe";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
      if (seconds <= 0) return usage_error();
    } else if (arg == "--kro") {
      command = {KRO_BINARY};
      name = "kro";
    } else if (arg == "--") {
      command.assign(argv + i + 1, argv + argc);
      if (command.empty()) return usage_error();
      name = command[0];
      break;
    } else {
      return usage_error();
    }
  }
  if (command.empty()) {
    if (const char* c = std::getenv("KRO_IDLE_COMMAND"); c && *c) {
      command = {"/bin/sh", "-c", std::string("exec ") + c};
      name = c;
    } else {
      command = {KRO_TERM_PROBE};
    }
  }
  if (!TmuxSession::available()) {
    std::fprintf(stderr, "idle_cpu: tmux is not installed\n");
    return 1;
  }

  TmuxOptions subject_options;
  subject_options.command = command;
  TmuxOptions peer_options;
  peer_options.command = {KRO_TERM_PROBE, "--busy-poll"};
  TmuxSession subject(subject_options);
  TmuxSession peer(peer_options);
  if (!subject.started() || !peer.started()) {
    std::fprintf(stderr, "idle_cpu: %s\n",
                 (!subject.started() ? subject.error() : peer.error()).c_str());
    return 1;
  }
  int subject_pid = subject.pid();
  int peer_pid = peer.pid();
  if (subject_pid <= 0 || peer_pid <= 0) {
    std::fprintf(stderr, "idle_cpu: the programs did not start\n");
    return 1;
  }
  // Let start-up (reading files, the first frame) finish before measuring.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  if (subject.exit_status()) {
    subject.print_screen(name + " ended at once");
    return 1;
  }

  Usage subject_before, subject_after, peer_before, peer_after;
  auto t0 = std::chrono::steady_clock::now();
  bool ok = read_usage(subject_pid, &subject_before) && read_usage(peer_pid, &peer_before);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  ok = ok && read_usage(subject_pid, &subject_after) && read_usage(peer_pid, &peer_after);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!ok || subject.exit_status()) {
    std::fprintf(stderr, "idle_cpu: %s ended during the measurement\n", name.c_str());
    return 1;
  }
  Measured idle = difference(subject_before, subject_after, elapsed);
  Measured busy = difference(peer_before, peer_after, elapsed);
  double ratio = idle.percent > 0 ? busy.percent / idle.percent : 0;
  if (idle.precise_percent > 0 && busy.precise_percent > 0)
    ratio = busy.precise_percent / idle.precise_percent;
  std::printf("idle_cpu: %s idle for %.1f s: %s; busy-polling peer: %s; peer/idle %.0fx\n",
              name.c_str(), elapsed, describe(idle).c_str(), describe(busy).c_str(), ratio);
  return 0;
}
