#include "cli/batch_session.h"

#include <cstring>
#include <iostream>

namespace kro {

namespace {
// Collects message lines; echoes them when asked.
class LineSink : public std::stringbuf {
 public:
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
    if (system_dir && std::strncmp(*e, "SYSKRO=", 7) == 0) continue;
    if (data_dir && std::strncmp(*e, "USRKRO=", 7) == 0) continue;
    env_storage_.emplace_back(*e);
  }
  if (system_dir) env_storage_.push_back("SYSKRO=" + *system_dir);
  if (data_dir) env_storage_.push_back("USRKRO=" + *data_dir);
  for (auto& s : env_storage_) envp_.push_back(s.data());
  envp_.push_back(nullptr);

  program_ =
      std::make_unique<Program>(envp_.data(), Program::Io{renderer_, keys_, out_, err_, nullptr});
  sink_ = std::make_unique<LineSink>(lines_, echo_);
  captured_.rdbuf(sink_.get());
  program_->messages.set_batch(&captured_);
}

void BatchSession::set_lock_wait(int seconds) {
  program_->dos.set_lock_policy(LockPolicy{seconds * 1000, [this, seconds](std::string_view path) {
                                             err_ << "kro: " << path
                                                  << " is in use by another process; waiting up to "
                                                  << seconds << " s\n";
                                             err_.flush();
                                           }});
}

bool BatchSession::start(int* status) {
  bool ok = program_->start_up(status);
  if (ok) set_lock_wait(kDefaultWaitSeconds);
  captured_.flush();
  if (!ok) {
    // The FEN refusal goes to standard output, as in the interactive program.
    std::cout << out_.str();
    std::cout.flush();
  }
  return ok;
}

std::vector<std::string> BatchSession::take_new_messages() {
  captured_.flush();
  std::vector<std::string> fresh(lines_.begin() + static_cast<std::ptrdiff_t>(reported_),
                                 lines_.end());
  reported_ = lines_.size();
  return fresh;
}

}  // namespace kro
