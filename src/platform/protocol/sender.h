#pragma once
// File-transfer senders. A sender lives for one transfer: create it on the
// open port, give it the file, install a status routine, Transmit(), read
// the outcome, dispose of it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/status.h"
#include "platform/protocol/file_source.h"
#include "platform/serial/port.h"

namespace leaf {

// The kinds a sender can show; they may change during the handshake
// (Xmodem becomes XmodemCRC when the receiver asks for CRC).
enum class ProtocolKind { kXmodem, kXmodemCrc, kXmodem1K, kXmodem1KG, kYmodem, kYmodemG, kZmodem, kKermit, kAscii };
const char* ProtocolKindName(ProtocolKind k);

// Block-check kinds: 1 Checksum, 2 Checksum2, 3 Crc16, 4 Crc32, 5 CrcKermit.
enum BlockCheckKind : int { kCheckNone = 0, kCheckSum = 1, kCheckSum2 = 2, kCheckCrc16 = 3, kCheckCrc32 = 4, kCheckCrcKermit = 5 };

// What EstimateTransferSecs needs of a protocol.
struct EstimateParams {
  int BlockSize = 128;
  int Overhead = 5;
  int TurnaroundMs = 1000;
};

// Seconds, by the whole-number rule of the protocol table.
int64_t EstimateTransferSecs(int64_t bytes, int32_t lineSpeed, const EstimateParams& p);

class Sender {
 public:
  using StatusRoutine = std::function<void(Sender&, bool starting, bool ending)>;

  Sender(Port& port, Clock& clock, ProtocolKind kind);
  virtual ~Sender() = default;

  void SetStatusRoutine(StatusRoutine r) { statusRoutine_ = std::move(r); }
  // The path to send, as it is on disk (the caller has resolved it).
  void SetFile(const std::string& path);
  void SetEstimateParams(const EstimateParams& p) { estimate_ = p; }

  // Runs the whole transfer; returns the final status (0 = success), which
  // Status() also reports afterwards.
  uint16_t Transmit();

  // Read-outs for the status window.
  ProtocolKind Kind() const { return kind_; }
  int BlockCheck() const { return blockCheck_; }
  const std::string& FilePath() const { return path_; }
  std::string FileName() const;  // without directory
  int64_t FileSize() const { return fileSize_; }
  int BlockSize() const { return blockSize_; }
  int64_t BytesSent() const { return bytesSent_; }
  int64_t BytesRemaining() const { return fileSize_ > bytesSent_ ? fileSize_ - bytesSent_ : 0; }
  // Whole blocks sent; once the whole file went, its last, short block
  // counts too, so that the count ends at the blocks the file took.
  int64_t BlocksSent() const {
    if (blockSize_ <= 0) return 0;
    const bool shortTail = bytesSent_ >= fileSize_ && bytesSent_ % blockSize_ != 0;
    return bytesSent_ / blockSize_ + (shortTail ? 1 : 0);
  }
  // Where the file started from (0, or where the receiver resumed it).
  int64_t StartOffset() const { return startOffset_; }
  int BlockErrors() const { return blockErrors_; }
  int TotalErrors() const { return totalErrors_; }
  int64_t ElapsedTicks() const;
  uint16_t Status() const { return status_; }
  // True when the transfer ended because the caller's line went.
  bool LineGone() const { return lineGone_; }
  // A failed transfer that a hang-up ended: told as what it was, not as
  // the time-out it ended in.
  bool EndedByHangUp() const { return status_ != status::kOk && lineGone_; }
  // What the far side said when it ended the transfer (a receiver's error
  // text), empty when it said nothing.
  const std::string& RemoteMessage() const { return remoteMessage_; }
  Port& port() { return port_; }
  int64_t EstimateTransferSecs(int64_t bytes) const;

 protected:
  // The protocol itself: keeps the figures below up to date as it goes
  // and returns the final status.
  virtual uint16_t Run() = 0;

  // The figures of the status window, kept by the protocol through these
  // verbs alone.
  void SetKind(ProtocolKind k) { kind_ = k; }
  void SetBlockCheck(int kind) { blockCheck_ = kind; }
  void SetBlockSize(int bytes) { blockSize_ = bytes; }
  // The status line's words while the protocol runs.
  void SetStatus(uint16_t s) { status_ = s; }
  // The file goes from pos on (where the receiver asked to resume): bytes
  // sent count from there, and StartOffset tells where that was.
  void StartAt(int64_t pos) { bytesSent_ = startOffset_ = pos; }
  // So many more bytes of the file went; MoveTo sets the position itself
  // (a receiver that asks for a part again moves it back).
  void Advance(int64_t bytes) { bytesSent_ += bytes; }
  void MoveTo(int64_t pos) { bytesSent_ = pos; }
  // One failed try of the current block (counted for the block and the
  // transfer); a reply that could not be used, counted for the transfer
  // alone; a block that went through starts its count afresh.
  void CountError() {
    ++blockErrors_;
    ++totalErrors_;
  }
  void CountTotalError() { ++totalErrors_; }
  void ClearBlockErrors() { blockErrors_ = 0; }
  void SetRemoteMessage(std::string text) { remoteMessage_ = std::move(text); }
  // Set by Transmit for senders that never run (a picture, a test).
  void SetFileSize(int64_t bytes) { fileSize_ = bytes; }

  // Calls the status routine (start, running, end).
  void ReportStatus(bool starting = false, bool ending = false);
  // Polls the abort test (the sysop's ESC or Ctrl-C); WasAborted() tells
  // afterwards that it fired. A line that has gone aborts the transfer
  // too: no receiver will ever answer on it, so every wait of every
  // protocol ends at once instead of running out its time-outs and
  // retries (LineGone then tells why).
  bool Aborted();
  bool WasAborted() const { return aborted_; }
  // Waits for one received byte for up to timeoutMs; -1 on time-out or
  // when the abort test fires. Keeps the status window's clock moving
  // while it waits.
  int ReadByte(int timeoutMs);
  // Every byte a protocol puts on the line goes through these, so that the
  // sender knows when the line can have carried it (below).
  void SendBytes(const uint8_t* p, size_t n);
  void SendChar(uint8_t c) { SendBytes(&c, 1); }
  // True once what was sent can have reached the receiver: the send queue
  // is empty and the line, at the speed the door knows, has had the time
  // to carry every byte since it was handed over. A reply wait that
  // starts earlier would count the time the bytes still spend in a deep
  // buffer on the way (a modem's, a telnet path's) against the receiver.
  // A queue that stays full is given up on after the line's time for what
  // it held and a minute, so that a stalled line cannot hold the wait.
  bool LineCarriedAll();
  // Bytes handed to the line so far in this transfer.
  int64_t WireBytes() const { return wireBytes_; }
  // The receiver's answer shows it has had the first `wireOffset` bytes
  // sent: no more than the rest can still be on their way. (A line
  // faster than the door was told then stops making waits start late.)
  void Delivered(int64_t wireOffset);
  // What the line needs to carry `bytes`, ten bits a byte (start, eight
  // data bits, stop) at the speed the door knows; a line of unknown speed
  // is taken at `unknownSpeed` (0: it takes no time).
  int64_t LineMs(int64_t bytes, int64_t unknownSpeed = 0) const;
  // The cancel sequence a receiver understands (eight CAN, then eight
  // backspaces to wipe them off a terminal that shows them).
  void SendCancel();
  // The file, opened by Transmit for Run to read.
  FileSource& File() { return file_; }
  Clock& clock() { return clock_; }

 private:
  Port& port_;
  Clock& clock_;
  ProtocolKind kind_;
  int blockCheck_ = kCheckNone;
  std::string path_;
  int64_t fileSize_ = 0;
  int blockSize_ = 128;
  int64_t bytesSent_ = 0;
  int64_t startOffset_ = 0;
  int blockErrors_ = 0;
  int totalErrors_ = 0;
  uint16_t status_ = 0;
  bool aborted_ = false;
  bool lineGone_ = false;
  int64_t startMs_ = 0;
  // When the line has carried the last byte handed to the port, by the
  // line's speed (0: nothing on its way).
  int64_t lineFreeAtMs_ = 0;
  int64_t lineSpeed_ = 0;
  int64_t wireBytes_ = 0;
  int64_t queueEmptySinceMs_ = -1;  // when the send queue was first seen empty
  // When LineCarriedAll was first asked since the last send, and the line
  // time of what was queued then.
  int64_t firstAskedMs_ = -1;
  int64_t askedLineMs_ = 0;
  EstimateParams estimate_;
  FileSource file_;
  std::string remoteMessage_;
  StatusRoutine statusRoutine_;
  int64_t lastReportMs_ = -1;
};

}  // namespace leaf
