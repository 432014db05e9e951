// A file the user names for a command's output. What is not a regular file
// (standard output as "-", a terminal, a FIFO, a device, /dev/stdout) is
// written in place; a symbolic link is followed; a regular file is replaced
// in one step by a complete work file beside it, so a failed or interrupted
// write leaves the old file as it was. Every write and the close are checked.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kro {

class UserOutput {
 public:
  // path: "-" for standard output, else a host path. A relative path is taken
  // from the process working directory: callers that change directory make
  // it absolute first. Null with *error ("cannot write PATH: reason").
  // shown_as names it in messages (default: the path).
  static std::unique_ptr<UserOutput> open(const std::string& path, std::string* error,
                                          const std::string& shown_as = "");
  ~UserOutput();
  UserOutput(const UserOutput&) = delete;
  UserOutput& operator=(const UserOutput&) = delete;

  // Writes all bytes; false (and error()) once anything failed.
  bool write(std::string_view bytes);
  // The output complete: closed, or the work file flushed to the disk and put
  // in the target's place. false with error(); the old file then stays.
  bool commit();
  const std::string& error() const { return error_; }
  // The name the user gave, for messages.
  const std::string& name() const { return name_; }

 private:
  enum class Kind { kInPlace, kReplace, kOverwrite };
  UserOutput() = default;
  bool fail(int err);
  bool flush_buffer();

  std::string name_;
  std::string target_;  // the file replaced or overwritten
  std::string work_;    // the work file, when there is one
  Kind kind_ = Kind::kInPlace;
  int fd_ = -1;
  bool close_fd_ = true;
  bool failed_ = false;
  bool committed_ = false;
  std::string buffer_;
  std::string error_;
};

// Writes all of content to the user's output; "" or the error.
std::string write_user_output(const std::string& path, std::string_view content);

}  // namespace kro
