// Helpers for the printer port tests: drive a port the way the spooler
// does (a byte only after a ready status, waiting while busy) and read
// everything a descriptor has to give.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/ports_internal.h"

namespace kro::test {

using namespace std::chrono_literals;

inline ports::Verdict verdict(ports::Form form, uint8_t b) {
  if (form == ports::Form::kParallel) return ports::classify(b);
  if (b == port_status::kComReady) return ports::Verdict::kReady;
  if (b == port_status::kComBusy) return ports::Verdict::kBusy;
  return ports::Verdict::kError;
}

// The idle wait of the program in small: on the port's descriptor, or a
// short sleep when it has none.
inline void wait_a_little(const PrinterPort& port) {
  int fd = port.wait_fd();
  pollfd p{fd, POLLOUT, 0};
  ::poll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, port.needs_retry() ? 20 : 2);
}

// Asks for the status until it is no longer busy or the time is up.
inline uint8_t settle(PrinterPort& port, ports::Form form,
                      std::chrono::milliseconds limit = 3000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    uint8_t b = port.status();
    if (verdict(form, b) != ports::Verdict::kBusy || std::chrono::steady_clock::now() >= end)
      return b;
    wait_a_little(port);
  }
}

struct Fed {
  size_t sent = 0;         // bytes handed to send()
  uint8_t last = 0;        // the last status
  bool error = false;      // stopped by an error status
  bool busy_seen = false;  // some status said busy
};

// Feeds data as the spooler does; stops at an error or when the time is up.
inline Fed feed(PrinterPort& port, ports::Form form, std::string_view data,
                std::chrono::milliseconds limit = 5000ms) {
  Fed f;
  auto end = std::chrono::steady_clock::now() + limit;
  while (f.sent < data.size()) {
    f.last = port.status();
    ports::Verdict v = verdict(form, f.last);
    if (v == ports::Verdict::kError) {
      f.error = true;
      return f;
    }
    if (v == ports::Verdict::kBusy) {
      f.busy_seen = true;
      if (std::chrono::steady_clock::now() >= end) return f;
      port.flush();
      wait_a_little(port);
      continue;
    }
    port.send(static_cast<uint8_t>(data[f.sent++]));
  }
  port.flush();
  return f;
}

// Sends until the port says busy (or error); returns the bytes sent. The
// bytes are byte + (n % 7), n counting on from `start`.
inline Fed fill_until_busy(PrinterPort& port, ports::Form form, char byte, size_t max,
                           size_t start = 0) {
  Fed f;
  while (f.sent < max) {
    f.last = port.status();
    ports::Verdict v = verdict(form, f.last);
    if (v == ports::Verdict::kError) {
      f.error = true;
      break;
    }
    if (v == ports::Verdict::kBusy) {
      f.busy_seen = true;
      break;
    }
    port.send(static_cast<uint8_t>(byte + static_cast<char>((start + f.sent) % 7)));
    ++f.sent;
    if (f.sent % ports::BufferedPort::kBlock == 0) port.flush();
  }
  return f;
}

// Everything readable on fd within the time (it is non-blocking).
inline std::string read_available(int fd, std::chrono::milliseconds quiet = 50ms) {
  std::string out;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(quiet.count())) != 1 || !(p.revents & POLLIN)) return out;
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) return out;
    out.append(buf, static_cast<size_t>(r));
  }
}

// A byte pattern that shows loss, duplication and reordering.
inline std::string pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

}  // namespace kro::test
