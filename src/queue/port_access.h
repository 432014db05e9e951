// How the spooler reaches the printer ports: the printer BIOS and serial
// BIOS services it needs, behind a small interface so that the spooler can
// be driven by the real ports or by a scripted stand-in.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/printer_ports.h"

namespace kro {

class PortAccess {
 public:
  virtual ~PortAccess() = default;
  // INT 17h function 02h / 00h on LPT port 0-2.
  virtual uint8_t lpt_status(int port) = 0;
  virtual void lpt_send(int port, uint8_t byte) = 0;
  // The rest of a label to a ready LPT port at once: what lpt_send would be
  // given byte by byte while the port kept saying ready.
  virtual void lpt_send_block(int port, const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) lpt_send(port, data[i]);
  }
  // INT 14h function 03h / 01h on COM port 0-1.
  virtual uint8_t com_status(int port) = 0;
  virtual void com_send(int port, uint8_t byte) = 0;
  // A job ends at the port: after its last label, or interrupted.
  virtual void end_of_job(bool serial, int port) = 0;
  // The spooler's pass loop has ended: buffered bytes go out.
  virtual void flush_all() = 0;
  // A label the spooler waits behind is sent: what the port holds goes out.
  virtual void label_end(bool serial, int port) {
    (void)serial;
    (void)port;
    flush_all();
  }
  // The port's stream position after the last byte sent, and how far the
  // system has handed the stream on; a label counts once the second passes
  // its end. Ports that cannot tell hand every byte on at once.
  virtual uint64_t stream_offset(bool serial, int port) {
    (void)serial;
    (void)port;
    return 0;
  }
  virtual uint64_t handed_on(bool serial, int port) { return stream_offset(serial, port); }
  // The spooler waits for what it sent to be passed on: nothing is to be
  // held back.
  virtual void push(bool serial, int port) { label_end(serial, port); }
  // The name of the job whose first byte comes next (the mask's name).
  virtual void job_title(bool serial, int port, const std::string& title) {
    (void)serial;
    (void)port;
    (void)title;
  }
  // Why the port's last reported error happened; empty when it cannot say.
  virtual std::string fault_reason(bool serial, int port) {
    (void)serial;
    (void)port;
    return "";
  }
  // The ports to wake for while the program sleeps.
  virtual void fill_wait_set(WaitSet& wait) = 0;
};

// The real ports.
class BiosPorts final : public PortAccess {
 public:
  explicit BiosPorts(PortBios& bios) : bios_(bios) {}
  uint8_t lpt_status(int port) override { return bios_.printer_status(port); }
  void lpt_send(int port, uint8_t byte) override { bios_.printer_send(port, byte); }
  void lpt_send_block(int port, const uint8_t* data, size_t n) override {
    bios_.printer_send_block(port, data, n);
  }
  uint8_t com_status(int port) override { return bios_.serial_status(port); }
  void com_send(int port, uint8_t byte) override { bios_.serial_send(port, byte); }
  void end_of_job(bool serial, int port) override { bios_.end_of_job(serial, port); }
  void flush_all() override { bios_.flush_all(); }
  void label_end(bool serial, int port) override { bios_.label_end(serial, port); }
  uint64_t stream_offset(bool serial, int port) override {
    return bios_.stream_offset(serial, port);
  }
  uint64_t handed_on(bool serial, int port) override { return bios_.handed_on(serial, port); }
  std::string fault_reason(bool serial, int port) override {
    return bios_.fault_reason(serial, port);
  }
  void job_title(bool serial, int port, const std::string& title) override {
    bios_.set_job_title(serial, port, title);
  }
  void push(bool serial, int port) override { bios_.push(serial, port); }
  void fill_wait_set(WaitSet& wait) override { bios_.fill_wait_set(wait); }

 private:
  PortBios& bios_;
};

}  // namespace kro
