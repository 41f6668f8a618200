#pragma once
#include <cstdint>

namespace leaf {

// The PC clock ticks 1675/92 (about 18.2) times a second.
constexpr int64_t TicksFromMs(int64_t ms) { return ms * 1675 / 92000; }
constexpr int64_t MsFromTicks(int64_t ticks) { return ticks * 92000 / 1675; }

// Monotonic time: a tick count never jumps at midnight or when the wall
// clock is set.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMs() const = 0;
  virtual void SleepMs(int64_t ms) = 0;
  int64_t Ticks() const { return TicksFromMs(NowMs()); }
};

class MonotonicClock final : public Clock {
 public:
  int64_t NowMs() const override;
  void SleepMs(int64_t ms) override;
};

// For unit tests: time moves only when told to (or when slept through).
class FakeClock final : public Clock {
 public:
  int64_t NowMs() const override { return now_; }
  void SleepMs(int64_t ms) override { now_ += ms; }
  void Advance(int64_t ms) { now_ += ms; }

 private:
  int64_t now_ = 0;
};

}  // namespace leaf
