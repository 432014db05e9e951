// The report printer streams PRN and AUX: text with DOS line ends (LF becomes
// CR LF, form feeds as written), handed to the port of LPT1 or COM1 or to a
// target of their own.
#include <poll.h>

#include "platform/ports_internal.h"

namespace kro::ports {

namespace {

Verdict verdict_of(Form form, uint8_t b) {
  if (form == Form::kParallel) return classify(b);
  if (b == port_status::kComTimeout) return Verdict::kError;
  if (b & 0x8E) return Verdict::kBusy;  // time-out with others, framing, parity, overrun
  return Verdict::kReady;
}

}  // namespace

bool PortReportStream::wait_ready(PrinterPort& port) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    switch (verdict_of(form_, port.status())) {
      case Verdict::kReady:
        return true;
      case Verdict::kError:
        return false;
      case Verdict::kBusy:
        break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    port.flush();
    int fd = port.wait_fd();
    pollfd p{fd, POLLOUT, 0};
    ::poll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, 20);
  }
}

bool PortReportStream::put(PrinterPort& port, uint8_t byte) {
  if (!wait_ready(port)) return false;
  port.send(byte);
  return true;
}

bool PortReportStream::write(const std::string& text) {
  PrinterPort* port = resolve_();
  if (!port) return false;
  for (char c : text) {
    if (c == '\n' && !put(*port, '\r')) return false;
    if (!put(*port, static_cast<uint8_t>(c))) return false;
  }
  port->flush();
  return wait_ready(*port);
}

void PortReportStream::finish() {
  PrinterPort* port = resolve_();
  if (!port) return;
  port->end_of_job();
  wait_ready(*port);
}

}  // namespace kro::ports
