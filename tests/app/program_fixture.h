// A whole program on a headless display with a scripted keyboard, started
// on a copy of the shipped system directory and a temporary data directory.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "support/temp_dir.h"

namespace kro::test {

struct ProgramFixture {
  TempDir system{"kro-sys"};
  TempDir data{"kro-data"};
  HeadlessRenderer renderer;
  ScriptKeySource keys;
  std::ostringstream out, err;
  std::vector<std::string> env_text;
  std::vector<char*> envp;
  std::unique_ptr<Program> program;

  // Copies the shipped system files; host.kro maps the ports to files in
  // the data directory unless the test writes its own.
  ProgramFixture() {
    copy_source_files(system, "data/system", {"infodata.txt", "menudata.txt", "system.kro"});
    system.write("host.kro", "LPT1 = file:lpt1.prn\nLPT2 = file:lpt2.prn\nCOM1 = file:com1.prn\n");
  }

  void make(std::vector<std::string> extra_env = {}) {
    env_text = {"SYSKRO=" + system.path(), "USRKRO=" + data.path()};
    for (auto& e : extra_env) env_text.push_back(e);
    envp.clear();
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    program = std::make_unique<Program>(envp.data(), Program::Io{renderer, keys, out, err});
  }

  bool start() {
    if (!program) make();
    int status = 0;
    return program->start_up(&status);
  }
  void type(const std::string& script) { ASSERT_EQ(keys.append(script), ""); }
  std::string row(int r) const { return program->display.row_text(r); }
  std::string screen() const { return program->display.dump(); }
  // Runs the main loop until the script runs out (false) or F10 is confirmed.
  bool run_loop() {
    try {
      program->main_loop();
      return true;
    } catch (const ScriptKeySource::Exhausted&) {
      return false;
    }
  }
};

}  // namespace kro::test
