#pragma once
// An in-memory line for unit tests: what the door sends can be read back,
// caller bytes can be pushed, the carrier can be dropped, and the send queue
// drains at the line's speed as a Clock moves (instantly without a clock).
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/serial/port.h"

namespace leaf {

class MemoryPort : public Port {
 public:
  // With a clock, sent bytes leave the send queue at speed/10 bytes a
  // second of that clock's time; DrainOutput sleeps on it. Without one the
  // line carries everything at once.
  explicit MemoryPort(Clock* clock = nullptr, int32_t speed = 38400);

  // --- the far side (the test) ---
  // Everything sent so far, in order (queued bytes included).
  const std::string& Sent() const { return sent_; }
  // Returns what was sent and forgets it.
  std::string TakeSent();
  void ClearSent() { sent_.clear(); }
  void PushInput(std::string_view bytes);
  // Called when the door waits for input and nothing is queued, so a test
  // can answer prompts as they come (it may push input or drop carrier).
  void SetInputWaitHook(std::function<void(MemoryPort&)> hook) { waitHook_ = std::move(hook); }

  // The rest of the test's end of the line: the carrier, the line's pace,
  // and what the door did to the line's controls.
  class FarEnd {
   public:
    explicit FarEnd(MemoryPort& port) : port_(port) {}
    void PushByte(uint8_t c) { port_.PushInput(std::string_view(reinterpret_cast<const char*>(&c), 1)); }
    // A character that arrives with a line error: GetChar reports `status`
    // for it and drops it.
    void PushErroredByte(uint8_t c, uint16_t status);
    void DropCarrier() { port_.carrier_ = false; }
    void RaiseCarrier() { port_.carrier_ = true; }
    // The line stops carrying (flow control held off): nothing drains.
    void SetStalled(bool stalled) { port_.stalled_ = stalled; }
    // Stalled until the clock reaches untilMs, then carrying again.
    void StallUntil(int64_t untilMs) {
      port_.stalled_ = true;
      port_.stallUntilMs_ = untilMs;
    }
    void SetTelnet(bool on) { port_.telnet_ = on; }
    // The caller's program echoes its own keys (telnet in line mode).
    void SetEchoes(bool on) { port_.farEchoes_ = on; }

    bool Dtr() const { return port_.dtr_; }
    bool Rts() const { return port_.rts_; }
    int DrainCalls() const { return port_.drainCalls_; }
    int LastDrainTicks() const { return port_.lastDrainTicks_; }
    int FullThreshold() const { return port_.hwFull_; }
    int ResumeThreshold() const { return port_.hwResume_; }
    int XoffThreshold() const { return port_.swFull_; }
    int XonThreshold() const { return port_.swResume_; }

   private:
    MemoryPort& port_;
  };
  FarEnd Far() { return FarEnd(*this); }

  // --- Port ---
  void SendString(std::string_view s) override;
  void SendChar(uint8_t c) override;
  bool GetChar(uint8_t& c) override;
  bool WaitForInput(int timeoutMs) override;
  void DiscardInput() override;
  size_t InputCount() override;
  void DrainOutput(int ticks) override;
  bool TransmitterEmpty() override;
  // Bytes still in the send queue (not yet carried by the line).
  size_t PendingOutput() override;
  bool CarrierPresent() override;
  LineSettings GetLine() override;
  void SetLine(const LineSettings& s) override;
  void SetHardwareFlow(int full, int resume) override;
  void SetSoftwareFlow(int full, int resume) override;
  void SetDtr(bool on) override { dtr_ = on; }
  void SetRts(bool on) override { rts_ = on; }
  bool IsTelnet() const override { return telnet_; }
  bool FarSideEchoes() const override { return farEchoes_; }

 private:
  struct Rx {
    uint8_t Ch;
    uint16_t Status;
  };
  void Carry();  // moves time-elapsed bytes off the send queue
  void Queue(const char* p, size_t n);

  Clock* clock_;
  LineSettings line_{};
  std::string sent_;
  std::deque<Rx> input_;
  size_t queued_ = 0;        // bytes of sent_ still on the send queue
  int64_t carriedUpToMs_ = 0;
  double carryCredit_ = 0;   // fractions of a byte already carried
  bool carrier_ = true;
  bool stalled_ = false;
  int64_t stallUntilMs_ = -1;
  bool telnet_ = false;
  bool farEchoes_ = false;
  bool dtr_ = false, rts_ = false;
  int drainCalls_ = 0;
  int lastDrainTicks_ = 0;
  int hwFull_ = 0, hwResume_ = 0, swFull_ = 0, swResume_ = 0;
  std::function<void(MemoryPort&)> waitHook_;
};

}  // namespace leaf
