/*
 * Runs the program's start-up and operations for commands that have no screen or keyboard. open()
 * checks the directories, builds a session and starts it. What the program's messages write goes
 * into captured_, is cut into lines by the sink and kept in lines_, with reported_ marking how far
 * a command has been told. Questions are answered with the first letter offered. captured_ has to
 * be flushed before lines_ is read, because the sink may still hold finished lines.
 */
#include "cli/batch_session.h"

#include <cstring>
#include <ostream>

#include "platform/cp437.h"
#include "platform/standard_streams.h"

namespace kro {

namespace {

std::string_view trimmed(std::string_view t) {
  size_t a = t.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  // A view of only spaces has returned above, so this search succeeds: for "  ab " the first
  // position is 2, the last 3 and the length 2.
  return t.substr(a, t.find_last_not_of(' ') - a + 1);
}

// Collects message lines; echoes them when asked.
class LineSink : public std::stringbuf {
 public:
  // echo is a reference to the session's pointer, so a later set_echo() reaches this sink as well.
  LineSink(std::vector<std::string>& lines, std::ostream*& echo) : lines_(lines), echo_(echo) {}

 protected:
  int sync() override {
    std::string s = str();
    size_t start = 0;
    for (size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string line = s.substr(start, nl - start);
      lines_.push_back(line);
      if (echo_) *echo_ << line << '\n';
    }
    str(s.substr(start));
    return 0;
  }
  int overflow(int c) override {
    int r = std::stringbuf::overflow(c);
    if (c == '\n') sync();
    return r;
  }

 private:
  std::vector<std::string>& lines_;
  std::ostream*& echo_;
};
}  // namespace

BatchSession::BatchSession(char** envp, std::optional<std::string> system_dir,
                           std::optional<std::string> data_dir, std::ostream& err)
    : err_(err) {
  for (char** e = envp; e && *e; ++e) {
    // The inherited entry is dropped rather than joined by a second one, so the given directory is
    // the only one a search can find.
    if (system_dir && std::strncmp(*e, "SYSKRO=", 7) == 0) continue;
    if (data_dir && std::strncmp(*e, "USRKRO=", 7) == 0) continue;
    env_storage_.emplace_back(*e);
  }
  if (system_dir) env_storage_.push_back("SYSKRO=" + *system_dir);
  if (data_dir) env_storage_.push_back("USRKRO=" + *data_dir);
  // Pointers are taken once env_storage_ is complete, since growing the vector could move the
  // strings. The list ends in null, as envp does.
  for (auto& s : env_storage_) envp_.push_back(s.data());
  envp_.push_back(nullptr);

  program_ =
      std::make_unique<Program>(envp_.data(), Program::Io{renderer_, keys_, out_, err_, nullptr});
  sink_ = std::make_unique<LineSink>(lines_, echo_);
  captured_.rdbuf(sink_.get());
  // Questions are answered yes (the command line asked for the action) and
  // are not shown: nobody is there to read them.
  program_->messages.set_batch(
      &captured_, [this](std::string_view line1, std::string_view answers) {
        captured_.flush();
        std::string shown = cp437_to_utf8(trimmed(line1));
        // A question's own lines are taken out of the record: first a line that follows the
        // question, then the question itself. The check against reported_ keeps lines that were
        // already passed on or belong to the start-up.
        if (!lines_.empty() && lines_.back() != shown && lines_.size() > reported_)
          lines_.pop_back();
        if (!lines_.empty() && lines_.back() == shown && lines_.size() > reported_)
          lines_.pop_back();
        return answers.empty() ? '\0' : answers[0];
      });
}

std::unique_ptr<BatchSession> BatchSession::open(char** envp, std::optional<std::string> system_dir,
                                                 std::optional<std::string> data_dir,
                                                 std::ostream& err, int* status) {
  auto from_env = [&](const char* name) -> std::optional<std::string> {
    size_t n = std::strlen(name);
    for (char** e = envp; e && *e; ++e)
      if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') return std::string(*e + n + 1);
    return std::nullopt;
  };
  *status = 3;
  std::optional<std::string> data = data_dir ? data_dir : from_env("USRKRO");
  if (!data || data->empty()) {
    err << "kro: no data directory: set USRKRO or give --data DIR\n";
    return nullptr;
  }
  if (!system_dir && !from_env("SYSKRO")) {
    err << "kro: no system directory: set SYSKRO or give --system DIR\n";
    return nullptr;
  }
  auto session = std::make_unique<BatchSession>(envp, system_dir, data_dir, err);
  if (!session->start(status)) return nullptr;
  Program& p = session->program();
  // Tested after start(), when the drive letters are mapped and a path like C:\DATA can be
  // resolved.
  if (!p.dos.is_directory(*data)) {
    err << "kro: the data directory " << *data << " does not exist\n";
    *status = 3;
    return nullptr;
  }
  *status = 0;
  return session;
}

void BatchSession::set_lock_wait(int seconds) {
  program_->dos.set_lock_policy(LockPolicy{seconds * 1000,
                                           [this, seconds](std::string_view path) {
                                             err_ << "kro: " << path
                                                  << " is in use by another process; waiting up to "
                                                  << seconds << " s\n";
                                             err_.flush();
                                           },
                                           nullptr});
}

bool BatchSession::start(int* status) {
  bool ok = program_->start_up(status);
  // start_up() installs a policy of its own that writes on the screen, so this one must come after
  // it to take its place.
  if (ok) set_lock_wait(kDefaultWaitSeconds);
  captured_.flush();
  // Start-up lines stay in messages() but count as reported.
  reported_ = lines_.size();
  if (!ok) {
    // The FEN refusal goes to standard output, as in the interactive program.
    standard_output() << out_.str();
    standard_output().flush();
  }
  return ok;
}

std::vector<std::string> BatchSession::take_new_messages() {
  captured_.flush();
  std::string press_a_key = cp437_to_utf8(trimmed(program_->messages.get_info_text(67)));
  // Nor is the notice that sends the user to the look-up menu's re-sort.
  std::string unsorted = cp437_to_utf8(trimmed(program_->messages.get_info_text(79)));
  std::vector<std::string> fresh;
  for (size_t i = reported_; i < lines_.size(); ++i)
    if (lines_[i] != press_a_key && lines_[i] != unsorted) fresh.push_back(lines_[i]);
  // Lines left out above count as reported too, so they do not come back in the next call.
  reported_ = lines_.size();
  return fresh;
}

}  // namespace kro
