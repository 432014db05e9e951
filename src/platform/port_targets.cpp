// The reader of target settings, below every port: the settings taken apart
// (kind, serial line, network address), the serial speeds, and the `none`
// target. The ports build on it; nothing here knows a port.
#include <termios.h>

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
  // Fails on each call, so this port never has an open target; why_ carries the reason for the
  // operator.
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

// Pairs a plain rate with its termios constant, since on Linux the B constants are codes and not
// the rates themselves.
struct Speed {
  int32_t baud;
  speed_t code;
};
// Searched from front to back, so the order is free. A rate absent here is refused by parse_serial
// and also makes the serial port's set_line fail.
constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000}};

}  // namespace

// Writes code only on a match; after false it still holds whatever the caller put there.
bool speed_code(int32_t baud, unsigned& code) {
  for (const Speed& s : kSpeeds) {
    if (s.baud == baud) {
      code = s.code;
      return true;
    }
  }
  return false;
}

namespace {

// The limit of 8 digits keeps the int32_t sum in parse_serial from overflowing: 99999999 is the
// largest value it can reach. An empty item is no number either.
bool all_digits(std::string_view s) {
  if (s.empty() || s.size() > 8) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Empty text counts as "none" and succeeds. On false, spec may already hold a kind and rest, so
// callers must go by the result and not by spec.
bool parse_target(std::string_view text, TargetSpec& spec, std::string& why) {
  spec = TargetSpec{};
  if (text.empty() || equal_nocase(text, "none")) return true;
  // Only the first colon splits, so "tcp:[::1]:9100" gives kind "tcp" and rest "[::1]:9100".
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
    // The parsed details are dropped: this only checks the text early and fills why. The spec
    // keeps the raw rest, to be parsed again when the details are needed.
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

// Joins text only: "." and ".." stay as they are, and an empty base_dir leaves a relative path
// relative to the working directory.
std::string resolve_path(const std::string& path, const std::string& base_dir) {
  if (path.empty() || path.front() == '/' || base_dir.empty()) return path;
  if (base_dir.back() == '/') return base_dir + path;
  return base_dir + "/" + path;
}

std::unique_ptr<PrinterPort> make_none_port(Form form) {
  return std::make_unique<NonePort>(form);
}

bool parse_serial(std::string_view rest, SerialSpec& spec, std::string& why) {
  spec = SerialSpec{};
  size_t comma = rest.find(',');
  // Without a comma the count is npos and the whole text is the path; a path containing a comma
  // cannot be expressed.
  spec.path = std::string(rest.substr(0, comma));
  if (spec.path.empty()) {
    why = "serial: needs a device path";
    return false;
  }
  bool have_baud = false, have_frame = false, have_flow = false;
  // Here comma is the one before the next item. "/dev/ttyS0,19200,rtscts" gives "19200", then
  // "rtscts", then npos ends the loop. A trailing comma yields an empty item, which the last
  // branch refuses.
  while (comma != std::string_view::npos) {
    rest.remove_prefix(comma + 1);
    comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    speed_t code;
    // The flags enforce order and forbid repeats, but not presence: "/dev/ttyS0,rtscts" passes and
    // keeps the default of 9600, while "8N1" followed by a rate is refused.
    if (!have_baud && !have_frame && !have_flow && all_digits(item)) {
      int32_t baud = 0;
      for (char c : item) baud = baud * 10 + (c - '0');
      if (!speed_code(baud, code)) {
        why = "unsupported baud rate " + std::string(item);
        return false;
      }
      spec.baud = baud;
      have_baud = true;
    } else if (!have_frame && !have_flow && equal_nocase(item, "8N1")) {
      // Nothing is stored, because the serial port's set_line sets 8N1 framing in any case.
      have_frame = true;
    } else if (!have_flow && equal_nocase(item, "rtscts")) {
      spec.flow = SerialSpec::Flow::kRtsCts;
      have_flow = true;
    } else if (!have_flow && equal_nocase(item, "xonxoff")) {
      spec.flow = SerialSpec::Flow::kXonXoff;
      have_flow = true;
    } else {
      why = "unexpected \"" + std::string(item) +
            "\" in serial: (PATH[,BAUD[,8N1][,rtscts|xonxoff]])";
      return false;
    }
  }
  return true;
}

bool parse_tcp(std::string_view rest, TcpSpec& spec, std::string& why) {
  spec = TcpSpec{};
  std::string_view host, port;
  if (!rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
      why = "tcp: needs [ADDRESS]:PORT";
      return false;
    }
    // The brackets are stripped: in "[::1]:9100" the closing one is at 4, so host is "::1" and
    // port starts at 6.
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    // The last colon splits, so whatever precedes it, further colons included, becomes the host.
    size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) {
      why = "tcp: needs HOST:PORT";
      return false;
    }
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  uint32_t number = 0;
  // At most five digits means at most 99999, which the range check below then judges. For longer
  // text number may wrap, but digits is already false.
  bool digits = !port.empty() && port.size() <= 5;
  for (char c : port) {
    if (c < '0' || c > '9')
      digits = false;
    else
      number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  if (host.empty() || !digits || number == 0 || number > 65535) {
    why = "tcp: needs HOST:PORT with a port from 1 to 65535";
    return false;
  }
  spec.host = std::string(host);
  // Kept as text because getaddrinfo takes the service as a string.
  spec.port = std::string(port);
  return true;
}

// The setting holds for the whole process. It is made once, so creating another port later does
// not overwrite a handler installed since.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace kro::ports
