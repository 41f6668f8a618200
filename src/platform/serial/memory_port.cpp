#include "platform/serial/memory_port.h"

#include <algorithm>

#include "platform/base/clock.h"

namespace leaf {

MemoryPort::MemoryPort(Clock* clock, int32_t speed) : clock_(clock) {
  line_.Speed = speed;
  if (clock_) carriedUpToMs_ = clock_->NowMs();
}

std::string MemoryPort::TakeSent() {
  std::string out;
  out.swap(sent_);
  queued_ = 0;
  return out;
}

void MemoryPort::PushInput(std::string_view bytes) {
  for (unsigned char c : bytes) input_.push_back({c, status::kOk});
}

void MemoryPort::FarEnd::PushErroredByte(uint8_t c, uint16_t status) { port_.input_.push_back({c, status}); }

void MemoryPort::Carry() {
  if (!clock_) {
    queued_ = 0;
    return;
  }
  int64_t now = clock_->NowMs();
  if (stalled_ && stallUntilMs_ >= 0 && now >= stallUntilMs_) {
    stalled_ = false;
    stallUntilMs_ = -1;
    carriedUpToMs_ = now;
  }
  int64_t elapsed = now - carriedUpToMs_;
  carriedUpToMs_ = now;
  if (stalled_ || queued_ == 0 || elapsed <= 0) {
    if (queued_ == 0) carryCredit_ = 0;
    return;
  }
  // Ten bits a character: start, eight data, stop.
  carryCredit_ += static_cast<double>(elapsed) * line_.Speed / 10000.0;
  size_t whole = static_cast<size_t>(carryCredit_);
  size_t gone = std::min(whole, queued_);
  queued_ -= gone;
  carryCredit_ = queued_ == 0 ? 0 : carryCredit_ - static_cast<double>(gone);
}

size_t MemoryPort::PendingOutput() {
  Carry();
  return queued_;
}

void MemoryPort::Queue(const char* p, size_t n) {
  Carry();
  sent_.append(p, n);
  queued_ += n;
  if (!clock_) queued_ = 0;
}

void MemoryPort::SendString(std::string_view s) {
  Queue(s.data(), s.size());
  SetStatus(status::kOk);
}

void MemoryPort::SendChar(uint8_t c) {
  Queue(reinterpret_cast<const char*>(&c), 1);
  SetStatus(status::kOk);
}

bool MemoryPort::GetChar(uint8_t& c) {
  if (input_.empty() && waitHook_) waitHook_(*this);
  if (input_.empty()) {
    SetStatus(status::kNoChar);
    return false;
  }
  Rx rx = input_.front();
  input_.pop_front();
  if (rx.Status != status::kOk) {
    SetStatus(rx.Status);
    return false;
  }
  c = rx.Ch;
  SetStatus(status::kOk);
  return true;
}

bool MemoryPort::WaitForInput(int timeoutMs) {
  if (!input_.empty() || !carrier_) return true;
  if (waitHook_) waitHook_(*this);
  if (!input_.empty() || !carrier_) return true;
  if (clock_ && timeoutMs > 0) clock_->SleepMs(timeoutMs);
  return !input_.empty() || !carrier_;
}

void MemoryPort::DiscardInput() {
  input_.clear();
  SetStatus(status::kOk);
}

size_t MemoryPort::InputCount() { return input_.size(); }

void MemoryPort::DrainOutput(int ticks) {
  ++drainCalls_;
  lastDrainTicks_ = ticks;
  Carry();
  if (queued_ == 0) {
    SetStatus(status::kOk);
    return;
  }
  if (!clock_) {  // unreachable: without a clock nothing stays queued
    SetStatus(status::kOk);
    return;
  }
  int64_t deadline = clock_->NowMs() + MsFromTicks(ticks);
  while (true) {
    if (AbortRequested()) {
      SetStatus(status::kUserAborted);
      return;
    }
    Carry();
    if (queued_ == 0) {
      SetStatus(status::kOk);
      return;
    }
    int64_t now = clock_->NowMs();
    if (now >= deadline) {
      SetStatus(status::kTimeout);
      return;
    }
    // Sleep until the queue would be empty, in steps of at most one tick so
    // the abort test is polled as often as a real wait would.
    int64_t need = stalled_ ? 55 : static_cast<int64_t>(queued_) * 10000 / std::max(1, line_.Speed) + 1;
    clock_->SleepMs(std::min<int64_t>({need, 55, deadline - now}));
  }
}

bool MemoryPort::TransmitterEmpty() {
  Carry();
  return queued_ == 0;
}

bool MemoryPort::CarrierPresent() { return carrier_; }

LineSettings MemoryPort::GetLine() { return line_; }

void MemoryPort::SetLine(const LineSettings& s) {
  Carry();
  int32_t speed = s.Speed ? s.Speed : line_.Speed;
  line_ = s;
  line_.Speed = speed;
  SetStatus(status::kOk);
}

void MemoryPort::SetHardwareFlow(int full, int resume) {
  hardwareFlow_ = true;
  hwFull_ = full;
  hwResume_ = resume;
}

void MemoryPort::SetSoftwareFlow(int full, int resume) {
  softwareFlow_ = true;
  swFull_ = full;
  swResume_ = resume;
}

}  // namespace leaf
