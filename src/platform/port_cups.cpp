// The cups: target: each print job becomes one raw job on a CUPS queue. The
// data goes in only while the connection to the server can take it, so a
// slow server shows as a busy printer rather than a frozen screen.
#include <cups/cups.h>
#include <poll.h>

#include <cstring>

#include "platform/ascii_case.h"
#include "platform/ports_internal.h"

namespace kro::ports {

namespace {

constexpr int kConnectMs = 5000;

class CupsPort final : public BufferedPort {
 public:
  CupsPort(Form form, std::string queue) : BufferedPort(form), queue_(std::move(queue)) {}
  ~CupsPort() override { close_target(); }

 protected:
  uint8_t open_target() override {
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                         kConnectMs, nullptr);
    if (!http_) {
      why_ = "no CUPS server to be reached";
      return lpt::kTimeout;
    }
    if (!queue_takes_jobs()) {
      close_target();
      return lpt::kTimeout;
    }
    return lpt::kReady;
  }

  uint8_t write_target(const uint8_t* data, size_t n, size_t& written) override {
    written = 0;
    if (job_ == 0) {
      uint8_t b = start_job();
      if (b != lpt::kReady) return b;
    }
    pollfd p{httpGetFd(http_), POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT)) {
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return lpt::kTimeout;
      wait_ = Wait::kWritable;
      return lpt::kBusy;
    }
    if (cupsWriteRequestData(http_, reinterpret_cast<const char*>(data), n) !=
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
    ipp_status_t s = cupsFinishDocument(http_, queue_.c_str());
    return s <= IPP_STATUS_OK_EVENTS_COMPLETE ? lpt::kReady : lpt::kTimeout;
  }

  void close_target() override {
    // A job left open is ended by the server when the connection goes; the
    // interrupted label is sent again in the next job.
    if (http_) httpClose(http_);
    http_ = nullptr;
    job_ = 0;
  }

  int target_fd() const override { return http_ ? httpGetFd(http_) : -1; }

 private:
  // A stopped queue would hold the jobs, a rejecting one refuses them: both
  // are a printer that cannot print.
  bool queue_takes_jobs() {
    cups_dest_t* dest = cupsGetNamedDest(http_, queue_.c_str(), nullptr);
    if (!dest) {
      why_ = "CUPS queue " + queue_ + " does not exist";
      return false;
    }
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    const char* accepting =
        cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    bool ok = true;
    if (state && std::strcmp(state, "5") == 0) {
      why_ = "CUPS queue " + queue_ + " is paused";
      ok = false;
    } else if (accepting && equal_nocase(accepting, "false")) {
      why_ = "CUPS queue " + queue_ + " rejects jobs";
      ok = false;
    }
    cupsFreeDests(1, dest);
    return ok;
  }

  uint8_t start_job() {
    if (!queue_takes_jobs()) return lpt::kTimeout;
    int id = cupsCreateJob(http_, queue_.c_str(), "kro", 0, nullptr);
    if (id <= 0) {
      why_ = std::string("CUPS refused the job: ") + cupsLastErrorString();
      return lpt::kTimeout;
    }
    if (cupsStartDocument(http_, queue_.c_str(), id, "labels", CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE)
      return lpt::kTimeout;
    job_ = id;
    return lpt::kReady;
  }

  std::string queue_;
  http_t* http_ = nullptr;
  int job_ = 0;
};

}  // namespace

std::unique_ptr<PrinterPort> make_cups_port(Form form, std::string queue) {
  return std::make_unique<CupsPort>(form, std::move(queue));
}

}  // namespace kro::ports
