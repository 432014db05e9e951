// The printer BIOS (INT 17h) and serial BIOS (INT 14h) stand-ins: LPT1-LPT3
// and COM1-COM2 are settings naming a target (none, file:, spool:, device:,
// serial:, tcp:, cups:), and the report printer streams PRN and AUX.
//
// The spooler sees only BIOS status bytes:
//   LPT (INT 17h AH): ready 90h, busy 10h, time-out 11h, or a device's own byte;
//   COM (INT 14h AH, line status): ready 60h, busy 02h, time-out 80h.
//
// How each target's conditions become those bytes (LPT form / COM form):
//   ready                                   90h / 60h
//   busy: buffer not yet written out (EAGAIN), connecting, serial output
//     queue full, CTS low, a device that says busy      10h / 02h
//   nothing there: `none`, a file or device that cannot be opened, a refused,
//     reset or timed-out connection, a hung-up tty, ENODEV, no CUPS server,
//     a stopped or rejecting CUPS queue                  11h / 80h
//   a file or device write that failed (other errors)    18h / 80h
//   a device write with ENOSPC (paper out)               30h / 80h
//   a device write with EIO (off-line)                   08h / 80h
//   a device with LPGETSTATUS: its status register with ACK and ERROR
//     inverted as the BIOS does (LP_PACK and LP_PERRORP are active low);
//     the USB printer class has no busy or ACK line, so /dev/usb/lp* reports
//     not busy and no ACK                                 its byte / by class
// An error is reported once by status(); the bytes it did not deliver are
// dropped (the spooler sends the label again), and the next status() opens
// or connects the target anew.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/console.h"

namespace kro {

class HostSettings;

// The bits of an INT 17h status byte (AH).
namespace lpt_bit {
constexpr uint8_t kTimeout = 0x01, kIoError = 0x08, kSelected = 0x10, kPaperOut = 0x20, kAck = 0x40,
                  kNotBusy = 0x80;
}
// The bits of an INT 14h line status (AH).
namespace com_bit {
constexpr uint8_t kOverrun = 0x02, kParity = 0x04, kFraming = 0x08, kBreak = 0x10,
                  kHoldingEmpty = 0x20, kShiftEmpty = 0x40, kTimeout = 0x80;
}

namespace port_status {
constexpr uint8_t kLptReady = lpt_bit::kNotBusy | lpt_bit::kSelected;         // 90h
constexpr uint8_t kLptReadyAck = kLptReady | lpt_bit::kAck;                   // D0h
constexpr uint8_t kLptBusy = lpt_bit::kSelected;                              // 10h
constexpr uint8_t kLptTimeout = lpt_bit::kSelected | lpt_bit::kTimeout;       // 11h
constexpr uint8_t kLptPaperOutIdle = kLptReady | lpt_bit::kPaperOut;          // B0h
constexpr uint8_t kComReady = com_bit::kHoldingEmpty | com_bit::kShiftEmpty;  // 60h
constexpr uint8_t kComBusy = com_bit::kOverrun;                               // 02h
constexpr uint8_t kComTimeout = com_bit::kTimeout;                            // 80h
}  // namespace port_status

// What a status byte says: the one reading of the bytes, for the ports
// (whether undelivered bytes still count) and for the spooler (its printer
// state and message). The rows are tested in this order.
enum class PrinterCondition : uint8_t {
  kReady,         // LPT 90h or D0h; COM none of 80h, 08h, 04h, 02h (or break alone)
  kBusy,          // LPT 10h
  kPaperOutIdle,  // LPT B0h: not busy, paper out
  kTimeout,       // LPT bit 0 (nothing answered); COM exactly 80h
  kPaperOut,      // LPT bit 5
  kIoError,       // LPT bit 3
  kLineError,     // COM framing, parity or overrun: busy without a word
  kUnknown,       // anything else: busy, the byte shown
};

constexpr PrinterCondition lpt_condition(uint8_t b) {
  if (b == port_status::kLptReady || b == port_status::kLptReadyAck)
    return PrinterCondition::kReady;
  if (b == port_status::kLptBusy) return PrinterCondition::kBusy;
  if (b == port_status::kLptPaperOutIdle) return PrinterCondition::kPaperOutIdle;
  if (b & lpt_bit::kTimeout) return PrinterCondition::kTimeout;
  if (b & lpt_bit::kPaperOut) return PrinterCondition::kPaperOut;
  if (b & lpt_bit::kIoError) return PrinterCondition::kIoError;
  return PrinterCondition::kUnknown;
}

constexpr PrinterCondition com_condition(uint8_t b) {
  constexpr uint8_t kLine = com_bit::kFraming | com_bit::kParity | com_bit::kOverrun;
  if ((b & (com_bit::kTimeout | kLine)) == 0) return PrinterCondition::kReady;
  if (b == com_bit::kTimeout) return PrinterCondition::kTimeout;
  if (b & kLine) return PrinterCondition::kLineError;
  if (b & com_bit::kBreak) return PrinterCondition::kReady;
  return PrinterCondition::kUnknown;
}

// The spooler stops a printer on these; the others are ready or busy.
constexpr bool is_printer_error(PrinterCondition c) {
  return c == PrinterCondition::kPaperOutIdle || c == PrinterCondition::kTimeout ||
         c == PrinterCondition::kPaperOut || c == PrinterCondition::kIoError;
}

// One target behind a port.
class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // The status byte in the port's BIOS form (LPT or COM as the port is).
  virtual uint8_t status() = 0;
  // What INT 17h 00h / INT 14h 01h return after a send: the state without
  // taking an error report away from the next status().
  virtual uint8_t status_after_send() { return status(); }
  // Buffers one byte (the port writes in blocks).
  virtual void send(uint8_t byte) = 0;
  // Buffers a run of bytes, as send() would one by one while the port says
  // ready: the spooler hands over the rest of a label at once.
  virtual void send_block(const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) send(data[i]);
  }
  virtual void flush() = 0;
  // A label ends here: what the port holds goes out.
  virtual void label_end() { flush(); }
  // The position in the port's byte stream after the last byte sent, and
  // how far the system has handed the stream on (a socket's peer has
  // acknowledged it, a tty's or pipe's queue has passed it). A label counts
  // as printed once the second passes its end; after a fault the stream goes
  // on from the handed-on position, the rest having been lost. A port that
  // cannot tell hands on at once.
  virtual uint64_t stream_offset() const { return 0; }
  virtual uint64_t handed_on() { return stream_offset(); }
  // How soon a port that needs_retry() wants to be asked again: soon while
  // bytes were acknowledged a moment ago, less and less often for a stalled
  // printer, so an idle program sleeps.
  virtual int retry_ms() const { return 20; }
  // The spooler says where a job ends (after its last label, or interrupted).
  virtual void end_of_job() = 0;
  // While busy: a descriptor to wait on for writability, or -1; and whether
  // the status must be asked again after a short delay (no poll possible).
  virtual int wait_fd() const { return -1; }
  virtual bool needs_retry() const { return false; }
  // Why the last error reported by status() happened, in the words of the
  // target (connection refused, permission denied on the device, ...).
  virtual std::string fault_reason() const { return ""; }
  // What the port holds and what the system holds back goes out now: the
  // spooler waits for it to be passed on.
  virtual void push() { flush(); }
  // The name jobs that start from now on carry where the target names jobs
  // (the mask's name).
  virtual void set_job_title(const std::string& title) { (void)title; }
};

// A text stream to the report printer: LF becomes CR LF, form feeds as written.
class ReportStream {
 public:
  virtual ~ReportStream() = default;
  virtual bool write(const std::string& text) = 0;
  virtual bool available() const = 0;
  // The report is complete: targets that frame print jobs (spool:, cups:)
  // end the job here.
  virtual void finish() {}
};

class PortBios {
 public:
  // Builds the ports from the settings; relative paths in targets are taken
  // from base_dir (the user data directory at start-up).
  PortBios(const HostSettings& settings, const std::string& base_dir);
  ~PortBios();

  // INT 17h: function 02h status, function 00h send (returns the status).
  uint8_t printer_status(int lpt);
  uint8_t printer_send(int lpt, uint8_t byte);
  // INT 14h: function 03h line status, function 01h send.
  uint8_t serial_status(int com);
  uint8_t serial_send(int com, uint8_t byte);
  void printer_send_block(int lpt, const uint8_t* data, size_t n);
  void label_end(bool serial, int port);
  uint64_t stream_offset(bool serial, int port) const;
  uint64_t handed_on(bool serial, int port);
  std::string fault_reason(bool serial, int port) const;
  void set_job_title(bool serial, int port, const std::string& title);
  void push(bool serial, int port);

  void end_of_job(bool serial, int port);
  void flush_all();
  void fill_wait_set(WaitSet& wait) const;

  ReportStream& prn();
  ReportStream& aux();

  // Whether a target setting is well formed; why not in `why`. A malformed
  // target acts as `none`.
  static bool check_target(const std::string& target, std::string& why);

  // Replaces a port's target (tests, batch commands).
  void set_lpt(int lpt, std::unique_ptr<PrinterPort> port);
  void set_com(int com, std::unique_ptr<PrinterPort> port);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kro
