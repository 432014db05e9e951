// term_probe: a small full-screen program on the real Terminal for the
// end-to-end tests and the idle CPU benchmark. It paints CP437 samples (boxes,
// umlauts, all 256 characters, attribute samples), shows every key it reads as
// "#n code,scan", and ends on F10. With --busy-poll it looks at the keyboard in
// a loop without ever waiting: the cost the idle wait exists to avoid. With
// --exit-at-once it shows one frame and calls exit(3) with the terminal still
// open, as a fatal error does: the exit hook has to give the terminal back.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace {

using kro::Cell;
using kro::Display;

constexpr int kLogTop = 16, kLogBottom = 21;

// The attribute samples: row 14, one letter every other column from column 0.
constexpr uint8_t kAttributeSamples[] = {0x07, 0x70, 0x1F, 0x4E, 0x0F,
                                         0x8F, 0x09, 0x3F, 0x02, 0x65};

void put(Display& d, int col, int row, std::string_view text, uint8_t attr = 0x07) {
  for (char c : text) d.set_cell(col++, row, Cell{static_cast<uint8_t>(c), attr});
}

void put_bytes(Display& d, int col, int row, std::initializer_list<int> bytes,
               uint8_t attr = 0x07) {
  for (int b : bytes) d.set_cell(col++, row, Cell{static_cast<uint8_t>(b), attr});
}

const char* depth_name(kro::ColourDepth depth) {
  switch (depth) {
    case kro::ColourDepth::kMonochrome:
      return "mono";
    case kro::ColourDepth::kEight:
      return "8";
    case kro::ColourDepth::kSixteen:
      return "16";
  }
  return "?";
}

void paint(Display& d, const kro::Terminal& term, bool busy) {
  char line[80];
  std::snprintf(line, sizeof line, "term_probe pid=%d mode=%d colours=%s%s",
                static_cast<int>(getpid()), d.video_mode(), depth_name(term.colour_depth()),
                busy ? " busy-poll" : "");
  put(d, 0, 0, line);
  // A single and a double box.
  put_bytes(d, 0, 2, {0xDA, 0xC4, 0xC4, 0xBF});
  put_bytes(d, 0, 3, {0xB3, ' ', ' ', 0xB3});
  put_bytes(d, 0, 4, {0xC0, 0xC4, 0xC4, 0xD9});
  put_bytes(d, 10, 2, {0xC9, 0xCD, 0xCD, 0xBB});
  put_bytes(d, 10, 3, {0xBA, ' ', ' ', 0xBA});
  put_bytes(d, 10, 4, {0xC8, 0xCD, 0xCD, 0xBC});
  put(d, 0, 6, "umlauts:");
  put_bytes(d, 9, 6, {0x84, 0x94, 0x81, 0x8E, 0x99, 0x9A, 0xE1});
  // Every character, 64 to a row, rows 8-11.
  for (int b = 0; b < 256; ++b) d.set_cell(b % 64, 8 + b / 64, Cell{static_cast<uint8_t>(b), 0x07});
  put(d, 0, 13, "attributes:");
  for (size_t i = 0; i < sizeof kAttributeSamples; ++i)
    d.set_cell(static_cast<int>(2 * i), 14,
               Cell{static_cast<uint8_t>('A' + i), kAttributeSamples[i]});
  put(d, 0, 23, "F10 ends");
  d.set_cursor(9, 23);
}

void log_key(Display& d, int n, kro::Key k) {
  d.scroll_up(0, kLogTop, 79, kLogBottom, 1, 0x07);
  char line[32];
  std::snprintf(line, sizeof line, "#%d %d,%d", n, k.code, k.scan);
  put(d, 0, kLogBottom, line);
}

}  // namespace

int main(int argc, char** argv) {
  bool busy = argc > 1 && std::strcmp(argv[1], "--busy-poll") == 0;
  bool exit_at_once = argc > 1 && std::strcmp(argv[1], "--exit-at-once") == 0;
  std::string error;
  auto term = kro::Terminal::open(&error);
  if (!term) {
    std::fprintf(stderr, "term_probe: %s\n", error.c_str());
    return 2;
  }
  Display display;
  kro::Console console(display, *term, *term);
  paint(display, *term, busy);
  if (exit_at_once) {
    term->present(display, true);
    std::exit(3);
  }
  int n = 0;
  for (;;) {
    if (console.key_waiting()) {
      kro::Key k = console.read_key();
      log_key(display, ++n, k);
      if (k == kro::keys::function(10)) break;
      continue;
    }
    if (!busy) console.wait_idle(kro::WaitSet{});
  }
  term->restore();
  return 0;
}
