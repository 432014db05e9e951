// A program run without the full screen: the same start-up and the same
// operations on a headless display, with no key ever waited for. Messages
// are collected; the commands print the ones a script needs to see.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"

namespace kro {

class BatchSession {
 public:
  // A started session, or null with *status after the reason went to err:
  // no data or system directory given (naming the variable and the option),
  // the start-up failed, or the data directory does not exist.
  static std::unique_ptr<BatchSession> open(char** envp, std::optional<std::string> system_dir,
                                            std::optional<std::string> data_dir, std::ostream& err,
                                            int* status);

  // system_dir and data_dir override SYSKRO and USRKRO when given.
  BatchSession(char** envp, std::optional<std::string> system_dir,
               std::optional<std::string> data_dir, std::ostream& err);

  // The interactive start-up; false with *status the exit status (3, or 1
  // for a refused printer model) after its message went to standard error.
  // Its start-up lines are not reported: a batch command tells what it did
  // or why it refused, nothing else.
  bool start(int* status);

  Program& program() { return *program_; }
  // Every message line shown so far, and the ones since the last call
  // (without the "press a key" lines: nothing waits for a key here).
  const std::vector<std::string>& messages() const { return lines_; }
  std::vector<std::string> take_new_messages();
  std::string last_message() const { return lines_.empty() ? "" : lines_.back(); }
  // How long a file that another process is changing is waited for (30 s
  // unless set); the wait is announced on standard error.
  void set_lock_wait(int seconds);
  static constexpr int kDefaultWaitSeconds = 30;
  // Messages are echoed to this stream as they are shown (null: kept only).
  void set_echo(std::ostream* echo) { echo_ = echo; }

 private:
  void collect();

  std::vector<std::string> env_storage_;
  std::vector<char*> envp_;
  HeadlessRenderer renderer_;
  ScriptKeySource keys_{"", ScriptKeySource::WhenDone::kThrow};
  std::unique_ptr<std::streambuf> sink_;
  std::ostream captured_{nullptr};
  std::ostream& err_;
  std::ostream* echo_ = nullptr;
  std::ostringstream out_;
  std::vector<std::string> lines_;
  size_t reported_ = 0;
  std::unique_ptr<Program> program_;
};

}  // namespace kro
