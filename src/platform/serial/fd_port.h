#pragma once
// A port over already-open file descriptors: a tty, a socket, or a pair of
// pipes (standard input with standard output).
//
// Received bytes are read from the kernel only as far as the receive queue
// has room, so a caller who floods the line fills the kernel's buffers (and
// meets its flow control) instead of this process's memory. Sent bytes go
// into a send queue that is handed to the descriptor without blocking; the
// drain wait then pushes the rest out.
//
// A blocking tty (the BBS's own open file, whose flags are not ours to
// change) is opened again by name for a non-blocking file description of
// the port's own, so that whole buffers go out per write. Where that cannot
// be done the port writes small pieces that poll promises will not block.
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/serial/port.h"

namespace leaf {

// A host that keeps the caller's pty open after the caller has gone tells
// the door by SIGHUP (or ends it by SIGTERM). Once this is called, either
// signal counts as a hang-up on every port: the door's waits end and it
// leaves as a lost carrier does, through its destructors (the terminal's
// settings restored).
void WatchHangupSignals();
// Gives the signals back what they did before (a session with no line,
// where nothing would look at the hang-up).
void ForgetHangupSignals();
bool HangupSignalled();

class FdPort : public Port {
 public:
  // readFd and writeFd may be the same descriptor. The port does not close
  // them unless ownFds is set.
  FdPort(int readFd, int writeFd, bool ownFds = false);
  ~FdPort() override;
  FdPort(const FdPort&) = delete;
  FdPort& operator=(const FdPort&) = delete;

  void SendString(std::string_view s) override;
  void SendChar(uint8_t c) override;
  void SendBytes(const uint8_t* p, size_t n) override;
  bool GetChar(uint8_t& c) override;
  bool WaitForInput(int timeoutMs) override;
  void DiscardInput() override;
  size_t InputCount() override;
  void DrainOutput(int ticks) override;
  bool TransmitterEmpty() override;
  size_t PendingOutput() override { return QueuedOutput() + KernelOutputPending(); }
  bool CarrierPresent() override;
  bool OutputLost() override { return writeFailed_ || HangupSignalled(); }
  LineSettings GetLine() override;
  void SetLine(const LineSettings& s) override;

  // The descriptors as they were handed in.
  int ReadFd() const { return givenReadFd_; }
  int WriteFd() const { return givenWriteFd_; }
  // True when the port does its I/O on a tty description of its own (a
  // handed-over blocking tty opened again).
  bool OwnDescription() const { return ownFd_ >= 0; }
  // Receive and send queue sizes (defaults 4096 each).
  void SetQueueSizes(size_t receive, size_t send);
  size_t ReceiveCapacity() const { return rxCapacity_; }
  // Bytes waiting in the send queue (not yet taken by the kernel).
  size_t QueuedOutput() const { return out_.size() - outPos_; }
  // True once end of input, a hang-up or a write error has been seen.
  bool HungUp() const { return hungUp_; }
  // The time of the port's waits and of its stuck-send limit: the
  // monotonic clock unless a test gives another. The kernel's poll still
  // waits in real time.
  void SetClock(const Clock& clock) { clock_ = &clock; }

 protected:
  // Reads what the kernel has (waiting up to timeoutMs for it) into the
  // receive queue, as far as the queue has room. Returns false when the far
  // side has gone (end of input, hang-up).
  bool FillInput(int timeoutMs);
  // Hands queued output to the descriptor, waiting up to timeoutMs for it
  // to take more. Returns true when the send queue is empty.
  bool PumpOutput(int timeoutMs);
  // Stream transformations (telnet): received raw bytes go to the receive
  // queue through OnReceived; output bytes enter the send queue through
  // Encode.
  virtual void OnReceived(const uint8_t* p, size_t n);
  virtual void Encode(const uint8_t* p, size_t n, std::string& out);
  // Queues bytes that bypass Encode (telnet replies).
  void QueueRaw(const uint8_t* p, size_t n);
  // What the descriptor still holds of sent data (a tty's output queue);
  // 0 where that cannot be told.
  virtual size_t KernelOutputPending() { return 0; }
  void MarkInputEnded();
  void MarkWriteFailed();

  // The descriptors the port reads and writes: the given ones, or its own
  // description of the same tty.
  int readFd_, writeFd_;
  int givenReadFd_, givenWriteFd_;
  int ownFd_ = -1;
  bool ownFds_;
  bool hungUp_ = false;       // the carrier is gone (either of the two below)
  bool inputEnded_ = false;   // end of input, a hang-up seen on reading
  bool writeFailed_ = false;  // the descriptor refuses output
  bool socket_ = false;       // writeFd is a socket: send() without signals
  bool tcp_ = false;          // a TCP socket: Nagle off, corked while writing
  bool corked_ = false;
  bool writeNonblocking_ = false;
  bool writeTty_ = false;     // writeFd is a tty (pieces of a blocking write)
  std::deque<uint8_t> input_;
  size_t rxCapacity_ = 4096;
  size_t txCapacity_ = 4096;
  std::string out_;
  size_t outPos_ = 0;
  LineSettings line_{};
  size_t lastRawRead_ = 0;  // bytes the last FillInput took from the kernel
  const Clock* clock_;
  int64_t NowMs() const { return clock_->NowMs(); }

 private:
  void Enqueue(const uint8_t* p, size_t n);
  bool WriteSome();
  void Cork(bool on);
};

}  // namespace leaf
