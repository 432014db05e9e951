// The shell fixture: the shell services over a temporary data directory.
#include "support/shell_fixture.h"

#include <gtest/gtest.h>

namespace kro::test {

// Prepares the shell services for a test: the constructor sets up the screen and enters the
// temporary directory, and the other methods feed in texts, configuration and keys.
ShellFixture::ShellFixture() {
  screen.init_screen(nullptr);
  if (dos.chdir(data_dir.path()) != 0) ADD_FAILURE() << "cannot enter " << data_dir.path();
}

bool ShellFixture::load_shipped_texts() {
  auto info = read_source_file("data/system/infodata.txt");
  auto menu = read_source_file("data/system/menudata.txt");
  bool ok = true;
  // The call stands before "&& ok" so that it runs whatever came before; a missing file makes only
  // the final result false.
  if (info) ok = messages.load_info_texts(&*info) == 0 && ok;
  if (menu) ok = menus.load_menu_texts(&*menu) == 0 && ok;
  return ok && info && menu;
}

int ShellFixture::load_system_config(const std::string& text) {
  return read_system_config(&text, printers).status;
}

void ShellFixture::type(std::string_view script) {
  std::string error = keys.append(script);
  if (!error.empty()) ADD_FAILURE() << "bad key script: " << error;
}

}  // namespace kro::test
