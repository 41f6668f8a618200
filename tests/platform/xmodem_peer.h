#pragma once
// An in-memory receiver of the XMODEM family for unit tests. It answers
// from a MemoryPort's input-wait hook, so the sender sees replies exactly
// when it waits for them; with a FakeClock its time-outs cost no real time.
#include <cstdint>
#include <string>

#include "platform/protocol/xmodem.h"
#include "platform/serial/memory_port.h"

namespace leaf::xtest {

class XmodemPeer {
 public:
  // start: NAK (checksum), 'C' (CRC) or 'G' (streaming). batch: YMODEM.
  XmodemPeer(uint8_t start, bool batch) : start_(start), batch_(batch) {}

  void Attach(MemoryPort& port) {
    port.SetInputWaitHook([this](MemoryPort& p) { Hook(p); });
  }

  // Faults and behaviours.
  int nakBlock = -1;          // NAK this data block once
  int cancelAfterBlocks = -1;  // send CAN CAN after this many data blocks
  bool silent = false;         // never answer anything
  int silentAfterBlocks = -1;  // stop answering after this many data blocks
  int startRequestsLeft = 1;   // how many times the start is sent

  // What arrived.
  std::string data;        // data bytes of the blocks, padding included
  std::string headerName;  // YMODEM block 0
  std::string headerRest;
  int64_t headerSize = -1;
  int blocks = 0;
  int badBlocks = 0;
  int eots = 0;
  bool endOfBatch = false;
  bool senderCancelled = false;
  int blockLength128 = 0, blockLength1024 = 0;

  // Answers what the sender has sent so far; Attach installs it as the
  // port's wait hook, a test's own hook may call it instead.
  void Hook(MemoryPort& p) {
    // Read what was sent without taking it: the test may look at it too.
    const std::string& sent = p.Sent();
    if (sent.size() < seen_) seen_ = 0;
    buf_.append(sent, seen_, std::string::npos);
    seen_ = sent.size();
    if (silent) return;
    if (!started_) {
      if (startRequestsLeft-- > 0) p.Far().PushByte(start_);
      started_ = true;
      return;
    }
    while (!buf_.empty()) {
      uint8_t c = static_cast<uint8_t>(buf_[0]);
      if (c == xmodem::kEot) {
        buf_.erase(0, 1);
        ++eots;
        inFile_ = false;
        expect_ = 1;
        p.Far().PushByte(xmodem::kAck);
        if (batch_) p.Far().PushByte(start_);
        continue;
      }
      if (c == xmodem::kCan) {
        senderCancelled = true;
        buf_.clear();
        return;
      }
      if (c != xmodem::kSoh && c != xmodem::kStx) {
        buf_.erase(0, 1);
        continue;
      }
      size_t len = c == xmodem::kStx ? 1024 : 128;
      bool crc = start_ != xmodem::kNak;
      size_t total = 3 + len + (crc ? 2 : 1);
      if (buf_.size() < total) return;
      const uint8_t* b = reinterpret_cast<const uint8_t*>(buf_.data());
      bool good = (b[1] ^ b[2]) == 0xFF;
      if (crc) {
        uint16_t v = xmodem::Crc16(b + 3, len);
        good = good && b[3 + len] == (v >> 8) && b[4 + len] == (v & 0xFF);
      } else {
        good = good && b[3 + len] == xmodem::Checksum(b + 3, len);
      }
      std::string body(buf_.data() + 3, len);
      uint8_t number = b[1];
      buf_.erase(0, total);
      if (!good) {
        ++badBlocks;
        p.Far().PushByte(xmodem::kNak);
        continue;
      }
      if (batch_ && number == 0 && !inFile_) {
        if (body[0] == 0) {
          endOfBatch = true;
          p.Far().PushByte(xmodem::kAck);
          continue;
        }
        size_t nul = body.find('\0');
        headerName = body.substr(0, nul);
        headerRest = body.c_str() + nul + 1;
        headerSize = std::stoll(headerRest);
        inFile_ = true;
        if (start_ != 'G') p.Far().PushByte(xmodem::kAck);
        p.Far().PushByte(start_);
        continue;
      }
      if (number != static_cast<uint8_t>(expect_)) {
        if (number == static_cast<uint8_t>(expect_ - 1)) {
          p.Far().PushByte(xmodem::kAck);
          continue;
        }
        ++badBlocks;
        p.PushInput("\x18\x18\x18\x18");
        return;
      }
      if (expect_ == nakBlock && !nakDone_) {
        nakDone_ = true;
        p.Far().PushByte(xmodem::kNak);
        continue;
      }
      (len == 1024 ? blockLength1024 : blockLength128)++;
      data += body;
      ++blocks;
      ++expect_;
      if (cancelAfterBlocks >= 0 && blocks >= cancelAfterBlocks) {
        p.PushInput("\x18\x18\x18\x18\x18\x18\x18\x18");
        return;
      }
      if (silentAfterBlocks >= 0 && blocks >= silentAfterBlocks) {
        silent = true;
        return;
      }
      if (start_ != 'G') p.Far().PushByte(xmodem::kAck);
    }
  }

 private:
  uint8_t start_;
  bool batch_;
  bool started_ = false;
  bool inFile_ = false;
  bool nakDone_ = false;
  int expect_ = 1;
  std::string buf_;
  size_t seen_ = 0;
};

}  // namespace leaf::testing
