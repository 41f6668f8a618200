#pragma once
// The serial service's port: what the caller terminal I/O, the port set-up
// and the protocol senders need of the line to the caller. Every operation
// sets StatusCode (0 = success, codes of the status table).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/status.h"

namespace leaf {

class Clock;

enum class Parity : uint8_t { kNone = 0, kOdd = 1, kEven = 2, kMark = 3, kSpace = 4 };

struct LineSettings {
  int32_t Speed = 0;  // bit/s; 0 in SetLine means unchanged
  leaf::Parity Parity = leaf::Parity::kNone;
  uint8_t DataBits = 8;
  uint8_t StopBits = 1;
};

// Open options; the default raises DTR and RTS on open and would restore
// the line and drop DTR/RTS on close.
enum PortOptions : unsigned {
  kRaiseOnOpen = 1,
  kRestoreOnClose = 2,
  kDropOnClose = 4,
  kDefaultPortOptions = kRaiseOnOpen | kRestoreOnClose | kDropOnClose,
};

class Port {
 public:
  virtual ~Port() = default;

  uint16_t StatusCode() const { return status_; }

  // Output. SendString queues the text whole (up to 255 characters for the
  // terminal I/O; senders may pass longer blocks) and does not wait.
  virtual void SendString(std::string_view s) = 0;
  virtual void SendChar(uint8_t c) = 0;
  virtual void SendBytes(const uint8_t* p, size_t n) {
    SendString(std::string_view(reinterpret_cast<const char*>(p), n));
  }

  // Input. Takes one received character if one waits: true (status 0) when
  // one was taken without a line error; false with status 2922 when none
  // waits, or a line-error status (the character is lost).
  virtual bool GetChar(uint8_t& c) = 0;
  // Waits up to timeoutMs for a received character (or a hang-up, which
  // counts as an arrival so that the carrier test runs). True when one of
  // them happened.
  virtual bool WaitForInput(int timeoutMs) = 0;
  virtual void DiscardInput() = 0;
  // Characters received and not yet taken.
  virtual size_t InputCount() = 0;

  // Waits until the send queue is empty, for at most `ticks` clock ticks,
  // ending early when the abort test returns true. On a tty "empty" means
  // the line has carried it; on a socket or pipe, the kernel has it.
  virtual void DrainOutput(int ticks) = 0;
  virtual bool TransmitterEmpty() = 0;
  // Bytes sent and not yet carried, as far as the port can tell (the send
  // queue and what the device still holds): a wait that sees it fall knows
  // the line is taking output.
  virtual size_t PendingOutput() { return TransmitterEmpty() ? 0 : 1; }
  virtual bool CarrierPresent() = 0;
  // True when what is sent can no longer reach the caller (the line has
  // dropped, or the descriptor refuses output). Unlike a missing carrier,
  // input that has ended alone does not count: a far side on pipes may
  // still read what the door sends.
  virtual bool OutputLost() { return !CarrierPresent(); }

  // Line settings.
  virtual LineSettings GetLine() = 0;
  virtual void SetLine(const LineSettings& s) = 0;
  virtual void SetHardwareFlow(int full, int resume) { hardwareFlow_ = true; }
  // A back end without XON/XOFF of its own (a socket, pipes) leaves it off.
  virtual void SetSoftwareFlow(int full, int resume) {}
  bool HardwareFlow() const { return hardwareFlow_; }
  bool SoftwareFlow() const { return softwareFlow_; }
  virtual void SetDtr(bool on) {}
  virtual void SetRts(bool on) {}
  virtual void SetOptions(unsigned options) { options_ = options; }
  unsigned Options() const { return options_; }
  // True when the far side is a telnet client (senders escape for it).
  virtual bool IsTelnet() const { return false; }
  // True when the caller's own program echoes what is typed (a telnet
  // client in line mode): the door then echoes nothing back.
  virtual bool FarSideEchoes() const { return false; }
  // The caller's window height in lines where the line reports it (telnet
  // NAWS); 0 when unknown.
  virtual int WindowLines() const { return 0; }
  // Waits up to timeoutMs for the answers to the line's own opening
  // questions (the window size), keeping what is typed meanwhile.
  virtual void SettleNegotiation(int timeoutMs) {}

  void SetAbortTest(std::function<bool()> f) { abortTest_ = std::move(f); }
  void SetErrorHook(std::function<void(uint16_t)> f) { errorHook_ = std::move(f); }
  bool AbortRequested() { return abortTest_ && abortTest_(); }

 protected:
  void SetStatus(uint16_t s) {
    status_ = s;
    if (s != 0 && errorHook_) errorHook_(s);
  }
  unsigned options_ = kDefaultPortOptions;
  bool hardwareFlow_ = false;
  bool softwareFlow_ = false;

 private:
  uint16_t status_ = 0;
  std::function<bool()> abortTest_;
  std::function<void(uint16_t)> errorHook_;
};

}  // namespace leaf
