// The insides of the printer ports: the buffered port every target builds
// on, the parsed target settings, and one factory per kind of target.
// Targets speak LPT status bytes; a port on a COM slot turns them into line
// status bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/printer_ports.h"

namespace kro::ports {

// Whether a port sits on an LPT slot (INT 17h bytes) or a COM slot (INT 14h).
enum class Form : uint8_t { kParallel, kSerial };

// The LPT-form bytes the targets report.
namespace lpt {
constexpr uint8_t kReady = port_status::kLptReady;
constexpr uint8_t kBusy = port_status::kLptBusy;
constexpr uint8_t kTimeout = port_status::kLptTimeout;                  // nothing answered
constexpr uint8_t kIoError = lpt_bit::kSelected | lpt_bit::kIoError;    // 18h
constexpr uint8_t kPaperOut = lpt_bit::kSelected | lpt_bit::kPaperOut;  // 30h: busy, paper out
constexpr uint8_t kOffline = lpt_bit::kIoError;                         // 08h: not selected
}  // namespace lpt

// How the spooler's LPT table reads a byte, which decides whether the
// undelivered bytes of a port still count.
enum class Verdict : uint8_t { kReady, kBusy, kError };
Verdict classify(uint8_t lpt_byte);
// The byte in the port's form: COM slots get 60h, 02h or 80h by verdict.
uint8_t in_form(Form form, uint8_t lpt_byte);

// LPGETSTATUS of the parallel and the USB printer driver as an INT 17h byte.
uint8_t parallel_status_byte(int raw);
uint8_t usb_status_byte(int raw);

// How a busy port can be waited for.
enum class Wait : uint8_t { kWritable, kRetry };

// A port that collects what it is sent and writes it to its target in blocks
// of up to kBlock bytes: when the buffer fills, on flush() and at the end of
// each job. Job ends are kept as positions in the byte stream, so a job end
// waits behind bytes that could not be written yet. A target reports every
// state as an LPT byte; the first error is kept until status() has reported
// it once, and the target is opened again on the status() after that.
class BufferedPort : public PrinterPort {
 public:
  static constexpr size_t kBlock = 8192;

  explicit BufferedPort(Form form);
  ~BufferedPort() override = default;

  // Unacknowledged bytes beyond which the port says busy: labels go on
  // while earlier ones are on their way, but never more than this.
  static constexpr uint64_t kWindow = 256 * 1024;

  uint8_t status() final;
  uint8_t status_after_send() final;
  void send(uint8_t byte) final;
  void send_block(const uint8_t* data, size_t n) final;
  void flush() final;
  void label_end() final;
  int retry_ms() const final;
  void end_of_job() final;
  int wait_fd() const final;
  bool needs_retry() const final;
  uint64_t stream_offset() const final { return accepted_; }
  uint64_t handed_on() final;
  void push() final;
  std::string fault_reason() const final { return fault_reason_; }

  size_t pending() const { return buffer_.size() - head_; }
  Form form() const { return form_; }

 protected:
  // Opens or connects the target; kReady when it can take data, a busy
  // byte while that is in progress (set wait_ as fits), an error byte when it
  // failed. Called again until it returns kReady.
  virtual uint8_t open_target() = 0;
  // The live state of an open target (line, queue, device register);
  // kReady when nothing holds writing back.
  virtual uint8_t check_target() { return lpt::kReady; }
  // Writes up to n bytes, setting written; kReady when it wrote without
  // blocking (perhaps fewer than n), a busy byte when it would block, an
  // error byte when the target failed.
  virtual uint8_t write_target(const uint8_t* data, size_t n, size_t& written) = 0;
  // Every byte of a job is written: frame the job (close its file, finish
  // the document). kReady, busy to be called again, or an error byte.
  virtual uint8_t end_job_target() { return lpt::kReady; }
  // Drops the file, device or connection; the next open_target starts anew.
  virtual void close_target() = 0;
  // The descriptor to wait on while busy, or -1.
  virtual int target_fd() const { return -1; }
  // Everything written goes out now (a network target that holds small
  // pieces back).
  virtual void push_target() {}
  // Bytes written to the target that the system has not handed on yet
  // (unacknowledged socket data, a tty's or pipe's queue); 0 when none or
  // when the target cannot tell.
  virtual int64_t unsent_in_target() const { return 0; }

  // Nothing of a new job has been written since the last one ended, and the
  // system has passed all of that on: a target may reconnect quietly.
  bool idle_between_jobs();

  // Set by the hooks when they report busy.
  Wait wait_ = Wait::kWritable;
  // Set by the hooks with an error byte: why, for the operator.
  std::string why_;
  // why_ as "<the system's words for err>" (first letter small), and with
  // " on PATH" when a path is given.
  void set_why(int err, const std::string& path = "");

 private:
  using Clock = std::chrono::steady_clock;
  // A busy or blocked target is asked again at most this often: one pass of
  // the spooler per byte must not cost a system call for a stalled printer.
  static constexpr std::chrono::microseconds kRecheck{1000};
  // A ready port answers this many queries from memory before it looks at
  // the clock again: the spooler asks before every byte.
  static constexpr uint16_t kQuickAnswers = 255;

  void refresh(bool force);
  // The target's other side is gone (a closed pipe, a reset connection).
  bool peer_gone() const;
  // Takes the target's count of what it still holds; only while open.
  void update_handed_on();
  bool unacknowledged() const { return accepted_ > acked_; }
  void drain(bool checked);
  // A target's answer that stops writing: an error fails the port, busy
  // blocks it. false when the answer is ready.
  bool halted_by(uint8_t lpt_byte);
  bool waiting() const;
  void fail(uint8_t lpt_byte);
  void restart();
  void compact();
  uint64_t written_total() const { return accepted_ - pending(); }

  Form form_;
  std::vector<uint8_t> buffer_;
  size_t head_ = 0;                // first byte not yet written
  uint64_t accepted_ = 0;          // bytes taken by send() since the start
  std::deque<uint64_t> job_ends_;  // stream positions where jobs end
  bool open_ = false;
  bool blocked_ = false;          // the last write could not finish
  bool has_fault_ = false;        // an error not yet reported by status()
  bool restart_pending_ = false;  // reported; open anew on the next status()
  uint8_t fault_ = 0;
  std::string fault_reason_;
  uint8_t state_ = lpt::kReady;  // the last state found (LPT form)
  uint64_t last_job_end_ = 0;
  // Stream position up to which the system has handed the bytes on; after a
  // fault the stream goes on from here (the rest was lost with the target).
  uint64_t acked_ = 0;
  Clock::time_point last_ack_move_{};
  Clock::time_point last_write_{};
  Clock::time_point last_refresh_{};
  Clock::time_point last_busy_report_{};
  bool refreshed_ = false;
  uint16_t quick_ = 0;
  uint8_t quick_byte_ = 0;
};

// One non-blocking write on a descriptor (a socket takes send() without
// SIGPIPE): kWrote with `written` set, kWouldBlock, or kFailed with errno
// telling why. Interrupted calls are repeated.
enum class WriteResult : uint8_t { kWrote, kWouldBlock, kFailed };
WriteResult write_some(int fd, const uint8_t* data, size_t n, size_t& written, bool socket);
// What a descriptor still holds for its other side, by ioctl request
// (TIOCOUTQ, SIOCOUTQ, FIONREAD); 0 when it cannot tell.
int64_t queued_bytes(int fd, unsigned long request);
void close_fd(int& fd);

// A target setting taken apart: kind and the text after the colon.
struct TargetSpec {
  enum class Kind : uint8_t { kNone, kFile, kSpool, kDevice, kSerial, kTcp, kCups };
  Kind kind = Kind::kNone;
  std::string rest;
};
bool parse_target(std::string_view text, TargetSpec& spec, std::string& why);

// serial:PATH[,BAUD[,8N1][,rtscts|xonxoff]]
struct SerialSpec {
  enum class Flow : uint8_t { kNone, kRtsCts, kXonXoff };
  std::string path;
  int32_t baud = 9600;
  Flow flow = Flow::kNone;
};
bool parse_serial(std::string_view rest, SerialSpec& spec, std::string& why);
// The termios speed code of a baud rate; false for a rate no line has.
bool speed_code(int32_t baud, unsigned& code);

// tcp:HOST:PORT (an IPv6 host in brackets)
struct TcpSpec {
  std::string host;
  std::string port;
};
bool parse_tcp(std::string_view rest, TcpSpec& spec, std::string& why);

// A relative path in a target is taken from base_dir.
std::string resolve_path(const std::string& path, const std::string& base_dir);

std::unique_ptr<PrinterPort> make_none_port(Form form);
std::unique_ptr<PrinterPort> make_file_port(Form form, std::string path);
std::unique_ptr<PrinterPort> make_spool_port(Form form, std::string dir);
std::unique_ptr<PrinterPort> make_device_port(Form form, std::string path);
std::unique_ptr<PrinterPort> make_serial_port(Form form, SerialSpec spec);
std::unique_ptr<PrinterPort> make_tcp_port(Form form, TcpSpec spec);
std::unique_ptr<PrinterPort> make_cups_port(Form form, std::string queue);
// How long a CUPS server may take to answer one request (5 s unless set).
void set_cups_answer_limit(std::chrono::milliseconds limit);

// Builds the port a setting names; a malformed setting gives `none`.
std::unique_ptr<PrinterPort> make_port(Form form, const std::string& target,
                                       const std::string& base_dir);

// PRN or AUX: text to whatever port the resolver gives (nullptr: nothing
// attached). A write waits while the port is busy, as DOS did, but gives up
// after kPatience without progress.
class PortReportStream final : public ReportStream {
 public:
  using Resolver = std::function<PrinterPort*()>;
  static constexpr std::chrono::seconds kPatience{10};

  PortReportStream(Resolver resolve, Form form) : resolve_(std::move(resolve)), form_(form) {}
  bool write(const std::string& text) override;
  bool available() const override { return resolve_() != nullptr; }
  void finish() override;

 private:
  bool wait_ready(PrinterPort& port);
  bool put(PrinterPort& port, uint8_t byte);

  Resolver resolve_;
  Form form_;
};

// Writes under a tty or pipe must not end the process when the far side
// has gone: EPIPE is the error the port reports.
void ignore_sigpipe();

}  // namespace kro::ports
