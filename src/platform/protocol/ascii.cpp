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
    blockSize_ = 60;
    blockCheck_ = kCheckNone;
  }

 protected:
  uint16_t Run() override {
    status_ = kOk;
    ReportStatus();
    std::vector<uint8_t> buf(kChunk);
    bool paced = settings_.CharDelayMs > 0 || settings_.LineDelayMs > 0;
    while (bytesSent_ < fileSize_) {
      int64_t remaining = fileSize_ - bytesSent_;
      size_t want = remaining < static_cast<int64_t>(kChunk) ? static_cast<size_t>(remaining) : kChunk;
      size_t n = file_.Read(buf.data(), want);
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
        port_.SendBytes(buf.data(), send);
        bytesSent_ += static_cast<int64_t>(send);
      } else {
        for (size_t i = 0; i < send; ++i) {
          port_.SendChar(buf[i]);
          ++bytesSent_;
          if (settings_.CharDelayMs > 0) clock_.SleepMs(settings_.CharDelayMs);
          if (buf[i] == static_cast<uint8_t>(settings_.EndOfLine) && settings_.LineDelayMs > 0)
            clock_.SleepMs(settings_.LineDelayMs);
          if (Aborted()) return kUserAborted;
        }
      }
      if (stop) {
        // What is left after the end-of-file mark is not sent; count it as
        // done so that the window ends full.
        bytesSent_ = fileSize_;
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
