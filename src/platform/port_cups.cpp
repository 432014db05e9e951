// The cups: target: each print job becomes one raw job on a CUPS queue, with
// the mask's name as its title. The data goes in only while the connection
// to the server can take it, and the server is first reached with a
// connection of our own that does not block, so a slow or absent server
// shows as a busy printer and then an error, never as a frozen screen.
//
// The CUPS library (and the TLS stack it brings) is loaded only when a cups:
// target is set up, so that every other start pays nothing for it.
#include <cups/cups.h>
#include <dlfcn.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/ports_internal.h"

namespace kro::ports {

namespace {

constexpr int kConnectMs = 5000;

// The functions of the library this target uses.
// clang-format off
#define KRO_CUPS_FUNCTIONS(X) \
  X(httpConnect2) X(cupsServer) X(ippPort) X(cupsEncryption) X(httpClose) X(httpGetFd) \
  X(cupsGetNamedDest) X(cupsGetOption) X(cupsFreeDests) X(cupsCreateJob) \
  X(cupsStartDocument) X(cupsWriteRequestData) X(cupsFinishDocument) X(cupsLastErrorString)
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

class CupsPort final : public BufferedPort {
 public:
  CupsPort(Form form, std::string queue) : BufferedPort(form), queue_(std::move(queue)) {}
  ~CupsPort() override { close_target(); }

  void set_job_title(const std::string& title) override { title_ = title; }

 protected:
  uint8_t open_target() override {
    const CupsLibrary& c = cups();
    if (!c.loaded) {
      why_ = c.error;
      return lpt::kTimeout;
    }
    uint8_t reach = reach_server(c);
    if (reach != lpt::kReady) return reach;
    // The server answers: the library's own connection is made at once.
    http_ = c.httpConnect2(c.cupsServer(), c.ippPort(), nullptr, AF_UNSPEC, c.cupsEncryption(), 1,
                           kConnectMs, nullptr);
    if (!http_) {
      why_ = "no CUPS server to be reached at " + server_name(c);
      return lpt::kTimeout;
    }
    if (!queue_takes_jobs()) {
      close_target();
      return lpt::kTimeout;
    }
    return lpt::kReady;
  }

  uint8_t write_target(const uint8_t* data, size_t n, size_t& written) override {
    const CupsLibrary& c = cups();
    written = 0;
    if (job_ == 0) {
      uint8_t b = start_job();
      if (b != lpt::kReady) return b;
    }
    pollfd p{c.httpGetFd(http_), POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT)) {
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        why_ = "the CUPS server closed the connection";
        return lpt::kTimeout;
      }
      wait_ = Wait::kWritable;
      return lpt::kBusy;
    }
    if (c.cupsWriteRequestData(http_, reinterpret_cast<const char*>(data), n) !=
        HTTP_STATUS_CONTINUE) {
      why_ = "CUPS took no more data";
      return lpt::kTimeout;
    }
    written = n;
    return lpt::kReady;
  }

  uint8_t end_job_target() override {
    if (job_ == 0) return lpt::kReady;
    job_ = 0;
    ipp_status_t s = cups().cupsFinishDocument(http_, queue_.c_str());
    if (s <= IPP_STATUS_OK_EVENTS_COMPLETE) return lpt::kReady;
    why_ = std::string("CUPS did not take the job: ") + cups().cupsLastErrorString();
    return lpt::kTimeout;
  }

  void close_target() override {
    // A job left open is ended by the server when the connection goes; the
    // interrupted label is sent again in the next job.
    if (http_) cups().httpClose(http_);
    http_ = nullptr;
    job_ = 0;
    close_fd(probe_);
  }

  int target_fd() const override {
    if (probe_ >= 0) return probe_;
    return http_ ? cups().httpGetFd(http_) : -1;
  }

 private:
  static std::string server_name(const CupsLibrary& c) {
    const char* server = c.cupsServer();
    std::string name = server ? server : "";
    if (!name.empty() && name[0] != '/') name += ":" + std::to_string(c.ippPort());
    return name;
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
    if (std::chrono::steady_clock::now() - probe_started_ >=
        std::chrono::milliseconds(kConnectMs)) {
      close_fd(probe_);
      why_ = "no answer from the CUPS server at " + server_name(c) + " within 5 s";
      return lpt::kTimeout;
    }
    wait_ = Wait::kWritable;
    return lpt::kBusy;
  }

  uint8_t start_probe(const CupsLibrary& c) {
    const char* server = c.cupsServer();
    std::string host = server ? server : "localhost";
    probe_started_ = std::chrono::steady_clock::now();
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

  // A stopped queue would hold the jobs, a rejecting one refuses them: both
  // are a printer that cannot print.
  bool queue_takes_jobs() {
    const CupsLibrary& c = cups();
    cups_dest_t* dest = c.cupsGetNamedDest(http_, queue_.c_str(), nullptr);
    if (!dest) {
      why_ = "CUPS queue " + queue_ + " does not exist";
      return false;
    }
    const char* state = c.cupsGetOption("printer-state", dest->num_options, dest->options);
    const char* accepting =
        c.cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    bool ok = true;
    if (state && std::strcmp(state, "5") == 0) {
      why_ = "CUPS queue " + queue_ + " is paused";
      ok = false;
    } else if (accepting && equal_nocase(accepting, "false")) {
      why_ = "CUPS queue " + queue_ + " rejects jobs";
      ok = false;
    }
    c.cupsFreeDests(1, dest);
    return ok;
  }

  uint8_t start_job() {
    const CupsLibrary& c = cups();
    if (!queue_takes_jobs()) return lpt::kTimeout;
    const std::string title = title_.empty() ? "kro" : title_;
    int id = c.cupsCreateJob(http_, queue_.c_str(), title.c_str(), 0, nullptr);
    if (id <= 0) {
      why_ = std::string("CUPS refused the job: ") + c.cupsLastErrorString();
      return lpt::kTimeout;
    }
    if (c.cupsStartDocument(http_, queue_.c_str(), id, title.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
      why_ = std::string("CUPS refused the document: ") + c.cupsLastErrorString();
      return lpt::kTimeout;
    }
    job_ = id;
    return lpt::kReady;
  }

  std::string queue_;
  std::string title_;
  http_t* http_ = nullptr;
  int job_ = 0;
  int probe_ = -1;
  std::chrono::steady_clock::time_point probe_started_{};
};

}  // namespace

std::unique_ptr<PrinterPort> make_cups_port(Form form, std::string queue) {
  return std::make_unique<CupsPort>(form, std::move(queue));
}

}  // namespace kro::ports
