// The XMODEM family of senders: XMODEM (checksum, or CRC when the receiver
// asks with "C"), XMODEM-1K, YMODEM batch and YMODEM-G streaming. One
// class carries them all; the variant only decides the block length, the
// header block and whether each block waits for its ACK.
#include "platform/protocol/xmodem.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/fs/dosfs.h"
#include "platform/protocol/senders.h"

namespace leaf {

namespace xmodem {

uint8_t Checksum(const uint8_t* p, size_t n) {
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += p[i];
  return static_cast<uint8_t>(sum);
}

void FrameBlock(std::vector<uint8_t>& out, uint8_t number, const uint8_t* data, size_t n, size_t blockLength,
                bool crc, uint8_t pad) {
  if (n > blockLength) n = blockLength;
  out.resize(3 + blockLength + (crc ? 2 : 1));
  out[0] = blockLength == 1024 ? kStx : kSoh;
  out[1] = number;
  out[2] = static_cast<uint8_t>(255 - number);
  uint8_t* body = out.data() + 3;
  for (size_t i = 0; i < n; ++i) body[i] = data[i];
  for (size_t i = n; i < blockLength; ++i) body[i] = pad;
  if (crc) {
    uint16_t c = Crc16(body, blockLength);
    out[3 + blockLength] = static_cast<uint8_t>(c >> 8);
    out[4 + blockLength] = static_cast<uint8_t>(c);
  } else {
    out[3 + blockLength] = Checksum(body, blockLength);
  }
}

std::string HeaderBlockData(const std::string& name, int64_t size, int64_t mtime, unsigned mode) {
  std::string d = name;
  d.push_back('\0');
  char info[64];
  std::snprintf(info, sizeof info, "%lld %llo %o", static_cast<long long>(size),
                static_cast<unsigned long long>(mtime < 0 ? 0 : mtime), mode);
  d += info;
  return d;
}

}  // namespace xmodem

namespace {

using namespace status;
using namespace xmodem;

constexpr int kBlockTries = 10;        // sends of one block before giving up
constexpr int kSecondCanWaitMs = 1000;  // a lone CAN is line noise

class XmodemSender final : public Sender {
 public:
  XmodemSender(Port& port, Clock& clock, XmodemVariant variant, const XmodemSettings& settings)
      : Sender(port, clock, InitialKind(variant)), variant_(variant), settings_(settings) {
    batch_ = variant == XmodemVariant::kYmodem || variant == XmodemVariant::kYmodemG;
    dataBlock_ = variant == XmodemVariant::kXmodem ? 128 : 1024;
    SetBlockSize(static_cast<int>(dataBlock_));
    crc_ = variant != XmodemVariant::kXmodem;
    SetBlockCheck(crc_ ? kCheckCrc16 : kCheckSum);
  }

 protected:
  uint16_t Run() override;

 private:
  static ProtocolKind InitialKind(XmodemVariant v) {
    switch (v) {
      case XmodemVariant::kXmodem: return ProtocolKind::kXmodem;
      case XmodemVariant::kXmodem1K: return ProtocolKind::kXmodem1K;
      case XmodemVariant::kYmodem: return ProtocolKind::kYmodem;
      case XmodemVariant::kYmodemG: return ProtocolKind::kYmodemG;
    }
    return ProtocolKind::kXmodem;
  }

  int64_t ReplyWaitMs() const { return MsFromTicks(settings_.ReplyWaitTicks); }
  int64_t HandshakeWaitMs() const { return MsFromTicks(settings_.HandshakeWaitTicks); }

  // The next byte of the receiver other than a cancel, until deadline; -1
  // on time-out, on the sysop's abort (WasAborted()) or when the receiver sent
  // two CAN in a row (cancelled).
  int ReadReply(int64_t deadline, bool& cancelled);
  // Reads the replies up to deadline until `isAnswer` takes one: the
  // reply, or -1 on time-out. When the send must stop instead, `end` gets
  // its status: cancelStatus when the receiver cancelled, the abort's when
  // the sysop did.
  template <typename IsAnswer>
  int AwaitAnswer(int64_t deadline, uint16_t cancelStatus, uint16_t& end, IsAnswer isAnswer);
  // Takes what the receiver sent unasked; true when it holds the cancel
  // sequence. `cans` carries a cancel sequence begun in an earlier call.
  bool TakeInput(int& cans);
  // Takes the stale replies of an earlier block.
  bool PurgeInput() {
    int cans = 0;
    return TakeInput(cans);
  }
  // Ends on the sysop's abort: the receiver is told, the status says where.
  uint16_t Abort(bool whileWaiting) {
    SendCancel();
    return whileWaiting ? kUserAborted : kCancelRequested;
  }
  // Applies the receiver's start request; false when the byte is not one.
  bool AcceptStart(int c);
  // Waits for a byte that `accept` takes as a start request, allowing
  // `attempts` handshake waits.
  template <typename Accept>
  uint16_t AwaitStart(int attempts, uint16_t cancelStatus, uint16_t timeoutStatus, Accept accept);
  uint16_t Handshake();
  // Waits for the receiver to ask for the next part of a batch ("C", or
  // "G" when streaming).
  uint16_t AwaitRequest(int attempts);
  // Sends the framed block until the receiver acknowledges it. goChar >= 0
  // makes that byte the acknowledgement (the YMODEM-G header).
  uint16_t SendAcked(int goChar);
  // Streams the framed block; looks for a cancel without waiting.
  uint16_t SendStreamed();
  uint16_t SendEndOfFile();
  void SendEndOfBatch();
  uint16_t RunProtocol();

  XmodemVariant variant_;
  XmodemSettings settings_;
  bool batch_ = false;
  bool crc_ = true;
  bool streaming_ = false;
  // A "C" (or NAK) straight after a start request may be the receiver
  // asking again because the first block did not arrive.
  bool firstAfterRequest_ = false;
  int streamCans_ = 0;
  bool retried_ = false;  // the last block needed more than one send
  size_t dataBlock_ = 1024;
  std::vector<uint8_t> frame_;
};

int XmodemSender::ReadReply(int64_t deadline, bool& cancelled) {
  for (;;) {
    int64_t left = deadline - clock().NowMs();
    int c = ReadByte(static_cast<int>(left > 0 ? left : 0));
    if (c < 0) return -1;
    if (c != kCan) return c;
    int d = ReadByte(kSecondCanWaitMs);
    if (d == kCan) {
      cancelled = true;
      return -1;
    }
    if (d < 0) {
      if (WasAborted()) return -1;
      continue;
    }
    return d;
  }
}

template <typename IsAnswer>
int XmodemSender::AwaitAnswer(int64_t deadline, uint16_t cancelStatus, uint16_t& end, IsAnswer isAnswer) {
  for (;;) {
    bool cancelled = false;
    int c = ReadReply(deadline, cancelled);
    if (cancelled) {
      end = cancelStatus;
      return -1;
    }
    if (WasAborted()) {
      end = Abort(true);
      return -1;
    }
    if (c < 0 || isAnswer(c)) return c;
  }
}

bool XmodemSender::TakeInput(int& cans) {
  uint8_t c;
  while (port().GetChar(c)) {
    if (c == kCan) {
      if (++cans >= 2) return true;
    } else {
      cans = 0;
    }
  }
  return false;
}

bool XmodemSender::AcceptStart(int c) {
  switch (variant_) {
    case XmodemVariant::kXmodem:
      if (c == kNak) {
        crc_ = false;
      } else if (c == kCrcRequest) {
        crc_ = true;
        SetKind(ProtocolKind::kXmodemCrc);
      } else {
        return false;
      }
      break;
    case XmodemVariant::kXmodem1K:
      if (c == kCrcRequest || c == kStreamRequest) {
        crc_ = true;
        streaming_ = c == kStreamRequest;
        SetKind(streaming_ ? ProtocolKind::kXmodem1KG : ProtocolKind::kXmodem1K);
      } else if (c == kNak) {
        // A receiver that asks for the checksum is an old one that may not
        // know 1024-byte blocks: it gets plain XMODEM.
        crc_ = false;
        dataBlock_ = 128;
        SetBlockSize(128);
        SetKind(ProtocolKind::kXmodem);
      } else {
        return false;
      }
      break;
    case XmodemVariant::kYmodem:
    case XmodemVariant::kYmodemG:
      // The receiver decides: "G" streams, "C" waits for every ACK.
      if (c == kStreamRequest) {
        streaming_ = true;
        SetKind(ProtocolKind::kYmodemG);
      } else if (c == kCrcRequest) {
        streaming_ = false;
        SetKind(ProtocolKind::kYmodem);
      } else {
        return false;
      }
      crc_ = true;
      break;
  }
  SetBlockCheck(crc_ ? kCheckCrc16 : kCheckSum);
  return true;
}

template <typename Accept>
uint16_t XmodemSender::AwaitStart(int attempts, uint16_t cancelStatus, uint16_t timeoutStatus, Accept accept) {
  for (int timeouts = 0;;) {
    uint16_t end = kOk;
    int c = AwaitAnswer(clock().NowMs() + HandshakeWaitMs(), cancelStatus, end, accept);
    if (end) return end;
    if (c >= 0) {
      firstAfterRequest_ = true;
      return kOk;
    }
    if (++timeouts >= attempts) return timeoutStatus;
  }
}

uint16_t XmodemSender::Handshake() {
  SetStatus(kHandshake);
  ReportStatus();
  uint16_t st = AwaitStart(settings_.HandshakeRetries, kInitCancelled, kXmodemInitFailed,
                           [this](int c) { return AcceptStart(c); });
  if (st == kOk) SetStatus(kOk);
  return st;
}

uint16_t XmodemSender::AwaitRequest(int attempts) {
  return AwaitStart(attempts, kCancelRequested, kTimeout,
                    [](int c) { return c == kCrcRequest || c == kStreamRequest || c == kNak; });
}

uint16_t XmodemSender::SendAcked(int goChar) {
  const int ack = goChar >= 0 ? goChar : kAck;
  ClearBlockErrors();
  bool onlyTimeouts = true;
  for (int attempt = 0; attempt < kBlockTries; ++attempt) {
    // A block that was sent more than once may have earned more than one
    // ACK: the spare ones must not count for the next block.
    if ((attempt > 0 || retried_) && PurgeInput()) return kCancelRequested;
    retried_ = attempt > 0;
    // Replies can come back faster than any wait would look at the
    // keyboard: the sysop's abort is tested before every block too.
    if (Aborted()) {
      return Abort(true);
    }
    SendBytes(frame_.data(), frame_.size());
    // Anything but these (an ACK before the "G" of a streamed header,
    // noise) is not an answer.
    uint16_t end = kOk;
    int c = AwaitAnswer(clock().NowMs() + ReplyWaitMs(), kCancelRequested, end, [&](int r) {
      return r == ack || r == kNak || (firstAfterRequest_ && (r == kCrcRequest || r == kStreamRequest));
    });
    if (end) return end;
    if (c == ack) {
      SetStatus(kOk);
      ClearBlockErrors();
      firstAfterRequest_ = false;
      return kOk;
    }
    if (c < 0) {
      SetStatus(kTimeout);
    } else {
      SetStatus(kBadCrc);
      onlyTimeouts = false;
    }
    CountError();
    ReportStatus();
  }
  return onlyTimeouts ? kTimeout : kTooManyErrors;
}

uint16_t XmodemSender::SendStreamed() {
  SendBytes(frame_.data(), frame_.size());
  if (TakeInput(streamCans_)) return kCancelRequested;
  if (Aborted()) {
    return Abort(false);
  }
  return kOk;
}

uint16_t XmodemSender::SendEndOfFile() {
  ClearBlockErrors();
  bool onlyTimeouts = true;
  for (int attempt = 0; attempt < kBlockTries; ++attempt) {
    if (attempt > 0 && PurgeInput()) return kCancelRequested;
    SendChar(kEot);
    uint16_t end = kOk;
    int c = AwaitAnswer(clock().NowMs() + ReplyWaitMs(), kCancelRequested, end,
                        [](int r) { return r == kAck || r == kNak; });
    if (end) return end;
    if (c == kAck) {
      SetStatus(kOk);
      return kOk;
    }
    if (c < 0) {
      SetStatus(kTimeout);
    } else {
      // Many receivers answer the first EOT with NAK to be sure of it.
      onlyTimeouts = false;
    }
    if (attempt > 0 || Status() == kTimeout) {
      CountError();
    }
    ReportStatus();
  }
  return onlyTimeouts ? kTimeout : kTooManyErrors;
}

void XmodemSender::SendEndOfBatch() {
  // The file has been acknowledged in full; the empty header only tells
  // the receiver that no other file follows. Its fate does not change the
  // outcome.
  if (AwaitRequest(1) != kOk) return;
  uint8_t none = 0;
  FrameBlock(frame_, 0, &none, 0, 128, true, 0);
  if (streaming_) {
    SendBytes(frame_.data(), frame_.size());
    bool cancelled = false;
    ReadReply(clock().NowMs() + ReplyWaitMs(), cancelled);
    return;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    SendBytes(frame_.data(), frame_.size());
    bool cancelled = false;
    int c = ReadReply(clock().NowMs() + ReplyWaitMs(), cancelled);
    if (c == kAck || c < 0) break;
  }
  ClearBlockErrors();
  SetStatus(kOk);
}

uint16_t XmodemSender::Run() { return RunProtocol(); }

uint16_t XmodemSender::RunProtocol() {
  uint16_t st = Handshake();
  if (st) return st;

  if (batch_) {
    std::string header = HeaderBlockData(FileName(), FileSize(), File().ModifiedTime(),
                                         (File().Mode() & 07777) | 0600 | S_IFREG);
    size_t len = header.size() <= 128 ? 128 : 1024;
    if (header.size() > len) header.resize(len);
    FrameBlock(frame_, 0, reinterpret_cast<const uint8_t*>(header.data()), header.size(), len, true, 0);
    st = SendAcked(streaming_ ? kStreamRequest : kAck);
    if (st) return st;
    if (!streaming_) {
      st = AwaitRequest(settings_.HandshakeRetries);
      if (st) return st;
    }
  }
  SetStatus(kOk);
  ReportStatus();

  std::vector<uint8_t> data(1024);
  uint8_t number = 1;
  while (BytesSent() < FileSize()) {
    int64_t remaining = FileSize() - BytesSent();
    // The tail goes in a short block when it fits one: less line time and
    // less padding on the receiver's side.
    size_t len = (dataBlock_ == 1024 && remaining <= 128) ? 128 : dataBlock_;
    size_t want = remaining < static_cast<int64_t>(len) ? static_cast<size_t>(remaining) : len;
    size_t n = File().Read(data.data(), want);
    if (n == 0) break;  // the file shrank while it was being sent
    FrameBlock(frame_, number, data.data(), n, len, crc_);
    st = streaming_ ? SendStreamed() : SendAcked(-1);
    if (st) return st;
    Advance(static_cast<int64_t>(n));
    ++number;
    ReportStatus();
  }

  st = SendEndOfFile();
  if (st) return st;
  if (batch_) SendEndOfBatch();
  return kOk;
}

}  // namespace

std::unique_ptr<Sender> MakeXmodemSender(Port& port, Clock& clock, XmodemVariant variant,
                                         const XmodemSettings& settings) {
  return std::make_unique<XmodemSender>(port, clock, variant, settings);
}

}  // namespace leaf
