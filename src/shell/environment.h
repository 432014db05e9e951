// find_env over the environment array the program was given at its entry.
#pragma once

namespace kro {

class Environment {
 public:
  explicit Environment(char** envp) : envp_(envp) {}
  // The value of the first entry whose leading characters equal the name
  // (without regard to case); the character after the name is skipped
  // unseen, whatever it is (it is taken to be the '='). Null when there is none.
  const char* find_env(const char* name) const;
  char** envp() const { return envp_; }

 private:
  char** envp_;
};

}  // namespace kro
