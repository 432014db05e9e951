// The real program set up for a terminal test: a system directory from the
// shipped files with its ports on files (or a host.kro of the test's own),
// an empty data directory, and the options that start kro on them in tmux.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kro::e2e {

struct KroInstall {
  // host: the text of host.kro; null keeps the shipped one.
  explicit KroInstall(const char* host = "LPT1 = file:lpt1.prn\n") {
    test::copy_source_files(system, "data/system", {"infodata.txt", "menudata.txt", "system.kro"});
    if (host)
      system.write("host.kro", host);
    else
      test::copy_source_files(system, "data/system", {"host.kro"});
  }
  TmuxOptions options(std::vector<std::pair<std::string, std::string>> env = {}) const {
    TmuxOptions o;
    o.command = {KRO_BINARY};
    o.env = {{"SYSKRO", system.path()}, {"USRKRO", data.path()}};
    for (auto& e : env) o.env.push_back(e);
    return o;
  }

  test::TempDir system{"kro-e2e-sys"};
  test::TempDir data{"kro-e2e-data"};
};

}  // namespace kro::e2e
