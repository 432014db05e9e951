// kro render and kro print as a script runs them: the real binary, its
// output, its exit statuses, and the bytes a printer receives.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/dos.h"
#include "support/printer_sim.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kro::test {
namespace {

struct Install {
  TempDir system{"kro-cli-sys"};
  TempDir data{"kro-cli-data"};
  explicit Install(const std::string& host = "LPT1 = file:lpt1.prn\n") {
    copy_source_files(system, "data/system", {"infodata.txt", "menudata.txt", "system.kro"});
    system.write("host.kro", host);
    copy_source_files(data, "data/demo", {"PARTS.MSK", "PARTS.001", "SHIRTS.MSK", "SHIRTS.001"});
  }
  int run(std::vector<std::string> args, std::string* out, std::string* err) {
    std::vector<std::string> argv = {KRO_BINARY};
    for (auto& a : args) argv.push_back(a);
    argv.push_back("--system");
    argv.push_back(system.path());
    argv.push_back("--data");
    argv.push_back(data.path());
    return e2e::run_command(argv, out, err);
  }
};

TEST(Render, WritesTheGeneratedJobAndFillsIdLookups) {
  Install in;
  std::string out, err;
  ASSERT_EQ(in.run({"render", "PARTS", "--set", "PART NO=p-10001", "--copies", "3", "--date",
                    "01-02-2026"},
                   &out, &err),
            0)
      << err;
  EXPECT_EQ(out.rfind("\n\n\r(#RF", 0), 0u);
  EXPECT_NE(out.find("P-10001"), std::string::npos);            // the key, upper-cased
  EXPECT_NE(out.find("STEEL HEX BOLT M4"), std::string::npos);  // looked up
  EXPECT_NE(out.find("01-02-2026"), std::string::npos);
  EXPECT_NE(out.find("#T0003"), std::string::npos);
  // -o writes the same bytes to a file.
  std::string file = in.data.file("job.prn");
  ASSERT_EQ(in.run({"render", "PARTS", "--set", "PART NO=p-10001", "--copies", "3", "--date",
                    "01-02-2026", "-o", file},
                   nullptr, &err),
            0);
  EXPECT_EQ(file_text(file), out);
}

TEST(Render, CommandBytesInAValueGoToThePrinterAsBlanks) {
  // A looked-up NAME and a set EAN with every kind of byte the printer would
  // take for a command or a line end; each must come out as a blank, so the
  // job equals the one of the same values with blanks in their place.
  auto record = [](std::string key, std::string name) {
    key.resize(20, ' ');
    name.resize(24, ' ');
    return key + name + "4001234100001" + "00005" + "\r\n";
  };
  const std::string dirty =
      "A\r\nB#PX\x1b"
      "C\x01\t\x7f"
      "D";
  std::string clean = dirty;
  for (char& c : clean)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '#') c = ' ';
  struct Case {
    const char* name;
    std::string stored, set;
  };
  const Case cases[] = {
      {"looked up", dirty, ""},
      {"set", "SOMETHING ELSE", dirty},
      {"blanks", clean, ""},
  };
  std::string jobs[3];
  for (int i = 0; i < 3; ++i) {
    Install in;
    in.data.write("PARTS.001",
                  file_text(in.data.file("PARTS.001")) + record("P-66666", cases[i].stored));
    std::vector<std::string> args = {"render",   "PARTS", "--set",  "PART NO=P-66666",
                                     "--copies", "1",     "--date", "01-02-2026"};
    if (!cases[i].set.empty()) args.insert(args.end(), {"--set", "NAME=" + cases[i].set});
    std::string err;
    ASSERT_EQ(in.run(args, &jobs[i], &err), 0) << cases[i].name << ": " << err;
  }
  EXPECT_NE(jobs[2].find("A  B PX C   D"), std::string::npos);
  EXPECT_EQ(jobs[0], jobs[2]) << cases[0].name;
  EXPECT_EQ(jobs[1], jobs[2]) << cases[1].name;
}

TEST(Render, ALookUpFileInUseIsWaitedForThenGivesStatus7) {
  Install in;
  Dos other;  // another process's lock: its own open file description
  ASSERT_EQ(other.chdir(in.data.path()), 0);
  FileLock held = other.lock("PARTS.001", LockKind::kExclusive);
  ASSERT_TRUE(held.held());
  std::string out, err;
  EXPECT_EQ(in.run({"render", "PARTS", "--set", "PART NO=P-10001", "--copies", "1", "--wait", "1"},
                   &out, &err),
            7);
  EXPECT_NE(err.find("PARTS.001 is in use by another process; waiting up to 1 s"),
            std::string::npos)
      << err;
  held.release();
  EXPECT_EQ(in.run({"render", "PARTS", "--set", "PART NO=P-10001", "--copies", "1", "--wait", "1"},
                   &out, &err),
            0)
      << err;
}

TEST(Render, AsSentHoldsEveryLabel) {
  Install in;
  std::string job, sent, err;
  std::vector<std::string> args = {"render", "PARTS", "--set", "PART NO=P-10002", "--copies", "2"};
  ASSERT_EQ(in.run(args, &job, &err), 0) << err;
  args.push_back("--as-sent");
  ASSERT_EQ(in.run(args, &sent, &err), 0) << err;
  // The ELK counts the copies itself: one job, sent once.
  EXPECT_EQ(sent, job);
}

// Each kind of failure has its status and says once, on standard error,
// what is wrong: no start-up screen lines, no usage text after a value.
TEST(Render, RefusalsAndTheirStatuses) {
  Install in;
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {{"render", "NOSUCH", "--copies", "1"}, 4, "No mask file NOSUCH"},
      {{"render", "NÖSUCH", "--copies", "1"}, 4, "No mask file NÖSUCH"},
      {{"render", "PARTS"}, 5, ""},  // no labels
      {{"render", "PARTS", "--printer", "3", "--copies", "1"}, 5, "printer 3 is not an ELK"},
      {{"render", "PARTS", "--set", "PART NO=NOT-THERE", "--copies", "1"},
       8,
       "no record NOT-THERE in the look-up file of PART NO"},
      {{"render", "PARTS", "--set", "EAN=4001234100001", "--copies", "1"}, 8, "Wrong check digit"},
      {{"render", "PARTS", "--set", "batch=15 ", "--copies", "1"}, 8, "would print as 00150"},
      {{"render", "PARTS", "--set", "BATCH=-3", "--copies", "1"}, 8, "would print as 00003"},
      {{"render", "PARTS", "--date", "31-02-2026", "--copies", "1"}, 8, "there is no such day"},
      {{"render", "PARTS", "--k", "1=nan", "--copies", "1"}, 8, "not a finite number"},
      {{"render", "PARTS", "--copies", "x"}, 2, "--copies takes a number"},
      {{"render", "PARTS", "--copies=2", "--bogus"}, 2, "unknown option --bogus"},
      {{"render", "PARTS", "--cop", "2"}, 2, "option --cop is ambiguous"},
      {{"render", "PARTS", "--quiet"}, 2, "unknown option --quiet"},
      {{"render", "PARTS", "--set", "NOBODY=1", "--copies", "1"},
       2,
       "no variable field named NOBODY"},
      {{"render"}, 2, "no mask given"},
      {{"render", "PARTS", "--copies", "1", "-o", "/nonexistent/dir/x.prn"},
       9,
       "cannot write /nonexistent/dir/x.prn: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string out, err, line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(in.run(c.args, &out, &err), c.status) << line << ": " << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << line << ": " << err;
    for (const char* noise : {"Print queues ready", "Press any key", "job options:"})
      EXPECT_EQ(err.find(noise), std::string::npos) << noise << " in: " << err;
  }
  std::string out, err;
  std::remove(in.system.file("menudata.txt").c_str());
  EXPECT_EQ(in.run({"render", "PARTS", "--copies", "1"}, &out, &err), 3);
  EXPECT_NE(err.find("Error reading MENUDATA.TXT"), std::string::npos);
}

// A result cut to its field is refused with the screen's warning; values
// left out take the screen's defaults.
TEST(Render, ScreenDefaultsAndWarnings) {
  Install in;
  copy_source_files(in.data, "data/demo", {"ALLELK.MSK", "ALLELK.001"});
  std::string out, err;
  EXPECT_EQ(in.run({"render", "ALLELK", "--set", "WEIGHT=12.5", "--k", "1=123456", "--copies", "1"},
                   &out, &err),
            8);
  EXPECT_NE(err.find("Result too long by"), std::string::npos) << err;
  ASSERT_EQ(in.run({"render", "ALLELK", "--set", "WEIGHT=12.5", "--copies", "1"}, &out, &err), 0)
      << err;
  // Counters and bar codes nobody gives a value start as zeros, as on the
  // screen: the same job as with the zeros given.
  std::string given;
  ASSERT_EQ(in.run({"render", "ALLELK", "--set", "WEIGHT=12.5", "--copies", "1", "--set",
                    "SERIAL=000000", "--set", "COUNTDOWN=0000", "--set", "UPC=0000000000"},
                   &given, &err),
            0)
      << err;
  EXPECT_EQ(out, given);
}

TEST(Print, ToAFilePort) {
  Install in;
  std::string out, err, job;
  ASSERT_EQ(in.run({"print", "PARTS", "--set", "PART NO=P-10003", "--copies", "4", "--quiet"}, &out,
                   &err),
            0)
      << err;
  ASSERT_EQ(in.run({"render", "PARTS", "--set", "PART NO=P-10003", "--copies", "4", "--as-sent"},
                   &job, &err),
            0);
  EXPECT_EQ(file_text(in.data.file("lpt1.prn")), job);
}

TEST(Print, ToANetworkPrinterAndItsErrors) {
  PrinterSim sim;
  ASSERT_TRUE(sim.ok());
  Install in("LPT1 = " + sim.target() + "\n");
  std::string out, err, job;
  ASSERT_EQ(in.run({"print", "PARTS", "--set", "PART NO=P-10004", "--copies", "2", "--quiet"}, &out,
                   &err),
            0)
      << err;
  ASSERT_EQ(in.run({"render", "PARTS", "--set", "PART NO=P-10004", "--copies", "2", "--as-sent"},
                   &job, &err),
            0);
  ASSERT_TRUE(sim.wait_for_size(job.size(), std::chrono::seconds(5)));
  EXPECT_EQ(sim.received(), job);

  sim.refuse();
  EXPECT_EQ(in.run({"print", "PARTS", "--set", "PART NO=P-10004", "--copies", "2", "--quiet"}, &out,
                   &err),
            6);
  EXPECT_NE(err.find("0 of 2 labels sent"), std::string::npos) << err;
  EXPECT_NE(err.find("rinter 1"), std::string::npos) << "the message names the printer";
  EXPECT_NE(err.find(" - connection refused"), std::string::npos) << "and why: " << err;
}

// The port's own words for a failure stand beside the status message.
TEST(Print, APortFailureSaysWhy) {
  struct Case {
    const char* name;
    std::string target;
    std::string why;
  } cases[] = {
      {"a device that is not there", "device:/nonexistent/lp0",
       "no device /nonexistent/lp0 (unplugged?)"},
      {"a spool directory that is a file", "spool:PARTS.MSK", "PARTS.MSK is not a directory"},
      {"a host that does not exist", "tcp:no-such-host.invalid:9100",
       "host no-such-host.invalid not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install in("LPT1 = " + c.target + "\n");
    std::string out, err;
    EXPECT_EQ(in.run({"print", "PARTS", "--set", "PART NO=P-10004", "--copies", "1", "--quiet"},
                     &out, &err),
              6);
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
  }
}

// A printer target that cannot be read stops the start-up with the setting
// and the reason, instead of acting as nothing attached.
TEST(PortSettings, ATargetThatCannotBeReadIsRefusedAtTheStart) {
  struct Case {
    const char* name;
    const char* line;
    const char* reason;
  } cases[] = {
      {"misspelt kind", "LPT1 = spoll:/tmp/x", "unknown target kind \"spoll\""},
      {"tcp without a port", "LPT2 = tcp:printer", "tcp: needs HOST:PORT"},
      {"a baud rate no line has", "COM1 = serial:/dev/ttyS0,9601", "unsupported baud rate 9601"},
      {"a frame other than 8N1", "COM2 = serial:/dev/ttyS0,9600,7E1", "unexpected \"7E1\""},
      {"a bare path", "PRN = /dev/usb/lp0", "a target is none or KIND:WHERE"},
      {"nothing after the kind", "AUX = usb:", "unknown target kind \"usb\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install in(std::string("LPT3 = file:ok.prn\n") + c.line + "\n");
    std::string out, err;
    EXPECT_EQ(in.run({"render", "PARTS", "--copies", "1"}, &out, &err), 3);
    const std::string name = std::string(c.line).substr(0, 4);
    EXPECT_NE(err.find(name.substr(0, name.find(' ')) + " in HOST.KRO"), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_TRUE(out.empty());
  }
  // From the environment: the variable is named.
  Install in;
  std::string out, err;
  std::vector<std::string> argv = {
      "/usr/bin/env", "KRO_LPT1=tcp:host", KRO_BINARY, "render",      "PARTS", "--copies", "1",
      "--system",     in.system.path(),    "--data",   in.data.path()};
  EXPECT_EQ(e2e::run_command(argv, &out, &err), 3);
  EXPECT_NE(err.find("KRO_LPT1 = tcp:host: tcp: needs HOST:PORT"), std::string::npos) << err;
}

// A printer that accepts the connection and never reads: the run ends after
// the time-out with the count of labels the printer took, not in silence.
TEST(Print, APrinterThatNeverReadsEndsAfterTheTimeout) {
  PrinterSim::Options options;
  options.receive_buffer = 2048;
  PrinterSim sim(options);
  ASSERT_TRUE(sim.ok());
  sim.stall();
  Install in("LPT1 = " + sim.target() + "\n");
  copy_source_files(in.data, "data/demo", {"SHIRTS.MSK"});
  std::string out, err;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(in.run({"print", "SHIRTS", "--quantity", "1,1=5000", "--quiet", "--timeout", "1"}, &out,
                   &err),
            6);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_NE(err.find("printer 1 has taken nothing for 1 s"), std::string::npos) << err;
  EXPECT_NE(err.find("of 5000 labels sent"), std::string::npos) << err;
  EXPECT_EQ(in.run({"print", "SHIRTS", "--copies", "1", "--timeout", "x"}, &out, &err), 2);
}

}  // namespace
}  // namespace kro::test
