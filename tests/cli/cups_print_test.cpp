// kro print to a cups: queue whose server refuses the job only when its
// document is complete: every label was handed over, yet the print failed,
// and the command says so.
#include <gtest/gtest.h>

#include "support/fake_print_server.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kro::test {
namespace {

TEST(CupsPrint, AJobRefusedAtItsEndIsAPrinterError) {
  FakePrintServer server;
  TempDir system{"kro-cupsp-sys"}, data{"kro-cupsp-data"};
  copy_source_files(system, "data/system", {"infodata.txt", "menudata.txt", "system.kro"});
  system.write("host.kro", "LPT1 = cups:Labels\n");
  copy_source_files(data, "data/demo", {"PARTS.MSK", "PARTS.001"});
  auto print = [&](std::string* err) {
    std::string out;
    return e2e::run_command({"/usr/bin/env", "CUPS_SERVER=" + server.server(), KRO_BINARY, "print",
                             "PARTS", "--set", "PART NO=P-10001", "--copies", "2", "--quiet",
                             "--system", system.path(), "--data", data.path()},
                            &out, err);
  };
  std::string err;
  server.refuse_documents(true);
  EXPECT_EQ(print(&err), 6);
  EXPECT_NE(err.find("printer 1: CUPS did not take the job"), std::string::npos) << err;
  EXPECT_NE(err.find("2 of 2 labels sent"), std::string::npos) << err;
  EXPECT_TRUE(server.documents().empty());

  server.refuse_documents(false);
  EXPECT_EQ(print(&err), 0) << err;
  EXPECT_EQ(server.documents().size(), 1u);
}

}  // namespace
}  // namespace kro::test
