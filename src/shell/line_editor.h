// edit_line: the program's only keyboard input. While it waits it runs the
// spooler hook one hundred times before every look at the keyboard, so the
// printers are fed wherever the operator is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "shell/screen.h"

namespace kro {

// What edit_line returns for the function keys: their scan codes.
namespace fkey {
constexpr int16_t kF1 = keys::kF1, kF2 = kF1 + 1, kF3 = kF1 + 2, kF4 = kF1 + 3, kF5 = kF1 + 4,
                  kF6 = kF1 + 5, kF7 = kF1 + 6, kF8 = kF1 + 7, kF9 = kF1 + 8, kF10 = keys::kF10;
inline bool is_function(int16_t k) {
  return k >= kF1 && k <= kF10;
}
}  // namespace fkey

// Installed by the program: the spooler's tick, and what an idle wait may
// be ended by (ports that reported busy).
class TickHook {
 public:
  virtual ~TickHook() = default;
  // A cycle of one hundred ticks starts; the keyboard is looked at after it,
  // so the hook keeps the whole cycle short (a few milliseconds).
  virtual void begin_cycle() {}
  virtual void tick() = 0;
  // Bytes moved since the last call (and clears the count).
  virtual bool take_activity() = 0;
  // The ports to wake for when the program sleeps.
  virtual void fill_wait_set(WaitSet& wait) = 0;
};

// A key that edit_line has no use for, handed to a hook while one is set
// (the data-entry screen's label preview) with the text typed so far. The
// hook may draw over the screen and must put it back; the edit then goes
// on as it was.
class SideKeyHook {
 public:
  virtual ~SideKeyHook() = default;
  virtual void side_key(std::string_view typed) = 0;
};

class LineEditor {
 public:
  LineEditor(Console& console, Screen& screen) : console_(console), screen_(screen) {}

  void set_tick_hook(TickHook* hook) { hook_ = hook; }
  TickHook* tick_hook() const { return hook_; }

  // Reads up to width characters into buffer (old contents stay where not
  // typed over; the result ends where the cursor stands). Returns the
  // function-key scan code 59-68, or the length typed. Width 0 is one poll.
  int16_t edit_line(int16_t width, std::string& buffer);

  // The one input longer than its place on the screen (a host path): up to
  // max_length characters edited in a window of `visible` columns from the
  // cursor, which follows the cursor. Only Enter or a function key ends it;
  // otherwise as edit_line (the text ends where the cursor stands).
  int16_t edit_line_scrolling(int16_t visible, int16_t max_length, std::string& buffer);

  // One spooler cycle (the hundred ticks) without looking at the keyboard.
  void spooler_cycle();

  // For loops that wait for a function key with width-0 polls: sleeps when
  // the last poll found no key and the printers did nothing, so a menu never
  // spins the CPU. Listings that poll between lines do not call it.
  void poll_idle();

  // For a batch command that only prints: sleeps until a port can take more
  // when the last cycle moved nothing (no keyboard is looked at).
  void wait_for_printers();

  // Set by the layout and field editors: arrows come back as F1-F4. It is
  // also the mask-editing flag: set while a mask's layout or fields are open.
  int16_t arrows_as_function_keys = 0;

  Console& console() { return console_; }

  // The side key and its hook (null: none); only edit_line looks at it.
  void set_side_key(Key key, SideKeyHook* hook) {
    side_key_ = key;
    side_hook_ = hook;
  }
  // Spooler cycles until a key comes; the key (for a window any key closes).
  Key next_key() { return wait_for_key(); }

 private:
  void idle_if_quiet();
  // Spooler cycles until a key comes, sleeping while nothing moves.
  Key wait_for_key();

  Console& console_;
  Screen& screen_;
  Key side_key_{};
  SideKeyHook* side_hook_ = nullptr;
  TickHook* hook_ = nullptr;
};

}  // namespace kro
