// The signal-time terminal restore: state the handler reads without locks,
// filled in while the terminal is opened.
#include "platform/terminal_signals.h"

#include "platform/fd_write.h"
#include "platform/signal_note.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

namespace kro::terminal_signals {

namespace {

struct termios g_saved;
char g_reset[512];
size_t g_reset_length = 0;
int g_out_fd = 1;
volatile sig_atomic_t g_armed = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_resumed = 0;
struct sigaction g_previous_winch;
struct sigaction g_previous_tstp;
struct termios g_raw;
// Every signal whose default action ends the program without a core image
// worth having: each of them must give the terminal back first.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM};
struct sigaction g_previous[std::size(kEndingSignals)];
const char* volatile g_note = nullptr;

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

extern "C" void note_resize(int) {
  g_resized = 1;
}

// Stopped from outside (Ctrl-Z is a key here): the shell gets its terminal
// back while the program waits, and the program takes it again when it goes on.
extern "C" void stop_on_signal(int sig) {
  int saved_errno = errno;
  if (g_armed) {
    write_all(g_out_fd, g_reset, g_reset_length);
    ::tcsetattr(0, TCSADRAIN, &g_saved);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction ours;
  sigaction(sig, &dfl, &ours);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(sig);  // stops here until SIGCONT
  sigaction(sig, &ours, nullptr);
  if (g_armed) {
    ::tcsetattr(0, TCSANOW, &g_raw);
    g_resumed = 1;
  }
  errno = saved_errno;
}

}  // namespace

bool save_settings() {
  return ::tcgetattr(0, &g_saved) == 0;
}

void restore_settings() {
  ::tcsetattr(0, TCSADRAIN, &g_saved);
}

bool enter_raw_mode() {
  struct termios raw = g_saved;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(ONLCR | OCRNL);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_raw = raw;
  return ::tcsetattr(0, TCSANOW, &raw) == 0;
}

void install_handlers() {
  struct sigaction sa {};
  sa.sa_handler = restore_on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kEndingSignals) sigaddset(&sa.sa_mask, sig);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    sigaction(kEndingSignals[i], &sa, &g_previous[i]);
  struct sigaction winch {};
  winch.sa_handler = note_resize;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, &g_previous_winch);
  struct sigaction tstp {};
  tstp.sa_handler = stop_on_signal;
  sigemptyset(&tstp.sa_mask);
  sigaction(SIGTSTP, &tstp, &g_previous_tstp);
}

void remove_handlers() {
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    sigaction(kEndingSignals[i], &g_previous[i], nullptr);
  sigaction(SIGWINCH, &g_previous_winch, nullptr);
  sigaction(SIGTSTP, &g_previous_tstp, nullptr);
}

bool take_resize() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

bool take_resume() {
  if (!g_resumed) return false;
  g_resumed = 0;
  return true;
}

void arm(int out_fd, const char* reset, unsigned long length) {
  g_armed = 0;
  g_reset_length = length < sizeof g_reset ? length : sizeof g_reset;
  std::memcpy(g_reset, reset, g_reset_length);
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
