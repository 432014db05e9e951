// The cups: target: each print job becomes one raw job on a CUPS queue, with
// the mask's name as its title. The library's requests block, so they run in
// a child process per job (and one per start to ask about the queue): the
// port feeds the child through a pipe it writes without blocking, and the
// child reports what the server has taken and how the job ended through a
// second pipe. A server that is slow or never answers shows as a busy
// printer and then an error with the reason, never as a frozen screen.
//
// The CUPS library (and the TLS stack it brings) is loaded only when a cups:
// target is set up, so that every other start pays nothing for it.
#include <cups/cups.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/ports_internal.h"

namespace kro::ports {

namespace {

constexpr int kConnectMs = 5000;
// How long the server may take to answer a request (the queue's state, a
// new job, the end of a job) before the printer is reported as failed.
std::chrono::milliseconds answer_limit{5000};

// The functions of the library this target uses.
// clang-format off
#define KRO_CUPS_FUNCTIONS(X) \
  X(httpConnect2) X(cupsServer) X(ippPort) X(cupsEncryption) X(httpClose) X(httpGetFd) \
  X(cupsGetNamedDest) X(cupsGetOption) X(cupsFreeDests) X(cupsCreateJob) \
  X(cupsStartDocument) X(cupsWriteRequestData) X(cupsFinishDocument) X(cupsLastErrorString) \
  X(httpFlushWrite)
// clang-format on

struct CupsLibrary {
#define KRO_CUPS_POINTER(name) decltype(&::name) name = nullptr;
  KRO_CUPS_FUNCTIONS(KRO_CUPS_POINTER)
#undef KRO_CUPS_POINTER
  bool loaded = false;
  std::string error;
};

const CupsLibrary& cups() {
  static const CupsLibrary library = [] {
    CupsLibrary l;
    void* handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = ::dlerror();
      l.error = std::string("the CUPS library could not be loaded (") + (e ? e : "") +
                "); install libcups2 to print to cups: targets";
      return l;
    }
    bool all = true;
#define KRO_CUPS_LOAD(name)                                             \
  l.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  if (!l.name) all = false;
    KRO_CUPS_FUNCTIONS(KRO_CUPS_LOAD)
#undef KRO_CUPS_LOAD
    l.loaded = all;
    if (!all) l.error = "the CUPS library lacks functions this program needs";
    return l;
  }();
  return library;
}

std::string server_name(const CupsLibrary& c) {
  const char* server = c.cupsServer();
  std::string name = server ? server : "";
  if (!name.empty() && name[0] != '/') name += ":" + std::to_string(c.ippPort());
  return name;
}

std::string limit_text() {
  auto ms = answer_limit.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Why the queue cannot print now, or "" when it takes jobs. A stopped queue
// would hold the jobs, a rejecting one refuses them.
std::string queue_refusal(const CupsLibrary& c, http_t* http, const std::string& queue) {
  cups_dest_t* dest = c.cupsGetNamedDest(http, queue.c_str(), nullptr);
  if (!dest) return "CUPS queue " + queue + " does not exist";
  const char* state = c.cupsGetOption("printer-state", dest->num_options, dest->options);
  const char* accepting =
      c.cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  std::string why;
  if (state && std::strcmp(state, "5") == 0)
    why = "CUPS queue " + queue + " is paused";
  else if (accepting && equal_nocase(accepting, "false"))
    why = "CUPS queue " + queue + " rejects jobs";
  c.cupsFreeDests(1, dest);
  return why;
}

// What a child says on its status pipe, each in one write (atomic on a
// pipe): 'P' and 8 bytes, the count of job bytes the server's side has
// acknowledged; 'S' the job is open for data; 'D' done (the queue takes
// jobs, or the job was accepted); 'E', 2 bytes of length and the reason.
constexpr char kPassed = 'P', kStarted = 'S', kDone = 'D', kError = 'E';

struct ChildEnds {
  int data;     // read: the job's bytes
  int control;  // read: the job's length, written once the job is whole
  int status;   // write: what the child says
};

void say(int fd, const char* bytes, size_t n) {
  while (::write(fd, bytes, n) < 0 && errno == EINTR) {
  }
}

[[noreturn]] void child_fails(int status, const std::string& why) {
  std::string record(1, kError);
  size_t n = std::min<size_t>(why.size(), 1000);
  record += static_cast<char>(n >> 8);
  record += static_cast<char>(n & 0xFF);
  record.append(why, 0, n);
  say(status, record.data(), record.size());
  ::_exit(1);
}

// Everything but the three ends is closed, so that no other job's pipe is
// held open (its child would never see the end of its data).
void keep_only(const ChildEnds& e) {
  std::vector<int> keep = {e.data, e.control, e.status};
  std::sort(keep.begin(), keep.end());
  unsigned from = 3;
  for (int fd : keep) {
    if (static_cast<unsigned>(fd) > from &&
        ::syscall(SYS_close_range, from, static_cast<unsigned>(fd) - 1, 0) != 0)
      for (unsigned f = from; f < static_cast<unsigned>(fd); ++f) ::close(static_cast<int>(f));
    from = static_cast<unsigned>(fd) + 1;
  }
  if (::syscall(SYS_close_range, from, ~0u, 0) != 0)
    for (unsigned f = from; f < 4096; ++f) ::close(static_cast<int>(f));
}

// The child: one connection to the server, the queue's state, and for a job
// the job itself. It never returns.
[[noreturn]] void run_child(const CupsLibrary& c, const ChildEnds& e, const std::string& queue,
                            const std::string& title, bool job, pid_t parent) {
  // The program's handlers (terminal restore, stop requests) are not this
  // process's; the terminal's signals are not either.
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::setpgid(0, 0);
  keep_only(e);
  // Until the job is whole, the child is of no use without the program (it
  // could wait forever on a silent server).
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);

  http_t* http = c.httpConnect2(c.cupsServer(), c.ippPort(), nullptr, AF_UNSPEC, c.cupsEncryption(),
                                1, kConnectMs, nullptr);
  if (!http) child_fails(e.status, "no CUPS server to be reached at " + server_name(c));
  std::string refusal = queue_refusal(c, http, queue);
  if (!refusal.empty()) child_fails(e.status, refusal);
  if (!job) {
    say(e.status, &kDone, 1);
    ::_exit(0);
  }
  int id = c.cupsCreateJob(http, queue.c_str(), title.c_str(), 0, nullptr);
  if (id <= 0)
    child_fails(e.status, std::string("CUPS refused the job: ") + c.cupsLastErrorString());
  if (c.cupsStartDocument(http, queue.c_str(), id, title.c_str(), CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE)
    child_fails(e.status, std::string("CUPS refused the document: ") + c.cupsLastErrorString());
  say(e.status, &kStarted, 1);

  const int sock = c.httpGetFd(http);
  std::vector<char> buffer(65536);
  uint64_t total = 0, reported = 0;
  for (;;) {
    // The bytes count as passed on once the server's side acknowledged
    // them; the socket's queue tells, and is asked again while it holds some.
    int64_t held = queued_bytes(sock, SIOCOUTQ);
    uint64_t passed = total - std::min<uint64_t>(total, held > 0 ? static_cast<uint64_t>(held) : 0);
    if (passed != reported) {
      char record[9] = {kPassed};
      std::memcpy(record + 1, &passed, sizeof passed);
      say(e.status, record, sizeof record);
      reported = passed;
    }
    pollfd p{e.data, POLLIN, 0};
    int r = ::poll(&p, 1, passed < total ? 2 : -1);
    if (r <= 0) continue;
    ssize_t n = ::read(e.data, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) ::_exit(1);
    if (n == 0) break;
    if (c.cupsWriteRequestData(http, buffer.data(), static_cast<size_t>(n)) !=
            HTTP_STATUS_CONTINUE ||
        c.httpFlushWrite(http) < 0)
      child_fails(e.status, "CUPS took no more data");
    total += static_cast<uint64_t>(n);
  }
  // Only a job the program ended whole is finished; one it dropped (or a
  // program that died) leaves the request unended, and the server drops it.
  uint64_t length = 0;
  if (::read(e.control, &length, sizeof length) != static_cast<ssize_t>(sizeof length) ||
      length != total)
    ::_exit(1);
  // A whole job is finished even when the program has ended meanwhile, but
  // not forever.
  ::prctl(PR_SET_PDEATHSIG, 0);
  ::alarm(60);
  ipp_status_t s = c.cupsFinishDocument(http, queue.c_str());
  if (s > IPP_STATUS_OK_EVENTS_COMPLETE)
    child_fails(e.status, std::string("CUPS did not take the job: ") + c.cupsLastErrorString());
  say(e.status, &kDone, 1);
  ::_exit(0);
}

// Children left to finish a whole job when their port went; reaped later.
std::vector<pid_t>& left_running() {
  static std::vector<pid_t> children;
  return children;
}

void reap_left_running() {
  auto& v = left_running();
  v.erase(std::remove_if(v.begin(), v.end(),
                         [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; }),
          v.end());
}

class CupsPort final : public BufferedPort {
 public:
  CupsPort(Form form, std::string queue) : BufferedPort(form), queue_(std::move(queue)) {
    ignore_sigpipe();
  }
  ~CupsPort() override { close_target(); }

  void set_job_title(const std::string& title) override { title_ = title; }

 protected:
  uint8_t open_target() override {
    const CupsLibrary& c = cups();
    if (!c.loaded) {
      why_ = c.error;
      return lpt::kTimeout;
    }
    if (phase_ == Phase::kIdle) {
      uint8_t reach = reach_server(c);
      if (reach != lpt::kReady) return reach;
      // The server takes connections: a child asks it about the queue.
      if (!spawn(false)) return lpt::kTimeout;
    }
    uint8_t b = child_state();
    if (b == lpt::kReady) stop_child(false);
    return b;
  }

  uint8_t check_target() override {
    if (child_ < 0) return lpt::kReady;
    // The child takes data before the server has opened the job; only its
    // failure holds writing back.
    uint8_t b = child_state();
    return classify(b) == Verdict::kError ? b : lpt::kReady;
  }

  uint8_t write_target(const uint8_t* data, size_t n, size_t& written) override {
    written = 0;
    if (phase_ == Phase::kIdle && !spawn(true)) return lpt::kTimeout;
    switch (write_some(data_, data, n, written, false)) {
      case WriteResult::kWrote:
        job_written_ += written;
        return lpt::kReady;
      case WriteResult::kWouldBlock:
        wait_ = Wait::kWritable;
        return lpt::kBusy;
      case WriteResult::kFailed:
        break;
    }
    // The child is gone; its reason, when it gave one.
    hear();
    why_ = error_.empty() ? gone_text() : error_;
    stop_child(true);
    return lpt::kTimeout;
  }

  uint8_t end_job_target() override {
    if (phase_ == Phase::kIdle) return lpt::kReady;
    if (phase_ == Phase::kJob) {
      // The job is whole: its length to the child, then the end of its data.
      uint64_t length = job_written_;
      say(control_, reinterpret_cast<const char*>(&length), sizeof length);
      close_fd(control_);
      close_fd(data_);
      phase_ = Phase::kFinishing;
      if (started_) waiting_since_ = Clock::now();
    }
    uint8_t b = child_state();
    if (b == lpt::kReady) stop_child(false);
    return b;
  }

  void close_target() override {
    // A whole job being finished is left to finish; a job cut short is
    // dropped with its child, and the server drops the unended request.
    stop_child(phase_ != Phase::kFinishing || !error_.empty());
    close_fd(probe_);
  }

  int target_fd() const override {
    if (probe_ >= 0) return probe_;
    if (data_ >= 0) return data_;
    // A pipe's reading end is never writable: it wakes the wait with a
    // hang-up when the child ends, which is when it has said everything.
    return status_;
  }

  int64_t unsent_in_target() const override {
    if (child_ < 0) return static_cast<int64_t>(lost_);
    hear();
    if (done_) return 0;
    return static_cast<int64_t>(job_written_ - std::min(job_written_, passed_));
  }

 private:
  using Clock = std::chrono::steady_clock;
  enum class Phase : uint8_t { kIdle, kChecking, kJob, kFinishing };

  std::string gone_text() const {
    return "CUPS at " + server_name(cups()) + " closed without an answer";
  }

  bool spawn(bool job) {
    reap_left_running();
    lost_ = 0;
    int data[2] = {-1, -1}, control[2] = {-1, -1}, status[2] = {-1, -1};
    pid_t pid = -1;
    const pid_t parent = ::getpid();
    if (::pipe2(data, O_CLOEXEC) == 0 && ::pipe2(control, O_CLOEXEC) == 0 &&
        ::pipe2(status, O_CLOEXEC) == 0)
      pid = ::fork();
    if (pid == 0) run_child(cups(), {data[0], control[0], status[1]}, queue_, title(), job, parent);
    if (pid < 0) set_why(errno);
    close_fd(data[0]);
    close_fd(control[0]);
    close_fd(status[1]);
    if (pid < 0) {
      why_ = "no process for the CUPS job (" + why_ + ")";
      for (int* fd : {&data[1], &control[1], &status[0]}) close_fd(*fd);
      return false;
    }
    ::fcntl(data[1], F_SETFL, O_NONBLOCK);
    ::fcntl(status[0], F_SETFL, O_NONBLOCK);
    child_ = pid;
    data_ = data[1];
    control_ = control[1];
    status_ = status[0];
    if (!job) {
      close_fd(data_);
      close_fd(control_);
    }
    phase_ = job ? Phase::kJob : Phase::kChecking;
    waiting_since_ = Clock::now();
    return true;
  }

  std::string title() const { return title_.empty() ? "kro" : title_; }

  // Takes in what the child has said so far.
  void hear() const {
    if (status_ < 0) return;
    char bytes[4096];
    for (;;) {
      ssize_t r = ::read(status_, bytes, sizeof bytes);
      if (r > 0) {
        heard_.append(bytes, static_cast<size_t>(r));
        continue;
      }
      if (r == 0) ended_ = true;
      if (r < 0 && errno == EINTR) continue;
      break;
    }
    while (!heard_.empty()) {
      const char tag = heard_[0];
      size_t used = 1;
      if (tag == kPassed) {
        if (heard_.size() < 9) break;
        std::memcpy(&passed_, heard_.data() + 1, sizeof passed_);
        used = 9;
      } else if (tag == kStarted) {
        started_ = true;
        waiting_since_ = Clock::now();
      } else if (tag == kDone) {
        done_ = true;
      } else if (tag == kError) {
        if (heard_.size() < 3) break;
        size_t n =
            (static_cast<unsigned char>(heard_[1]) << 8) | static_cast<unsigned char>(heard_[2]);
        if (heard_.size() < 3 + n) break;
        error_ = heard_.substr(3, n);
        used = 3 + n;
      }
      heard_.erase(0, used);
    }
  }

  // Ready when the child is done, busy while it may still answer, an error
  // (the child stopped, why_ set) when it failed or the server was silent
  // too long. Sending data has no limit: a full pipe is a busy printer.
  uint8_t child_state() {
    hear();
    if (!error_.empty()) {
      why_ = error_;
    } else if (done_) {
      return lpt::kReady;
    } else if (ended_) {
      why_ = gone_text();
    } else if ((phase_ == Phase::kJob && started_) ||
               Clock::now() - waiting_since_ < answer_limit) {
      wait_ = Wait::kWritable;
      return lpt::kBusy;
    } else if (started_) {
      why_ = "CUPS did not confirm the job in " + limit_text();
    } else {
      why_ = "CUPS at " + server_name(cups()) + " silent for " + limit_text();
    }
    stop_child(true);
    return lpt::kTimeout;
  }

  void stop_child(bool kill) {
    if (child_ > 0) {
      lost_ = done_ ? 0 : job_written_ - std::min(job_written_, passed_);
      if (kill || done_ || ended_) {
        if (kill) ::kill(child_, SIGKILL);
        while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
      } else {
        left_running().push_back(child_);
      }
    }
    child_ = -1;
    close_fd(data_);
    close_fd(control_);
    close_fd(status_);
    phase_ = Phase::kIdle;
    job_written_ = 0;
    passed_ = 0;
    heard_.clear();
    started_ = done_ = ended_ = false;
    error_.clear();
  }

  // Whether the server takes a connection, asked without blocking: busy
  // while the connection is on its way, an error when it is refused or does
  // not come within the connect limit.
  uint8_t reach_server(const CupsLibrary& c) {
    if (probe_ < 0) {
      uint8_t b = start_probe(c);
      if (b != lpt::kBusy) return b;
    }
    pollfd p{probe_, POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1 && p.revents) {
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(probe_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      close_fd(probe_);
      if (err == 0 && !(p.revents & (POLLERR | POLLHUP))) return lpt::kReady;
      set_why(err != 0 ? err : ECONNREFUSED);
      why_ = "no CUPS server at " + server_name(c) + " (" + why_ + ")";
      return lpt::kTimeout;
    }
    if (Clock::now() - probe_started_ >= std::chrono::milliseconds(kConnectMs)) {
      close_fd(probe_);
      why_ = "CUPS at " + server_name(c) + " silent for 5 s";
      return lpt::kTimeout;
    }
    wait_ = Wait::kWritable;
    return lpt::kBusy;
  }

  uint8_t start_probe(const CupsLibrary& c) {
    const char* server = c.cupsServer();
    std::string host = server ? server : "localhost";
    probe_started_ = Clock::now();
    if (!host.empty() && host[0] == '/') {
      // The local server's socket: a connection there never waits.
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      if (host.size() >= sizeof addr.sun_path) return lpt::kReady;  // the library will tell
      std::memcpy(addr.sun_path, host.c_str(), host.size() + 1);
      probe_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (probe_ < 0) return lpt::kReady;
      if (::connect(probe_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        close_fd(probe_);
        return lpt::kReady;
      }
      set_why(errno);
      close_fd(probe_);
      why_ = "no CUPS server at " + host + " (" + why_ + ")";
      return lpt::kTimeout;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string port = std::to_string(c.ippPort());
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) {
      why_ = "CUPS server " + host + " not found";
      return lpt::kTimeout;
    }
    uint8_t result = lpt::kTimeout;
    for (addrinfo* a = list; a; a = a->ai_next) {
      probe_ =
          ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
      if (probe_ < 0) continue;
      if (::connect(probe_, a->ai_addr, a->ai_addrlen) == 0) {
        close_fd(probe_);
        result = lpt::kReady;
        break;
      }
      if (errno == EINPROGRESS) {
        result = lpt::kBusy;
        break;
      }
      set_why(errno);
      why_ = "no CUPS server at " + server_name(c) + " (" + why_ + ")";
      close_fd(probe_);
    }
    ::freeaddrinfo(list);
    return result;
  }

  std::string queue_;
  std::string title_;
  int probe_ = -1;
  Clock::time_point probe_started_{};

  // The child of the running check or job, and its pipes' ends.
  pid_t child_ = -1;
  int data_ = -1;
  int control_ = -1;
  int status_ = -1;
  Phase phase_ = Phase::kIdle;
  uint64_t job_written_ = 0;  // bytes of this job written to the child
  // Bytes of the last job that failed which its server never acknowledged:
  // the port's count of what it passed on must not grow by them.
  uint64_t lost_ = 0;
  // What the child has said; taken in from const queries too.
  mutable std::string heard_;
  mutable uint64_t passed_ = 0;
  mutable bool started_ = false;
  // Since when the child waits for the server's answer.
  mutable Clock::time_point waiting_since_{};
  mutable bool done_ = false;
  mutable bool ended_ = false;  // its status pipe closed
  mutable std::string error_;
};

}  // namespace

void set_cups_answer_limit(std::chrono::milliseconds limit) {
  answer_limit = limit;
}

std::unique_ptr<PrinterPort> make_cups_port(Form form, std::string queue) {
  return std::make_unique<CupsPort>(form, std::move(queue));
}

}  // namespace kro::ports
