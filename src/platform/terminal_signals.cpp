// The signal-time terminal restore: state the handler reads without locks,
// filled in while the terminal is opened.
#include "platform/terminal_signals.h"

#include <curses.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace kro::terminal_signals {

namespace {

struct termios g_saved;
char g_reset[512];
size_t g_reset_length = 0;
int g_out_fd = 1;
volatile sig_atomic_t g_armed = 0;
struct sigaction g_previous_term, g_previous_hup;

extern "C" void restore_on_signal(int sig) {
  if (g_armed) {
    size_t done = 0;
    while (done < g_reset_length) {
      ssize_t n = ::write(g_out_fd, g_reset + done, g_reset_length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::tcsetattr(0, TCSANOW, &g_saved);
  }
  ::_exit(128 + sig);
}

int append_reset_byte(int c) {
  if (g_reset_length < sizeof g_reset) g_reset[g_reset_length++] = static_cast<char>(c);
  return c;
}

}  // namespace

bool save_settings() {
  return ::tcgetattr(0, &g_saved) == 0;
}

void restore_settings() {
  ::tcsetattr(0, TCSADRAIN, &g_saved);
}

void install_handlers() {
  struct sigaction sa {};
  sa.sa_handler = restore_on_signal;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaddset(&sa.sa_mask, SIGHUP);
  sigaction(SIGTERM, &sa, &g_previous_term);
  sigaction(SIGHUP, &sa, &g_previous_hup);
}

void remove_handlers() {
  sigaction(SIGTERM, &g_previous_term, nullptr);
  sigaction(SIGHUP, &g_previous_hup, nullptr);
}

void arm(int out_fd) {
  // What endwin() sends: attributes off, cursor visible, keypad back to
  // normal, the normal screen back. tputs expands any padding now.
  g_armed = 0;
  g_reset_length = 0;
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
    const char* s = tigetstr(cap);
    if (s != nullptr && s != reinterpret_cast<const char*>(-1)) tputs(s, 1, append_reset_byte);
  }
  g_out_fd = out_fd;
  g_armed = 1;
}

void disarm() {
  g_armed = 0;
}

}  // namespace kro::terminal_signals
