// The Kermit sender: one file, with long packets, sliding windows and the
// strongest block check that both sides take, falling back as far as short
// packets, one packet at a time and single-character checksums when the
// receiver offers no more.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/fs/dosfs.h"
#include "platform/protocol/kermit_packets.h"
#include "platform/protocol/senders.h"

namespace leaf {

namespace {

using namespace kermit;
namespace ps = status;

// Tries of one packet before the transfer is given up.
constexpr int kMaxRetries = 10;
// How long the Send-Init is repeated for a receiver that has not started
// yet: the caller may still be finding the download command.
constexpr int kHandshakeMs = 60000;
// The shortest wait through silence in the data phase, however quick the
// receiver's answers have been: a loaded machine or a disk write may hold
// one answer back that long without anything being lost.
constexpr int64_t kMinSilenceMs = 1500;
// The shortest data field that packets shrink to on a noisy line.
constexpr int kMinAdaptiveRoom = 64;

class KermitSender final : public Sender {
 public:
  KermitSender(Port& port, Clock& clock, const KermitSettings& s)
      : Sender(port, clock, ProtocolKind::kKermit), settings_(s) {
    SetBlockCheck(kCheckSum);
    SetBlockSize(std::clamp(s.MaxShortPacket, 20, kMaxShortLength));
  }

 protected:
  uint16_t Run() override;

 private:
  enum class Wait { kPacket, kBad, kTimeout, kAborted };
  // A packet of the data window, kept until its ACK for sending again.
  struct Slot {
    std::string Bytes;
    int64_t End = 0;  // file position after its data
    bool Acked = false;
    bool Resent = false;
    // NAKed while an older packet was still missing. Receivers that take
    // resent packets only in order drop a copy that comes before the gap
    // is filled (and NAK the oldest again), so it waits until it is the
    // oldest.
    bool Pending = false;
    int Tries = 0;
  };

  // The data phase's state: the window of packets on their way and what
  // the receiver's answers taught so far.
  struct DataWindow {
    Slot Slots[64];
    int Size = 1;       // packets the window may hold
    int MaxRoom = 0;    // data field of a packet, at most and now
    int MinRoom = 0;
    int Room = 0;
    int Low = 0;        // the oldest packet without an ACK
    int Count = 0;      // packets in the window
    int64_t Pos = 0;    // file bytes coded so far
    uint8_t Interrupt = 0;  // the receiver's X or Z
    int64_t LastHeard = 0;
    int64_t AnswerGapMs = -1;  // smoothed time between answers, once known
  };

  InitParams OurParams() const;
  uint16_t SendInit();
  // Sends one packet of `type` with coded data and waits for its ACK;
  // the ACK's data (still coded) lands in `reply`.
  uint16_t Exchange(uint8_t type, const std::string& data, std::string& reply);
  uint16_t SendData();
  // The steps of the data phase; each returns a final status, or 0 to go on.
  uint16_t FillWindow(DataWindow& w);
  uint16_t TakeAnswer(DataWindow& w);
  uint16_t OnSilence(DataWindow& w);
  void OnAck(DataWindow& w, const Packet& p);
  uint16_t OnNak(DataWindow& w, const Packet& p);
  // Sends a window packet again; fails after too many tries. why: 1
  // silence, 2 a NAK.
  uint16_t Resend(DataWindow& w, int s, int why);
  // Moves the window past the packets acknowledged at its start.
  void Slide(DataWindow& w);
  uint16_t FailData(DataWindow& w, uint16_t status, const char* text);
  uint16_t SendAttributes(bool& refused);

  Wait NextPacket(int64_t deadline, Packet& p);
  bool PollPacket(Packet& p, bool& bad);
  void Queue(int seq, uint8_t type, const std::string& data) {
    AppendPacket(out_, seq, type, data, checkType_, session_.PadCount, session_.PadChar, session_.EndOfLine);
  }
  void Flush() {
    if (out_.empty()) return;
    SendBytes(reinterpret_cast<const uint8_t*>(out_.data()), out_.size());
    out_.clear();
  }
  // How long to wait for the receiver after sending `bytes`: its own time-out
  // plus what the line needs to carry them.
  int64_t WaitMs(size_t bytes) const {
    return static_cast<int64_t>(session_.TimeoutSecs) * 1000 + KermitLineMs(bytes);
  }
  // How long the data phase waits through silence: once the receiver's
  // pace is known, a few times the usual gap between its answers (a
  // receiver that drops a damaged packet without a NAK, as one that takes
  // no windows does, then costs seconds rather than its whole time-out),
  // never longer than its own time-out.
  int64_t SilenceMs(size_t bytes, int64_t answerGapMs) const {
    int64_t full = WaitMs(bytes);
    if (answerGapMs < 0) return full;
    return std::min(full, std::max<int64_t>(kMinSilenceMs, answerGapMs * 4) + KermitLineMs(bytes));
  }
  // A line whose speed nobody gave is waited for as a fast serial one.
  int64_t KermitLineMs(size_t bytes) const { return LineMs(static_cast<int64_t>(bytes), 115200); }
  // Ends the transfer with an E packet that tells the receiver why.
  uint16_t Fail(uint16_t status, const char* text);
  uint16_t RemoteError(const Packet& p, bool beforeData);

  KermitSettings settings_;
  Session session_;
  Encoder encoder_;
  Prefixing theirs_;  // how the receiver codes what it sends us
  PacketReader reader_{1, 9100};
  std::string out_;
  std::string data_;
  int checkType_ = 1;
  int seq_ = 0;
  int lastFailure_ = 0;  // why the last retry was needed: 1 silence, 2 NAK
};

InitParams KermitSender::OurParams() const {
  InitParams p;
  p.MaxLength = std::clamp(settings_.MaxShortPacket, 10, kMaxShortLength);
  p.TimeoutSecs = settings_.TimeoutSecs;
  p.PadCount = settings_.PadCount;
  p.PadChar = static_cast<uint8_t>(settings_.PadChar);
  p.EndOfLine = static_cast<uint8_t>(settings_.EndOfLine);
  p.ControlPrefix = static_cast<uint8_t>(settings_.ControlPrefix);
  p.EighthBit = static_cast<uint8_t>(settings_.EighthBitPrefix);
  p.CheckType = std::clamp(settings_.BlockCheckType, 1, 3);
  p.RepeatPrefix = settings_.RepeatPrefix ? static_cast<uint8_t>(settings_.RepeatPrefix) : ' ';
  p.Capabilities = kCapAttributes;
  if (settings_.MaxLongPacket > kMaxShortLength) p.Capabilities |= kCapLongPackets;
  if (settings_.WindowSize > 1) p.Capabilities |= kCapWindows;
  p.WindowSize = std::clamp(settings_.WindowSize, 1, 31);
  p.MaxLongLength = settings_.MaxLongPacket > kMaxShortLength ? std::min(settings_.MaxLongPacket, kMaxExtendedLength) : 0;
  return p;
}

bool KermitSender::PollPacket(Packet& p, bool& bad) {
  uint8_t c;
  bad = false;
  while (port().GetChar(c)) {
    PacketReader::Result r = reader_.Push(c, p);
    if (r == PacketReader::kPacket) return true;
    if (r == PacketReader::kBad) {
      bad = true;
      return false;
    }
  }
  return false;
}

KermitSender::Wait KermitSender::NextPacket(int64_t deadline, Packet& p) {
  for (;;) {
    bool bad;
    if (PollPacket(p, bad)) return Wait::kPacket;
    if (bad) return Wait::kBad;
    int64_t left = deadline - clock().NowMs();
    if (left <= 0) return Wait::kTimeout;
    // In slices, so that the status window's clock moves during a long wait.
    int c = ReadByte(static_cast<int>(std::min<int64_t>(left, 500)));
    if (c < 0) {
      if (WasAborted()) return Wait::kAborted;
      continue;
    }
    PacketReader::Result r = reader_.Push(static_cast<uint8_t>(c), p);
    if (r == PacketReader::kPacket) return Wait::kPacket;
    if (r == PacketReader::kBad) return Wait::kBad;
  }
}

uint16_t KermitSender::Fail(uint16_t status, const char* text) {
  Queue(seq_, 'E', encoder_.EncodeAll(text));
  Flush();
  return status;
}

uint16_t KermitSender::RemoteError(const Packet& p, bool beforeData) {
  SetRemoteMessage(Decode(p.Data, theirs_));
  // Refused before any data went: the receiver would not take the file.
  // Later the far side has called the transfer off.
  return beforeData ? ps::kFileRejected : ps::kCancelRequested;
}

uint16_t KermitSender::SendInit() {
  InitParams ours = OurParams();
  std::string data = BuildInitData(ours);
  int64_t giveUp = clock().NowMs() + kHandshakeMs;
  Packet p;
  int nakResends = 0;
  for (;;) {
    Queue(0, 'S', data);
    Flush();
    int64_t deadline = std::min(giveUp, clock().NowMs() + static_cast<int64_t>(std::max(settings_.TimeoutSecs, 1)) * 1000);
    bool resend = false;
    while (!resend) {
      switch (NextPacket(deadline, p)) {
        case Wait::kAborted:
          return Fail(ps::kUserAborted, "Cancelled by sender");
        case Wait::kTimeout:
          if (clock().NowMs() >= giveUp) return Fail(ps::kTimeout, "No answer to Send-Init");
          CountTotalError();
          resend = true;
          break;
        case Wait::kBad:
          CountTotalError();
          break;
        case Wait::kPacket:
          if (p.Type == 'E') return RemoteError(p, true);
          if (p.Type == 'Y' && p.Seq == 0) {
            InitParams theirs = ParseInitData(p.Data);
            session_ = Negotiate(ours, theirs);
            theirs_ = session_.Prefixing;
            theirs_.Control = theirs.ControlPrefix;
            encoder_ = Encoder(session_.Prefixing, session_.EndOfLine, session_.PadCount > 0 ? session_.PadChar : -1);
            checkType_ = session_.CheckType;
            reader_.SetCheckType(checkType_);
            SetBlockCheck(checkType_ == 3 ? kCheckCrcKermit : checkType_ == 2 ? kCheckSum2 : kCheckSum);
            SetBlockSize(session_.MaxLength);
            seq_ = 1;
            return ps::kOk;
          }
          // A receiver waiting for us NAKs: it is there, so go again now.
          // Only so often: one that NAKs whatever it gets would otherwise
          // keep the handshake going for ever.
          if (p.Type == 'N' && ++nakResends <= kMaxRetries) resend = true;
          break;
      }
      // A line that never goes silent (answers, damaged packets) brings no
      // time-out from the wait: the handshake's minute is looked at here.
      if (clock().NowMs() >= giveUp) return Fail(ps::kTimeout, "No answer to Send-Init");
    }
    ReportStatus();
  }
}

uint16_t KermitSender::Exchange(uint8_t type, const std::string& data, std::string& reply) {
  Queue(seq_, type, data);
  std::string packet = out_;
  Packet p;
  for (int tries = 1;; ++tries) {
    Flush();
    int64_t deadline = clock().NowMs() + WaitMs(packet.size());
    bool resend = false;
    while (!resend) {
      switch (NextPacket(deadline, p)) {
        case Wait::kAborted:
          return Fail(ps::kUserAborted, "Cancelled by sender");
        case Wait::kTimeout:
          lastFailure_ = 1;
          resend = true;
          break;
        case Wait::kBad:
          // A damaged answer counts as a NAK.
          lastFailure_ = 2;
          resend = true;
          break;
        case Wait::kPacket:
          if (p.Type == 'E') return RemoteError(p, type == 'F' || type == 'A');
          if (p.Type == 'Y' && p.Seq == seq_) {
            reply = p.Data;
            seq_ = (seq_ + 1) & 63;
            return ps::kOk;
          }
          // A NAK for the next packet says this one arrived.
          if (p.Type == 'N' && p.Seq == ((seq_ + 1) & 63)) {
            reply.clear();
            seq_ = (seq_ + 1) & 63;
            return ps::kOk;
          }
          if (p.Type == 'N' && p.Seq == seq_) {
            lastFailure_ = 2;
            resend = true;
          }
          break;
      }
    }
    CountError();
    if (tries >= kMaxRetries)
      return Fail(lastFailure_ == 1 ? ps::kTimeout : ps::kTooManyErrors, "Too many retries");
    out_ = packet;
    ReportStatus();
  }
}

uint16_t KermitSender::SendAttributes(bool& refused) {
  refused = false;
  std::string a;
  auto add = [&a](char tag, const std::string& value) {
    a.push_back(tag);
    a.push_back(static_cast<char>(ToChar(static_cast<int>(value.size()))));
    a += value;
  };
  add('!', std::to_string((FileSize() + 1023) / 1024));
  add('1', std::to_string(FileSize()));
  {
    std::tm tm{};
    std::time_t t = File().ModifiedTime();
    if (localtime_r(&t, &tm)) {
      char date[80];
      std::snprintf(date, sizeof date, "%04d%02d%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                    tm.tm_hour, tm.tm_min, tm.tm_sec);
      add('#', date);
    }
  }
  std::string reply;
  // Attribute values are printable and go as they are: receivers read this
  // field without undoing prefixes (a coded "##" date is not taken).
  if (uint16_t s = Exchange('A', a, reply)) return s;
  std::string answer = Decode(reply, theirs_);
  if (!answer.empty() && answer[0] == 'N') {
    refused = true;
    SetRemoteMessage("File refused");
  }
  return ps::kOk;
}

uint16_t KermitSender::SendData() {
  DataWindow w;
  w.Size = session_.WindowSize;
  w.MaxRoom = DataRoom(session_.MaxLength, checkType_, session_.LongPackets);
  w.MinRoom = std::min(w.MaxRoom, kMinAdaptiveRoom);
  w.Room = w.MaxRoom;
  w.Low = seq_;
  w.LastHeard = clock().NowMs();
  for (;;) {
    if (uint16_t s = FillWindow(w)) return s;
    if (!out_.empty()) {
      Flush();
      ReportStatus();
    }
    if (w.Count == 0) break;
    if (Aborted()) return FailData(w, ps::kUserAborted, "Cancelled by sender");
    if (uint16_t s = TakeAnswer(w)) return s;
  }
  seq_ = w.Low;
  if (w.Interrupt) {
    SetRemoteMessage(w.Interrupt == 'Z' ? "Batch interrupted by receiver" : "File interrupted by receiver");
    return ps::kCancelRequested;
  }
  return ps::kOk;
}

uint16_t KermitSender::FailData(DataWindow& w, uint16_t status, const char* text) {
  seq_ = (w.Low + w.Count) & 63;
  return Fail(status, text);
}

void KermitSender::Slide(DataWindow& w) {
  while (w.Count > 0 && w.Slots[w.Low].Acked) {
    MoveTo(w.Slots[w.Low].End);
    w.Low = (w.Low + 1) & 63;
    --w.Count;
  }
}

uint16_t KermitSender::Resend(DataWindow& w, int s, int why) {
  Slot& slot = w.Slots[s];
  CountError();
  lastFailure_ = why;
  if (slot.Tries >= kMaxRetries) return FailData(w, why == 1 ? ps::kTimeout : ps::kTooManyErrors, "Too many retries");
  ++slot.Tries;
  slot.Resent = true;
  slot.Pending = false;
  // A line that damages packets gets shorter ones from now on.
  w.Room = std::max(w.MinRoom, w.Room * 3 / 4);
  out_ += slot.Bytes;
  return ps::kOk;
}

uint16_t KermitSender::FillWindow(DataWindow& w) {
  while (!w.Interrupt && w.Count < w.Size && w.Pos < FileSize()) {
    if (!File().Fill(48 * 1024) || File().Available() == 0) return FailData(w, ps::kDeviceReadError, "File read error");
    int s = (w.Low + w.Count) & 63;
    Slot& slot = w.Slots[s];
    size_t avail = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(File().Available()), FileSize() - w.Pos));
    data_.clear();
    size_t took = encoder_.Encode(File().Data(), avail, static_cast<size_t>(w.Room), data_);
    File().Consume(took);
    w.Pos += static_cast<int64_t>(took);
    slot.Bytes.clear();
    AppendPacket(slot.Bytes, s, 'D', data_, checkType_, session_.PadCount, session_.PadChar, session_.EndOfLine);
    slot.End = w.Pos;
    slot.Acked = slot.Resent = slot.Pending = false;
    slot.Tries = 1;
    out_ += slot.Bytes;
    ++w.Count;
  }
  return ps::kOk;
}

uint16_t KermitSender::TakeAnswer(DataWindow& w) {
  // The receiver's answers: those that have come, then, when the window
  // is full, waiting for more.
  Packet p;
  Wait got;
  bool bad;
  if (PollPacket(p, bad)) {
    got = Wait::kPacket;
  } else if (bad) {
    got = Wait::kBad;
  } else {
    // The gap before it is filled, and no ACK for it came with the ones
    // that followed.
    if (w.Slots[w.Low].Pending) return Resend(w, w.Low, 2);
    if (!w.Interrupt && w.Count < w.Size && w.Pos < FileSize()) return ps::kOk;
    // Silence is counted from the last answer, plus the line time of a
    // packet or two that may still be on their way.
    got = NextPacket(w.LastHeard + SilenceMs(w.Slots[w.Low].Bytes.size() * 2, w.AnswerGapMs), p);
  }
  switch (got) {
    case Wait::kAborted:
      return FailData(w, ps::kUserAborted, "Cancelled by sender");
    case Wait::kBad:
      CountTotalError();
      return ps::kOk;
    case Wait::kTimeout:
      return OnSilence(w);
    case Wait::kPacket:
      break;
  }
  if (p.Type == 'E') {
    seq_ = (w.Low + w.Count) & 63;
    return RemoteError(p, false);
  }
  if (p.Type == 'Y') OnAck(w, p);
  else if (p.Type == 'N') return OnNak(w, p);
  return ps::kOk;
}

uint16_t KermitSender::OnSilence(DataWindow& w) {
  // The oldest packet without an ACK goes again.
  w.LastHeard = clock().NowMs();
  int s = w.Low;
  for (int i = 0; i < w.Count && w.Slots[s].Acked; ++i) s = (s + 1) & 63;
  return Resend(w, s, 1);
}

void KermitSender::OnAck(DataWindow& w, const Packet& p) {
  int d = (p.Seq - w.Low) & 63;
  if (d >= w.Count) return;  // a late repeat of an ACK already taken
  Slot& slot = w.Slots[p.Seq];
  if (!slot.Acked) {
    int64_t now = clock().NowMs();
    if (!slot.Resent) {
      w.Room = std::min(w.MaxRoom, w.Room + std::max(1, w.MaxRoom / 32));
      int64_t gap = now - w.LastHeard;
      w.AnswerGapMs = w.AnswerGapMs < 0 ? gap : (w.AnswerGapMs * 7 + gap) / 8;
    }
    w.LastHeard = now;
    slot.Acked = true;
  }
  // The receiver's interruption: X ends this file, Z the batch.
  if (!p.Data.empty() && (p.Data[0] == 'X' || p.Data[0] == 'Z')) w.Interrupt = static_cast<uint8_t>(p.Data[0]);
  Slide(w);
}

uint16_t KermitSender::OnNak(DataWindow& w, const Packet& p) {
  int d = (p.Seq - w.Low) & 63;
  if (d < w.Count) {
    Slot& slot = w.Slots[p.Seq];
    if (p.Seq == w.Low) {
      w.LastHeard = clock().NowMs();
      return Resend(w, w.Low, 2);
    }
    if (!slot.Acked && !slot.Pending) {
      slot.Pending = true;
    } else if (!slot.Acked) {
      // Asked for again, and it is still not the oldest: the receiver may
      // have the oldest and its ACK got lost. Sending the oldest again
      // brings that ACK back (or the packet, if it was missing).
      w.LastHeard = clock().NowMs();
      return Resend(w, w.Low, 2);
    }
  } else if (d == w.Count && w.Size == 1) {
    // One packet at a time: a NAK for the next one says this one arrived.
    // With a window it says nothing of the sort: receivers NAK packets
    // they expect beyond it.
    w.LastHeard = clock().NowMs();
    w.Slots[w.Low].Acked = true;
    Slide(w);
  }
  return ps::kOk;
}

uint16_t KermitSender::Run() {
  SetStatus(ps::kHandshake);
  ReportStatus();
  if (uint16_t s = SendInit()) return s;
  ReportStatus();

  std::string reply;
  if (uint16_t s = Exchange('F', encoder_.EncodeAll(FileName()), reply)) return s;
  bool refused = false;
  if (session_.Attributes)
    if (uint16_t s = SendAttributes(refused)) return s;

  SetStatus(ps::kOk);
  uint16_t result = ps::kOk;
  if (refused) {
    result = ps::kFileRejected;
  } else {
    result = SendData();
    if (result != ps::kOk && result != ps::kCancelRequested) return result;
  }
  // End of file; "D" tells the receiver to throw away what it got.
  SetStatus(ps::kEndOfFile);
  ReportStatus();
  if (uint16_t s = Exchange('Z', result == ps::kOk ? std::string() : std::string("D"), reply)) return s;
  if (uint16_t s = Exchange('B', std::string(), reply)) return s;
  if (result == ps::kOk) MoveTo(FileSize());
  return result;
}

}  // namespace

std::unique_ptr<Sender> MakeKermitSender(Port& port, Clock& clock, const KermitSettings& settings) {
  return std::make_unique<KermitSender>(port, clock, settings);
}

}  // namespace leaf
