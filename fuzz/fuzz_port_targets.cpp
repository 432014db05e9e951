// Fuzz target: the printer port target settings ("file:PATH", "serial:...",
// "tcp:HOST:PORT", ...) as host.kro or the environment give them. Whatever
// the text, a refusal says why, and what is accepted is whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ports_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kro::ports;
  std::string text(reinterpret_cast<const char*>(data), size);
  TargetSpec spec;
  std::string why;
  if (!parse_target(text, spec, why)) {
    if (why.empty()) __builtin_trap();
    return 0;
  }
  if (spec.kind == TargetSpec::Kind::kSerial) {
    SerialSpec serial;
    why.clear();
    if (parse_serial(spec.rest, serial, why)) {
      if (serial.path.empty() || serial.baud <= 0) __builtin_trap();
    } else if (why.empty()) {
      __builtin_trap();
    }
  }
  if (spec.kind == TargetSpec::Kind::kTcp) {
    TcpSpec tcp;
    why.clear();
    if (parse_tcp(spec.rest, tcp, why)) {
      if (tcp.host.empty() || tcp.port.empty()) __builtin_trap();
    } else if (why.empty()) {
      __builtin_trap();
    }
  }
  resolve_path(spec.rest, "/base");
  return 0;
}
