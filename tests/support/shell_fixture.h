// Test scaffolding for everything built on the shell: a temporary data
// directory, and the shell's services (headless display, scripted keys,
// messages, menus, printer table, DOS layer) bundled as the program would.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/headless_shell.h"
#include "support/temp_dir.h"

namespace kro::test {

struct ShellFixture : HeadlessShell {
  ShellFixture();
  ShellFixture(const ShellFixture&) = delete;
  ShellFixture& operator=(const ShellFixture&) = delete;

  // data/system/infodata.txt and menudata.txt of the source tree, each when
  // present; true when both were loaded.
  bool load_shipped_texts();
  // A "system.kro" text into the printer table; its status.
  int load_system_config(const std::string& text);
  void set_info_text(int n, std::string_view text) { messages.set_info_text(n, text); }
  // Appends keys in the script notation ("AB{Enter}{F10}"); fails the test on a bad script.
  void type(std::string_view script);
  std::string row(int r) const { return display.row_text(r); }

  TempDir data_dir;  // the current directory of the Dos
};

}  // namespace kro::test
