// Frame pacing and the idle wait.
#include "platform/console.h"

#include <poll.h>

namespace kro {

namespace {
// Integer division makes this 16666 microseconds.
constexpr auto kFrameInterval = std::chrono::microseconds(1000000 / 60);
}

Console::Console(Display& display, Renderer& renderer, KeySource& keys)
    : display_(display), renderer_(renderer), keys_(keys) {
  // Copied once at construction; from then on the display's video_mode() answers 7 or 3 from it.
  display_.set_monochrome(renderer_.monochrome());
}

void Console::refresh() {
  // presented_generation_ starts at 0 and the display's generation at 1, so the first call draws
  // even a screen nobody has written to.
  if (display_.generation() == presented_generation_) return;
  auto now = std::chrono::steady_clock::now();
  // A change that comes too early is only put off: presented_generation_ stays behind, so a later
  // refresh() or the forced frame in wait_idle() shows it.
  if (now - last_frame_ < kFrameInterval) return;
  renderer_.present(display_, false);
  presented_generation_ = display_.generation();
  last_frame_ = now;
}

void Console::present_now() {
  if (display_.generation() == presented_generation_) return;
  renderer_.present(display_, false);
  presented_generation_ = display_.generation();
  last_frame_ = std::chrono::steady_clock::now();
}

bool Console::key_waiting() {
  refresh();
  return keys_.key_waiting();
}

Key Console::read_key() {
  return keys_.read_key();
}

void Console::wait_idle(const WaitSet& wait) {
  ++idle_waits_;
  // Forced and without the frame budget, because the sleep that follows would otherwise leave the
  // last change unseen.
  if (display_.generation() != presented_generation_) {
    renderer_.present(display_, true);
    presented_generation_ = display_.generation();
    last_frame_ = std::chrono::steady_clock::now();
  }
  int key_fd = keys_.poll_fd();
  // A busy port, or a timeout below the 250 ms default, means output is still moving, so even a
  // source without a descriptor goes through poll().
  bool printing_pending = !wait.write_fds.empty() || wait.timeout_ms < 250;
  if (key_fd < 0 && !printing_pending) {
    // A source without a descriptor (a script) decides what idleness means.
    keys_.idle(wait.timeout_ms);
    return;
  }
  std::vector<pollfd> fds;
  fds.reserve(wait.write_fds.size() + 1);
  if (key_fd >= 0) fds.push_back(pollfd{key_fd, POLLIN, 0});
  for (int fd : wait.write_fds) fds.push_back(pollfd{fd, POLLOUT, 0});
  // A key waiting in a script must not be delayed by a busy printer.
  int timeout = (key_fd < 0 && keys_.key_waiting()) ? 0 : wait.timeout_ms;
  ::poll(fds.data(), fds.size(), timeout);
}

void Console::wait_ports(const WaitSet& wait) {
  // With no ports listed, poll() gets an empty set and simply sleeps for the timeout.
  std::vector<pollfd> fds;
  fds.reserve(wait.write_fds.size());
  for (int fd : wait.write_fds) fds.push_back(pollfd{fd, POLLOUT, 0});
  ::poll(fds.data(), fds.size(), wait.timeout_ms);
}

}  // namespace kro
