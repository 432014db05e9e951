// The PC at the desk: display memory with its renderer, and the keyboard. The
// line editor looks at the keyboard through here; before each look the screen
// is brought up to date (at most 60 frames a second), and when nothing is to
// be done the console sleeps in poll() instead of spinning.
#pragma once

#include <chrono>
#include <vector>

#include "platform/display.h"
#include "platform/keyboard.h"

namespace kro {

// What an idle wait may be ended by besides a key.
struct WaitSet {
  std::vector<int> write_fds;  // ports that reported busy: wake when writable
  int timeout_ms = 250;        // 20 when a port must be asked again
};

class Console {
 public:
  Console(Display& display, Renderer& renderer, KeySource& keys);

  Display& display() { return display_; }
  const Display& display() const { return display_; }
  KeySource& keys() { return keys_; }

  // Present the display if it changed and the frame budget allows.
  void refresh();
  // Present it now if it changed: a notice shown before long work, which
  // reads no key until it is done, must be seen first.
  void present_now();
  bool key_waiting();
  Key read_key();
  // Nothing moved and no key is waiting: show the screen and sleep until a
  // key, a writable port or the timeout.
  void wait_idle(const WaitSet& wait);
  // Without a keyboard to watch (a batch command): sleeps until a port is
  // writable or the timeout.
  void wait_ports(const WaitSet& wait);

  int idle_waits() const { return idle_waits_; }

 private:
  Display& display_;
  Renderer& renderer_;
  KeySource& keys_;
  uint64_t presented_generation_ = 0;
  std::chrono::steady_clock::time_point last_frame_{};
  int idle_waits_ = 0;
};

}  // namespace kro
