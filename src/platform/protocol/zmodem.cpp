// The ZMODEM sender: one file, 1024-byte subpackets with a 32-bit CRC
// (16-bit when the receiver cannot check 32), streamed unless the receiver
// limits its buffer or cannot take data while it writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
  for (int attempt = 0; attempt < kReplyRetries; ++attempt) {
    // ZRINITs that came in before this ZFILE went out answer nothing new.
    while (PollEvent(ev)) {
      Verdict v = Classify(ev);
      if (v == Verdict::kFail) return failStatus_;
    }
    AppendBinHeader(out_, h, crc32_, escaper_);
    AppendSubpacket(out_, info.data(), info.size(), kZcrcw, crc32_, escaper_);
    Flush();
    int64_t deadline = clock().NowMs() + kReplyWaitMs;
    bool resend = false;
    while (!resend) {
      int64_t left = deadline - clock().NowMs();
      if (left <= 0 || !NextEvent(static_cast<int>(left), ev)) {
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
        case Verdict::kReady:
          // Either the answer to an earlier ZRQINIT that crossed our ZFILE
          // (the ZRPOS is then on its way), or the receiver is still waiting
          // because the ZFILE was lost. Give the ZRPOS a moment to come.
          deadline = std::min<int64_t>(deadline, clock().NowMs() + kStaleReadyGraceMs);
          break;
        default:
          if (ev.Kind == Event::kHeader && ev.Header.Type == kZcrc) {
            SendHex(kZcrc, FileCrc(File(), FileSize()));
            deadline = clock().NowMs() + kReplyWaitMs;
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
  // Where a receiver with a small buffer (or none it can fill while
  // writing) wants us to stop and wait for its ZACK.
  int64_t limit = bufferLimit_;
  if (limit == 0 && (!(receiverFlags_ & kCanOvio) || !(receiverFlags_ & kCanFdx))) limit = kSubpacketSize;

  enum class Mode { kStream, kWaitAck, kWaitEof } mode = Mode::kStream;
  bool needHeader = true;
  int64_t segmentStart = pos;
  int64_t best = pos;
  int stuck = 0;
  int64_t subSize = kSubpacketSize;  // file bytes per subpacket
  int cleanRun = 0;                  // subpackets at subSize since the last ZRPOS
  int64_t lastRewind = -1;           // where the last ZRPOS asked to resume
  bool retrying = false;             // the next subpacket is a ZRPOS's retry
  int waitRetries = 0;
  int64_t waitDeadline = 0;
  int64_t waitMs = kReplyWaitMs;  // for the answer, once the line is clear
  bool lineClear = true;          // what we wait on an answer to has gone
  SetStatus(ps::kOk);
  MoveTo(pos);
  Event ev;

  auto rewind = [&](int64_t to) -> uint16_t {
    CountError();
    if (to > FileSize()) return Cancel(ps::kZmodemBadPosition);
    if (to > best) {
      best = to;
      stuck = 0;
    } else if (++stuck >= kMaxErrorsWithoutProgress) {
      return Cancel(ps::kTooManyErrors);
    }
    // Asked for the same place again: the retry (or the stream) failed
    // there too, so the next try is shorter and more likely to pass.
    if (to <= lastRewind) subSize = std::max<int64_t>(kMinSubpacketSize, subSize / 2);
    lastRewind = to;
    cleanRun = 0;
    waitRetries = 0;  // the receiver is there
    retrying = true;
    pos = segmentStart = to;
    MoveTo(to);
    out_.clear();
    needHeader = true;
    mode = Mode::kStream;
    return ps::kOk;
  };

  for (;;) {
    if (mode == Mode::kStream) {
      // The receiver's interruptions, taken without waiting.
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
      if (gotRewind)
        if (uint16_t s = rewind(rewindPos)) return s;
      if (Aborted()) {
        return Cancel(ps::kUserAborted);
      }

      // One chunk of coded output.
      bool retried = false;
      if (needHeader && pos < FileSize()) {
        AppendBinHeader(out_, Header::WithPosition(kZdata, static_cast<uint32_t>(pos)), crc32_, escaper_);
        needHeader = false;
      }
      while (out_.size() < chunkBytes_ && pos < FileSize()) {
        int64_t n = std::min<int64_t>(subSize, FileSize() - pos);
        if (limit > 0) n = std::min<int64_t>(n, segmentStart + limit - pos);
        const uint8_t* p = File().Get(pos, static_cast<size_t>(n));
        if (!p) {
          out_.clear();
          return Cancel(ps::kDeviceReadError);
        }
        pos += n;
        uint8_t end = kZcrcg;
        if (pos == FileSize()) end = kZcrce;
        else if (retrying || (limit > 0 && pos - segmentStart >= limit)) end = kZcrcw;
        if (retrying) retried = true;
        retrying = false;
        AppendSubpacket(out_, p, static_cast<size_t>(n), end, crc32_, escaper_);
        if (subSize < kSubpacketSize && ++cleanRun >= kGrowAfterSubpackets) {
          subSize = std::min<int64_t>(kSubpacketSize, subSize * 2);
          cleanRun = 0;
        }
        if (end == kZcrcw) {
          mode = Mode::kWaitAck;
          break;
        }
      }
      waitMs = kReplyWaitMs;
      if (retried && mode == Mode::kWaitAck) waitMs = kRetryAckWaitMs;
      if (pos >= FileSize() && mode == Mode::kStream) {
        AppendBinHeader(out_, Header::WithPosition(kZeof, static_cast<uint32_t>(FileSize())), crc32_, escaper_);
        mode = Mode::kWaitEof;
      }
      int64_t before = clock().NowMs();
      Flush();
      int64_t took = clock().NowMs() - before;
      if (took > kSlowChunkMs && chunkBytes_ > kMinChunkBytes) chunkBytes_ /= 2;
      else if (took < kQuickChunkMs && chunkBytes_ < kMaxChunkBytes) chunkBytes_ *= 2;
      MoveTo(pos);
      Report();
      lineClear = false;
      waitDeadline = clock().NowMs() + waitMs;
      continue;
    }

    // Waiting for the receiver: ZACK after a ZCRCW, ZRINIT after ZEOF.
    // The time for its answer counts from when the line has carried what
    // it answers; until then the wait goes in short slices.
    if (!lineClear) {
      lineClear = port().TransmitterEmpty();
      waitDeadline = clock().NowMs() + waitMs;
    }
    int64_t left = waitDeadline - clock().NowMs();
    if (!lineClear) left = std::min<int64_t>(left, 50);
    if (left <= 0 || !NextEvent(static_cast<int>(left), ev, !lineClear)) {
      if (WasAborted()) return Cancel(ps::kUserAborted);
      if (clock().NowMs() < waitDeadline) continue;
      if (++waitRetries > kReplyRetries) return Cancel(ps::kTimeout);
      CountError();
      // Silence: the ZEOF, the ZCRCW or the answer got lost, or bytes were
      // lost and the receiver still waits for the end of a subpacket (a
      // bare ZEOF would then only be taken in as more data). Send the last
      // piece again as a frame of its own: its end either completes what
      // the receiver has or fails its CRC, and the receiver answers with a
      // ZRPOS from where it really is.
      if (mode == Mode::kWaitEof) {
        pos = std::max<int64_t>(segmentStart, FileSize() - kSubpacketSize);
      } else {
        pos = segmentStart;
        retrying = true;
      }
      if (pos < 0) pos = 0;
      segmentStart = pos;
      MoveTo(pos);
      needHeader = true;
      mode = Mode::kStream;
      Report();
      continue;
    }
    switch (Classify(ev)) {
      case Verdict::kFail:
        return failStatus_;
      case Verdict::kSkip:
        return ps::kZmodemSkip;
      case Verdict::kRewind:
        if (uint16_t s = rewind(rewindTo_)) return s;
        break;
      case Verdict::kAck:
        if (mode == Mode::kWaitAck && ackPos_ == pos) {
          segmentStart = pos;
          waitRetries = 0;
          if (pos > best) {
            best = pos;
            stuck = 0;
          }
          needHeader = true;
          mode = Mode::kStream;
        }
        break;
      case Verdict::kReady:
        if (mode == Mode::kWaitEof) {
          MoveTo(FileSize());
          return ps::kOk;
        }
        break;
      default:
        if (mode == Mode::kWaitEof && ev.Kind == Event::kHeader && ev.Header.Type == kZnak) {
          AppendBinHeader(out_, Header::WithPosition(kZeof, static_cast<uint32_t>(FileSize())), crc32_, escaper_);
          Flush();
        }
        break;
    }
  }
}

uint16_t ZmodemSender::EndSession() {
  Event ev;
  for (int attempt = 0; attempt < kFinRetries; ++attempt) {
    SendHex(kZfin);
    int64_t deadline = clock().NowMs() + kReplyWaitMs;
    for (;;) {
      int64_t left = deadline - clock().NowMs();
      if (left <= 0 || !NextEvent(static_cast<int>(left), ev)) {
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
      if (ev.Kind == Event::kHeader && ev.Header.Type == kZrinit) break;  // ZFIN lost: again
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
