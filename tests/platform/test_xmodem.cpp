// The XMODEM family of senders against an in-memory receiver: framing,
// handshakes, every block size at its edges, cancels, aborts, time-outs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "platform/base/clock.h"
#include "platform/protocol/senders.h"
#include "platform/protocol/xmodem.h"
#include "platform/serial/memory_port.h"
#include "xmodem_peer.h"

namespace leaf {
namespace {

namespace fsys = std::filesystem;
using xtest::XmodemPeer;

// Puts one file in a directory of its own and removes both at the end of the scope. The process id
// and a counter keep parallel runs and several files in one test apart, while the file name stays
// exactly as given, which matters because batch headers carry it.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& content) {
    dir_ = fsys::temp_directory_path() / ("xmodem_test_" + std::to_string(::getpid()) + "_" + std::to_string(++n_));
    fsys::create_directories(dir_);
    path_ = (dir_ / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a sender opens the path.
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() { fsys::remove_all(dir_); }
  const std::string& path() const { return path_; }

 private:
  static inline int n_ = 0;
  fsys::path dir_;
  std::string path_;
};

// The same size and seed give the same bytes on each run, so a failure can be repeated. All byte
// values can occur, including those that are control characters in the protocol.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

XmodemSettings DoorSettings() {
  XmodemSettings s;
  s.ReplyWaitTicks = 182;
  s.HandshakeWaitTicks = 182;
  return s;
}

TEST(XmodemPieces, Crc16AndChecksum) {
  const std::string check = "123456789";
  auto p = reinterpret_cast<const uint8_t*>(check.data());
  EXPECT_EQ(xmodem::Crc16(p, check.size()), 0x31C3);
  // The bytes add up to 477 (0x1DD); the cast keeps the low eight bits, 0xDD.
  EXPECT_EQ(xmodem::Checksum(p, check.size()), static_cast<uint8_t>(0x31 + 0x32 + 0x33 + 0x34 + 0x35 + 0x36 + 0x37 + 0x38 + 0x39));
}

TEST(XmodemPieces, FrameLayout) {
  std::vector<uint8_t> f;
  const uint8_t data[3] = {1, 2, 3};
  // Three bytes of header, 128 of data and one checksum make 132; the 1K frame below has a
  // two-byte CRC, giving 3 + 1024 + 2 = 1029. Block number 255 has the complement 0.
  xmodem::FrameBlock(f, 255, data, 3, 128, false);
  ASSERT_EQ(f.size(), 132u);
  EXPECT_EQ(f[0], xmodem::kSoh);
  EXPECT_EQ(f[1], 255);
  EXPECT_EQ(f[2], 0);
  // Three data bytes fill positions 3 to 5, so padding starts at 6. The check value covers the
  // padding too.
  EXPECT_EQ(f[3 + 3], xmodem::kSub);
  EXPECT_EQ(f[131], xmodem::Checksum(f.data() + 3, 128));
  xmodem::FrameBlock(f, 7, data, 3, 1024, true);
  ASSERT_EQ(f.size(), 1029u);
  EXPECT_EQ(f[0], xmodem::kStx);
  uint16_t crc = xmodem::Crc16(f.data() + 3, 1024);
  EXPECT_EQ(f[1027], crc >> 8);
  EXPECT_EQ(f[1028], crc & 0xFF);
}

TEST(XmodemPieces, HeaderBlockData) {
  std::string h = xmodem::HeaderBlockData("ARTICLE1.TXT", 1025, 8, 0100644);
  // Size is written in decimal, time and mode in octal: 8 becomes "10". The literal is split after
  // \0 because the digit 1 would otherwise join the octal escape. The lengths are 12 + NUL and 14.
  EXPECT_EQ(h, std::string("ARTICLE1.TXT\0" "1025 10 100644", 13 + 14));
}

// The variant is what the sender is asked for and start is the byte the receiver opens with. The
// last three fields are what the two should settle on.
struct Case {
  XmodemVariant variant;
  uint8_t start;
  const char* kind;
  int blockSize;
  int check;
};

class XmodemTransfer : public ::testing::TestWithParam<Case> {};

TEST_P(XmodemTransfer, EverySizeArrivesWhole) {
  const Case c = GetParam();
  const bool batch = c.variant == XmodemVariant::kYmodem || c.variant == XmodemVariant::kYmodemG;
  // Sizes sit on and beside the 128 and 1024 block edges, plus an empty file. With 128-byte
  // blocks, 129 bytes take two blocks and leave 127 bytes of padding, still under the limit
  // checked below.
  for (size_t size : {0, 1, 127, 128, 129, 1023, 1024, 1025, 5000}) {
    SCOPED_TRACE(size);
    std::string content = RandomBytes(size, static_cast<unsigned>(size));
    TempFile file("ARTICLE1.TXT", content);
    FakeClock clock;
    MemoryPort port(&clock, 2400);
    XmodemPeer peer(c.start, batch);
    peer.Attach(port);
    auto sender = MakeXmodemSender(port, clock, c.variant, DoorSettings());
    int starts = 0, ends = 0, calls = 0;
    sender->SetStatusRoutine([&](Sender&, bool s, bool e) {
      if (s) {
        // The start flag may come only on the very first call; the counts after the transfer check
        // that start and end were each reported once.
        EXPECT_EQ(calls, 0);
      }
      starts += s;
      ends += e;
      ++calls;
    });
    sender->SetFile(file.path());
    ASSERT_EQ(sender->Transmit(), 0);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_STREQ(ProtocolKindName(sender->Kind()), c.kind);
    EXPECT_EQ(sender->BlockSize(), c.blockSize);
    EXPECT_EQ(sender->BlockCheck(), c.check);
    EXPECT_EQ(sender->BytesSent(), static_cast<int64_t>(size));
    EXPECT_EQ(sender->BytesRemaining(), 0);
    EXPECT_EQ(peer.badBlocks, 0);
    // The receiver sees whole blocks and so may hold more than the file. This check must stop the
    // test first, since the size is subtracted further down as an unsigned number.
    ASSERT_GE(peer.data.size(), size);
    EXPECT_EQ(peer.data.substr(0, size), content);
    for (size_t i = size; i < peer.data.size(); ++i) ASSERT_EQ(static_cast<uint8_t>(peer.data[i]), 0x1A);
    // Never more padding than one short block.
    EXPECT_LT(peer.data.size() - size, static_cast<size_t>(c.blockSize));
    EXPECT_EQ(peer.eots, 1);
    if (batch) {
      EXPECT_EQ(peer.headerName, "ARTICLE1.TXT");
      EXPECT_EQ(peer.headerSize, static_cast<int64_t>(size));
      EXPECT_TRUE(peer.endOfBatch);
    }
  }
}

// The receiver's opening byte can lower what was asked for: a 1K sender met with NAK falls back to
// 128-byte blocks with checksum, and YmodemG met with 'C' becomes plain Ymodem.
INSTANTIATE_TEST_SUITE_P(
    Variants, XmodemTransfer,
    ::testing::Values(Case{XmodemVariant::kXmodem, xmodem::kNak, "Xmodem", 128, kCheckSum},
                      Case{XmodemVariant::kXmodem, 'C', "XmodemCRC", 128, kCheckCrc16},
                      Case{XmodemVariant::kXmodem1K, 'C', "Xmodem1K", 1024, kCheckCrc16},
                      Case{XmodemVariant::kXmodem1K, xmodem::kNak, "Xmodem", 128, kCheckSum},
                      Case{XmodemVariant::kXmodem1K, 'G', "Xmodem1KG", 1024, kCheckCrc16},
                      Case{XmodemVariant::kYmodem, 'C', "Ymodem", 1024, kCheckCrc16},
                      Case{XmodemVariant::kYmodemG, 'G', "YmodemG", 1024, kCheckCrc16},
                      Case{XmodemVariant::kYmodemG, 'C', "Ymodem", 1024, kCheckCrc16}));

struct Outcome {
  uint16_t status;
  std::string sent;
  int64_t elapsedMs;
  int totalErrors;
  int64_t bytesSent;
};

// Runs one transfer at 2400 baud and copies the results out before port and sender go away. The
// peer belongs to the caller, who sets its misbehaviour beforehand and can read what it received
// afterwards. A non-empty path replaces the temporary file.
Outcome RunWith(XmodemVariant v, XmodemPeer& peer, const std::string& content, std::function<bool()> abort = {},
            const std::string& path = "") {
  TempFile file("FILE.TXT", content);
  FakeClock clock;
  MemoryPort port(&clock, 2400);
  peer.Attach(port);
  if (abort) port.SetAbortTest(abort);
  auto sender = MakeXmodemSender(port, clock, v, DoorSettings());
  sender->SetFile(path.empty() ? file.path() : path);
  uint16_t st = sender->Transmit();
  return {st, port.Sent(), clock.NowMs(), sender->TotalErrors(), sender->BytesSent()};
}

TEST(XmodemFailures, MissingFile) {
  XmodemPeer peer('C', false);
  Outcome o = RunWith(XmodemVariant::kXmodem, peer, "x", {}, "/nonexistent/dir/NOFILE.TXT");
  EXPECT_EQ(o.status, 9906);
  EXPECT_TRUE(o.sent.empty());
}

TEST(XmodemFailures, NakedBlockIsSentAgain) {
  XmodemPeer peer('C', false);
  peer.nakBlock = 2;
  std::string content = RandomBytes(1000, 1);
  Outcome o = RunWith(XmodemVariant::kXmodem, peer, content);
  EXPECT_EQ(o.status, 0);
  // 1000 bytes make eight blocks of 128; the second is refused once, which counts as one error and
  // must not leave a duplicate in the received data.
  EXPECT_EQ(o.totalErrors, 1);
  EXPECT_EQ(peer.data.substr(0, 1000), content);
}

TEST(XmodemFailures, ReceiverCancelsDuringHandshake) {
  XmodemPeer peer(xmodem::kCan, false);
  peer.startRequestsLeft = 0;
  // Two CAN instead of a start request.
  TempFile file("F.TXT", "abc");
  FakeClock clock;
  MemoryPort port(&clock, 2400);
  // Queued before Transmit, so the handshake reads them first. A cancel at this stage gives 9901,
  // while one during the file gives 9902.
  port.PushInput("\x18\x18");
  auto sender = MakeXmodemSender(port, clock, XmodemVariant::kYmodem, DoorSettings());
  sender->SetFile(file.path());
  EXPECT_EQ(sender->Transmit(), 9901);
}

TEST(XmodemFailures, ReceiverCancelsMidFile) {
  for (auto v : {XmodemVariant::kXmodem, XmodemVariant::kYmodem, XmodemVariant::kYmodemG}) {
    XmodemPeer peer(v == XmodemVariant::kYmodemG ? 'G' : 'C', v != XmodemVariant::kXmodem);
    peer.cancelAfterBlocks = 2;
    Outcome o = RunWith(v, peer, RandomBytes(20000, 2));
    EXPECT_EQ(o.status, 9902);
  }
}

TEST(XmodemFailures, SilentReceiverEndsHandshakeAfterItsRetries) {
  XmodemPeer peer('C', false);
  peer.silent = true;
  Outcome o = RunWith(XmodemVariant::kXmodem, peer, "abc");
  EXPECT_EQ(o.status, 9900);
  // Ten waits of 182 ticks (10 s each).
  EXPECT_GE(o.elapsedMs, 10 * MsFromTicks(182) - 100);
  EXPECT_LE(o.elapsedMs, 10 * MsFromTicks(182) + 2000);
}

TEST(XmodemFailures, ReceiverThatStopsAnsweringTimesOut) {
  XmodemPeer peer('C', false);
  TempFile file("F.TXT", RandomBytes(5000, 3));
  FakeClock clock;
  MemoryPort port(&clock, 2400);
  peer.Attach(port);
  auto sender = MakeXmodemSender(port, clock, XmodemVariant::kXmodem1K, DoorSettings());
  sender->SetFile(file.path());
  peer.silentAfterBlocks = 3;  // the third block is never acknowledged
  EXPECT_EQ(sender->Transmit(), 2923);
  EXPECT_EQ(sender->TotalErrors(), 10);
  // Only acknowledged blocks count as sent: two of 1024 make 2048, although the third went out
  // repeatedly until the tenth error.
  EXPECT_EQ(sender->BytesSent(), 2048);
}

TEST(XmodemFailures, SysopAbortWhileWaitingSendsCancel) {
  XmodemPeer peer('C', true);
  int polls = 0;
  // The abort test turns true at its 21st call, long before 50000 bytes could be through.
  Outcome o = RunWith(XmodemVariant::kYmodem, peer, RandomBytes(50000, 4), [&] { return ++polls > 20; });
  EXPECT_EQ(o.status, 2926);
  EXPECT_NE(o.sent.find(std::string(8, '\x18')), std::string::npos);
}

TEST(XmodemFailures, SysopAbortWhileStreamingSendsCancel) {
  XmodemPeer peer('G', true);
  MemoryPort* seen = nullptr;
  (void)seen;
  int64_t blocks = 0;
  Outcome o = RunWith(XmodemVariant::kYmodemG, peer, RandomBytes(50000, 5), [&] { return ++blocks > 5; });
  EXPECT_EQ(o.status, 9902);
  // Eight CAN and then eight backspaces must be the very last bytes, so no file data may follow
  // the cancel. The abort ends in 9902 here, not 2926 as in the waiting case above.
  EXPECT_EQ(o.sent.substr(o.sent.size() - 16), std::string(8, '\x18') + std::string(8, '\b'));
}

}  // namespace
}  // namespace leaf

namespace leaf {
namespace {

TEST(AsciiSender, SendsTheFileAsItIs) {
  struct {
    bool stopAtCtrlZ;
    const char* expect;
  } cases[] = {{false, "line 1\r\nline 2\r\n\x1a" "after"}, {true, "line 1\r\nline 2\r\n"}};
  for (const auto& c : cases) {
    TempFile file("A.TXT", std::string("line 1\r\nline 2\r\n\x1a" "after"));
    FakeClock clock;
    MemoryPort port(&clock, 2400);
    AsciiSettings s;
    s.StopAtCtrlZ = c.stopAtCtrlZ;
    auto sender = MakeAsciiSender(port, clock, s);
    sender->SetFile(file.path());
    EXPECT_EQ(sender->Transmit(), 0);
    EXPECT_EQ(port.Sent(), c.expect);
    EXPECT_STREQ(ProtocolKindName(sender->Kind()), "Ascii");
    EXPECT_EQ(sender->BlockSize(), 60);
    // Holds in both cases: stopping early also leaves nothing counted as remaining.
    EXPECT_EQ(sender->BytesRemaining(), 0);
  }
}

TEST(AsciiSender, PausesAndAbort) {
  TempFile file("A.TXT", std::string(100, 'x') + "\r" + std::string(100, 'y'));
  FakeClock clock;
  MemoryPort port(&clock, 2400);
  AsciiSettings s;
  s.CharDelayMs = 1;
  s.LineDelayMs = 500;
  auto sender = MakeAsciiSender(port, clock, s);
  sender->SetFile(file.path());
  EXPECT_EQ(sender->Transmit(), 0);
  // A lower bound: 201 characters at 1 ms each plus one line pause for the single CR.
  EXPECT_GE(clock.NowMs(), 201 + 500);
  int polls = 0;
  port.SetAbortTest([&] { return ++polls > 50; });
  // The same sender runs a second time, so the first run's output has to go before the size can
  // show that the abort cut this one short.
  port.ClearSent();
  EXPECT_EQ(sender->Transmit(), 2926);
  EXPECT_LT(port.Sent().size(), 201u);
}

}  // namespace
}  // namespace leaf
