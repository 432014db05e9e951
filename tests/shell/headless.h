// A headless PC for the shell tests: display, scripted keyboard, screen,
// line editor and message boxes, without any configuration files.
#pragma once

#include <string>

#include "shell/headless_shell.h"

namespace kro::test {

struct HeadlessPc : HeadlessShell {
  explicit HeadlessPc(const char* scheme = nullptr) { screen.init_screen(scheme); }
  void type(const std::string& script) { keys.append(script); }
  // The characters of a row from a column on, n wide.
  std::string text(int col, int row, int n) const {
    return display.row_bytes(row).substr(static_cast<size_t>(col), static_cast<size_t>(n));
  }
  uint8_t attr(int col, int row) const { return display.cell(col, row).attr; }
};

// Counts ticks, so tests see that the line editor feeds the spooler.
struct CountingHook : TickHook {
  long ticks = 0;
  int cycles = 0;
  void begin_cycle() override { ++cycles; }
  void tick() override { ++ticks; }
  bool take_activity() override { return false; }
  void fill_wait_set(WaitSet&) override {}
};

}  // namespace kro::test
