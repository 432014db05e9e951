// Whole-process measurements for the benchmarks: a program run with its
// output thrown away, the spread of a series of timings, and the system and
// data directories a batch command is run on.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace kro::bench {

// In a child just forked: becomes argv with env, or ends with 127.
[[noreturn]] inline void exec_child(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& env) {
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  execve(a[0], a.data(), e.data());
  _exit(127);
}

// The exit status of argv run with env, its output thrown away; -1 when it
// did not exit.
inline int run_silenced(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    exec_child(argv, env);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Milliseconds from fork to exit of a run that exits 0; -1 otherwise.
inline double run_to_exit_ms(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env) {
  auto start = std::chrono::steady_clock::now();
  int status = run_silenced(argv, env);
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return status == 0 ? ms : -1;
}

inline void print_spread(const char* what, std::vector<double> v, const char* unit = " ms") {
  std::sort(v.begin(), v.end());
  if (v.empty()) return;
  std::printf("%-40s min %8.2f  median %8.2f  max %8.2f%s\n", what, v.front(), v[v.size() / 2],
              v.back(), unit);
}

// A system directory of the shipped files with no printer attached, and a
// data directory holding the named demo files; both removed at the end.
struct BenchDirs {
  std::string root, system, data;
  BenchDirs(const char* tag, std::initializer_list<const char*> demo_files) {
    std::string tmpl = std::string("/tmp/kro-bench-") + tag + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) return;
    root = tmpl;
    system = root + "/system";
    data = root + "/data";
    std::filesystem::create_directories(system);
    std::filesystem::create_directories(data);
    for (const char* f : {"infodata.txt", "menudata.txt", "system.kro"})
      std::filesystem::copy_file(std::string(KRO_SOURCE_DIR) + "/data/system/" + f,
                                 system + "/" + f);
    std::ofstream(system + "/host.kro") << "LPT1 = none\n";
    for (const char* f : demo_files)
      std::filesystem::copy_file(std::string(KRO_SOURCE_DIR) + "/data/demo/" + f, data + "/" + f);
  }
  ~BenchDirs() {
    if (!root.empty()) std::filesystem::remove_all(root);
  }
  BenchDirs(const BenchDirs&) = delete;
  BenchDirs& operator=(const BenchDirs&) = delete;
};

}  // namespace kro::bench
