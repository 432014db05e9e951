// printer_sim: the loopback network printer as a program for end-to-end
// tests. It listens on 127.0.0.1, prints its port on the first line, appends
// every byte it receives to FILE, and runs until SIGTERM or SIGINT.
//   printer_sim --port N --out FILE [--close-after N] [--stall-ms M] [--refuse]
// --close-after N  closes the connection once N bytes have arrived (once)
// --stall-ms M     reads nothing for M ms after the first connection
// --refuse         closes the listener at once: connections are refused
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/printer_sim.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: printer_sim --port N --out FILE [--close-after N] [--stall-ms M] "
               "[--refuse]\n");
  return 2;
}

bool number(const char* text, unsigned long long max, unsigned long long& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 10);
  return errno == 0 && *end == '\0' && text[0] != '-' && value <= max;
}

}  // namespace

int main(int argc, char** argv) {
  kro::test::PrinterSim::Options options;
  options.address = "127.0.0.1";
  bool have_port = false, refuse = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long long n = 0;
    if (arg == "--port" && number(value, 65535, n)) {
      options.port = static_cast<uint16_t>(n);
      have_port = true;
      ++i;
    } else if (arg == "--out" && value) {
      options.out_path = value;
      ++i;
    } else if (arg == "--close-after" && number(value, ~0ull, n)) {
      options.close_after = n;
      ++i;
    } else if (arg == "--stall-ms" && number(value, 3600000, n)) {
      options.stall_on_first_connection = std::chrono::milliseconds(n);
      ++i;
    } else if (arg == "--refuse") {
      refuse = true;
    } else {
      return usage();
    }
  }
  if (!have_port || options.out_path.empty()) return usage();

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the thread starts, so it inherits it

  kro::test::PrinterSim sim(options);
  if (!sim.ok()) {
    std::fprintf(stderr, "printer_sim: cannot listen on port %u: %s\n",
                 static_cast<unsigned>(options.port), std::strerror(errno));
    return 1;
  }
  if (refuse) sim.refuse();
  std::printf("%u\n", static_cast<unsigned>(sim.port()));
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
