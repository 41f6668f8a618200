// Plain ASCII upload: the file goes out as it is, with optional pauses
// after every character and after every line end. There is no handshake
// and no acknowledgement; only the sysop's abort ends it early.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/fs/dosfs.h"
#include "platform/protocol/senders.h"

namespace leaf {

namespace {

using namespace status;

constexpr size_t kChunk = 4096;  // one write when no pauses are asked for

class AsciiSender final : public Sender {
 public:
  AsciiSender(Port& port, Clock& clock, const AsciiSettings& settings)
      : Sender(port, clock, ProtocolKind::kAscii), settings_(settings) {
    SetBlockSize(60);
    SetBlockCheck(kCheckNone);
  }

 protected:
  uint16_t Run() override {
    SetStatus(kOk);
    ReportStatus();
    std::vector<uint8_t> buf(kChunk);
    bool paced = settings_.CharDelayMs > 0 || settings_.LineDelayMs > 0;
    while (BytesSent() < FileSize()) {
      int64_t remaining = FileSize() - BytesSent();
      size_t want = remaining < static_cast<int64_t>(kChunk) ? static_cast<size_t>(remaining) : kChunk;
      size_t n = File().Read(buf.data(), want);
      if (n == 0) break;
      size_t send = n;
      bool stop = false;
      if (settings_.StopAtCtrlZ) {
        for (size_t i = 0; i < n; ++i) {
          if (buf[i] == 26) {
            send = i;
            stop = true;
            break;
          }
        }
      }
      if (!paced) {
        SendBytes(buf.data(), send);
        Advance(static_cast<int64_t>(send));
      } else {
        for (size_t i = 0; i < send; ++i) {
          SendChar(buf[i]);
          Advance(1);
          if (settings_.CharDelayMs > 0) clock().SleepMs(settings_.CharDelayMs);
          if (buf[i] == static_cast<uint8_t>(settings_.EndOfLine) && settings_.LineDelayMs > 0)
            clock().SleepMs(settings_.LineDelayMs);
          if (Aborted()) return kUserAborted;
        }
      }
      if (stop) {
        // What is left after the end-of-file mark is not sent; count it as
        // done so that the window ends full.
        MoveTo(FileSize());
        break;
      }
      if (Aborted()) return kUserAborted;
      ReportStatus();
    }
    return kOk;
  }

 private:
  AsciiSettings settings_;
};

}  // namespace

std::unique_ptr<Sender> MakeAsciiSender(Port& port, Clock& clock, const AsciiSettings& settings) {
  return std::make_unique<AsciiSender>(port, clock, settings);
}

}  // namespace leaf
