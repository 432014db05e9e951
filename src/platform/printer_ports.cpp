// PortBios: INT 17h and INT 14h for the spooler, over the targets that the
// settings LPT1-LPT3 and COM1-COM2 name, and the report streams PRN and AUX.
#include "platform/printer_ports.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/host_settings.h"
#include "platform/ports_internal.h"

namespace kro {

using ports::Form;

namespace ports {

// A target that does not parse gets the same port as none, and the reason in why is dropped here;
// check_target() is the way to obtain it. Relative paths are resolved against base_dir before the
// port is made.
std::unique_ptr<PrinterPort> make_port(Form form, const std::string& target,
                                       const std::string& base_dir) {
  TargetSpec spec;
  std::string why;
  if (!parse_target(target, spec, why)) return make_none_port(form);
  switch (spec.kind) {
    case TargetSpec::Kind::kNone:
      break;
    case TargetSpec::Kind::kFile:
      return make_file_port(form, resolve_path(spec.rest, base_dir));
    case TargetSpec::Kind::kSpool:
      return make_spool_port(form, resolve_path(spec.rest, base_dir));
    case TargetSpec::Kind::kDevice:
      return make_device_port(form, resolve_path(spec.rest, base_dir));
    case TargetSpec::Kind::kSerial: {
      SerialSpec serial;
      parse_serial(spec.rest, serial, why);
      // The path is one part of the serial target, so it can be resolved only after parse_serial()
      // has split it out.
      serial.path = resolve_path(serial.path, base_dir);
      return make_serial_port(form, std::move(serial));
    }
    case TargetSpec::Kind::kTcp: {
      TcpSpec tcp;
      parse_tcp(spec.rest, tcp, why);
      return make_tcp_port(form, std::move(tcp));
    }
    case TargetSpec::Kind::kCups:
      // The rest of a cups target goes on unchanged, without base_dir, unlike the path targets
      // above.
      return make_cups_port(form, spec.rest);
  }
  return make_none_port(form);
}

}  // namespace ports

namespace {

// Must agree with make_port() on what ends as a none port: a target that fails to parse, or one of
// kind kNone.
bool names_none(const std::string& target) {
  ports::TargetSpec spec;
  std::string why;
  return !ports::parse_target(target, spec, why) || spec.kind == ports::TargetSpec::Kind::kNone;
}

// One port and whether anything is attached to it.
struct Slot {
  // Null until one of the set() calls has run. each_port() and the PortBios methods dereference it
  // unchecked, so every slot in use must have been set.
  std::unique_ptr<PrinterPort> port;
  bool none = true;

  void set(Form form, const std::string& target, const std::string& base_dir) {
    port = ports::make_port(form, target, base_dir);
    // Judged from the text of the target alone, so a file or device that cannot be opened still
    // counts as attached.
    none = names_none(target);
  }
  void set(Form form, std::unique_ptr<PrinterPort> p) {
    // Read before the move on the next line, which leaves p null. A null p detaches the slot but
    // still gives it a none port to call.
    none = !p;
    port = p ? std::move(p) : ports::make_none_port(form);
  }
  // Null for a none target, although port itself holds an object.
  PrinterPort* attached() const { return none ? nullptr : port.get(); }
};

}  // namespace

struct PortBios::Impl {
  std::array<Slot, 3> lpt;
  std::array<Slot, 2> com;
  // PRN and AUX follow LPT1 and COM1 unless a setting gives them their own.
  std::optional<Slot> prn_own, aux_own;
  // The slot is looked up inside the call, so a port replaced later through set_lpt() is the one
  // found. A PRN of its own set to none gives null and does not fall back to LPT1. The captured
  // this requires that Impl stays at one address, which the unique_ptr in PortBios provides.
  ports::PortReportStream prn{[this] { return prn_own ? prn_own->attached() : lpt[0].attached(); },
                              Form::kParallel};
  ports::PortReportStream aux{[this] { return aux_own ? aux_own->attached() : com[0].attached(); },
                              Form::kSerial};

  // Visits each port once: a PRN or AUX that merely follows LPT1 or COM1 adds no second call. It
  // is const but passes mutable ports, which lets the const fill_wait_set() flush them.
  template <typename F>
  void each_port(F f) const {
    for (const Slot& s : lpt) f(*s.port);
    for (const Slot& s : com) f(*s.port);
    if (prn_own) f(*prn_own->port);
    if (aux_own) f(*aux_own->port);
  }
};

PortBios::PortBios(const HostSettings& settings, const std::string& base_dir)
    : impl_(std::make_unique<Impl>()) {
  // An absent LPT or COM setting becomes none, so all five slots receive a port.
  auto target = [&](const char* name) { return settings.get(name).value_or("none"); };
  static constexpr const char* kLpt[] = {"LPT1", "LPT2", "LPT3"};
  static constexpr const char* kCom[] = {"COM1", "COM2"};
  for (size_t i = 0; i < impl_->lpt.size(); ++i)
    impl_->lpt[i].set(Form::kParallel, target(kLpt[i]), base_dir);
  for (size_t i = 0; i < impl_->com.size(); ++i)
    impl_->com[i].set(Form::kSerial, target(kCom[i]), base_dir);
  // Here an absent setting and none differ: absent leaves prn_own empty and PRN follows LPT1,
  // while none creates a slot with nothing attached. AUX and COM1 work the same way.
  if (auto prn = settings.get("PRN")) impl_->prn_own.emplace().set(Form::kParallel, *prn, base_dir);
  if (auto aux = settings.get("AUX")) impl_->aux_own.emplace().set(Form::kSerial, *aux, base_dir);
}

PortBios::~PortBios() {
  // What is still buffered goes out while the ports close.
  flush_all();
}

// Ports count from 0, so LPT1 is 0 and LPT3 is 2. Any other number answers 11h, the time-out
// status, without touching a port.
uint8_t PortBios::printer_status(int lpt) {
  if (lpt < 0 || lpt >= 3) return port_status::kLptTimeout;
  return impl_->lpt[static_cast<size_t>(lpt)].port->status();
}

uint8_t PortBios::printer_send(int lpt, uint8_t byte) {
  if (lpt < 0 || lpt >= 3) return port_status::kLptTimeout;
  PrinterPort& port = *impl_->lpt[static_cast<size_t>(lpt)].port;
  port.send(byte);
  // Asks status_after_send() and not status(), so that an error is left for the next
  // printer_status() to report.
  return port.status_after_send();
}

uint8_t PortBios::serial_status(int com) {
  // COM1 is 0 and COM2 is 1; any other number answers 80h.
  if (com < 0 || com >= 2) return port_status::kComTimeout;
  return impl_->com[static_cast<size_t>(com)].port->status();
}

uint8_t PortBios::serial_send(int com, uint8_t byte) {
  if (com < 0 || com >= 2) return port_status::kComTimeout;
  PrinterPort& port = *impl_->com[static_cast<size_t>(com)].port;
  port.send(byte);
  return port.status_after_send();
}

// Returns no status, so the caller has to ask printer_status() for the outcome. A number out of
// range drops the bytes silently.
void PortBios::printer_send_block(int lpt, const uint8_t* data, size_t n) {
  if (lpt < 0 || lpt >= 3) return;
  impl_->lpt[static_cast<size_t>(lpt)].port->send_block(data, n);
}

// The flag serial chooses the array and port the index in it: 1 means COM2 with serial and LPT2
// without. Port 2 exists only as LPT3, so with serial it does nothing. The methods below that take
// the same pair select alike.
void PortBios::label_end(bool serial, int port) {
  if (serial && port >= 0 && port < 2) impl_->com[static_cast<size_t>(port)].port->label_end();
  if (!serial && port >= 0 && port < 3) impl_->lpt[static_cast<size_t>(port)].port->label_end();
}

uint64_t PortBios::stream_offset(bool serial, int port) const {
  if (serial && port >= 0 && port < 2)
    return impl_->com[static_cast<size_t>(port)].port->stream_offset();
  if (!serial && port >= 0 && port < 3)
    return impl_->lpt[static_cast<size_t>(port)].port->stream_offset();
  // For a port out of range this and handed_on() both give 0, so no bytes appear to be
  // outstanding.
  return 0;
}

uint64_t PortBios::handed_on(bool serial, int port) {
  if (serial && port >= 0 && port < 2)
    return impl_->com[static_cast<size_t>(port)].port->handed_on();
  if (!serial && port >= 0 && port < 3)
    return impl_->lpt[static_cast<size_t>(port)].port->handed_on();
  return 0;
}

std::string PortBios::fault_reason(bool serial, int port) const {
  if (serial && port >= 0 && port < 2)
    return impl_->com[static_cast<size_t>(port)].port->fault_reason();
  if (!serial && port >= 0 && port < 3)
    return impl_->lpt[static_cast<size_t>(port)].port->fault_reason();
  return "";
}

void PortBios::push(bool serial, int port) {
  if (serial && port >= 0 && port < 2) impl_->com[static_cast<size_t>(port)].port->push();
  if (!serial && port >= 0 && port < 3) impl_->lpt[static_cast<size_t>(port)].port->push();
}

void PortBios::set_job_title(bool serial, int port, const std::string& title) {
  if (serial && port >= 0 && port < 2)
    impl_->com[static_cast<size_t>(port)].port->set_job_title(title);
  if (!serial && port >= 0 && port < 3)
    impl_->lpt[static_cast<size_t>(port)].port->set_job_title(title);
}

void PortBios::end_of_job(bool serial, int port) {
  if (serial && port >= 0 && port < 2) impl_->com[static_cast<size_t>(port)].port->end_of_job();
  if (!serial && port >= 0 && port < 3) impl_->lpt[static_cast<size_t>(port)].port->end_of_job();
}

// Reaches PRN and AUX as well when they have ports of their own.
void PortBios::flush_all() {
  impl_->each_port([](PrinterPort& p) { p.flush(); });
}

// Adds to what the caller has put in wait: descriptors are appended and the timeout is only ever
// lowered.
void PortBios::fill_wait_set(WaitSet& wait) const {
  impl_->each_port([&wait](PrinterPort& p) {
    // Bytes left after the last job of a queue have no spooler pass to push
    // them out: the idle loop does.
    p.flush();
    int fd = p.wait_fd();
    // Skips ports with nothing to wait on (-1) and lists a descriptor shared by several ports
    // once.
    if (fd >= 0 &&
        std::find(wait.write_fds.begin(), wait.write_fds.end(), fd) == wait.write_fds.end())
      wait.write_fds.push_back(fd);
    // The most impatient port wins: a timeout of 500 ms and a port asking for 20 ms give 20.
    if (p.needs_retry()) wait.timeout_ms = std::min(wait.timeout_ms, p.retry_ms());
  });
}

// The stream lives in impl_, so the reference is good only as long as this PortBios.
ReportStream& PortBios::prn() {
  return impl_->prn;
}
ReportStream& PortBios::aux() {
  return impl_->aux;
}

// Takes ownership of the port, and the one it replaces is destroyed. Null leaves LPT with nothing
// attached. PRN goes along with a new LPT1 unless it has its own slot.
void PortBios::set_lpt(int lpt, std::unique_ptr<PrinterPort> port) {
  if (lpt >= 0 && lpt < 3)
    impl_->lpt[static_cast<size_t>(lpt)].set(Form::kParallel, std::move(port));
}

void PortBios::set_com(int com, std::unique_ptr<PrinterPort> port) {
  if (com >= 0 && com < 2) impl_->com[static_cast<size_t>(com)].set(Form::kSerial, std::move(port));
}

// Uses the parser that make_port() uses, so false here means the target would act as none. Nothing
// is opened or connected, so true does not tell whether the printer can be reached.
bool PortBios::check_target(const std::string& target, std::string& why) {
  ports::TargetSpec spec;
  return ports::parse_target(target, spec, why);
}

}  // namespace kro
