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
  // The path to send.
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
  int64_t BlocksSent() const { return blockSize_ > 0 ? bytesSent_ / blockSize_ : 0; }
  int BlockErrors() const { return blockErrors_; }
  int TotalErrors() const { return totalErrors_; }
  int64_t ElapsedTicks() const;
  uint16_t Status() const { return status_; }
  // True when the transfer ended because the caller's line went.
  bool LineGone() const { return lineGone_; }
  // What the far side said when it ended the transfer (a receiver's error
  // text), empty when it said nothing.
  const std::string& RemoteMessage() const { return remoteMessage_; }
  Port& port() { return port_; }
  int64_t EstimateTransferSecs(int64_t bytes) const;

 protected:
  // The protocol itself: sets status_ as it goes and returns the final one.
  virtual uint16_t Run() = 0;

  // Calls the status routine (start, running, end).
  void ReportStatus(bool starting = false, bool ending = false);
  // Polls the abort test (the sysop's ESC or Ctrl-C). A line that has
  // gone aborts the transfer too: no receiver will ever answer on it, so
  // every wait of every protocol ends at once instead of running out its
  // time-outs and retries (LineGone then tells why).
  bool Aborted() {
    if (!port_.CarrierPresent()) {
      lineGone_ = true;
      return true;
    }
    return port_.AbortRequested();
  }
  // Waits for one received byte for up to timeoutMs; -1 on time-out.
  // Polls the abort test meanwhile; sets aborted_ when it fires. Keeps the
  // status window's clock moving while it waits.
  int ReadByte(int timeoutMs);
  // The cancel sequence a receiver understands (eight CAN, then eight
  // backspaces to wipe them off a terminal that shows them).
  void SendCancel();
  // The path as it exists on disk (found without regard to case); set by
  // Transmit before Run.
  const std::string& OpenPath() const { return openPath_; }

  Port& port_;
  Clock& clock_;
  ProtocolKind kind_;
  int blockCheck_ = kCheckNone;
  std::string path_;
  int64_t fileSize_ = 0;
  int blockSize_ = 128;
  int64_t bytesSent_ = 0;
  int blockErrors_ = 0;
  int totalErrors_ = 0;
  uint16_t status_ = 0;
  bool aborted_ = false;
  bool lineGone_ = false;
  int64_t startMs_ = 0;
  EstimateParams estimate_;
  std::string openPath_;
  // The file, opened by Transmit (at OpenPath) for Run to read.
  FileSource file_;
  std::string remoteMessage_;

 private:
  StatusRoutine statusRoutine_;
  int64_t lastReportMs_ = -1;
};

}  // namespace leaf
