// The ZMODEM sender: one file, 1024-byte subpackets with a 32-bit CRC
// (16-bit when the receiver cannot check 32), streamed unless the receiver
// limits its buffer or cannot take data while it writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <utility>
#include <vector>

#include "platform/fs/dosfs.h"
#include "platform/protocol/senders.h"
#include "platform/protocol/zmodem_frames.h"

namespace leaf {

namespace {

using namespace zmodem;
namespace ps = status;

constexpr int kSubpacketSize = 1024;
// After a ZRPOS the sender stops streaming: the first subpacket from the
// asked position ends with ZCRCW, and streaming resumes only on its ZACK.
// Whatever was in flight when the receiver saw the damage is then the only
// junk it has to wade through, and a failed retry costs it one error, not a
// stream's worth. The receiver gives up after a score or so of errors at
// one position, so a retry that fails again is cut in half (down to
// kMinSubpacketSize) until one gets through; a clean run of
// kGrowAfterSubpackets lets the size double again.
constexpr int kMinSubpacketSize = 128;
constexpr int kGrowAfterSubpackets = 8;
// The ZACK of a retry comes one round trip after the line has carried it;
// silence past that means the retry's header or its end was damaged and
// the receiver still hunts or still reads data. Sending it again then
// settles it at once, where waiting a full kReplyWaitMs would stall the
// transfer for every such loss.
constexpr int kRetryAckWaitMs = 2000;
// Coded output is handed to the port in chunks: big enough that the write
// calls cost little, small enough that a ZRPOS or the sysop's abort is
// noticed soon. The port holds the sender while the line carries a chunk,
// so the size follows how long the last chunk took: a slow modem line gets
// single subpackets, a fast link 16 KB at a time.
constexpr size_t kMinChunkBytes = 1024;
constexpr size_t kMaxChunkBytes = 16 * 1024;
constexpr int64_t kSlowChunkMs = 150;
constexpr int64_t kQuickChunkMs = 30;
constexpr int kReplyWaitMs = 10000;       // one reply (ZFILE, ZEOF, ZFIN, ZACK)
constexpr int kHandshakeRepeatMs = 10000; // ZRQINIT again while nobody answers
constexpr int kReplyRetries = 10;
constexpr int kStaleReadyGraceMs = 1500;
constexpr int kFinRetries = 4;
constexpr int64_t kCancelDrainMs = 2000;
// ZRPOS requests in a row that do not move the receiver past the best
// position it reported so far. A line this bad would never get the file
// through; giving up tells the caller so.
constexpr int kMaxErrorsWithoutProgress = 30;
// File CRC answers a transfer gives. A receiver asks once to decide on a
// resume; one that keeps asking would hold the line open without end.
constexpr int kMaxCrcAnswers = kReplyRetries;
// Subpackets whose place on the line is kept: a few megabytes' worth.
constexpr size_t kMaxMarks = 4096;

// One wait for the receiver's reply. Its time counts from when the line
// can have carried what the reply answers (Sender::LineCarriedAll): bytes
// that still sit in a deep buffer on the way are not the receiver's delay.
struct ReplyWait {
  int64_t ms = kReplyWaitMs;
  int64_t deadline = -1;  // -1: the line still carries what is answered
  void Restart(int64_t waitMs) {
    ms = waitMs;
    deadline = -1;
  }
};

// The data phase: where the file stands, how the receiver answered so far,
// and what the sender waits for.
struct DataPhase {
  enum class Mode { kStream, kWaitAck, kWaitEof };
  Mode mode = Mode::kStream;
  int64_t limit = 0;                 // bytes a segment holds before a ZCRCW, 0 = no limit
  int64_t pos = 0;                   // the next file byte to code
  int64_t segmentStart = 0;          // where the segment on its way starts
  int64_t best = 0;                  // the furthest position the receiver reported
  int stuck = 0;                     // ZRPOS in a row that did not pass best
  int64_t subSize = kSubpacketSize;  // file bytes per subpacket
  int cleanRun = 0;                  // subpackets at subSize since the last ZRPOS
  int64_t lastRewind = -1;           // where the last ZRPOS asked to resume
  bool retrying = false;             // the next subpacket is a ZRPOS's retry
  bool needHeader = true;            // the next subpacket needs a ZDATA header
  int waitRetries = 0;               // silent waits in a row
  ReplyWait wait;
  bool done = false;                 // the receiver has the whole file
  // For each subpacket on its way: the file position after it and the
  // line's byte count after it. A position the receiver reports says how
  // far down the line it has read.
  std::deque<std::pair<int64_t, int64_t>> marks;
};

// The file's CRC-32 (the receiver's ZCRC question), read by position.
uint32_t FileCrc(FileSource& file, int64_t size) {
  uint32_t crc = kCrc32Init;
  for (int64_t pos = 0; pos < size;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(size - pos, kSubpacketSize));
    const uint8_t* p = file.Get(pos, n);
    if (!p) break;
    crc = Crc32Update(crc, p, n);
    pos += static_cast<int64_t>(n);
  }
  return ~crc;
}

class ZmodemSender final : public Sender {
 public:
  ZmodemSender(Port& port, Clock& clock, const ZmodemSettings& s)
      : Sender(port, clock, ProtocolKind::kZmodem), settings_(s) {
    SetBlockCheck(kCheckCrc32);
    SetBlockSize(kSubpacketSize);
  }

 protected:
  uint16_t Run() override;

 private:
  // What an event asks of the data phase.
  enum class Verdict { kContinue, kRewind, kAck, kReady, kSkip, kFail };

  uint16_t Handshake();
  uint16_t SendFileInfo(int64_t& startPos);
  uint16_t SendFileData(int64_t pos);
  uint16_t EndSession();

  // The steps of the data phase; each returns a final status, or 0 to go on.
  uint16_t StreamStep(DataPhase& d);
  uint16_t TakeInterruptions(DataPhase& d);
  uint16_t CodeChunk(DataPhase& d, bool& retried);
  void AppendEof();
  uint16_t Rewind(DataPhase& d, int64_t to);
  // The receiver has the file up to pos: the line is past its subpackets.
  void ReachedPosition(DataPhase& d, int64_t pos);
  uint16_t WaitStep(DataPhase& d);
  uint16_t OnSilence(DataPhase& d);
  uint16_t OnReply(DataPhase& d, const Event& ev);

  // The next frame within the reply wait w; false when it ran out or the
  // sysop aborted (WasAborted()).
  bool AwaitReply(ReplyWait& w, Event& ev);
  // Waits up to timeoutMs for the next frame from the receiver; false on a
  // time-out or when the sysop aborts (WasAborted()).
  // keepPartial: a wait in slices, where a frame may straddle two of them.
  bool NextEvent(int timeoutMs, Event& ev, bool keepPartial = false);
  // The next frame that has already arrived, without waiting.
  bool PollEvent(Event& ev);
  // Sorts out what any phase handles alike; sets failStatus_ for kFail.
  Verdict Classify(const Event& ev);
  void Flush();
  void SendHex(uint8_t type, uint32_t pos = 0);
  uint16_t Cancel(uint16_t status);
  void Report() { ReportStatus(); }

  ZmodemSettings settings_;
  Decoder decoder_;
  Escaper escaper_;
  std::vector<uint8_t> out_;
  bool crc32_ = true;
  uint8_t receiverFlags_ = 0;
  int bufferLimit_ = 0;  // bytes the receiver takes before a ZCRCW, 0 = no limit
  size_t chunkBytes_ = 4096;
  uint16_t failStatus_ = 0;
  int64_t rewindTo_ = 0;
  int64_t ackPos_ = 0;
  // ZEOFs sent and the ZRINITs still owed for the extra ones: answers to a
  // repeated ZEOF, which must not pass for a lost ZFIN.
  int eofsSent_ = 0;
  int staleReady_ = 0;
};

bool ZmodemSender::NextEvent(int timeoutMs, Event& ev, bool keepPartial) {
  int64_t deadline = clock().NowMs() + timeoutMs;
  for (;;) {
    int64_t left = deadline - clock().NowMs();
    // In slices, so that the status window's clock moves during a long wait.
    int c = ReadByte(static_cast<int>(std::clamp<int64_t>(left, 0, 500)));
    if (c < 0) {
      if (WasAborted() || clock().NowMs() >= deadline) return false;
      Report();
      continue;
    }
    if (decoder_.Push(static_cast<uint8_t>(c), ev)) return true;
    if (clock().NowMs() >= deadline) {
      // A frame cut off mid-way: start afresh with the next one.
      if (!keepPartial) decoder_.Reset();
      return false;
    }
  }
}

bool ZmodemSender::PollEvent(Event& ev) {
  uint8_t c;
  while (port().GetChar(c))
    if (decoder_.Push(c, ev)) return true;
  return false;
}

void ZmodemSender::Flush() {
  if (out_.empty()) return;
  SendBytes(out_.data(), out_.size());
  out_.clear();
}

void ZmodemSender::SendHex(uint8_t type, uint32_t pos) {
  AppendHexHeader(out_, Header::WithPosition(type, pos), escaper_);
  Flush();
}

uint16_t ZmodemSender::Cancel(uint16_t status) {
  out_.insert(out_.end(), kCancelSequence, kCancelSequence + sizeof kCancelSequence);
  Flush();
  // Give the line a moment to carry the CANs out of the send queue, so the
  // receiver hears them even if the port goes away next. Not the abort
  // test: it has fired already when the sysop cancels.
  int64_t deadline = clock().NowMs() + kCancelDrainMs;
  while (!port().TransmitterEmpty() && clock().NowMs() < deadline) clock().SleepMs(10);
  return status;
}

ZmodemSender::Verdict ZmodemSender::Classify(const Event& ev) {
  switch (ev.Kind) {
    case Event::kCancel:
      failStatus_ = ps::kCancelRequested;
      return Verdict::kFail;
    case Event::kGarbled:
      CountError();
      return Verdict::kContinue;
    case Event::kHeader:
      break;
    default:
      return Verdict::kContinue;
  }
  const Header& h = ev.Header;
  switch (h.Type) {
    case kZrpos:
      rewindTo_ = h.Position();
      return Verdict::kRewind;
    case kZack:
      ackPos_ = h.Position();
      return Verdict::kAck;
    case kZrinit:
      return Verdict::kReady;
    case kZskip:
      return Verdict::kSkip;
    case kZchallenge:
      // Proves we are a live program: echo the number back.
      SendHex(kZack, h.Position());
      return Verdict::kContinue;
    case kZabort:
      // The receiver's user gave up; it expects the closing ZFIN.
      EndSession();
      failStatus_ = ps::kCancelRequested;
      return Verdict::kFail;
    case kZferr:
      EndSession();
      failStatus_ = ps::kFileRejected;
      return Verdict::kFail;
    case kZcan:
      failStatus_ = ps::kCancelRequested;
      return Verdict::kFail;
    default:
      // ZNAK and anything unexpected: a frame we cannot use.
      CountTotalError();
      return Verdict::kContinue;
  }
}

uint16_t ZmodemSender::Handshake() {
  int64_t deadline = clock().NowMs() + MsFromTicks(settings_.HandshakeWaitTicks);
  // "rz" CR starts the download in a terminal program that watches for it;
  // a receiver that already runs takes it as line noise.
  Event ev;
  // A receiver started before us has announced itself already; asking
  // again would only bring a second ZRINIT that crosses our ZFILE.
  while (PollEvent(ev)) {
    if (ev.Kind == Event::kHeader && ev.Header.Type == kZrinit) {
      receiverFlags_ = ev.Header.B[kZf0];
      bufferLimit_ = ev.Header.B[kZp0] | ev.Header.B[kZp1] << 8;
      return ps::kOk;
    }
  }
  const char* start = "rz\r";
  out_.insert(out_.end(), start, start + 3);
  SendHex(kZrqinit);
  int64_t repeatAt = clock().NowMs() + kHandshakeRepeatMs;
  for (;;) {
    int64_t now = clock().NowMs();
    if (now >= deadline) return Cancel(ps::kZmodemNoHandshake);
    if (now >= repeatAt) {
      SendHex(kZrqinit);
      repeatAt = now + kHandshakeRepeatMs;
    }
    int64_t wait = std::min(deadline, repeatAt) - now;
    if (!NextEvent(static_cast<int>(wait), ev)) {
      if (WasAborted()) return Cancel(ps::kUserAborted);
      continue;
    }
    if (ev.Kind == Event::kHeader && ev.Header.Type == kZrinit) {
      receiverFlags_ = ev.Header.B[kZf0];
      bufferLimit_ = ev.Header.B[kZp0] | ev.Header.B[kZp1] << 8;
      return ps::kOk;
    }
    if (ev.Kind == Event::kHeader && ev.Header.Type == kZrqinit) continue;  // our own echo
    if (ev.Kind == Event::kHeader && ev.Header.Type == kZfin) {
      // A receiver with nothing to do closes at once.
      out_.push_back('O');
      out_.push_back('O');
      Flush();
      return ps::kCancelRequested;
    }
    Verdict v = Classify(ev);
    if (v == Verdict::kFail) return failStatus_;
  }
}

bool ZmodemSender::AwaitReply(ReplyWait& w, Event& ev) {
  for (;;) {
    int64_t now = clock().NowMs();
    if (w.deadline < 0 && LineCarriedAll()) w.deadline = now + w.ms;
    // Until the line has carried it all, in short slices; a frame may then
    // straddle two of them.
    int64_t left = w.deadline < 0 ? 50 : w.deadline - now;
    if (left <= 0) {
      // A frame cut off mid-way: start afresh with the next one.
      decoder_.Reset();
      return false;
    }
    if (NextEvent(static_cast<int>(left), ev, true)) return true;
    if (WasAborted()) return false;
  }
}

uint16_t ZmodemSender::SendFileInfo(int64_t& startPos) {
  const std::time_t mtime = File().ModifiedTime();
  std::vector<uint8_t> info;
  std::string name = FileName();
  info.insert(info.end(), name.begin(), name.end());
  info.push_back(0);
  char fields[96];
  // Length, modification time (octal seconds), mode (0: not a Unix file),
  // serial number, files left, bytes left.
  int n = std::snprintf(fields, sizeof fields, "%lld %llo 0 0 1 %lld", static_cast<long long>(FileSize()),
                        static_cast<unsigned long long>(mtime > 0 ? mtime : 0),
                        static_cast<long long>(FileSize()));
  info.insert(info.end(), fields, fields + n);
  info.push_back(0);

  uint8_t manage = static_cast<uint8_t>(settings_.FileManagement & 0x1F);
  if (settings_.SkipIfAbsent) manage |= kZmskNoLoc;
  Header h = Header::WithFlags(kZfile, kZcbin, manage, 0, 0);

  Event ev;
  int crcAnswers = 0;
  for (int attempt = 0; attempt < kReplyRetries; ++attempt) {
    // ZRINITs that came in before this ZFILE went out answer nothing new.
    while (PollEvent(ev)) {
      Verdict v = Classify(ev);
      if (v == Verdict::kFail) return failStatus_;
    }
    AppendBinHeader(out_, h, crc32_, escaper_);
    AppendSubpacket(out_, info.data(), info.size(), kZcrcw, crc32_, escaper_);
    Flush();
    ReplyWait wait;
    bool resend = false;
    while (!resend) {
      if (!AwaitReply(wait, ev)) {
        if (WasAborted()) return Cancel(ps::kUserAborted);
        CountTotalError();
        break;
      }
      switch (Classify(ev)) {
        case Verdict::kRewind:
          if (rewindTo_ > FileSize()) return Cancel(ps::kZmodemBadPosition);
          startPos = rewindTo_;
          return ps::kOk;
        case Verdict::kSkip:
          return ps::kZmodemSkip;
        case Verdict::kFail:
          return failStatus_;
        case Verdict::kReady: {
          // Either the answer to an earlier ZRQINIT that crossed our ZFILE
          // (the ZRPOS is then on its way), or the receiver is still waiting
          // because the ZFILE was lost. Give the ZRPOS a moment to come.
          int64_t grace = clock().NowMs() + kStaleReadyGraceMs;
          if (wait.deadline < 0 || wait.deadline > grace) wait.deadline = grace;
          break;
        }
        default:
          if (ev.Kind == Event::kHeader && ev.Header.Type == kZcrc) {
            if (++crcAnswers > kMaxCrcAnswers) return Cancel(ps::kTooManyErrors);
            SendHex(kZcrc, FileCrc(File(), FileSize()));
            wait.Restart(kReplyWaitMs);
          } else if (ev.Kind == Event::kHeader && ev.Header.Type == kZnak) {
            resend = true;
          }
          break;
      }
    }
    Report();
  }
  return Cancel(ps::kTimeout);
}

uint16_t ZmodemSender::SendFileData(int64_t pos) {
  DataPhase d;
  // Where a receiver with a small buffer (or none it can fill while
  // writing) wants us to stop and wait for its ZACK.
  d.limit = bufferLimit_;
  if (d.limit == 0 && (!(receiverFlags_ & kCanOvio) || !(receiverFlags_ & kCanFdx))) d.limit = kSubpacketSize;
  d.pos = d.segmentStart = d.best = pos;
  SetStatus(ps::kOk);
  StartAt(pos);
  while (!d.done)
    if (uint16_t s = d.mode == DataPhase::Mode::kStream ? StreamStep(d) : WaitStep(d)) return s;
  // Each ZEOF beyond the first earns a ZRINIT of its own, still to come.
  staleReady_ = std::max(0, eofsSent_ - 1);
  return ps::kOk;
}

uint16_t ZmodemSender::StreamStep(DataPhase& d) {
  if (uint16_t s = TakeInterruptions(d)) return s;
  if (Aborted()) return Cancel(ps::kUserAborted);
  bool retried = false;
  if (uint16_t s = CodeChunk(d, retried)) return s;
  int64_t waitMs = kReplyWaitMs;
  if (retried && d.mode == DataPhase::Mode::kWaitAck) waitMs = kRetryAckWaitMs;
  if (d.pos >= FileSize() && d.mode == DataPhase::Mode::kStream) {
    AppendEof();
    d.mode = DataPhase::Mode::kWaitEof;
  }
  int64_t before = clock().NowMs();
  Flush();
  int64_t took = clock().NowMs() - before;
  if (took > kSlowChunkMs && chunkBytes_ > kMinChunkBytes) chunkBytes_ /= 2;
  else if (took < kQuickChunkMs && chunkBytes_ < kMaxChunkBytes) chunkBytes_ *= 2;
  MoveTo(d.pos);
  Report();
  d.wait.Restart(waitMs);
  return ps::kOk;
}

uint16_t ZmodemSender::TakeInterruptions(DataPhase& d) {
  // The receiver's interruptions, taken without waiting.
  Event ev;
  bool gotRewind = false;
  int64_t rewindPos = 0;
  while (PollEvent(ev)) {
    Verdict v = Classify(ev);
    if (v == Verdict::kFail) return failStatus_;
    if (v == Verdict::kSkip) return ps::kZmodemSkip;
    if (v == Verdict::kRewind) {
      // Several may be queued; each counts, the last one rules.
      if (gotRewind) CountError();
      gotRewind = true;
      rewindPos = rewindTo_;
    }
  }
  return gotRewind ? Rewind(d, rewindPos) : ps::kOk;
}

uint16_t ZmodemSender::CodeChunk(DataPhase& d, bool& retried) {
  if (d.needHeader && d.pos < FileSize()) {
    AppendBinHeader(out_, Header::WithPosition(kZdata, static_cast<uint32_t>(d.pos)), crc32_, escaper_);
    d.needHeader = false;
  }
  while (out_.size() < chunkBytes_ && d.pos < FileSize()) {
    int64_t n = std::min<int64_t>(d.subSize, FileSize() - d.pos);
    if (d.limit > 0) n = std::min<int64_t>(n, d.segmentStart + d.limit - d.pos);
    const uint8_t* p = File().Get(d.pos, static_cast<size_t>(n));
    if (!p) {
      out_.clear();
      return Cancel(ps::kDeviceReadError);
    }
    d.pos += n;
    uint8_t end = kZcrcg;
    if (d.pos == FileSize()) end = kZcrce;
    else if (d.retrying || (d.limit > 0 && d.pos - d.segmentStart >= d.limit)) end = kZcrcw;
    if (d.retrying) retried = true;
    d.retrying = false;
    AppendSubpacket(out_, p, static_cast<size_t>(n), end, crc32_, escaper_);
    d.marks.emplace_back(d.pos, WireBytes() + static_cast<int64_t>(out_.size()));
    if (d.marks.size() > kMaxMarks) d.marks.pop_front();
    if (d.subSize < kSubpacketSize && ++d.cleanRun >= kGrowAfterSubpackets) {
      d.subSize = std::min<int64_t>(kSubpacketSize, d.subSize * 2);
      d.cleanRun = 0;
    }
    if (end == kZcrcw) {
      d.mode = DataPhase::Mode::kWaitAck;
      break;
    }
  }
  return ps::kOk;
}

void ZmodemSender::AppendEof() {
  AppendBinHeader(out_, Header::WithPosition(kZeof, static_cast<uint32_t>(FileSize())), crc32_, escaper_);
  ++eofsSent_;
}

void ZmodemSender::ReachedPosition(DataPhase& d, int64_t pos) {
  int64_t wire = -1;
  while (!d.marks.empty() && d.marks.front().first <= pos) {
    wire = d.marks.front().second;
    d.marks.pop_front();
  }
  if (wire >= 0) Delivered(wire);
}

uint16_t ZmodemSender::Rewind(DataPhase& d, int64_t to) {
  ReachedPosition(d, to);
  // What followed is junk to the receiver now; new subpackets count anew.
  d.marks.clear();
  CountError();
  if (to > FileSize()) return Cancel(ps::kZmodemBadPosition);
  if (to > d.best) {
    d.best = to;
    d.stuck = 0;
  } else if (++d.stuck >= kMaxErrorsWithoutProgress) {
    return Cancel(ps::kTooManyErrors);
  }
  // Asked for the same place again: the retry (or the stream) failed
  // there too, so the next try is shorter and more likely to pass.
  if (to <= d.lastRewind) d.subSize = std::max<int64_t>(kMinSubpacketSize, d.subSize / 2);
  d.lastRewind = to;
  d.cleanRun = 0;
  d.waitRetries = 0;  // the receiver is there
  d.retrying = true;
  d.pos = d.segmentStart = to;
  MoveTo(to);
  out_.clear();
  d.needHeader = true;
  d.mode = DataPhase::Mode::kStream;
  return ps::kOk;
}

uint16_t ZmodemSender::WaitStep(DataPhase& d) {
  // Waiting for the receiver: ZACK after a ZCRCW, ZRINIT after ZEOF.
  Event ev;
  if (AwaitReply(d.wait, ev)) return OnReply(d, ev);
  if (WasAborted()) return Cancel(ps::kUserAborted);
  return OnSilence(d);
}

uint16_t ZmodemSender::OnSilence(DataPhase& d) {
  if (++d.waitRetries > kReplyRetries) return Cancel(ps::kTimeout);
  CountError();
  // Silence: the ZEOF, the ZCRCW or the answer got lost, or bytes were
  // lost and the receiver still waits for the end of a subpacket (a bare
  // ZEOF would then only be taken in as more data). Send the last piece
  // again as a frame of its own: its end either completes what the
  // receiver has or fails its CRC, and the receiver answers with a ZRPOS
  // from where it really is.
  if (d.mode == DataPhase::Mode::kWaitEof) {
    d.pos = std::max<int64_t>(d.segmentStart, FileSize() - kSubpacketSize);
  } else {
    d.pos = d.segmentStart;
    d.retrying = true;
  }
  if (d.pos < 0) d.pos = 0;
  d.segmentStart = d.pos;
  MoveTo(d.pos);
  d.needHeader = true;
  d.mode = DataPhase::Mode::kStream;
  Report();
  return ps::kOk;
}

uint16_t ZmodemSender::OnReply(DataPhase& d, const Event& ev) {
  switch (Classify(ev)) {
    case Verdict::kFail:
      return failStatus_;
    case Verdict::kSkip:
      return ps::kZmodemSkip;
    case Verdict::kRewind:
      return Rewind(d, rewindTo_);
    case Verdict::kAck:
      if (d.mode == DataPhase::Mode::kWaitAck && ackPos_ == d.pos) {
        ReachedPosition(d, d.pos);
        d.segmentStart = d.pos;
        d.waitRetries = 0;
        if (d.pos > d.best) {
          d.best = d.pos;
          d.stuck = 0;
        }
        d.needHeader = true;
        d.mode = DataPhase::Mode::kStream;
      }
      return ps::kOk;
    case Verdict::kReady:
      if (d.mode == DataPhase::Mode::kWaitEof) {
        MoveTo(FileSize());
        d.done = true;
      }
      return ps::kOk;
    default:
      if (d.mode == DataPhase::Mode::kWaitEof && ev.Kind == Event::kHeader && ev.Header.Type == kZnak) {
        AppendEof();
        Flush();
      }
      return ps::kOk;
  }
}

uint16_t ZmodemSender::EndSession() {
  Event ev;
  for (int attempt = 0; attempt < kFinRetries; ++attempt) {
    SendHex(kZfin);
    ReplyWait wait;
    for (;;) {
      if (!AwaitReply(wait, ev)) {
        if (WasAborted()) return Cancel(ps::kUserAborted);
        break;
      }
      if (ev.Kind == Event::kCancel) return ps::kCancelRequested;
      if (ev.Kind == Event::kHeader && ev.Header.Type == kZfin) {
        // "Over and out". Nothing is flushed after it: the receiver may
        // still be reading it.
        out_.push_back('O');
        out_.push_back('O');
        Flush();
        return ps::kOk;
      }
      if (ev.Kind == Event::kHeader && ev.Header.Type == kZrinit) {
        // The answer to a repeated ZEOF, not to the ZFIN.
        if (staleReady_ > 0) {
          --staleReady_;
          continue;
        }
        break;  // ZFIN lost: again
      }
    }
  }
  return ps::kTimeout;
}

uint16_t ZmodemSender::Run() {
  SetStatus(ps::kHandshake);
  Report();
  if (uint16_t s = Handshake()) return s;
  crc32_ = (receiverFlags_ & kCanFc32) != 0;
  SetBlockCheck(crc32_ ? kCheckCrc32 : kCheckCrc16);
  escaper_ = Escaper((receiverFlags_ & (kEscCtl | kEsc8)) != 0, port().IsTelnet());
  Report();

  eofsSent_ = staleReady_ = 0;
  int64_t start = 0;
  if (uint16_t s = SendFileInfo(start)) {
    if (s == ps::kZmodemSkip) EndSession();
    return s;
  }
  if (uint16_t s = SendFileData(start)) {
    if (s == ps::kZmodemSkip) EndSession();
    return s;
  }
  SetStatus(ps::kEndOfFile);
  Report();
  uint16_t s = EndSession();
  // The line carries the last bytes before the door writes its result.
  port().DrainOutput(91);
  return s;
}

}  // namespace

std::unique_ptr<Sender> MakeZmodemSender(Port& port, Clock& clock, const ZmodemSettings& settings) {
  return std::make_unique<ZmodemSender>(port, clock, settings);
}

}  // namespace leaf
