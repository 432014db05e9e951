// The line editor's loop of spooler cycles and keyboard looks.
#include "shell/line_editor.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kro {

namespace {
// Alternates bursts of hook ticks with looks at the keyboard, so background work goes on while a
// line is typed. Both edits run spooler_cycle before each look, then take a waiting key or sleep
// in idle_if_quiet. They work on a NUL-filled copy and write the caller's string only on exit, cut
// at the cursor.
constexpr int kTicksPerCycle = 100;

// Printable ASCII, and the umlauts when typed on their own keys.
bool accepted_char(uint8_t c, uint8_t scan) {
  if (c >= 32 && c <= 126) return true;
  // 0 means no key of its own; otherwise the scan code must match, so the same code from another
  // key is refused.
  uint8_t own = keys::umlaut_scan(c);
  return own != 0 && scan == own;
}
}  // namespace

void LineEditor::spooler_cycle() {
  if (!hook_) return;
  hook_->begin_cycle();
  for (int i = 0; i < kTicksPerCycle; ++i) hook_->tick();
}

void LineEditor::idle_if_quiet() {
  // Nothing to do: sleep until a key or a port, never spin.
  bool moved = hook_ ? hook_->take_activity() : false;
  // take_activity has just cleared its count, so moved bytes buy one more cycle before sleep is
  // considered again.
  if (moved || console_.key_waiting()) return;
  WaitSet wait;
  if (hook_) hook_->fill_wait_set(wait);
  console_.wait_idle(wait);
}

void LineEditor::poll_idle() {
  idle_if_quiet();
}

void LineEditor::wait_for_printers() {
  if (!hook_ || hook_->take_activity()) return;
  WaitSet wait;
  hook_->fill_wait_set(wait);
  console_.wait_ports(wait);
}

Key LineEditor::wait_for_key() {
  for (;;) {
    spooler_cycle();
    if (console_.key_waiting()) {
      Key k = console_.read_key();
      if (k.word() != 0) return k;
      continue;
    }
    idle_if_quiet();
  }
}

int16_t LineEditor::edit_line_scrolling(int16_t visible, int16_t max_length, std::string& buffer) {
  int v = std::max<int>(visible, 1);
  // The limit is never below the window: visible 20 with max_length 10 accepts 20 characters.
  int max = std::max<int>(max_length, v);
  std::vector<char> buf(static_cast<size_t>(max) + 1, '\0');
  std::copy_n(buffer.begin(), std::min(buffer.size(), static_cast<size_t>(max)), buf.begin());
  int col0 = screen_.display().cursor_col();
  int row = screen_.display().cursor_row();
  int p = 0;
  int first_shown = 0;
  auto show = [&] {
    if (p < first_shown) first_shown = p;
    // Scrolls just far enough to keep the cursor inside: with v 10 and p 10, first_shown becomes 1
    // and the cursor stands in the last column.
    if (p >= first_shown + v) first_shown = p - v + 1;
    std::string window(static_cast<size_t>(v), ' ');
    for (int i = 0; i < v && first_shown + i < max; ++i) {
      char ch = buf[static_cast<size_t>(first_shown + i)];
      if (ch == '\0') break;
      window[static_cast<size_t>(i)] = ch;
    }
    screen_.put_text(col0, row, screen_.scheme().keep_attribute, window);
    screen_.set_cursor(col0 + p - first_shown, row);
  };
  show();
  for (;;) {
    Key k = wait_for_key();
    uint8_t c = k.code;
    uint8_t s = k.scan;
    if (c == 0 && fkey::is_function(static_cast<int16_t>(s))) {
      // Drops whatever lies right of the cursor. p may equal max here, which the extra byte of buf
      // allows for.
      buf[static_cast<size_t>(p)] = '\0';
      buffer.assign(buf.data(), std::strlen(buf.data()));
      return s;
    }
    if (c == keys::kEnterCode) {
      buf[static_cast<size_t>(p)] = '\0';
      buffer.assign(buf.data(), std::strlen(buf.data()));
      return static_cast<int16_t>(p);
    }
    if (c == 0) {
      if (s == keys::kLeft && p > 0) --p;
      if (s == keys::kRight && p < max && buf[static_cast<size_t>(p)] != '\0') ++p;
    } else if (accepted_char(c, s)) {
      if (p < max) buf[static_cast<size_t>(p++)] = static_cast<char>(c);
    } else if (c == keys::kBackspaceCode && p > 0) {
      --p;
      // A space, not a NUL, so the text to the right stays reachable and keeps its place.
      buf[static_cast<size_t>(p)] = ' ';
    }
    show();
  }
}

int16_t LineEditor::edit_line(int16_t width, std::string& buffer) {
  int w = width < 0 ? 0 : width;
  std::vector<char> buf(std::max<size_t>(buffer.size(), static_cast<size_t>(w)) + 1, '\0');
  std::copy(buffer.begin(), buffer.end(), buf.begin());

  int p = 0;
  uint8_t c = 0;
  uint8_t s = 0;
  bool first = true;
  int col = screen_.display().cursor_col();
  int row = screen_.display().cursor_row();

  for (;;) {
    // Keys take effect here, one pass after they are read. A full field ends without Enter: at
    // width 3 the third character makes p 3. At width 0 the test already holds, so first lets one
    // cycle run.
    if (!first && (p >= w || c == keys::kEnterCode || fkey::is_function(s))) {
      buf[p] = '\0';
      // The text ends at its first NUL: moving Right past the old contents
      // adds no characters to it.
      buffer.assign(buf.data(), std::strlen(buf.data()));
      // p counts columns, not characters: Right twice in an empty field, then Enter, returns 2
      // with an empty buffer.
      return fkey::is_function(s) ? s : static_cast<int16_t>(p);
    }
    spooler_cycle();
    first = false;
    if (!console_.key_waiting()) {
      if (w == 0) continue;  // a poll returns after one cycle (p >= width)
      idle_if_quiet();
      continue;
    }
    Key k = console_.read_key();
    if (k.word() == 0) continue;
    if (side_hook_ && k == side_key_) {
      side_hook_->side_key(std::string_view(buf.data(), static_cast<size_t>(p)));
      screen_.set_cursor(col, row);
      c = s = 0;
      continue;
    }
    c = k.code;
    if (c == 0) {
      s = k.scan;
      // Renamed before the tests below, so an arrow ends the edit like a function key instead of
      // moving the cursor.
      if (arrows_as_function_keys) {
        if (s == keys::kDown)
          s = fkey::kF1;
        else if (s == keys::kUp)
          s = fkey::kF2;
        else if (s == keys::kLeft)
          s = fkey::kF3;
        else if (s == keys::kRight)
          s = fkey::kF4;
      }
      if (s == keys::kDel) {
        // Del has no effect
      } else if (s == keys::kLeft) {
        if (p > 0) {
          --p;
          --col;
          screen_.set_cursor(col, row);
        }
      } else if (s == keys::kRight) {
        if (p < w) {
          ++p;
          ++col;
          screen_.set_cursor(col, row);
        }
      }
      continue;
    }
    // A width-0 poll reads and drops a printable key, returning 0 as if none had come.
    if (w > 0 && accepted_char(c, k.scan)) {
      screen_.put_text(col, row, screen_.scheme().keep_attribute,
                       std::string_view(reinterpret_cast<const char*>(&c), 1));
      ++col;
      screen_.set_cursor(col, row);
      buf[p] = static_cast<char>(c);
      ++p;
      continue;
    }
    // Enter matches neither branch and falls through to the exit test at the top.
    if (c == keys::kBackspaceCode && p > 0) {
      --p;
      --col;
      screen_.put_text(col, row, screen_.scheme().keep_attribute, " ");
      screen_.set_cursor(col, row);
    }
  }
}

}  // namespace kro
