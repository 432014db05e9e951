// The tmux harness: every tmux call is a child process with an argument
// vector (no shell), on a server socket that belongs to one session.
#include "support/tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "platform/ascii_case.h"

// Runs a program in a detached tmux session, types keys into it and reads its screen back, so that
// tests can drive it as a user would. TmuxSession::tmux() builds each call for the session's own
// server and run_command() carries it out, collecting output and exit status. The constructor
// starts the program through a small shell wrapper that leaves its pid and exit status in files,
// which pid() and exit_status() read. Captured screens go through split_lines() and, for colours,
// parse_styled_row(). The wait functions poll the screen or those files until a deadline.
extern char** environ;

namespace kro::e2e {

// Returns the exit status, 128 plus the signal number for a killed child, or -1 when nothing could
// be run. argv needs at least the program name, which is looked up in PATH.
int run_command(const std::vector<std::string>& argv, std::string* out, std::string* err) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return -1;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies on 1 and 2 stay open across the exec, while the pipe ends themselves are closed by
  // O_CLOEXEC. The parent closes its write ends after the spawn too; otherwise the reads below
  // would never see the end.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  // A tmux inside a tmux would otherwise talk to the outer server.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMUX=", 5) != 0) env_strings.emplace_back(*e);
  std::vector<char*> envp;
  // Pointers are taken only after env_strings is complete, as a growing vector would move the
  // strings.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  // Reports failure by returning an error number, not through errno; that is why rc goes to
  // strerror() below.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  std::string out_text, err_text;
  if (rc == 0) {
    // Both pipes are read side by side. Emptying one first could hang: the child would block on
    // the other once that pipe was full.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&out_text, &err_text};
    int open_fds = 2;
    while (open_fds > 0) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        // Any event counts, not only POLLIN: a closed pipe may report just a hang-up, and the read
        // then returns 0.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buf[4096];
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          sinks[i]->append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          // poll() skips negative descriptors, so the other pipe can go on alone.
          fds[i].fd = -1;
          --open_fds;
        }
      }
    }
  }
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  if (out) *out = std::move(out_text);
  if (err) *err = std::move(err_text);
  if (rc != 0) {
    if (err) *err = std::string("cannot run ") + argv[0] + ": " + std::strerror(rc);
    return -1;
  }
  int status = 0;
  // Repeated when a signal interrupts the wait, so that the child is collected and status is
  // filled in.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit with 2 gives 2; a child ended by signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Turns a key name from a script into tmux's name, whatever its case: "del" and "Del" both become
// "DC", "f10" becomes "F10".
std::string tmux_key_name(std::string name) {
  static const std::map<std::string, std::string> kNames = {
      {"enter", "Enter"}, {"esc", "Escape"},  {"escape", "Escape"}, {"backspace", "BSpace"},
      {"bs", "BSpace"},   {"del", "DC"},      {"delete", "DC"},     {"up", "Up"},
      {"down", "Down"},   {"left", "Left"},   {"right", "Right"},   {"tab", "Tab"},
      {"home", "Home"},   {"end", "End"},     {"pgup", "PPage"},    {"pgdn", "NPage"},
      {"insert", "IC"},   {"space", "Space"},
  };
  std::string lower;
  for (char c : name) lower += lower_ascii(c);
  auto it = kNames.find(lower);
  if (it != kNames.end()) return it->second;
  if (lower.size() >= 2 && lower[0] == 'f' && std::isdigit(static_cast<unsigned char>(lower[1])))
    return "F" + lower.substr(1);
  return name;  // a tmux name as it stands (C-c, M-x)
}

// SGR parameters of one "ESC [ ... m" sequence applied to a style.
void apply_sgr(std::string_view params, ScreenCell& style) {
  // Any character that is not a digit separates two numbers, and an empty number counts as 0. So
  // "1;31" gives 1 and 31, and the empty "ESC [ m" gives a single 0, a reset.
  std::vector<int> p;
  int value = 0;
  bool have = false;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      have = true;
    } else {
      p.push_back(have ? value : 0);
      value = 0;
      have = false;
    }
  }
  p.push_back(have ? value : 0);
  for (size_t i = 0; i < p.size(); ++i) {
    int v = p[i];
    if (v == 0) {
      style = ScreenCell{};
    } else if (v == 1) {
      style.bold = true;
    } else if (v == 22) {
      style.bold = false;
    } else if (v == 7) {
      style.reverse = true;
    } else if (v == 27) {
      style.reverse = false;
    } else if (v >= 30 && v <= 37) {
      style.fg = v - 30;
    } else if (v >= 40 && v <= 47) {
      style.bg = v - 40;
    } else if (v >= 90 && v <= 97) {
      // The bright colours follow the eight normal ones: 91 becomes 9, where 31 is 1.
      style.fg = v - 90 + 8;
    } else if (v >= 100 && v <= 107) {
      style.bg = v - 100 + 8;
    } else if (v == 39) {
      style.fg = -1;
    } else if (v == 49) {
      style.bg = -1;
    } else if ((v == 38 || v == 48) && i + 1 < p.size()) {
      // The numbers after 38 or 48 belong to the colour and have to be skipped, or they would be
      // taken as codes of their own. In "38;5;208" the colour is 208 and i moves on by 2. A direct
      // colour leaves -1, the same value as for codes 39 and 49.
      int colour = -1;
      if (p[i + 1] == 5 && i + 2 < p.size()) {
        colour = p[i + 2];
        i += 2;
      } else if (p[i + 1] == 2 && i + 4 < p.size()) {
        i += 4;  // direct colour: not a palette number
      }
      (v == 38 ? style.fg : style.bg) = colour;
    }
  }
}

// tmux writes each code only where the style changes, across line ends too,
// so the style is carried from row to row.
std::vector<ScreenCell> parse_styled_row(std::string_view line, ScreenCell& style) {
  std::vector<ScreenCell> cells;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\033') {
      if (i + 1 < line.size() && line[i + 1] == '[') {
        // A sequence ends at its first byte from 0x40 to 0x7E. Only those ending in 'm' change the
        // style; the others are dropped without making a cell.
        size_t end = i + 2;
        while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E)) ++end;
        if (end < line.size() && line[end] == 'm')
          apply_sgr(line.substr(i + 2, end - i - 2), style);
        i = end + 1;
      } else {
        i += 2;
      }
      continue;
    }
    // The first byte of a UTF-8 character tells its length: 0xC3 starts two bytes, 0xE2 three. A
    // character cut off at the end of the line yields the bytes that are there.
    size_t len = 1;
    unsigned char b = static_cast<unsigned char>(line[i]);
    if (b >= 0xF0)
      len = 4;
    else if (b >= 0xE0)
      len = 3;
    else if (b >= 0xC0)
      len = 2;
    // Starts from the current style, so only the text has to be filled in.
    ScreenCell cell = style;
    cell.text = std::string(line.substr(i, len));
    cells.push_back(cell);
    i += len;
  }
  return cells;
}

// Gives "" for a missing file, which pid() and exit_status() take as "not written yet".
std::string read_file(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs the program with its pid recorded (the inner shell execs it, so its pid
// is the program's), records its exit status, then keeps the pane open so the
// last screen stays as the program left it (tmux's own remain-on-exit would
// scroll it to add a "Pane is dead" line). The wait is bounded, so a session a
// crashed test could not kill still ends, and its server with it.
const char* const kWrapper =
    "pidfile=$1; statusfile=$2; shift 2\n"
    "/bin/sh -c 'echo $$ > \"$0\"; exec \"$@\"' \"$pidfile\" \"$@\"\n"
    "echo $? > \"$statusfile\"\n"
    "exec sleep 3600\n";

// A final line end adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Uses the row parser with a style that is thrown away, so escape sequences in the text are
// dropped here as well.
std::vector<std::string> split_utf8(std::string_view text) {
  std::vector<std::string> out;
  ScreenCell style;
  for (const auto& cell : parse_styled_row(text, style)) out.push_back(cell.text);
  return out;
}

bool TmuxSession::available() {
  // Asked once per process and then remembered. A tmux that cannot be started gives -1 and so
  // counts as not available.
  static const bool found = [] {
    std::string out;
    return run_command({"tmux", "-V"}, &out, nullptr) == 0;
  }();
  return found;
}

TmuxSession::TmuxSession(TmuxOptions options) {
  static std::atomic<int> counter{0};
  // The process id keeps test programs running at the same time apart, the counter the sessions
  // within one program.
  socket_ = "kro-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  char dir_template[] = "/tmp/kro-tmux-XXXXXX";
  if (!::mkdtemp(dir_template)) {
    error_ = std::string("cannot make a temporary directory: ") + std::strerror(errno);
    return;
  }
  dir_ = dir_template;
  std::string conf = dir_ + "/tmux.conf";
  {
    // Set before the session exists: a status line would take a row.
    std::ofstream f(conf);
    f << "set -g status off\n"
      << "set -g default-terminal \"" << options.terminal << "\"\n"
      << "set -g history-limit 100\n";
  }
  // dir_ is already set here, so the destructor still removes the directory and the configuration
  // file.
  if (options.command.empty()) {
    error_ = "no command given";
    return;
  }
  std::vector<std::string> args = {"-f",          conf,
                                   "new-session", "-d",
                                   "-s",          "e2e",
                                   "-x",          std::to_string(options.columns),
                                   "-y",          std::to_string(options.rows)};
  if (!options.working_dir.empty()) {
    args.push_back("-c");
    args.push_back(options.working_dir);
  }
  // Defaults come first so that options.env can replace them. The empty LC_ALL keeps an inherited
  // value from overriding LANG.
  std::map<std::string, std::string> env = {{"LANG", "C.UTF-8"}, {"LC_ALL", ""}};
  for (const auto& [name, value] : options.env) env[name] = value;
  for (const auto& [name, value] : env) {
    args.push_back("-e");
    args.push_back(name + "=" + value);
  }
  // After the script, sh takes "kro-e2e" as $0 and the two paths as $1 and $2; the wrapper shifts
  // these away, which leaves the program and its arguments in "$@".
  args.insert(args.end(), {"/bin/sh", "-c", kWrapper, "kro-e2e", dir_ + "/pid", dir_ + "/status"});
  args.insert(args.end(), options.command.begin(), options.command.end());
  started_ = tmux(args);
}

TmuxSession::~TmuxSession() {
  // The server listens on this session's socket alone, so ending it touches no other tmux.
  if (started_) tmux({"kill-server"});
  if (!dir_.empty()) {
    // rmdir() removes only an empty directory, so the files have to go first.
    for (const char* name : {"/tmux.conf", "/pid", "/status"}) std::remove((dir_ + name).c_str());
    ::rmdir(dir_.c_str());
  }
}

bool TmuxSession::tmux(const std::vector<std::string>& args, std::string* out) {
  // The socket name selects the session's own server, and -u has tmux treat the terminal as UTF-8.
  std::vector<std::string> argv = {"tmux", "-u", "-L", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string err;
  int status = run_command(argv, out, &err);
  if (status != 0) {
    // Success does not clear error_, so it keeps the latest failure for print_screen().
    error_ = "tmux " + (args.empty() ? std::string() : args.front()) + ": " + trim(err);
    return false;
  }
  return true;
}

// Sends a script such as "AB{Enter}": "AB" goes as literal text, then Enter as a key. "{{" types a
// single brace.
bool TmuxSession::type(std::string_view script) {
  // One tmux call for the whole script, its send-keys commands separated by
  // ";": the keys reach the program back to back, as from a keyboard (Esc and
  // the digit after it must not be torn apart by a slow machine).
  std::vector<std::string> args;
  std::string literal;
  auto add = [&](std::vector<std::string> command) {
    if (!args.empty()) args.push_back(";");
    args.insert(args.end(), command.begin(), command.end());
  };
  auto flush = [&] {
    // With -l tmux types the text as it stands, so a word like "Enter" is not taken for a key;
    // "--" lets the text begin with a dash.
    if (!literal.empty()) add({"send-keys", "-t", "e2e", "-l", "--", literal});
    literal.clear();
  };
  for (size_t i = 0; i < script.size();) {
    if (script[i] == '{') {
      if (i + 1 < script.size() && script[i + 1] == '{') {
        literal += '{';
        i += 2;
        continue;
      }
      size_t close = script.find('}', i + 1);
      if (close == std::string_view::npos) {
        // Nothing has been sent at this point, as the single tmux call comes last; a bad script
        // types no part of itself.
        error_ = "unclosed '{' in key script";
        return false;
      }
      // Text collected so far has to go out before the key, or the order of the script would be
      // lost.
      flush();
      add({"send-keys", "-t", "e2e",
           tmux_key_name(std::string(script.substr(i + 1, close - i - 1)))});
      i = close + 1;
      continue;
    }
    literal += script[i++];
  }
  flush();
  // An empty script succeeds without calling tmux.
  return args.empty() || tmux(args);
}

// Sends the text without reading braces in it, so "{Enter}" arrives as seven characters.
bool TmuxSession::send_text(std::string_view text) {
  return tmux({"send-keys", "-t", "e2e", "-l", "--", std::string(text)});
}

bool TmuxSession::send_key(std::string_view name) {
  return tmux({"send-keys", "-t", "e2e", tmux_key_name(std::string(name))});
}

bool TmuxSession::resize(int columns, int rows) {
  return tmux(
      {"resize-window", "-t", "e2e", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::vector<std::string> TmuxSession::rows() {
  std::string out;
  // -N keeps the blanks at the end of each row. A failed capture gives no rows, so screen() is
  // then empty.
  if (!tmux({"capture-pane", "-p", "-N", "-t", "e2e"}, &out)) return {};
  return split_lines(out);
}

std::string TmuxSession::screen() {
  std::string text;
  for (const auto& row : rows()) {
    text += row;
    text += '\n';
  }
  return text;
}

std::vector<std::vector<ScreenCell>> TmuxSession::cells() {
  std::string out;
  if (!tmux({"capture-pane", "-p", "-e", "-N", "-t", "e2e"}, &out)) return {};
  std::vector<std::vector<ScreenCell>> grid;
  // Declared outside the loop because a colour set in one row holds in the next until it is
  // changed.
  ScreenCell style;
  for (const auto& line : split_lines(out)) grid.push_back(parse_styled_row(line, style));
  return grid;
}

bool TmuxSession::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
  std::string wanted(text);
  return wait_until(
      [&](const std::string& screen) { return screen.find(wanted) != std::string::npos; },
      "\"" + wanted + "\"", timeout);
}

// The whole row has to match: blanks at its end are ignored, but those at its start count.
bool TmuxSession::wait_for_line(std::string_view line, std::chrono::milliseconds timeout) {
  std::string wanted(line);
  return wait_until(
      [&](const std::string& screen) {
        for (size_t start = 0; start < screen.size();) {
          size_t end = screen.find('\n', start);
          if (end == std::string::npos) end = screen.size();
          std::string row = trim(screen.substr(start, end - start));
          if (row == wanted) return true;
          start = end + 1;
        }
        return false;
      },
      "a line \"" + wanted + "\"", timeout);
}

bool TmuxSession::wait_until(const std::function<bool(const std::string&)>& predicate,
                             std::string_view what, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the deadline, so even a timeout of 0 looks at the screen once.
    if (predicate(screen())) return true;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(20ms);
  }
  print_screen("timed out waiting for " + std::string(what));
  return false;
}

std::string TmuxSession::format(std::string_view format) {
  std::string out;
  if (!tmux({"display-message", "-p", "-t", "e2e", std::string(format)}, &out)) return "";
  return trim(out);
}

int TmuxSession::pid(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::string s = read_file(dir_ + "/pid");
    // The line end shows that the number was written completely; without it a pid could be read
    // half finished. Returns -1 when the time runs out.
    if (!s.empty() && s.back() == '\n') return std::atoi(s.c_str());
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(10ms);
  }
}

std::optional<int> TmuxSession::exit_status() {
  // Complete only with its line end: the shell may be writing it right now.
  std::string s = read_file(dir_ + "/status");
  if (s.empty() || s.back() != '\n') return std::nullopt;
  return std::atoi(s.c_str());
}

// nullopt means that the program had not ended in time; the screen is then printed to show where
// it stood.
std::optional<int> TmuxSession::wait_for_exit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto status = exit_status()) return status;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(20ms);
  }
  print_screen("timed out waiting for the program to end");
  return std::nullopt;
}

void TmuxSession::print_screen(std::string_view heading) {
  // A string_view need not end in a zero byte, hence the explicit length.
  std::fprintf(stderr, "--- %.*s; the screen:\n", static_cast<int>(heading.size()), heading.data());
  for (const auto& row : rows()) std::fprintf(stderr, "|%s|\n", row.c_str());
  // Comes after rows(), so a capture that failed just now is reported too.
  if (!error_.empty()) std::fprintf(stderr, "--- last tmux error: %s\n", error_.c_str());
  std::fprintf(stderr, "---\n");
}

}  // namespace kro::e2e
