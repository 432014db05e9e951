// End-to-end harness: runs a program in a real terminal, a detached tmux
// session of its own (own server socket, so tests run in parallel), types keys
// into it, reads the screen back (text and colours) and the exit status.
// Tests skip with KRO_SKIP_WITHOUT_TMUX() where tmux is not installed.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kro::e2e {

using namespace std::chrono_literals;

struct TmuxOptions {
  std::vector<std::string> command;  // argv (no shell parses it)
  // Added to the environment the session inherits; LANG=C.UTF-8 (and an empty
  // LC_ALL) unless given here, so screens do not depend on the caller's locale.
  std::vector<std::pair<std::string, std::string>> env;
  std::string working_dir;  // empty: the caller's
  int columns = 80;
  int rows = 25;
  std::string terminal = "tmux-256color";  // TERM inside the session
};

// One cell of a captured screen: its character (UTF-8) and how it is drawn.
// Colours are numbers 0-255 (8-15 the bright ones), -1 the terminal default.
struct ScreenCell {
  std::string text;
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool reverse = false;
};

class TmuxSession {
 public:
  static constexpr std::chrono::milliseconds kTimeout = 10s;

  static bool available();

  explicit TmuxSession(TmuxOptions options);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // False (with the reason in error()) when tmux could not start the session.
  bool started() const { return started_; }
  const std::string& error() const { return error_; }

  // Literal text and named keys in braces, as in "LABEL1{Enter}{F2}": F1-F10,
  // Enter, Esc, Backspace, Del, Up, Down, Left, Right, Tab, Home, End, PgUp,
  // PgDn, or any tmux key name (C-c). "{{" is a literal brace.
  bool type(std::string_view script);
  bool send_text(std::string_view text);  // literal, UTF-8
  bool send_key(std::string_view name);   // one named key

  bool resize(int columns, int rows);

  // The visible rows, trailing blanks kept.
  std::vector<std::string> rows();
  std::string screen();  // the rows joined with '\n'
  std::vector<std::vector<ScreenCell>> cells();

  // Polls the screen until it contains the text, a row reads exactly the line
  // (trailing blanks aside), or the predicate holds; on time-out prints what
  // was awaited and the last screen, and returns false.
  bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = kTimeout);
  bool wait_for_line(std::string_view line, std::chrono::milliseconds timeout = kTimeout);
  bool wait_until(const std::function<bool(const std::string& screen)>& predicate,
                  std::string_view what, std::chrono::milliseconds timeout = kTimeout);

  // A tmux format of the pane, e.g. "#{alternate_on}" or "#{cursor_x}".
  std::string format(std::string_view format);
  // The program's process id (waits for it to start); -1 on time-out.
  int pid(std::chrono::milliseconds timeout = kTimeout);
  // The exit status once the program has ended (128 + signal for a death by
  // signal); nullopt while it runs or on time-out. The pane stays open after
  // the program ends, its last screen unchanged, until the session is killed.
  std::optional<int> exit_status();
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = kTimeout);

  void print_screen(std::string_view heading);

 private:
  bool tmux(const std::vector<std::string>& args, std::string* out = nullptr);

  std::string socket_;
  std::string dir_;  // holds the tmux configuration, the pid and the status file
  bool started_ = false;
  std::string error_;
};

// A captured row split into its characters (each a UTF-8 string).
std::vector<std::string> split_utf8(std::string_view text);

// Runs a program outside any terminal (standard input /dev/null) to its end,
// with its output and error output captured. Returns its exit status (128 +
// signal for a death by signal), or -1 when it could not be started.
int run_command(const std::vector<std::string>& argv, std::string* out, std::string* err);

}  // namespace kro::e2e

#define KRO_SKIP_WITHOUT_TMUX()                                                         \
  do {                                                                                  \
    if (!::kro::e2e::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed"; \
  } while (0)
