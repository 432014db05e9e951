#include "platform/stop_signals.h"

#include <signal.h>

namespace kro::stop_signals {

namespace {
volatile sig_atomic_t g_signal = 0;
extern "C" void note_signal(int sig) {
  g_signal = sig;
}
}  // namespace

void catch_signals() {
  struct sigaction sa {};
  sa.sa_handler = note_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait in poll() ends at once
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int pending() {
  return g_signal;
}

}  // namespace kro::stop_signals
