// Ports for the batch commands: every byte the spooler sends is kept in
// memory (render --as-sent), or counted on its way to the real port (print).
#pragma once

#include <cstdint>
#include <string>

#include "platform/printer_ports.h"
#include "queue/port_access.h"

namespace kro {

// Always ready: what a printer that never stops would receive.
class CapturePorts final : public PortAccess {
 public:
  uint8_t lpt_status(int) override { return port_status::kLptReady; }
  void lpt_send(int, uint8_t byte) override { bytes += static_cast<char>(byte); }
  uint8_t com_status(int) override { return port_status::kComReady; }
  void com_send(int, uint8_t byte) override { bytes += static_cast<char>(byte); }
  void end_of_job(bool, int) override {}
  void flush_all() override {}
  void fill_wait_set(WaitSet&) override {}

  std::string bytes;
};

// The real ports, with a count of the bytes handed to them.
class CountingPorts final : public PortAccess {
 public:
  explicit CountingPorts(PortAccess& inner) : inner_(inner) {}
  uint8_t lpt_status(int port) override { return inner_.lpt_status(port); }
  void lpt_send(int port, uint8_t byte) override {
    ++sent;
    inner_.lpt_send(port, byte);
  }
  void lpt_send_block(int port, const uint8_t* data, size_t n) override {
    sent += n;
    inner_.lpt_send_block(port, data, n);
  }
  uint8_t com_status(int port) override { return inner_.com_status(port); }
  void com_send(int port, uint8_t byte) override {
    ++sent;
    inner_.com_send(port, byte);
  }
  void end_of_job(bool serial, int port) override { inner_.end_of_job(serial, port); }
  void flush_all() override { inner_.flush_all(); }
  void label_end(bool serial, int port) override { inner_.label_end(serial, port); }
  uint64_t stream_offset(bool serial, int port) override {
    return inner_.stream_offset(serial, port);
  }
  uint64_t handed_on(bool serial, int port) override { return inner_.handed_on(serial, port); }
  std::string fault_reason(bool serial, int port) override {
    return inner_.fault_reason(serial, port);
  }
  void job_title(bool serial, int port, const std::string& title) override {
    inner_.job_title(serial, port, title);
  }
  void push(bool serial, int port) override { inner_.push(serial, port); }
  void fill_wait_set(WaitSet& wait) override { inner_.fill_wait_set(wait); }

  uint64_t sent = 0;

 private:
  PortAccess& inner_;
};

}  // namespace kro
