// Standard output and error as streams: what they write keeps its order with
// what the C library writes to stdout and stderr, as with the library's own
// streams, when both go to one pipe.
#include "platform/standard_streams.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

namespace kro::test {
namespace {

// Runs body in a child whose stdout and stderr both go to one pipe, and
// returns what came through it.
std::string both_outputs_of(const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    body();
    std::exit(0);  // flushes stdout as a normal end does
  }
  close(fds[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got;
}

TEST(StandardStreams, KeepTheirOrderWithTheCLibrary) {
  std::string got = both_outputs_of([] {
    standard_output() << "out 1 ";
    std::fputs("stdout 2 ", stdout);
    standard_error() << "err 3 ";  // standard output goes first
    std::fputs("stderr 4 ", stderr);
    standard_output() << "out 5 " << 6 << '\n';
  });
  EXPECT_EQ(got, "out 1 stdout 2 err 3 stderr 4 out 5 6\n");
}

TEST(StandardStreams, LazyStreamTakesAStreamOrMakesItOnFirstUse) {
  std::ostringstream given;
  LazyStream a(given);
  a.get() << "given";
  EXPECT_EQ(given.str(), "given");

  static std::ostringstream* made = nullptr;
  LazyStream b(+[]() -> std::ostream& {
    static std::ostringstream s;
    made = &s;
    return s;
  });
  EXPECT_EQ(made, nullptr);
  b.get() << "made";
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->str(), "made");
  EXPECT_EQ(&b.get(), made);
}

}  // namespace
}  // namespace kro::test
