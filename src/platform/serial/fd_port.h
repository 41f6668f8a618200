#pragma once
// A port over already-open file descriptors: a tty, a socket, or a pair of
// pipes (standard input with standard output).
#include <deque>
#include <vector>

#include "platform/serial/port.h"

namespace leaf {

class FdPort : public Port {
 public:
  // readFd and writeFd may be the same descriptor. The port does not close
  // them unless ownFds is set.
  FdPort(int readFd, int writeFd, bool ownFds = false);
  ~FdPort() override;

  void SendString(std::string_view s) override;
  void SendChar(uint8_t c) override;
  bool GetChar(uint8_t& c) override;
  bool WaitForInput(int timeoutMs) override;
  void DiscardInput() override;
  size_t InputCount() override;
  void DrainOutput(int ticks) override;
  bool TransmitterEmpty() override;
  bool CarrierPresent() override;
  LineSettings GetLine() override;
  void SetLine(const LineSettings& s) override;

  int ReadFd() const { return readFd_; }
  int WriteFd() const { return writeFd_; }

 protected:
  // Reads what the kernel has without blocking into the receive buffer.
  // Returns false when the far side has gone (end of input, hang-up).
  bool FillInput(int timeoutMs);
  // Writes all bytes, waiting for the descriptor as needed. Returns false
  // when the far side has gone.
  bool WriteAll(const uint8_t* p, size_t n);
  // Hooks for transforming streams (telnet).
  virtual void OnReceived(const uint8_t* p, size_t n);

  int readFd_, writeFd_;
  bool ownFds_;
  bool hungUp_ = false;
  std::deque<uint8_t> input_;
  LineSettings line_{};
};

}  // namespace leaf
