// The ZMODEM sender against a scripted receiver on an in-memory line: what
// it sends for each kind of receiver, how it recovers, and that it never
// calls a transfer complete that the receiver did not confirm.
#include <gtest/gtest.h>

#include <deque>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/protocol/senders.h"
#include "platform/protocol/zmodem_frames.h"
#include "platform/serial/memory_port.h"

namespace leaf {
namespace {

using namespace zmodem;
namespace ps = status;

// A receiver that speaks just enough ZMODEM to judge the sender. It reads
// what the sender has written whenever the sender looks for input.
struct FakeReceiver {
  // How it behaves.
  uint8_t flags = kCanFdx | kCanOvio | kCanFc32;
  uint16_t bufferSize = 0;
  bool answerZrqinit = true;
  bool skip = false;
  bool askCrc = false;
  bool answerEof = true;
  bool answerFin = true;
  int64_t cancelAfter = -1;              // send CANs once this much data came
  int64_t startAt = 0;                   // answer the ZFILE with ZRPOS here
  std::function<void(std::string&, size_t offset)> damage;  // on the raw line

  // What it saw.
  std::string wire;                      // everything the sender wrote
  std::string name, info;
  std::vector<uint8_t> file;
  std::vector<uint8_t> ends;             // subpacket ends inside ZDATA frames
  std::vector<size_t> subpacketSizes;
  int zrinits = 0, zrposSent = 0, eofs = 0, fins = 0, zrqinits = 0;
  uint32_t crcAnswer = 0;
  bool gotCrcAnswer = false;
  bool cancelled = false;

  Decoder decoder{true, 8192};
  bool expectInfo = false;
  bool inData = false;
  bool resyncing = false;  // ZRPOS sent, waiting for the matching ZDATA

  void Reply(MemoryPort& port, const Header& h) {
    std::vector<uint8_t> out;
    Escaper esc;
    AppendHexHeader(out, h, esc);
    port.PushInput(std::string(out.begin(), out.end()));
  }
  void SendRinit(MemoryPort& port) {
    Header h = Header::WithFlags(kZrinit, flags);
    h.B[kZp0] = static_cast<uint8_t>(bufferSize);
    h.B[kZp1] = static_cast<uint8_t>(bufferSize >> 8);
    ++zrinits;
    Reply(port, h);
  }
  void AskFrom(MemoryPort& port, uint32_t pos) {
    ++zrposSent;
    resyncing = true;
    inData = false;
    Reply(port, Header::WithPosition(kZrpos, pos));
  }

  void operator()(MemoryPort& port) { Feed(port, port.TakeSent()); }
  // What reached it down the line.
  void Feed(MemoryPort& port, std::string s) {
    if (s.empty()) return;
    if (damage) damage(s, wire.size());
    wire += s;
    Event ev;
    for (unsigned char c : s)
      if (decoder.Push(c, ev)) Handle(ev, port);
  }

  void Handle(const Event& ev, MemoryPort& port) {
    if (ev.Kind == Event::kCancel) {
      cancelled = true;
      return;
    }
    if (ev.Kind == Event::kGarbled) {
      if (!resyncing) AskFrom(port, static_cast<uint32_t>(file.size()));
      return;
    }
    if (ev.Kind == Event::kHeader) {
      uint32_t pos = ev.Header.Position();
      switch (ev.Header.Type) {
        case kZrqinit:
          ++zrqinits;
          if (answerZrqinit) SendRinit(port);
          break;
        case kZfile: expectInfo = true; break;
        case kZcrc:
          crcAnswer = pos;
          gotCrcAnswer = true;
          Reply(port, Header::WithPosition(kZrpos, 0));
          break;
        case kZdata:
          if (pos == file.size()) {
            inData = true;
            resyncing = false;
          } else if (!resyncing) {
            AskFrom(port, static_cast<uint32_t>(file.size()));
          }
          break;
        case kZeof:
          ++eofs;
          if (pos != file.size()) AskFrom(port, static_cast<uint32_t>(file.size()));  // as after a time-out
          else if (answerEof) SendRinit(port);
          break;
        case kZfin:
          ++fins;
          if (answerFin) Reply(port, Header::WithPosition(kZfin, 0));
          break;
        default: break;
      }
      return;
    }
    // A subpacket.
    if (expectInfo) {
      expectInfo = false;
      std::string all(ev.Data.begin(), ev.Data.end());
      name = all.c_str();
      info = all.substr(name.size() + 1).c_str();
      if (skip) Reply(port, Header::WithPosition(kZskip, 0));
      else if (askCrc) Reply(port, Header::WithPosition(kZcrc, 0));
      else Reply(port, Header::WithPosition(kZrpos, static_cast<uint32_t>(startAt)));
      return;
    }
    if (!inData) return;
    file.insert(file.end(), ev.Data.begin(), ev.Data.end());
    ends.push_back(ev.End);
    subpacketSizes.push_back(ev.Data.size());
    if (ev.End == kZcrcw || ev.End == kZcrcq) Reply(port, Header::WithPosition(kZack, static_cast<uint32_t>(file.size())));
    if (ev.End == kZcrcw || ev.End == kZcrce) inData = false;
    if (cancelAfter >= 0 && static_cast<int64_t>(file.size()) >= cancelAfter) {
      port.PushInput(std::string(8, '\x18'));
      cancelAfter = -1;
    }
  }
};

class ZmodemSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short: the sender keeps only 79 characters of a path.
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("zms" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string MakeFile(const std::string& name, const std::vector<uint8_t>& data) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    return path;
  }
  static std::vector<uint8_t> Random(size_t n, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  }

  // Runs one transfer of `data` to `rx`; returns the status.
  uint16_t Send(const std::vector<uint8_t>& data, FakeReceiver& rx, bool telnet = false,
                std::function<bool()> abort = nullptr) {
    std::string path = MakeFile("article.txt", data);
    MemoryPort port(&clock_, 115200);
    port.Far().SetTelnet(telnet);
    port.SetInputWaitHook([&](MemoryPort& p) { rx(p); });
    if (abort) port.SetAbortTest(abort);
    auto sender = MakeZmodemSender(port, clock_, ZmodemSettings{});
    sender->SetFile(path);
    sender->SetStatusRoutine([&](Sender& s, bool starting, bool ending) {
      ++reports_;
      EXPECT_LE(s.BytesSent(), s.FileSize());
      EXPECT_EQ(s.BytesRemaining(), s.FileSize() - s.BytesSent());
    });
    uint16_t st = sender->Transmit();
    rx(port);  // what was written after the last look
    bytesSent_ = sender->BytesSent();
    blockErrors_ = sender->BlockErrors();
    totalErrors_ = sender->TotalErrors();
    blockCheck_ = sender->BlockCheck();
    kind_ = sender->Kind();
    return st;
  }

  std::filesystem::path dir_;
  FakeClock clock_;
  int reports_ = 0;
  int64_t bytesSent_ = 0;
  int blockErrors_ = 0, totalErrors_ = 0, blockCheck_ = 0;
  ProtocolKind kind_ = ProtocolKind::kXmodem;
};

TEST_F(ZmodemSenderTest, SizesAroundTheSubpacket) {
  for (size_t n : {0u, 1u, 1023u, 1024u, 1025u, 40000u}) {
    FakeReceiver rx;
    auto data = Random(n, static_cast<unsigned>(n));
    EXPECT_EQ(Send(data, rx), ps::kOk) << n;
    EXPECT_EQ(rx.file, data) << n;
    EXPECT_EQ(rx.name, "article.txt");
    EXPECT_EQ(rx.info.substr(0, rx.info.find(' ')), std::to_string(n));
    EXPECT_EQ(bytesSent_, static_cast<int64_t>(n));
    EXPECT_EQ(blockErrors_, 0);
    EXPECT_EQ(totalErrors_, 0);
    EXPECT_EQ(blockCheck_, kCheckCrc32);
    EXPECT_EQ(kind_, ProtocolKind::kZmodem);
    // Streaming: every subpacket but the last goes on without a wait.
    for (size_t i = 0; i + 1 < rx.ends.size(); ++i) EXPECT_EQ(rx.ends[i], kZcrcg) << n;
    if (n) {
      EXPECT_EQ(rx.ends.back(), kZcrce);
    }
    for (size_t s : rx.subpacketSizes) EXPECT_LE(s, 1024u);
    // "rz" CR starts it, "OO" ends it.
    EXPECT_EQ(rx.wire.substr(0, 3), "rz\r");
    EXPECT_EQ(rx.wire.substr(rx.wire.size() - 2), "OO");
    EXPECT_EQ(rx.eofs, 1);
    EXPECT_EQ(rx.fins, 1);
  }
}

TEST_F(ZmodemSenderTest, FileHeaderCarriesManagementOptionAndDate) {
  FakeReceiver rx;
  auto data = Random(5000);
  ASSERT_EQ(Send(data, rx), ps::kOk);
  // The ZFILE header: binary, CRC-32, ZCBIN, management option 4.
  size_t at = rx.wire.find("*\x18" "C\x04");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(static_cast<uint8_t>(rx.wire[at + 4]), 0);         // ZF3
  EXPECT_EQ(static_cast<uint8_t>(rx.wire[at + 5]), 0);         // ZF2
  EXPECT_EQ(static_cast<uint8_t>(rx.wire[at + 6]), 4);         // ZF1: replace
  EXPECT_EQ(static_cast<uint8_t>(rx.wire[at + 7]), kZcbin);    // ZF0
  long long size = 0, mtime = 0;
  ASSERT_EQ(std::sscanf(rx.info.c_str(), "%lld %llo", &size, &mtime), 2);
  EXPECT_EQ(size, 5000);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "article.txt").c_str(), &st), 0);
  EXPECT_EQ(mtime, static_cast<long long>(st.st_mtime));
}

TEST_F(ZmodemSenderTest, ReceiverWithoutOverlappedIoGetsEverySubpacketAcknowledged) {
  FakeReceiver rx;
  rx.flags = kCanFdx | kCanFc32;  // no CANOVIO
  auto data = Random(5000);
  ASSERT_EQ(Send(data, rx), ps::kOk);
  EXPECT_EQ(rx.file, data);
  ASSERT_EQ(rx.ends.size(), 5u);
  for (size_t i = 0; i + 1 < rx.ends.size(); ++i) EXPECT_EQ(rx.ends[i], kZcrcw);
  EXPECT_EQ(rx.ends.back(), kZcrce);
}

TEST_F(ZmodemSenderTest, ReceiverBufferSizeLimitsEachSegment) {
  for (uint16_t buf : {4096, 1500, 512}) {
    FakeReceiver rx;
    rx.bufferSize = buf;
    auto data = Random(20000);
    ASSERT_EQ(Send(data, rx), ps::kOk) << buf;
    EXPECT_EQ(rx.file, data);
    // Between two waits the sender never sends more than the buffer holds.
    size_t sinceWait = 0;
    for (size_t i = 0; i < rx.ends.size(); ++i) {
      sinceWait += rx.subpacketSizes[i];
      EXPECT_LE(sinceWait, buf) << buf << " at " << i;
      if (rx.ends[i] == kZcrcw) sinceWait = 0;
    }
    EXPECT_GT(std::count(rx.ends.begin(), rx.ends.end(), kZcrcw), 3) << buf;
  }
}

TEST_F(ZmodemSenderTest, EscapesAllControlsWhenAskedAndByteStaysTheSame) {
  std::vector<uint8_t> data;
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 256; ++c) data.push_back(static_cast<uint8_t>(c));
  for (uint8_t flag : {kEscCtl, kEsc8}) {
    FakeReceiver rx;
    rx.flags |= flag;
    ASSERT_EQ(Send(data, rx), ps::kOk);
    EXPECT_EQ(rx.file, data);
    // From the ZFILE on (its type byte escaped too), the only raw control
    // characters are ZDLE and the CR, LF and XON that end hex headers.
    size_t from = rx.wire.find("*\x18" "C\x18" "D");
    ASSERT_NE(from, std::string::npos);
    for (size_t i = from; i < rx.wire.size(); ++i) {
      uint8_t c = static_cast<uint8_t>(rx.wire[i]);
      if ((c & 0x60) == 0) {
        EXPECT_TRUE(c == kZdle || c == '\r' || c == 0x8A || c == kXon) << "byte " << int(c) << " at " << i;
      }
    }
  }
}

TEST_F(ZmodemSenderTest, FlowAndLinkCharactersNeverGoRaw) {
  // A file full of ZDLE, XON, XOFF, DLE, their high-bit forms and 0xFF.
  std::vector<uint8_t> data;
  const uint8_t nasty[] = {0x18, 0x11, 0x13, 0x10, 0x98, 0x91, 0x93, 0x90, 0xFF, 0x7F, '*'};
  for (int r = 0; r < 500; ++r)
    for (uint8_t c : nasty) data.push_back(c);
  FakeReceiver rx;
  ASSERT_EQ(Send(data, rx), ps::kOk);
  EXPECT_EQ(rx.file, data);
  size_t from = rx.wire.find("*\x18" "C\x0a");
  ASSERT_NE(from, std::string::npos);
  for (size_t i = from; i < rx.wire.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(rx.wire[i]) & 0x7F;
    EXPECT_TRUE(c != 0x10 && c != 0x13) << i;
    if (c == 0x11) {
      // only the XON that ends a hex header
      EXPECT_EQ(rx.wire[i - 1], '\x8a') << i;
    }
  }
}

TEST_F(ZmodemSenderTest, TelnetLineEscapesCrAfterAt) {
  std::vector<uint8_t> data;
  for (int r = 0; r < 300; ++r) {
    const char* s = "@\r\n\xc0\x8d@@\rx\r";
    data.insert(data.end(), s, s + 11);
  }
  FakeReceiver rx;
  ASSERT_EQ(Send(data, rx, /*telnet=*/true), ps::kOk);
  EXPECT_EQ(rx.file, data);
  for (size_t i = 1; i < rx.wire.size(); ++i) {
    bool at = (rx.wire[i - 1] & 0x7F) == '@';
    bool cr = (rx.wire[i] & 0x7F) == '\r';
    EXPECT_FALSE(at && cr) << i;
  }
}

TEST_F(ZmodemSenderTest, Crc16ReceiverGetsSixteenBitChecks) {
  FakeReceiver rx;
  rx.flags = kCanFdx | kCanOvio;
  auto data = Random(3000);
  ASSERT_EQ(Send(data, rx), ps::kOk);
  EXPECT_EQ(rx.file, data);
  EXPECT_EQ(blockCheck_, kCheckCrc16);
  EXPECT_EQ(rx.wire.find("*\x18" "C"), std::string::npos);
  EXPECT_NE(rx.wire.find("*\x18" "A\x04"), std::string::npos);
}

TEST_F(ZmodemSenderTest, DamagedDataIsSentAgainFromTheAskedPosition) {
  // One byte spoiled in each of three places: each costs a ZRPOS.
  for (size_t where : {3000u, 20000u, 45000u}) {
    FakeReceiver rx;
    bool done = false;
    rx.damage = [&](std::string& s, size_t offset) {
      if (!done && offset <= where && where < offset + s.size()) {
        s[where - offset] ^= 0x55;
        done = true;
      }
    };
    auto data = Random(60000, 9);
    ASSERT_EQ(Send(data, rx), ps::kOk) << where;
    EXPECT_EQ(rx.file, data) << where;
    EXPECT_GE(rx.zrposSent, 1) << where;
    EXPECT_EQ(blockErrors_, rx.zrposSent) << where;
    EXPECT_GE(totalErrors_, blockErrors_) << where;
    EXPECT_EQ(bytesSent_, 60000) << where;
  }
}

TEST_F(ZmodemSenderTest, AfterAZrposOneSubpacketWaitsForItsAckThenStreamingResumes) {
  // The receiver that asked for a position is sent one subpacket ending in
  // ZCRCW from there, so that no stream of junk follows it if that one is
  // damaged too; only its ZACK lets the stream go on.
  FakeReceiver rx;
  bool done = false;
  rx.damage = [&](std::string& s, size_t offset) {
    const size_t where = 20000;
    if (!done && offset <= where && where < offset + s.size()) {
      s[where - offset] ^= 0x55;
      done = true;
    }
  };
  auto data = Random(60000, 3);
  ASSERT_EQ(Send(data, rx), ps::kOk);
  EXPECT_EQ(rx.file, data);
  EXPECT_EQ(rx.zrposSent, 1);
  ASSERT_EQ(std::count(rx.ends.begin(), rx.ends.end(), kZcrcw), 1);
  size_t w = std::find(rx.ends.begin(), rx.ends.end(), kZcrcw) - rx.ends.begin();
  ASSERT_LT(w + 1, rx.ends.size());
  EXPECT_EQ(rx.ends[w + 1], kZcrcg);
  EXPECT_EQ(rx.ends.back(), kZcrce);
  EXPECT_EQ(rx.subpacketSizes[w], 1024u);
}

TEST_F(ZmodemSenderTest, RetryThatFailsAgainIsSentShorterAndTheSizeGrowsBack) {
  // Damage that hits the same place three times: the stream, then a retry
  // of 1024 bytes, then one of 512. The retry of 256 stops short of it.
  auto data = Random(60000, 5);
  const size_t mark = 30000;
  std::memcpy(data.data() + mark, "MARKERXY", 8);
  FakeReceiver rx;
  int hits = 0;
  rx.damage = [&](std::string& s, size_t) {
    size_t k = s.find("MARKERXY");
    if (k != std::string::npos && hits < 3) {
      s[k] ^= 0x55;
      ++hits;
    }
  };
  ASSERT_EQ(Send(data, rx), ps::kOk);
  EXPECT_EQ(rx.file, data);
  EXPECT_EQ(hits, 3);
  EXPECT_EQ(rx.zrposSent, 3);
  ASSERT_EQ(std::count(rx.ends.begin(), rx.ends.end(), kZcrcw), 1);
  size_t w = std::find(rx.ends.begin(), rx.ends.end(), kZcrcw) - rx.ends.begin();
  EXPECT_EQ(rx.subpacketSizes[w], 256u);
  // A clean run brings the full size back.
  EXPECT_NE(std::find(rx.subpacketSizes.begin() + static_cast<long>(w), rx.subpacketSizes.end(), 1024u),
            rx.subpacketSizes.end());
}

TEST_F(ZmodemSenderTest, RetryWhoseHeaderIsLostIsSentAgainSoon) {
  // The retry's ZDATA header is damaged, so the receiver keeps hunting and
  // says nothing. The sender does not sit out the whole reply time for it.
  FakeReceiver rx;
  bool first = false, second = false;
  rx.damage = [&](std::string& s, size_t offset) {
    const size_t where = 20000;
    if (!first && offset <= where && where < offset + s.size()) {
      s[where - offset] ^= 0x55;
      first = true;
    } else if (first && !second && rx.zrposSent == 1) {
      size_t k = s.find("*\x18" "C");
      if (k != std::string::npos) {
        s[k + 3] ^= 0x55;
        second = true;
      }
    }
  };
  auto data = Random(60000, 7);
  int64_t t0 = clock_.NowMs();
  ASSERT_EQ(Send(data, rx), ps::kOk);
  EXPECT_TRUE(second);
  EXPECT_EQ(rx.file, data);
  EXPECT_LT(clock_.NowMs() - t0, 5000);
}

TEST_F(ZmodemSenderTest, HopelessLineEndsWithTooManyErrors) {
  FakeReceiver rx;
  std::mt19937 rng(4);
  rx.damage = [&](std::string& s, size_t offset) {
    for (auto& c : s)
      if (offset > 200 && rng() % 50 == 0) c ^= 0x21;
  };
  auto data = Random(200000);
  uint16_t st = Send(data, rx);
  EXPECT_NE(st, ps::kOk);
  EXPECT_EQ(st, ps::kTooManyErrors);
  EXPECT_TRUE(rx.cancelled);
  EXPECT_NE(rx.file.size(), data.size());
}

TEST_F(ZmodemSenderTest, ReceiverThatCancelsEndsTheTransfer) {
  FakeReceiver rx;
  rx.cancelAfter = 10000;
  auto data = Random(100000);
  EXPECT_EQ(Send(data, rx), ps::kCancelRequested);
  EXPECT_LT(rx.file.size(), data.size());
  EXPECT_EQ(rx.fins, 0);
}

TEST_F(ZmodemSenderTest, SysopAbortSendsTheCancelSequence) {
  FakeReceiver rx;
  auto data = Random(200000);
  EXPECT_EQ(Send(data, rx, false, [&] { return rx.file.size() > 50000; }), ps::kUserAborted);
  EXPECT_LT(rx.file.size(), data.size());
  EXPECT_TRUE(rx.cancelled);
  std::string tail = rx.wire.substr(rx.wire.size() - 20);
  EXPECT_EQ(tail, std::string(10, '\x18') + std::string(10, '\b'));
}

TEST_F(ZmodemSenderTest, SkippedFileIsNotASuccess) {
  FakeReceiver rx;
  rx.skip = true;
  EXPECT_EQ(Send(Random(3000), rx), ps::kZmodemSkip);
  EXPECT_TRUE(rx.file.empty());
  EXPECT_EQ(rx.fins, 1);  // the session still closes properly
}

TEST_F(ZmodemSenderTest, ResumesWhereTheReceiverAsksAndRefusesPositionsPastTheEnd) {
  auto data = Random(5000);
  {
    FakeReceiver rx;
    rx.startAt = 3000;  // the receiver holds the first 3000 bytes already
    rx.file.assign(data.begin(), data.begin() + 3000);
    ASSERT_EQ(Send(data, rx), ps::kOk);
    EXPECT_EQ(rx.file, data);
    EXPECT_EQ(std::accumulate(rx.subpacketSizes.begin(), rx.subpacketSizes.end(), size_t{0}), 2000u);
  }
  {
    FakeReceiver rx;
    rx.startAt = 6000;
    EXPECT_EQ(Send(data, rx), ps::kZmodemBadPosition);
    EXPECT_TRUE(rx.cancelled);
  }
}

TEST_F(ZmodemSenderTest, FileCrcRequestIsAnswered) {
  FakeReceiver rx;
  rx.askCrc = true;
  auto data = Random(7000);
  ASSERT_EQ(Send(data, rx), ps::kOk);
  ASSERT_TRUE(rx.gotCrcAnswer);
  EXPECT_EQ(rx.crcAnswer, Crc32(data.data(), data.size()));
  EXPECT_EQ(rx.file, data);
}

TEST_F(ZmodemSenderTest, NoReceiverMeansNoHandshake) {
  FakeReceiver rx;
  rx.answerZrqinit = false;
  int64_t start = clock_.NowMs();
  EXPECT_EQ(Send(Random(100), rx), ps::kZmodemNoHandshake);
  int64_t waited = clock_.NowMs() - start;
  EXPECT_GE(waited, MsFromTicks(1092) - 100);
  EXPECT_LE(waited, MsFromTicks(1092) + 2000);
  EXPECT_GE(rx.zrqinits, 5);  // asked again while waiting
}

TEST_F(ZmodemSenderTest, UnconfirmedEndIsNeverComplete) {
  {
    FakeReceiver rx;
    rx.answerEof = false;
    EXPECT_EQ(Send(Random(5000), rx), ps::kTimeout);
    EXPECT_GT(rx.eofs, 1);  // ZEOF was repeated before giving up
  }
  {
    FakeReceiver rx;
    rx.answerFin = false;
    EXPECT_EQ(Send(Random(5000), rx), ps::kTimeout);
    EXPECT_GT(rx.fins, 1);
    EXPECT_EQ(rx.wire.find("OO"), std::string::npos);
  }
}

// Names from the records are DOS names: the file on disk may be spelled
// in another case, and ZMODEM finds it as every other sender does.
// A line with a deep buffer: the port takes everything at once and the
// receiver gets it at `bps`, while the door was told `toldBps`.
struct BufferedLine {
  FakeClock& clock;
  FakeReceiver& rx;
  int64_t bps;
  int64_t freeAt = 0;
  std::deque<std::pair<int64_t, std::string>> ahead;
  void operator()(MemoryPort& port) {
    std::string s = port.TakeSent();
    int64_t now = clock.NowMs();
    if (!s.empty()) {
      freeAt = std::max(freeAt, now) + static_cast<int64_t>(s.size()) * 10000 / bps;
      ahead.emplace_back(freeAt, std::move(s));
    }
    while (!ahead.empty() && ahead.front().first <= now) {
      rx.Feed(port, std::move(ahead.front().second));
      ahead.pop_front();
    }
  }
};

TEST_F(ZmodemSenderTest, RepliesAreAwaitedFromWhenTheLineCanHaveCarriedTheFrame) {
  struct {
    int64_t lineBps;  // what the line really carries; the door is told 38400
    int fins;
  } cases[] = {
      {38400, 1},
      // A line slower than the door was told: the ZEOF's answer is late, the
      // tail and a ZEOF go again, and the answer to that repeat is not
      // taken for a lost ZFIN.
      {12000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lineBps);
    auto data = Random(64 * 1024, 5);
    std::string path = MakeFile("deep.txt", data);
    FakeReceiver rx;
    MemoryPort port(&clock_, 38400);
    BufferedLine line{clock_, rx, c.lineBps, 0, {}};
    port.SetInputWaitHook([&](MemoryPort& p) { line(p); });
    auto sender = MakeZmodemSender(port, clock_, ZmodemSettings{});
    sender->SetFile(path);
    int64_t started = clock_.NowMs();
    EXPECT_EQ(sender->Transmit(), ps::kOk);
    for (int i = 0; i < 100 && !line.ahead.empty(); ++i) {
      clock_.Advance(100);
      line(port);
    }
    EXPECT_EQ(rx.file, data);
    EXPECT_EQ(rx.fins, c.fins);
    if (c.lineBps == 38400) {
      EXPECT_EQ(sender->TotalErrors(), 0);
      EXPECT_EQ(rx.eofs, 1);
      // 64 KB at 3840 characters a second, with no wait of 10 s beside it.
      EXPECT_LT(clock_.NowMs() - started, 19000);
    }
  }
}

TEST_F(ZmodemSenderTest, FileIsSentByTheNameItWasGiven) {
  // The door finds the file on disk before it asks for a transfer; the
  // sender looks no further than the path it was given.
  auto data = Random(3000);
  MakeFile("article.txt", data);
  MemoryPort port(&clock_, 115200);
  auto sender = MakeZmodemSender(port, clock_, ZmodemSettings{});
  sender->SetFile((dir_ / "ARTICLE.TXT").string());
  EXPECT_EQ(sender->Transmit(), ps::kNoMatchingFiles);
  EXPECT_TRUE(port.Sent().empty());

  FakeReceiver rx;
  port.SetInputWaitHook([&](MemoryPort& p) { rx(p); });
  sender->SetFile((dir_ / "article.txt").string());
  EXPECT_EQ(sender->Transmit(), ps::kOk);
  rx(port);
  EXPECT_EQ(rx.file, data);
  EXPECT_EQ(rx.name, "article.txt");
  long long size = 0, mtime = 0;
  ASSERT_EQ(std::sscanf(rx.info.c_str(), "%lld %llo", &size, &mtime), 2);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "article.txt").c_str(), &st), 0);
  EXPECT_EQ(mtime, static_cast<long long>(st.st_mtime));
}

TEST_F(ZmodemSenderTest, LineThatStopsCarryingAfterTheHandshakeEndsInATimeOut) {
  // The receiver answers the opening, then the line holds everything the
  // door sends (flow control held off, a client that stopped reading):
  // the reply waits still end, and the node is let go.
  std::string path = MakeFile("stall.txt", Random(5000));
  FakeReceiver rx;
  MemoryPort port(&clock_, 115200);
  port.SetInputWaitHook([&](MemoryPort& p) {
    if (rx.zrinits > 0) {
      p.Far().SetStalled(true);
      return;
    }
    rx(p);
  });
  auto sender = MakeZmodemSender(port, clock_, ZmodemSettings{});
  sender->SetFile(path);
  const int64_t t0 = clock_.NowMs();
  EXPECT_EQ(sender->Transmit(), ps::kTimeout);
  EXPECT_FALSE(sender->LineGone());
  EXPECT_LT(clock_.NowMs() - t0, 30 * 60 * 1000);
}

TEST_F(ZmodemSenderTest, MissingFile) {
  MemoryPort port(&clock_, 115200);
  auto sender = MakeZmodemSender(port, clock_, ZmodemSettings{});
  sender->SetFile((dir_ / "nothere.txt").string());
  EXPECT_EQ(sender->Transmit(), ps::kNoMatchingFiles);
  EXPECT_TRUE(port.Sent().empty());
}

}  // namespace
}  // namespace leaf
