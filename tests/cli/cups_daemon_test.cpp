// kro print to a cups: queue of a real CUPS server that the test starts with
// a configuration of its own (listening on a loopback port, one raw queue
// whose device is a loopback socket the test reads) and stops again: the
// bytes that arrive are the job as sent, simultaneous prints arrive as
// whole jobs each, a job is named after its mask, and a stopped server is
// the port's failure at once, and a server that stops answering leaves the
// screen answering keys while the printer waits and then fails.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/printer_sim.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"

namespace kro::test {
namespace {

using namespace std::chrono_literals;

// SetUp() looks for the server at this path before start() executes it, so a machine without it
// skips the tests instead of failing them.
constexpr const char* kCupsd = "/usr/sbin/cupsd";

// Binds a loopback socket to port 0, which lets the kernel choose a port, and reads the choice
// back with getsockname(). The socket is closed before the return because cupsd has to bind the
// same port itself.
uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Tells only that a connection can be made, not that anything answers on it. The kernel completes
// connections for a listening socket even while its process is stopped, so this is also true of a
// paused server.
bool accepts(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A CUPS server of the test's own, with the queue "Labels" sending each job
// raw to `device` (host:port) through a socket backend of the test's own.
class CupsServer {
 public:
  // Lays out a complete server directory and starts the server on it. The order matters:
  // directories come before the files in them, the port is chosen before cupsd.conf names it, and
  // start() comes last because cupsd reads the configuration as it starts. The result of start()
  // is not kept; SetUp() asks running() instead.
  explicit CupsServer(const std::string& device) {
    const std::string r = root_.path();
    for (const char* d : {"etc", "cache", "spool", "spool/tmp", "log", "state", "bin",
                          "bin/backend", "bin/filter", "bin/cgi-bin"})
      root_.make_dir(d);
    ::chmod(r.c_str(), 0755);
    // The configuration below names lp as the user for the server's helper programs. They do not
    // own these directories, so everyone may write there, and the root directory gets 0755 so that
    // lp can pass through it.
    for (const char* d : {"spool", "spool/tmp", "cache", "state", "log"})
      ::chmod(root_.file(d).c_str(), 0777);
    ::symlink("/usr/lib/cups/daemon", root_.file("bin/daemon").c_str());
    ::symlink("/usr/lib/cups/notifier", root_.file("bin/notifier").c_str());
    root_.write("bin/backend/socket",
                "#!/bin/bash\n"
                "if [ $# -eq 0 ]; then echo 'network socket \"Unknown\" \"raw socket\"'; exit 0; "
                "fi\n"
                "hp=${DEVICE_URI#socket://}\n"
                "exec 3<>/dev/tcp/${hp%:*}/${hp#*:} || exit 1\n"
                "if [ -n \"$6\" ]; then cat \"$6\" >&3; else cat >&3; fi\n");
    ::chmod(root_.file("bin/backend/socket").c_str(), 0755);
    port_ = free_port();
    // No request needs a password, so kro can print without credentials. The clean interval of 0
    // has changed state files written without the usual delay, which job_files_text() benefits
    // from.
    root_.write("etc/cupsd.conf",
                "Listen 127.0.0.1:" + std::to_string(port_) +
                    "\nLogLevel warn\nWebInterface No\nBrowsing No\nDirtyCleanInterval 0\n"
                    "DefaultAuthType None\n"
                    "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                    "<Policy default>\n<Limit All>\nOrder allow,deny\n"
                    "Allow all\n</Limit>\n</Policy>\n");
    // Keeps the server's state, spool and logs inside the temporary directory, apart from any CUPS
    // installed on the machine. ServerBin points there too, so the socket backend used is the
    // script above.
    root_.write("etc/cups-files.conf",
                "ServerRoot " + r + "/etc\nCacheDir " + r + "/cache\nStateDir " + r +
                    "/state\nRequestRoot " + r + "/spool\nTempDir " + r + "/spool/tmp\n" +
                    "ServerBin " + r + "/bin\nDataDir /usr/share/cups\nAccessLog " + r +
                    "/log/access_log\nErrorLog " + r + "/log/error_log\nPageLog " + r +
                    "/log/page_log\nUser lp\nGroup lp\nSystemGroup root\n");
    // Defines the queue directly, with no administration command. Its name has to match the
    // "cups:Labels" that Install writes to host.kro.
    root_.write("etc/printers.conf",
                "<Printer Labels>\nState Idle\nAccepting Yes\n"
                "DeviceURI socket://" +
                    device + "\n</Printer>\n");
    start();
  }
  // The body runs before the members are destroyed, so the server has ended before root_ goes.
  ~CupsServer() { stop(); }

  bool start() {
    // With -f the server stays in the foreground and keeps the process number fork() returned,
    // which pause(), resume() and stop() rely on.
    pid_ = ::fork();
    if (pid_ == 0) {
      std::string conf = root_.file("etc/cupsd.conf"), files = root_.file("etc/cups-files.conf");
      ::execl(kCupsd, kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr);
      // Reached only if the exec failed. _exit() ends the child without running the exit handlers
      // it inherited from the test program; the parent then finds nothing listening and returns
      // false after ten seconds.
      _exit(127);
    }
    for (auto end = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < end;) {
      if (accepts(port_)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Stopped, the server keeps its socket listening: connections are made
  // and nothing answers them.
  void pause() { ::kill(pid_, SIGSTOP); }
  void resume() { ::kill(pid_, SIGCONT); }
  // SIGCONT follows SIGTERM because a paused process acts on SIGTERM only once it continues;
  // without it waitpid() would wait forever after pause(). The test on pid_ lets stop() be called
  // twice, as when a test stops the server and the destructor follows, and keeps -1 from reaching
  // kill(), where it would address every process it may signal.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::kill(pid_, SIGCONT);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  bool running() const { return pid_ > 0 && accepts(port_); }
  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
  // The names the server gave its jobs, from its control files.
  std::string job_files_text() const {
    std::string all;
    for (const std::string& name : root_.list("spool")) {
      // CUPS names its control files with a leading "c" and the job data with a "d". Only the
      // former carry the job's attributes, among them its name.
      if (name.empty() || name[0] != 'c') continue;
      std::ifstream in(root_.file("spool/" + name), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return all;
  }

 private:
  TempDir root_{"kro-cupsd"};
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

struct Install {
  TempDir system{"kro-cups-sys"};
  TempDir data{"kro-cups-data"};
  std::string server;
  explicit Install(std::string cups_server) : server(std::move(cups_server)) {
    copy_source_files(system, "data/system", {"infodata.txt", "menudata.txt", "system.kro"});
    system.write("host.kro", "LPT1 = cups:Labels\n");
    copy_source_files(data, "data/demo", {"PARTS.MSK", "PARTS.001"});
  }
  // Sets CUPS_SERVER through env for the one command, leaving the environment of the test process
  // alone. Together with an argument list built anew in each call, this lets several threads use
  // one Install at once.
  int run(std::vector<std::string> args, std::string* out, std::string* err) {
    std::vector<std::string> argv = {"/usr/bin/env", "CUPS_SERVER=" + server, KRO_BINARY};
    for (auto& a : args) argv.push_back(a);
    for (const std::string& a :
         {std::string("--system"), system.path(), std::string("--data"), data.path()})
      argv.push_back(a);
    return e2e::run_command(argv, out, err);
  }
  // Used for both render and print, so that the expected bytes and the printed job come from the
  // same arguments. The caller puts the subcommand in front.
  std::vector<std::string> job(int copies) {
    return {"PARTS", "--set", "PART NO=P-10001", "--copies", std::to_string(copies)};
  }
};

class CupsDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kCupsd, X_OK) != 0) GTEST_SKIP() << "no " << kCupsd;
    // The server hands its backends to the user lp, which only root may do.
    if (::geteuid() != 0) GTEST_SKIP() << "the test's CUPS server needs root";
    ASSERT_TRUE(device.ok());
    // The device must exist first, because its port is written into the queue's configuration. On
    // destruction the order is reversed: the server ends before its device.
    cups = std::make_unique<CupsServer>(device.address() + ":" + std::to_string(device.port()));
    ASSERT_TRUE(cups->running()) << "the test's CUPS server did not start";
  }
  PrinterSim device;
  std::unique_ptr<CupsServer> cups;
};

TEST_F(CupsDaemon, JobsArriveWholeAsSentAndCarryTheirMaskName) {
  Install in(cups->server());
  std::string out, err, sent;
  std::vector<std::string> render = {"render"}, print = {"print"};
  for (const std::string& a : in.job(3)) {
    render.push_back(a);
    print.push_back(a);
  }
  // The program's own rendering is the reference; the test then checks that nothing is added, lost
  // or changed on the way through CUPS.
  render.push_back("--as-sent");
  print.push_back("--quiet");
  ASSERT_EQ(in.run(render, &sent, &err), 0) << err;
  ASSERT_EQ(in.run(print, &out, &err), 0) << err;
  ASSERT_TRUE(device.wait_for_size(sent.size(), 10s));
  // Once the connection is closed no further bytes can follow, so the comparison below would also
  // catch a job that is too long.
  ASSERT_TRUE(device.wait_for_open_connections(0, 5s));
  EXPECT_EQ(device.per_connection(), std::vector<std::string>{sent});
  EXPECT_NE(cups->job_files_text().find("PARTS"), std::string::npos) << "the job's name";

  // Four prints at once: four whole jobs, each as sent.
  std::vector<std::string> expected;
  for (int copies = 1; copies <= 4; ++copies) {
    std::vector<std::string> r = {"render"};
    for (const std::string& a : in.job(copies)) r.push_back(a);
    r.push_back("--as-sent");
    ASSERT_EQ(in.run(r, &sent, &err), 0) << err;
    expected.push_back(sent);
  }
  std::vector<std::thread> prints;
  // Starts at -1 so that a print that never reported cannot pass for status 0. Each thread writes
  // its own element, 1 copy to index 0 and 4 copies to index 3, so no lock is needed.
  std::vector<int> statuses(4, -1);
  for (int copies = 1; copies <= 4; ++copies)
    prints.emplace_back([&, copies] {
      Install& mine = in;
      std::vector<std::string> p = {"print"};
      for (const std::string& a : mine.job(copies)) p.push_back(a);
      p.push_back("--quiet");
      std::string o, e;
      statuses[static_cast<size_t>(copies - 1)] = mine.run(p, &o, &e);
    });
  for (std::thread& t : prints) t.join();
  EXPECT_EQ(statuses, (std::vector<int>{0, 0, 0, 0}));
  // Five connections: the single print above and the four started together.
  ASSERT_TRUE(device.wait_for_connections(5, 20s));
  ASSERT_TRUE(device.wait_for_open_connections(0, 10s));
  std::vector<std::string> got = device.per_connection();
  // Takes out the single print from the first part. The other four may arrive in any order, so
  // both lists are sorted before they are compared.
  got.erase(got.begin());
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

TEST_F(CupsDaemon, AStoppedServerIsThePortsFailureAtOnce) {
  Install in(cups->server());
  // The address stays known after this, since stop() leaves the port number alone. Nothing listens
  // there any more, so the connection is refused.
  cups->stop();
  std::vector<std::string> print = {"print"};
  for (const std::string& a : in.job(1)) print.push_back(a);
  print.push_back("--quiet");
  std::string out, err;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(in.run(print, &out, &err), 6);
  // The limit separates a refused connection from a silent server, which the next test sees given
  // up only after 5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_NE(err.find("no CUPS server at " + cups->server() + " (connection refused)"),
            std::string::npos)
      << err;
}

TEST_F(CupsDaemon, AServerThatStopsAnsweringLeavesTheScreenAnswering) {
  KRO_SKIP_WITHOUT_TMUX();
  Install in(cups->server());
  e2e::TmuxOptions o;
  o.command = {KRO_BINARY};
  o.env = {
      {"SYSKRO", in.system.path()}, {"USRKRO", in.data.path()}, {"CUPS_SERVER", cups->server()}};
  e2e::TmuxSession t(o);
  ASSERT_TRUE(t.started()) << t.error();
  ASSERT_TRUE(t.wait_for_text("Release 2.001"));
  ASSERT_TRUE(t.type("PARTS{F2}"));
  ASSERT_TRUE(t.wait_for_text("PART_NO"));
  ASSERT_TRUE(t.type("{Enter}{Enter}p-10001{Enter}"));
  ASSERT_TRUE(t.wait_for_text("STEEL HEX BOLT M4"));
  ASSERT_TRUE(t.type("{Enter}"));
  ASSERT_TRUE(t.wait_for_text("NAME"));
  ASSERT_TRUE(t.type("{F10}"));
  ASSERT_TRUE(t.wait_for_text("Print menu"));
  ASSERT_TRUE(t.type("3{Enter}"));

  // Paused before the print is started, so that the job meets a server that accepts the connection
  // and then says nothing.
  cups->pause();
  ASSERT_TRUE(t.type("{F2}"));
  ASSERT_TRUE(t.wait_for_text("1 = ELK,"));
  ASSERT_TRUE(t.type("1"));
  ASSERT_TRUE(t.wait_for_text("Date for date field 1"));
  ASSERT_TRUE(t.type("{Enter}"));
  // The printer hangs on the silent server; the screens keep answering.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(t.type("{F9}"));
    ASSERT_TRUE(t.wait_for_text("Print queue"));
    ASSERT_TRUE(t.type("{F10}"));
    ASSERT_TRUE(t.wait_for_text("F1 Queue the job"));
  }
  // The device has had nothing yet, so the bytes compared at the end can only come from the second
  // attempt.
  EXPECT_EQ(device.received_size(), 0u);
  // After the answer limit the printer fails, and says why.
  ASSERT_TRUE(t.wait_for_text("CUPS at " + cups->server() + " silent for 5 s"));

  // The server answers again: the printer started once more prints the job.
  cups->resume();
  std::string expected, err;
  std::vector<std::string> render = {"render"};
  // Three copies, as typed in the print menu above.
  for (const std::string& a : in.job(3)) render.push_back(a);
  render.push_back("--as-sent");
  ASSERT_EQ(in.run(render, &expected, &err), 0) << err;
  ASSERT_TRUE(t.type("{F3}"));
  ASSERT_TRUE(t.wait_for_text("Which printer?"));
  ASSERT_TRUE(t.type("1"));
  ASSERT_TRUE(device.wait_for_size(expected.size(), 20s));
  ASSERT_TRUE(device.wait_for_open_connections(0, 10s));
  // One connection with exactly the job shows that the failed attempt did not print as well once
  // the server continued.
  EXPECT_EQ(device.per_connection(), std::vector<std::string>{expected});
  ASSERT_TRUE(t.type("{F10}{F10}y"));
  // If no exit status arrives, -1 takes its place and the check fails.
  EXPECT_EQ(t.wait_for_exit().value_or(-1), 0);
}

}  // namespace
}  // namespace kro::test
