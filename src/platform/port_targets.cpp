// Target settings taken apart and turned into ports; the `none` target.
#include <csignal>
#include <mutex>

#include "platform/ascii_case.h"
#include "platform/ports_internal.h"

namespace kro::ports {

namespace {

// Nothing attached: every status query times out.
class NonePort final : public BufferedPort {
 public:
  using BufferedPort::BufferedPort;

 protected:
  uint8_t open_target() override {
    why_ = "nothing attached";
    return lpt::kTimeout;
  }
  uint8_t write_target(const uint8_t*, size_t, size_t& written) override {
    written = 0;
    return lpt::kTimeout;
  }
  void close_target() override {}
};

}  // namespace

bool parse_target(std::string_view text, TargetSpec& spec, std::string& why) {
  spec = TargetSpec{};
  if (text.empty() || equal_nocase(text, "none")) return true;
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    why = "a target is none or KIND:WHERE";
    return false;
  }
  std::string_view kind = text.substr(0, colon);
  spec.rest = std::string(text.substr(colon + 1));
  static constexpr struct {
    std::string_view name;
    TargetSpec::Kind kind;
  } kKinds[] = {{"file", TargetSpec::Kind::kFile},     {"spool", TargetSpec::Kind::kSpool},
                {"device", TargetSpec::Kind::kDevice}, {"serial", TargetSpec::Kind::kSerial},
                {"tcp", TargetSpec::Kind::kTcp},       {"cups", TargetSpec::Kind::kCups}};
  for (const auto& k : kKinds) {
    if (!equal_nocase(kind, k.name)) continue;
    spec.kind = k.kind;
    if (spec.rest.empty()) {
      why = "nothing after \"" + std::string(kind) + ":\"";
      return false;
    }
    if (spec.kind == TargetSpec::Kind::kSerial) {
      SerialSpec serial;
      return parse_serial(spec.rest, serial, why);
    }
    if (spec.kind == TargetSpec::Kind::kTcp) {
      TcpSpec tcp;
      return parse_tcp(spec.rest, tcp, why);
    }
    return true;
  }
  why = "unknown target kind \"" + std::string(kind) + "\"";
  return false;
}

std::string resolve_path(const std::string& path, const std::string& base_dir) {
  if (path.empty() || path.front() == '/' || base_dir.empty()) return path;
  if (base_dir.back() == '/') return base_dir + path;
  return base_dir + "/" + path;
}

std::unique_ptr<PrinterPort> make_none_port(Form form) {
  return std::make_unique<NonePort>(form);
}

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
      serial.path = resolve_path(serial.path, base_dir);
      return make_serial_port(form, std::move(serial));
    }
    case TargetSpec::Kind::kTcp: {
      TcpSpec tcp;
      parse_tcp(spec.rest, tcp, why);
      return make_tcp_port(form, std::move(tcp));
    }
    case TargetSpec::Kind::kCups:
      return make_cups_port(form, spec.rest);
  }
  return make_none_port(form);
}

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace kro::ports
