// The buffered port under every printer target: bytes are collected and
// written in blocks, job ends wait behind the bytes before them, and a
// target's first error is reported once before the target is opened anew.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>

#include "platform/ports_internal.h"

namespace kro::ports {

WriteResult write_some(int fd, const uint8_t* data, size_t n, size_t& written, bool socket) {
  written = 0;
  for (;;) {
    ssize_t r = socket ? ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, data, n);
    if (r >= 0) {
      written = static_cast<size_t>(r);
      return WriteResult::kWrote;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return WriteResult::kWouldBlock;
    return WriteResult::kFailed;
  }
}

int64_t queued_bytes(int fd, unsigned long request) {
  int n = 0;
  if (fd < 0 || ::ioctl(fd, request, &n) != 0) return 0;
  return n;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

Verdict classify(uint8_t b) {
  PrinterCondition c = lpt_condition(b);
  if (c == PrinterCondition::kReady) return Verdict::kReady;
  return is_printer_error(c) ? Verdict::kError : Verdict::kBusy;
}

uint8_t in_form(Form form, uint8_t lpt_byte) {
  if (form == Form::kParallel) return lpt_byte;
  switch (classify(lpt_byte)) {
    case Verdict::kReady:
      return port_status::kComReady;
    case Verdict::kBusy:
      return port_status::kComBusy;
    case Verdict::kError:
      break;
  }
  return port_status::kComTimeout;
}

// The buffer is made with the first byte: most ports of a start never send one.
BufferedPort::BufferedPort(Form form) : form_(form) {}

uint8_t BufferedPort::status() {
  if (quick_ > 0) {
    --quick_;
    return quick_byte_;
  }
  if (restart_pending_) restart();
  if (!has_fault_) refresh(false);
  if (has_fault_) {
    has_fault_ = false;
    restart_pending_ = true;
    return in_form(form_, fault_);
  }
  uint8_t b = blocked_ ? lpt::kBusy : state_;
  if (classify(b) == Verdict::kReady && accepted_ - acked_ >= kWindow &&
      accepted_ - handed_on() >= kWindow) {
    // The window is full: more goes out once the printer has taken some.
    if (pending() > 0) drain(false);
    wait_ = Wait::kRetry;
    b = lpt::kBusy;
  }
  if (classify(b) != Verdict::kReady) {
    last_busy_report_ = Clock::now();
  } else if (open_ && pending() < kBlock) {
    quick_ = kQuickAnswers;
    quick_byte_ = in_form(form_, b);
  }
  return in_form(form_, b);
}

uint8_t BufferedPort::status_after_send() {
  if (has_fault_) return in_form(form_, fault_);
  return in_form(form_, blocked_ ? lpt::kBusy : state_);
}

void BufferedPort::send(uint8_t byte) {
  // Sent to without a status query after an error: open the target first.
  if (restart_pending_) {
    restart();
    refresh(true);
  }
  if (has_fault_) return;  // the error is still to be reported; the label is sent again
  if (buffer_.capacity() == 0) buffer_.reserve(kBlock);
  buffer_.push_back(byte);
  ++accepted_;
  if (pending() >= kBlock) {
    quick_ = 0;
    if (!blocked_) drain(false);
  }
}

void BufferedPort::send_block(const uint8_t* data, size_t n) {
  if (restart_pending_) {
    restart();
    refresh(true);
  }
  if (has_fault_ || n == 0) return;
  if (buffer_.capacity() == 0) buffer_.reserve(kBlock);
  buffer_.insert(buffer_.end(), data, data + n);
  accepted_ += n;
  quick_ = 0;  // the next status looks at the target again
  if (pending() >= kBlock && !blocked_) drain(false);
}

int BufferedPort::retry_ms() const {
  if (!unacknowledged()) return 20;
  const Clock::time_point now = Clock::now();
  // Just written and the window not full: a near printer acknowledges
  // within microseconds, and a job's end waits for that, so look again at
  // once for a moment.
  if (accepted_ - acked_ < kWindow && now - last_write_ < std::chrono::milliseconds(2)) return 0;
  auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_ack_move_);
  if (quiet < std::chrono::milliseconds(20)) return 1;
  if (quiet < std::chrono::milliseconds(100)) return 5;
  return static_cast<int>(std::min<long>(250, quiet.count() / 4));
}

uint64_t BufferedPort::handed_on() {
  if (open_ && !has_fault_ && !restart_pending_ && unacknowledged()) update_handed_on();
  return acked_;
}

void BufferedPort::update_handed_on() {
  uint64_t written = written_total();
  int64_t held = unsent_in_target();
  uint64_t passed =
      written - std::min<uint64_t>(written, held > 0 ? static_cast<uint64_t>(held) : 0);
  if (passed > acked_) {
    acked_ = passed;
    last_ack_move_ = Clock::now();
  }
}

bool BufferedPort::idle_between_jobs() {
  if (open_ && unacknowledged()) update_handed_on();
  return written_total() == last_job_end_ && job_ends_.empty() && acked_ == last_job_end_;
}

bool BufferedPort::peer_gone() const {
  int fd = target_fd();
  if (fd < 0) return false;
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

void BufferedPort::label_end() {
  if (restart_pending_ || has_fault_) return;
  quick_ = 0;
  flush();
}

void BufferedPort::push() {
  flush();
  if (open_ && !has_fault_ && !restart_pending_) push_target();
}

void BufferedPort::flush() {
  if (restart_pending_ || has_fault_ || !open_) return;
  if (pending() > 0 || !job_ends_.empty()) drain(false);
}

void BufferedPort::end_of_job() {
  if (restart_pending_ || has_fault_) return;  // an interrupted job lost its bytes already
  if (accepted_ > last_job_end_) {
    job_ends_.push_back(accepted_);
    last_job_end_ = accepted_;
  }
  flush();
}

bool BufferedPort::waiting() const {
  if (restart_pending_ || has_fault_) return false;
  if (blocked_ && pending() > 0) return true;
  if (!job_ends_.empty()) return blocked_;
  // A busy state counts while the spooler still asks for it.
  return classify(state_) != Verdict::kReady &&
         Clock::now() - last_busy_report_ < std::chrono::seconds(1);
}

int BufferedPort::wait_fd() const {
  if (!waiting() || wait_ != Wait::kWritable) return -1;
  return target_fd();
}

bool BufferedPort::needs_retry() const {
  if (restart_pending_ || has_fault_) return false;
  // Bytes on their way: the labels they end count once they are passed on,
  // which no descriptor signals.
  // A blocked write is woken by its descriptor, which frees as bytes pass on.
  const bool fd_wakes = blocked_ && pending() > 0 && wait_ == Wait::kWritable && target_fd() >= 0;
  if (open_ && unacknowledged() && !fd_wakes) return true;
  return waiting() && (wait_ == Wait::kRetry || target_fd() < 0);
}

void BufferedPort::refresh(bool force) {
  Clock::time_point now = Clock::now();
  if (refreshed_ && !force && now - last_refresh_ < kRecheck) return;
  refreshed_ = true;
  last_refresh_ = now;
  if (!open_) {
    uint8_t b = open_target();
    Verdict v = classify(b);
    if (v == Verdict::kError) return fail(b);
    if (v == Verdict::kBusy) {
      state_ = b;
      return;
    }
    open_ = true;
  }
  uint8_t b = check_target();
  Verdict v = classify(b);
  if (v == Verdict::kError) return fail(b);
  if (unacknowledged()) {
    update_handed_on();
    // The other side left with bytes unread: nothing will take them.
    if (unacknowledged() && peer_gone()) {
      why_ = "the other side went away with bytes unread";
      return fail(lpt::kTimeout);
    }
  }
  if (v == Verdict::kBusy) {
    state_ = b;
    return;
  }
  state_ = lpt::kReady;
  if (blocked_ || pending() >= kBlock) drain(true);
}

bool BufferedPort::halted_by(uint8_t b) {
  Verdict v = classify(b);
  if (v == Verdict::kReady) return false;
  if (v == Verdict::kError) {
    fail(b);
  } else {
    blocked_ = true;
    quick_ = 0;
    state_ = b;
  }
  return true;
}

void BufferedPort::drain(bool checked) {
  if (!open_ || has_fault_) return;
  for (;;) {
    uint64_t position = written_total();
    if (!job_ends_.empty() && job_ends_.front() <= position) {
      if (halted_by(end_job_target())) return;
      job_ends_.pop_front();
      continue;
    }
    if (pending() == 0) break;
    size_t n = pending();
    if (!job_ends_.empty()) n = std::min<uint64_t>(n, job_ends_.front() - position);
    if (!checked && halted_by(check_target())) return;
    checked = false;
    size_t written = 0;
    uint8_t b = write_target(buffer_.data() + head_, n, written);
    head_ += std::min(written, n);
    if (written > 0) last_write_ = Clock::now();
    // A write that took nothing counts as busy.
    if (halted_by(classify(b) == Verdict::kReady && written == 0 ? lpt::kBusy : b)) {
      if (!has_fault_) compact();
      return;
    }
  }
  blocked_ = false;
  state_ = lpt::kReady;
  compact();
}

void BufferedPort::set_why(int err, const std::string& path) {
  why_ = std::strerror(err);
  if (!why_.empty() && why_[0] >= 'A' && why_[0] <= 'Z') why_[0] = static_cast<char>(why_[0] + 32);
  if (!path.empty()) why_ += " on " + path;
}

void BufferedPort::fail(uint8_t lpt_byte) {
  fault_reason_ = why_.empty() ? "no answer" : why_;
  why_.clear();
  // What the system passed on before the target went is known only now.
  if (open_) update_handed_on();
  quick_ = 0;
  has_fault_ = true;
  fault_ = lpt_byte;
  state_ = lpt_byte;
  head_ = buffer_.size();
  compact();
  job_ends_.clear();
  // The stream position stays until the fault has been reported: a label
  // ending meanwhile must not look passed on.
  last_job_end_ = accepted_;
  blocked_ = false;
  close_target();
  open_ = false;
}

void BufferedPort::restart() {
  // The stream goes on from the last byte passed on; the rest was lost.
  accepted_ = acked_;
  last_job_end_ = accepted_;
  quick_ = 0;
  restart_pending_ = false;
  refreshed_ = false;
  state_ = lpt::kReady;
}

void BufferedPort::compact() {
  if (head_ == buffer_.size()) {
    buffer_.clear();
    head_ = 0;
  } else if (head_ >= kBlock) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

}  // namespace kro::ports
