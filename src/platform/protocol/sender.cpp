#include "platform/protocol/sender.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/fs/dosfs.h"

namespace leaf {

namespace {

constexpr int64_t kMaxLineAheadMs = 60000;

}  // namespace

const char* ProtocolKindName(ProtocolKind k) {
  switch (k) {
    case ProtocolKind::kXmodem: return "Xmodem";
    case ProtocolKind::kXmodemCrc: return "XmodemCRC";
    case ProtocolKind::kXmodem1K: return "Xmodem1K";
    case ProtocolKind::kXmodem1KG: return "Xmodem1KG";
    case ProtocolKind::kYmodem: return "Ymodem";
    case ProtocolKind::kYmodemG: return "YmodemG";
    case ProtocolKind::kZmodem: return "Zmodem";
    case ProtocolKind::kKermit: return "Kermit";
    case ProtocolKind::kAscii: return "Ascii";
  }
  return "";
}

int64_t EstimateTransferSecs(int64_t n, int32_t lineSpeed, const EstimateParams& p) {
  if (n == 0) return 0;
  int64_t rate = lineSpeed / 10;
  int64_t turnaroundBytes = static_cast<int64_t>(p.TurnaroundMs) * rate / 1000;
  int64_t denom = p.BlockSize + p.Overhead + turnaroundBytes;
  if (denom <= 0) return 0;
  int64_t efficiency = static_cast<int64_t>(p.BlockSize) * 100 / denom;
  int64_t effective = rate * efficiency / 100;
  if (effective <= 0) return 0;
  return n / effective;
}

Sender::Sender(Port& port, Clock& clock, ProtocolKind kind) : port_(port), clock_(clock), kind_(kind) {}

// The whole path is kept: cut to a DOS length it would name another file.
void Sender::SetFile(const std::string& path) { path_ = path; }

std::string Sender::FileName() const { return fs::BaseNameOf(path_); }

int64_t Sender::ElapsedTicks() const { return TicksFromMs(clock_.NowMs() - startMs_); }

int64_t Sender::EstimateTransferSecs(int64_t bytes) const {
  return leaf::EstimateTransferSecs(bytes, const_cast<Port&>(port_).GetLine().Speed, estimate_);
}

void Sender::ReportStatus(bool starting, bool ending) {
  int64_t now = clock_.NowMs();
  // While running, the window is redrawn a few times a second at most:
  // drawing per block would cost more than the block on a fast line.
  if (!starting && !ending && lastReportMs_ >= 0 && now - lastReportMs_ < 100) return;
  lastReportMs_ = now;
  if (statusRoutine_) statusRoutine_(*this, starting, ending);
}

bool Sender::Aborted() {
  if (!port_.CarrierPresent()) lineGone_ = true;
  else if (!port_.AbortRequested()) return false;
  aborted_ = true;
  return true;
}

int Sender::ReadByte(int timeoutMs) {
  int64_t deadline = clock_.NowMs() + timeoutMs;
  for (;;) {
    uint8_t c;
    if (port_.GetChar(c)) return c;
    if (Aborted()) return -1;
    int64_t left = deadline - clock_.NowMs();
    if (left <= 0) return -1;
    ReportStatus();
    // A hang-up ends this wait at once; the abort test above then sees it.
    port_.WaitForInput(static_cast<int>(left < 50 ? left : 50));
  }
}

void Sender::Delivered(int64_t wireOffset) {
  if (lineSpeed_ <= 0 || wireOffset > wireBytes_) return;
  const int64_t ahead = clock_.NowMs() + LineMs(wireBytes_ - wireOffset);
  lineFreeAtMs_ = std::min(lineFreeAtMs_, ahead);
}

void Sender::SendBytes(const uint8_t* p, size_t n) {
  port_.SendBytes(p, n);
  wireBytes_ += static_cast<int64_t>(n);
  queueEmptySinceMs_ = -1;
  firstAskedMs_ = -1;
  if (lineSpeed_ <= 0 || n == 0) return;
  const int64_t now = clock_.NowMs();
  lineFreeAtMs_ = std::max(lineFreeAtMs_, now) + LineMs(static_cast<int64_t>(n));
}

int64_t Sender::LineMs(int64_t bytes, int64_t unknownSpeed) const {
  const int64_t speed = lineSpeed_ > 0 ? lineSpeed_ : unknownSpeed;
  return speed > 0 ? bytes * 10000 / speed : 0;
}

bool Sender::LineCarriedAll() {
  const int64_t now = clock_.NowMs();
  // A queue that never drains (a receiver's flow control held, a client
  // that has stopped reading) holds a reply wait no longer than the line
  // needs for what was queued when the wait began, and a minute beyond:
  // the reply's own time-out then runs.
  if (firstAskedMs_ < 0) {
    firstAskedMs_ = now;
    askedLineMs_ = LineMs(static_cast<int64_t>(port_.PendingOutput()));
  }
  if (now - firstAskedMs_ >= askedLineMs_ + kMaxLineAheadMs) return true;
  if (!port_.TransmitterEmpty()) {
    queueEmptySinceMs_ = -1;
    return false;
  }
  if (queueEmptySinceMs_ < 0) queueEmptySinceMs_ = now;
  // A line faster than the speed the door was told (a telnet path that
  // says 2400) would have the wait start far too late: once the queue is
  // empty, the line's time counts for a minute at most.
  return now >= lineFreeAtMs_ || now - queueEmptySinceMs_ >= kMaxLineAheadMs;
}

void Sender::SendCancel() {
  static const uint8_t kCancel[] = {24, 24, 24, 24, 24, 24, 24, 24, 8, 8, 8, 8, 8, 8, 8, 8};
  SendBytes(kCancel, sizeof kCancel);
}

uint16_t Sender::Transmit() {
  startMs_ = clock_.NowMs();
  lastReportMs_ = -1;
  lineFreeAtMs_ = 0;
  queueEmptySinceMs_ = -1;
  firstAskedMs_ = -1;
  wireBytes_ = 0;
  lineSpeed_ = port_.GetLine().Speed;
  bytesSent_ = startOffset_ = 0;
  remoteMessage_.clear();
  blockErrors_ = totalErrors_ = 0;
  aborted_ = false;
  lineGone_ = false;
  struct stat st {};
  if (path_.empty() || stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fileSize_ = 0;
    status_ = status::kNoMatchingFiles;
    ReportStatus(true, false);
    ReportStatus(false, true);
    return status_;
  }
  fileSize_ = st.st_size;
  status_ = status::kHandshake;
  ReportStatus(true, false);
  // Every protocol reads the same open file.
  if (int err = file_.Open(path_))
    status_ = static_cast<uint16_t>(fs::DosErrorForPath(err, path_));
  else
    status_ = Run();
  file_.Close();
  // A transfer cut short by a hang-up failed for want of a receiver, not
  // by anyone's request.
  if (lineGone_ && status_ != status::kOk) status_ = status::kTimeout;
  // The tail of the transfer (the last block, the end mark, a cancel
  // sequence) must leave the send queue before the transfer is over, even
  // when the abort test still fires; it is never flushed away. A far side
  // that takes nothing more gets the usual ten seconds.
  int64_t until = clock_.NowMs() + MsFromTicks(182);
  while (!port_.TransmitterEmpty() && port_.CarrierPresent() && clock_.NowMs() < until)
    clock_.SleepMs(2);
  // What the receiver sends after the end (repeated requests, further
  // cancels, a last frame) belongs to no prompt of the door: it must not
  // answer the next one or pause the next screen.
  port_.DiscardInput();
  ReportStatus(false, true);
  return status_;
}

}  // namespace leaf
