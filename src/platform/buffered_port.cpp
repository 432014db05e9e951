// The buffered port under every printer target: bytes are collected and
// written in blocks, job ends wait behind the bytes before them, and a
// target's first error is reported once before the target is opened anew.
#include <algorithm>

#include "platform/ports_internal.h"

namespace kro::ports {

Verdict classify(uint8_t b) {
  if (b == 0x90 || b == 0xD0) return Verdict::kReady;
  if (b == 0x10) return Verdict::kBusy;
  if (b == 0xB0 || (b & 0x01) || (b & 0x20) || (b & 0x08)) return Verdict::kError;
  return Verdict::kBusy;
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

BufferedPort::BufferedPort(Form form) : form_(form) {
  buffer_.reserve(kBlock);
}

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
  buffer_.push_back(byte);
  ++accepted_;
  if (pending() >= kBlock) {
    quick_ = 0;
    if (!blocked_) drain(false);
  }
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
  if (v == Verdict::kBusy) {
    state_ = b;
    return;
  }
  state_ = lpt::kReady;
  if (blocked_ || pending() >= kBlock) drain(true);
}

void BufferedPort::drain(bool checked) {
  if (!open_ || has_fault_) return;
  for (;;) {
    uint64_t position = written_total();
    if (!job_ends_.empty() && job_ends_.front() <= position) {
      uint8_t b = end_job_target();
      Verdict v = classify(b);
      if (v == Verdict::kError) return fail(b);
      if (v == Verdict::kBusy) {
        blocked_ = true;
        quick_ = 0;
        state_ = b;
        return;
      }
      job_ends_.pop_front();
      continue;
    }
    if (pending() == 0) break;
    size_t n = pending();
    if (!job_ends_.empty()) n = std::min<uint64_t>(n, job_ends_.front() - position);
    if (!checked) {
      uint8_t b = check_target();
      Verdict v = classify(b);
      if (v == Verdict::kError) return fail(b);
      if (v == Verdict::kBusy) {
        blocked_ = true;
        quick_ = 0;
        state_ = b;
        return;
      }
    }
    checked = false;
    size_t written = 0;
    uint8_t b = write_target(buffer_.data() + head_, n, written);
    head_ += std::min(written, n);
    Verdict v = classify(b);
    if (v == Verdict::kError) return fail(b);
    if (v == Verdict::kBusy || written == 0) {
      blocked_ = true;
      quick_ = 0;
      state_ = v == Verdict::kBusy ? b : lpt::kBusy;
      compact();
      return;
    }
  }
  blocked_ = false;
  state_ = lpt::kReady;
  compact();
}

void BufferedPort::fail(uint8_t lpt_byte) {
  quick_ = 0;
  has_fault_ = true;
  fault_ = lpt_byte;
  state_ = lpt_byte;
  head_ = buffer_.size();
  compact();
  job_ends_.clear();
  last_job_end_ = accepted_;
  blocked_ = false;
  close_target();
  open_ = false;
}

void BufferedPort::restart() {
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
