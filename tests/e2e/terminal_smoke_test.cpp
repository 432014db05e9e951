// The real terminal in a real terminal: term_probe in tmux shows CP437 cells
// and attributes as the right characters and colours, reads keys as the BIOS
// pairs, copes with a small or resized terminal, and gives the terminal back
// on exit and on SIGTERM/SIGHUP.
#include <gtest/gtest.h>

#include <cstring>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "support/tmux_session.h"

namespace kro::e2e {
namespace {

const std::string kProbe = std::string(KRO_TOOLS_DIR) + "/term_probe";

// Runs the probe inside a shell that leaves a line on the normal screen before
// and reports after it whether the terminal settings came back unchanged.
const char* const kWrapper =
    "printf 'BEFORE-PROBE\\n'; before=$(stty -g); \"$@\"; rc=$?; after=$(stty -g); "
    "if [ \"$before\" = \"$after\" ]; then tty=same; else tty=changed; fi; "
    "printf 'AFTER-PROBE status=%s tty=%s\\n' \"$rc\" \"$tty\"";

TmuxOptions probe_options(std::string terminal = "tmux-256color") {
  TmuxOptions o;
  o.command = {kProbe};
  o.terminal = std::move(terminal);
  return o;
}

TmuxOptions wrapped_probe_options(std::string probe_argument = "") {
  TmuxOptions o;
  o.command = {"/bin/sh", "-c", kWrapper, "sh", kProbe};
  if (!probe_argument.empty()) o.command.push_back(probe_argument);
  return o;
}

// The first n characters of a captured row.
std::string first_chars(const std::string& row, size_t n) {
  std::string out;
  auto chars = split_utf8(row);
  for (size_t i = 0; i < n && i < chars.size(); ++i) out += chars[i];
  return out;
}

std::string utf8_of(uint8_t byte) {
  std::string s;
  append_utf8(s, cp437_to_unicode(byte));
  return s;
}

// The probe's pid from its first row ("term_probe pid=1234 ...").
int probe_pid(TmuxSession& s) {
  auto rows = s.rows();
  if (rows.empty()) return -1;
  size_t at = rows[0].find("pid=");
  return at == std::string::npos ? -1 : std::atoi(rows[0].c_str() + at + 4);
}

void expect_terminal_given_back(TmuxSession& s) {
  EXPECT_EQ(s.format("#{alternate_on}"), "0") << "still on the alternate screen";
  EXPECT_EQ(s.format("#{cursor_flag}"), "1") << "cursor left hidden";
  EXPECT_EQ(s.format("#{keypad_cursor_flag}"), "0") << "keypad left in application mode";
  std::string screen = s.screen();
  EXPECT_NE(screen.find("BEFORE-PROBE"), std::string::npos) << "normal screen not back";
  EXPECT_EQ(screen.find("F10 ends"), std::string::npos) << "probe screen still shown";
}

class TerminalSmoke : public ::testing::Test {
 protected:
  void SetUp() override { KRO_SKIP_WITHOUT_TMUX(); }
};

struct DepthCase {
  const char* terminal;
  const char* heading;  // what the probe reports in row 0
  // Expected style of the attribute samples A (07h), B (70h), C (1Fh), D (4Eh),
  // F (8Fh, blinking), I (02h).
  ScreenCell a, b, c, d, f, i;
};

// ScreenCell{text, fg, bg, bold, reverse}; text is not compared.
const DepthCase kDepthCases[] = {
    {"tmux-256color",
     "mode=3 colours=16",
     {"", 7, 0, false, false},
     {"", 0, 7, false, false},
     {"", 15, 4, false, false},
     {"", 11, 1, false, false},
     {"", 15, 0, false, false},
     {"", 2, 0, false, false}},
    {"screen",
     "mode=3 colours=8",
     {"", 7, 0, false, false},
     {"", 0, 7, false, false},
     {"", 7, 4, true, false},
     {"", 3, 1, true, false},
     {"", 7, 0, true, false},
     {"", 2, 0, false, false}},
    {"vt100",
     "mode=7 colours=mono",
     {"", -1, -1, false, false},
     {"", -1, -1, false, true},
     {"", -1, -1, true, true},
     {"", -1, -1, true, true},
     {"", -1, -1, true, false},
     {"", -1, -1, false, false}},
};

TEST_F(TerminalSmoke, ShowsCp437CellsAndAttributesAtEachColourDepth) {
  for (const auto& depth : kDepthCases) {
    SCOPED_TRACE(depth.terminal);
    TmuxSession s(probe_options(depth.terminal));
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_for_text("F10 ends"));
    auto rows = s.rows();
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_NE(rows[0].find(depth.heading), std::string::npos) << rows[0];
    EXPECT_EQ(first_chars(rows[2], 14), "┌──┐      ╔══╗");
    EXPECT_EQ(first_chars(rows[3], 14), "│  │      ║  ║");
    EXPECT_EQ(first_chars(rows[4], 14), "└──┘      ╚══╝");
    EXPECT_EQ(first_chars(rows[6], 16), "umlauts: äöüÄÖÜß");
    for (int b = 0; b < 256; ++b) {
      auto row = split_utf8(rows[8 + b / 64]);
      ASSERT_GE(row.size(), 64u);
      EXPECT_EQ(row[b % 64], utf8_of(static_cast<uint8_t>(b))) << "CP437 byte " << b;
    }
    EXPECT_EQ(s.format("#{cursor_x},#{cursor_y}"), "9,23");

    auto cells = s.cells();
    ASSERT_GE(cells.size(), 15u);
    ASSERT_GE(cells[14].size(), 17u);
    auto expect_style = [&](int sample, const ScreenCell& want) {
      const ScreenCell& got = cells[14][2 * sample];
      SCOPED_TRACE(::testing::Message() << "sample " << got.text);
      EXPECT_EQ(got.text, std::string(1, static_cast<char>('A' + sample)));
      EXPECT_EQ(got.fg, want.fg);
      EXPECT_EQ(got.bg, want.bg);
      EXPECT_EQ(got.bold, want.bold);
      EXPECT_EQ(got.reverse, want.reverse);
    };
    expect_style(0, depth.a);
    expect_style(1, depth.b);
    expect_style(2, depth.c);
    expect_style(3, depth.d);
    expect_style(5, depth.f);
    expect_style(8, depth.i);
  }
}

TEST_F(TerminalSmoke, PlainCLocaleStillShowsUnicode) {
  TmuxOptions o = probe_options();
  o.env = {{"LANG", ""}, {"LC_ALL", "C"}};
  TmuxSession s(o);
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.wait_for_text("F10 ends"));
  EXPECT_EQ(first_chars(s.rows()[6], 16), "umlauts: äöüÄÖÜß");
}

struct KeyStep {
  const char* keys;      // as typed into tmux
  const char* expected;  // "code,scan" the probe shows
};

TEST_F(TerminalSmoke, KeysArriveAsBiosPairs) {
  const KeyStep steps[] = {
      {"{F1}", "0,59"},   {"{F5}", "0,63"},        {"{Up}", "0,72"},  {"{Down}", "0,80"},
      {"{Left}", "0,75"}, {"{Right}", "0,77"},     {"{Del}", "0,83"}, {"{Enter}", "13,28"},
      {"{C-j}", "13,28"}, {"{Backspace}", "8,14"}, {"{C-h}", "8,14"}, {"a", "97,30"},
      {"Z", "90,44"},     {"ä", "132,40"},         {"Ä", "142,40"},   {"ü", "129,26"},
      {"Ü", "154,26"},    {"ö", "148,39"},         {"Ö", "153,39"},   {"ß", "225,12"},
      {"é", "130,0"},     {"{C-c}", "3,0"},        {"{C-z}", "26,0"}, {"{C-\\}", "28,0"},
      {"{Esc}1", "0,59"}, {"{Esc}9", "0,67"},
  };
  TmuxSession s(probe_options());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.wait_for_text("F10 ends"));
  int n = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.keys);
    ASSERT_TRUE(s.type(step.keys)) << s.error();
    ASSERT_TRUE(s.wait_for_line("#" + std::to_string(++n) + " " + step.expected));
  }
  // An Esc on its own and a character outside CP437 give no key at all: the
  // next key shown is the one typed after them.
  ASSERT_TRUE(s.type("{Esc}"));
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  ASSERT_TRUE(s.type("€x"));
  ASSERT_TRUE(s.wait_for_line("#" + std::to_string(++n) + " 120,45"));
  EXPECT_EQ(s.screen().find("#" + std::to_string(n + 1) + " "), std::string::npos);
  // Esc then 0 is F10, which ends the probe.
  ASSERT_TRUE(s.type("{Esc}0"));
  EXPECT_EQ(s.wait_for_exit(), 0);
}

TEST_F(TerminalSmoke, SmallTerminalShowsWhatFitsAndResizeRepaints) {
  TmuxOptions o = probe_options();
  o.columns = 60;
  o.rows = 20;
  TmuxSession s(o);
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.wait_for_text("please enlarge it to 80x25"));
  auto rows = s.rows();
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_NE(rows[19].find("Terminal 60x20"), std::string::npos) << rows[19];
  EXPECT_EQ(rows[0].substr(0, 14), "term_probe pid");
  EXPECT_EQ(first_chars(rows[2], 14), "┌──┐      ╔══╗");
  EXPECT_EQ(split_utf8(rows[9]).size(), 60u);  // cut at the terminal's edge

  ASSERT_TRUE(s.resize(80, 25)) << s.error();
  ASSERT_TRUE(s.wait_for_text("F10 ends"));
  rows = s.rows();
  EXPECT_EQ(s.screen().find("enlarge"), std::string::npos);
  EXPECT_EQ(split_utf8(rows[9]).size(), 80u);
  EXPECT_EQ(split_utf8(rows[9])[63], "⌂");  // CP437 7Fh, last of the row

  // Smaller again in height only: the hint takes the last row that is left.
  ASSERT_TRUE(s.resize(80, 24)) << s.error();
  ASSERT_TRUE(s.wait_until(
      [](const std::string& screen) { return screen.find("Terminal 80x24") != std::string::npos; },
      "the 80x24 hint"));
  EXPECT_EQ(s.rows()[23].find("F10 ends"), std::string::npos);

  // Keys still arrive after the resizes.
  ASSERT_TRUE(s.resize(90, 30));
  ASSERT_TRUE(s.wait_for_text("F10 ends"));
  ASSERT_TRUE(s.type("{F2}"));
  EXPECT_TRUE(s.wait_for_line("#1 0,60"));
}

TEST_F(TerminalSmoke, ExitGivesTheTerminalBack) {
  TmuxSession s(wrapped_probe_options());
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.wait_for_text("F10 ends"));
  EXPECT_EQ(s.format("#{alternate_on}"), "1");
  ASSERT_TRUE(s.type("{F10}"));
  ASSERT_TRUE(s.wait_for_text("AFTER-PROBE status=0 tty=same"));
  expect_terminal_given_back(s);
}

TEST_F(TerminalSmoke, ExitCalledWithTheTerminalOpenGivesItBack) {
  TmuxSession s(wrapped_probe_options("--exit-at-once"));
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.wait_for_text("AFTER-PROBE status=3 tty=same"));
  expect_terminal_given_back(s);
}

TEST_F(TerminalSmoke, EveryEndingSignalGivesTheTerminalBackAndEndsWith128PlusIt) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    SCOPED_TRACE(strsignal(sig));
    TmuxSession s(wrapped_probe_options());
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_for_text("F10 ends"));
    int pid = probe_pid(s);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, sig), 0);
    ASSERT_TRUE(s.wait_for_text("AFTER-PROBE status=" + std::to_string(128 + sig) + " tty=same"));
    expect_terminal_given_back(s);
  }
}

// A shell with job control in a few lines: the probe runs as its own
// foreground job; when it stops the shell takes the terminal, says so and
// waits for a line; then it gives the terminal back and lets the job go on.
const char* const kJobShell = R"(
import os, signal, sys, termios
before = termios.tcgetattr(0)
print("BEFORE-PROBE", flush=True)
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpgrp())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[1], sys.argv[1:])
try:
    os.setpgid(pid, pid)
except OSError:
    pass
os.tcsetpgrp(0, pid)
while True:
    _, status = os.waitpid(pid, os.WUNTRACED)
    if not os.WIFSTOPPED(status):
        break
    os.tcsetpgrp(0, os.getpgrp())
    print("JOB-STOPPED", flush=True)
    sys.stdin.readline()
    os.tcsetpgrp(0, pid)
    os.killpg(pid, signal.SIGCONT)
os.tcsetpgrp(0, os.getpgrp())
same = "same" if termios.tcgetattr(0) == before else "changed"
print("AFTER-PROBE status=%d tty=%s" % (os.waitstatus_to_exitcode(status), same), flush=True)
signal.pause()
)";

TEST_F(TerminalSmoke, AStopFromOutsideGivesTheTerminalBackUntilTheJobGoesOn) {
  TmuxOptions o;
  o.command = {"python3", "-c", kJobShell, kProbe};
  TmuxSession s(o);
  ASSERT_TRUE(s.started()) << s.error();
  ASSERT_TRUE(s.wait_for_text("F10 ends"));
  int pid = probe_pid(s);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(s.wait_for_text("JOB-STOPPED"));
  EXPECT_EQ(s.format("#{alternate_on}"), "0") << "still on the alternate screen";
  EXPECT_EQ(s.format("#{cursor_flag}"), "1") << "cursor left hidden";
  EXPECT_EQ(s.format("#{keypad_cursor_flag}"), "0") << "keypad left in application mode";
  EXPECT_NE(s.screen().find("BEFORE-PROBE"), std::string::npos);

  // The shell reads a line: the line settings are its own again.
  ASSERT_TRUE(s.type("{Enter}"));
  ASSERT_TRUE(s.wait_for_text("F10 ends"));
  EXPECT_EQ(s.format("#{alternate_on}"), "1");
  EXPECT_EQ(first_chars(s.rows()[2], 14), "┌──┐      ╔══╗");
  ASSERT_TRUE(s.type("{F2}"));
  ASSERT_TRUE(s.wait_for_line("#1 0,60"));
  ASSERT_TRUE(s.type("{F10}"));
  ASSERT_TRUE(s.wait_for_text("AFTER-PROBE status=0 tty=same"));
  expect_terminal_given_back(s);
}

TEST_F(TerminalSmoke, RefusesToStartWithoutATerminal) {
  std::string out, err;
  EXPECT_EQ(run_command({kProbe}, &out, &err), 2);
  EXPECT_NE(err.find("standard input and output must be a terminal"), std::string::npos) << err;

  TmuxSession s(probe_options("no-such-terminal"));
  ASSERT_TRUE(s.started()) << s.error();
  EXPECT_EQ(s.wait_for_exit(), 2);
  EXPECT_NE(s.screen().find("cannot use the terminal type \"no-such-terminal\""),
            std::string::npos);

  // A terminal that cannot place the cursor would show a blank screen.
  TmuxSession dumb(probe_options("dumb"));
  ASSERT_TRUE(dumb.started()) << dumb.error();
  EXPECT_EQ(dumb.wait_for_exit(), 2);
  EXPECT_NE(dumb.screen().find("the terminal type \"dumb\" cannot place the cursor"),
            std::string::npos)
      << dumb.screen();
}

}  // namespace
}  // namespace kro::e2e
