// The signal-time terminal restore: state the handler reads without locks,
// filled in while the terminal is opened.
#include "platform/terminal_signals.h"

#include "platform/signal_note.h"

#include <curses.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <iterator>

namespace kro::terminal_signals {

namespace {

struct termios g_saved;
char g_reset[512];
size_t g_reset_length = 0;
int g_out_fd = 1;
volatile sig_atomic_t g_armed = 0;
// Every signal whose default action ends the program without a core image
// worth having: each of them must give the terminal back first.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM};
struct sigaction g_previous[std::size(kEndingSignals)];
const char* volatile g_note = nullptr;

void write_all(int fd, const char* text, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(fd, text + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

extern "C" void restore_on_signal(int sig) {
  if (g_armed) {
    write_all(g_out_fd, g_reset, g_reset_length);
    ::tcsetattr(0, TCSANOW, &g_saved);
  }
  if (const char* note = g_note) {
    size_t n = 0;
    while (note[n] != '\0') ++n;
    write_all(2, note, n);
    write_all(2, "\n", 1);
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
  for (int sig : kEndingSignals) sigaddset(&sa.sa_mask, sig);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    sigaction(kEndingSignals[i], &sa, &g_previous[i]);
}

void remove_handlers() {
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    sigaction(kEndingSignals[i], &g_previous[i], nullptr);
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

namespace kro {

void set_signal_ending_note(const char* note) {
  terminal_signals::g_note = note;
}

}  // namespace kro
