// The transfer status window, asserted on screen cells and attributes.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/clock.h"
#include "platform/console/console.h"
#include "platform/serial/memory_port.h"
#include "transfer/protocol_table.h"
#include "transfer/transfer_status.h"

namespace leaf {
namespace {

// A sender whose read-outs the test sets by hand.
class StubSender final : public Sender {
 public:
  StubSender(Port& port, Clock& clock, ProtocolKind kind) : Sender(port, clock, kind) {}
  void Set(int64_t size, int64_t sent, int block, int check) {
    SetFileSize(size);
    MoveTo(sent);
    SetBlockSize(block);
    SetBlockCheck(check);
  }
  using Sender::Aborted;
  using Sender::SetKind;
  using Sender::SetStatus;
  void SetErrors(int block, int total) {
    ClearBlockErrors();
    for (int i = 0; i < total; ++i) i < block ? CountError() : CountTotalError();
  }

 protected:
  uint16_t Run() override { return 0; }
};

std::string Text(const Screen& s, int row, int col, int len) {
  std::string out;
  for (int c = col; c < col + len; ++c) out.push_back(static_cast<char>(s.At(row, c).Ch));
  return out;
}

class StatusWindow : public ::testing::Test {
 protected:
  StatusWindow() : port_(nullptr, 2400), sender_(port_, clock_, ProtocolKind::kXmodem) {
    sender_.SetEstimateParams(FindProtocolRow('1')->Estimate);
    sender_.SetFile("C:\\TEMP\\ARTICLE1.TXT");
  }
  FakeClock clock_;
  MemoryPort port_;
  StubSender sender_;
  Screen screen_;
};

TEST_F(StatusWindow, FrameTitleLabelsAndLineSettings) {
  port_.SetHardwareFlow(100, 50);
  sender_.Set(1024, 0, 128, kCheckSum);
  DrawTransferStatus(screen_, sender_, true);
  EXPECT_EQ(screen_.At(4, 10), (Cell{218, 112}));
  EXPECT_EQ(screen_.At(4, 69), (Cell{191, 112}));
  EXPECT_EQ(screen_.At(22, 10), (Cell{192, 112}));
  EXPECT_EQ(screen_.At(22, 69), (Cell{217, 112}));
  EXPECT_EQ(screen_.At(12, 10), (Cell{179, 112}));
  EXPECT_EQ(screen_.At(12, 69), (Cell{179, 112}));
  EXPECT_EQ(screen_.At(18, 10), (Cell{195, 112}));
  EXPECT_EQ(screen_.At(18, 40), (Cell{196, 112}));
  EXPECT_EQ(screen_.At(18, 69), (Cell{180, 112}));
  EXPECT_EQ(Text(screen_, 4, 33, 13), "File Transfer");
  EXPECT_EQ(screen_.At(4, 33).Attr, 112);
  EXPECT_EQ(screen_.At(4, 32).Ch, 196);
  EXPECT_EQ(screen_.At(4, 46).Ch, 196);
  // Outside the frame nothing changed.
  EXPECT_EQ(screen_.At(3, 10), Cell{});
  EXPECT_EQ(screen_.At(12, 70), Cell{});

  struct L {
    int row, col;
    const char* text;
  } labels[] = {{5, 12, "Protocol:"},      {5, 43, "Bytes sent:"},    {6, 12, "Block check:"},
                {6, 43, "Bytes remaining:"}, {7, 12, "File name:"},   {7, 43, "Blocks sent:"},
                {8, 12, "File size:"},     {8, 43, "Blocks remaining:"}, {9, 12, "Block size:"},
                {9, 43, "Block errors:"},  {10, 12, "Total blocks:"}, {10, 43, "Total errors:"},
                {12, 12, "Est. time:"},    {12, 43, "Throughput:"},   {13, 12, "Elapsed time:"},
                {13, 43, "Efficiency:"},   {14, 12, "Remaining time:"}, {16, 12, "Progress:"},
                {17, 12, "Status:"},       {19, 12, "Baud:"},         {19, 43, "StopBits:"},
                {20, 12, "DataBits:"},     {20, 43, "Parity:"},       {21, 12, "Sfw Flow:"},
                {21, 43, "Hdw Flow:"}};
  for (const auto& l : labels) {
    SCOPED_TRACE(l.text);
    EXPECT_EQ(Text(screen_, l.row, l.col, static_cast<int>(std::string(l.text).size())), l.text);
    EXPECT_EQ(screen_.At(l.row, l.col).Attr, 7);
  }
  EXPECT_EQ(Text(screen_, 19, 28, 8), "    2400");
  EXPECT_EQ(Text(screen_, 20, 28, 8), "       8");
  EXPECT_EQ(Text(screen_, 21, 33, 3), "Off");
  EXPECT_EQ(Text(screen_, 19, 60, 8), "       1");
  EXPECT_EQ(Text(screen_, 20, 60, 8), "    None");
  EXPECT_EQ(Text(screen_, 21, 65, 3), " On");
  EXPECT_EQ(screen_.At(19, 35).Attr, 15);
}

TEST_F(StatusWindow, XmodemFileOf1024BytesAtTheStart) {
  sender_.Set(1024, 0, 128, kCheckSum);
  sender_.SetStatus(9909);
  DrawTransferStatus(screen_, sender_, true);
  EXPECT_EQ(Text(screen_, 5, 28, 9), "Xmodem   ");
  EXPECT_EQ(screen_.At(5, 28).Attr, 15);
  EXPECT_EQ(Text(screen_, 6, 28, 9), "Checksum ");
  EXPECT_EQ(Text(screen_, 7, 28, 12), "ARTICLE1.TXT");
  EXPECT_EQ(Text(screen_, 8, 28, 8), "    1024");
  EXPECT_EQ(Text(screen_, 9, 28, 8), "     128");
  EXPECT_EQ(Text(screen_, 10, 28, 8), "       9");
  EXPECT_EQ(Text(screen_, 5, 60, 8), "       0");
  EXPECT_EQ(Text(screen_, 6, 60, 8), "    1024");
  EXPECT_EQ(Text(screen_, 7, 60, 8), "       0");
  EXPECT_EQ(Text(screen_, 8, 60, 8), "       8");
  EXPECT_EQ(Text(screen_, 9, 60, 8), "       0");
  EXPECT_EQ(Text(screen_, 10, 60, 8), "       0");
  // 1024 bytes at 2400 bit/s with XMODEM: 1024 / 81 = 12 s.
  EXPECT_EQ(Text(screen_, 12, 28, 5), "0:12 ");
  EXPECT_EQ(Text(screen_, 13, 28, 5), "0:00 ");
  EXPECT_EQ(Text(screen_, 14, 28, 5), "0:12 ");
  EXPECT_EQ(Text(screen_, 12, 59, 9), "    0 CPS");
  EXPECT_EQ(Text(screen_, 13, 60, 8), "      0%");
  EXPECT_EQ(Text(screen_, 16, 28, 40), std::string(40, static_cast<char>(176)));
  EXPECT_EQ(screen_.At(16, 28).Attr, 15);
  EXPECT_EQ(Text(screen_, 17, 28, 30), "Protocol handshake in progress");
  EXPECT_EQ(screen_.At(17, 28).Attr, 15);
  EXPECT_EQ(screen_.At(17, 58), (Cell{' ', 15}));
}

TEST_F(StatusWindow, EmptyFileLeavesSizesBlank) {
  sender_.Set(0, 0, 128, kCheckCrc16);
  DrawTransferStatus(screen_, sender_, true);
  EXPECT_EQ(Text(screen_, 8, 28, 8), std::string(8, ' '));
  EXPECT_EQ(Text(screen_, 10, 28, 8), std::string(8, ' '));
  EXPECT_EQ(Text(screen_, 6, 60, 8), std::string(8, ' '));
  EXPECT_EQ(Text(screen_, 8, 60, 8), std::string(8, ' '));
  EXPECT_EQ(Text(screen_, 12, 28, 4), "0:00");
  EXPECT_EQ(Text(screen_, 6, 28, 9), "Crc16    ");
  EXPECT_EQ(Text(screen_, 16, 28, 40), std::string(40, static_cast<char>(176)));
  // The ending call of a successful empty transfer: the bar stays empty.
  sender_.SetStatus(0);
  DrawTransferStatus(screen_, sender_, false);
  EXPECT_EQ(Text(screen_, 16, 28, 40), std::string(40, static_cast<char>(176)));
  EXPECT_EQ(Text(screen_, 17, 28, 3), "Ok ");
}

TEST_F(StatusWindow, EndOfTransferShowsFullBarAndBlankRemaining) {
  sender_.Set(100000, 0, 1024, kCheckCrc16);
  DrawTransferStatus(screen_, sender_, true);
  sender_.Set(100000, 50000, 1024, kCheckCrc16);
  DrawTransferStatus(screen_, sender_, false);
  EXPECT_EQ(Text(screen_, 16, 28, 20), std::string(20, static_cast<char>(178)));
  EXPECT_EQ(Text(screen_, 16, 48, 20), std::string(20, static_cast<char>(176)));
  sender_.Set(100000, 100000, 1024, kCheckCrc16);
  sender_.SetStatus(0);
  DrawTransferStatus(screen_, sender_, false);
  EXPECT_EQ(Text(screen_, 16, 28, 40), std::string(40, static_cast<char>(178)));
  EXPECT_EQ(Text(screen_, 6, 60, 8), std::string(8, ' '));
  EXPECT_EQ(Text(screen_, 8, 60, 8), std::string(8, ' '));
  EXPECT_EQ(Text(screen_, 7, 60, 8), "      98");  // 97 whole blocks and the short last one
  EXPECT_EQ(Text(screen_, 10, 28, 8), "      98");
}

TEST_F(StatusWindow, ThroughputAndEfficiency) {
  sender_.Set(100000, 0, 1024, kCheckCrc16);
  DrawTransferStatus(screen_, sender_, true);
  // 182 ticks (10 s) for 2000 bytes: 200 CPS of a nominal 240, 83%.
  clock_.Advance(MsFromTicks(182) + 1);
  sender_.Set(100000, 2000, 1024, kCheckCrc16);
  DrawTransferStatus(screen_, sender_, false);
  EXPECT_EQ(Text(screen_, 12, 59, 9), "  200 CPS");
  EXPECT_EQ(Text(screen_, 13, 60, 8), "     83%");
  EXPECT_EQ(Text(screen_, 13, 28, 5), "0:10 ");
}

TEST_F(StatusWindow, EndsAtTheTotals) {
  // 6500 bytes in 1024-byte blocks: seven blocks, the last one short.
  sender_.Set(6500, 0, 1024, kCheckCrc16);
  DrawTransferStatus(screen_, sender_, true);
  EXPECT_EQ(Text(screen_, 10, 28, 8), "       7");
  sender_.Set(6500, 6144, 1024, kCheckCrc16);
  DrawTransferStatus(screen_, sender_, false);
  EXPECT_EQ(Text(screen_, 7, 60, 8), "       6");
  EXPECT_EQ(Text(screen_, 8, 60, 8), "       1");
  sender_.Set(6500, 6500, 1024, kCheckCrc16);
  DrawTransferStatus(screen_, sender_, false);
  EXPECT_EQ(Text(screen_, 5, 60, 8), "    6500");
  EXPECT_EQ(Text(screen_, 7, 60, 8), "       7");
  // Nothing remains: the remaining counts are 0, shown blank.
  EXPECT_EQ(Text(screen_, 6, 60, 8), std::string(8, ' '));
  EXPECT_EQ(Text(screen_, 8, 60, 8), std::string(8, ' '));
  EXPECT_EQ(Text(screen_, 14, 28, 5), "0:00 ");
  EXPECT_EQ(Text(screen_, 16, 28, 40), std::string(40, static_cast<char>(178)));
}

TEST_F(StatusWindow, EfficiencyNeverPassesTheLine) {
  // 200000 bytes in 10 s on a line given as 2400 bit/s: a fast link.
  sender_.Set(1000000, 0, 1024, kCheckCrc16);
  DrawTransferStatus(screen_, sender_, true);
  clock_.Advance(MsFromTicks(182) + 1);
  sender_.Set(1000000, 200000, 1024, kCheckCrc16);
  DrawTransferStatus(screen_, sender_, false);
  EXPECT_EQ(Text(screen_, 12, 59, 9), "20000 CPS");
  EXPECT_EQ(Text(screen_, 13, 60, 8), "    100%");
}

TEST_F(StatusWindow, SoftwareFlowAsThePortKeepsIt) {
  sender_.Set(1024, 0, 128, kCheckSum);
  port_.SetSoftwareFlow(3072, 1024);
  DrawTransferStatus(screen_, sender_, true);
  EXPECT_EQ(Text(screen_, 21, 33, 3), " On");
  EXPECT_EQ(screen_.At(21, 34).Attr, 15);
}

TEST_F(StatusWindow, HangUpEndsWithCarrierLost) {
  sender_.Set(1024, 512, 128, kCheckSum);
  DrawTransferStatus(screen_, sender_, true);
  port_.DropCarrier();
  EXPECT_TRUE(sender_.Aborted());
  EXPECT_TRUE(sender_.LineGone());
  sender_.SetStatus(2923);
  DrawTransferStatus(screen_, sender_, false);
  EXPECT_EQ(Text(screen_, 17, 28, 40), "Carrier Lost" + std::string(28, ' '));
  // A transfer that had ended well stays "Ok".
  sender_.SetStatus(0);
  DrawTransferStatus(screen_, sender_, false);
  EXPECT_EQ(Text(screen_, 17, 28, 3), "Ok ");
}

TEST_F(StatusWindow, ShrinkingFieldsLeaveNoLeftovers) {
  sender_.SetEstimateParams({128, 5, 1000});
  sender_.Set(48600, 0, 128, kCheckSum);  // 600 s at 81 CPS
  DrawTransferStatus(screen_, sender_, true);
  EXPECT_EQ(Text(screen_, 14, 28, 6), "10:00 ");
  sender_.Set(48600, 81, 128, kCheckSum);  // 599 s left
  DrawTransferStatus(screen_, sender_, false);
  EXPECT_EQ(Text(screen_, 14, 28, 6), "9:59  ");
  EXPECT_EQ(screen_.At(14, 32).Attr, 7);
  // The kind's name may shrink when the receiver turns a 1K request down.
  sender_.SetKind(ProtocolKind::kXmodem1KG);
  DrawTransferStatus(screen_, sender_, false);
  sender_.SetKind(ProtocolKind::kXmodem);
  DrawTransferStatus(screen_, sender_, false);
  EXPECT_EQ(Text(screen_, 5, 28, 9), "Xmodem   ");
}

TEST_F(StatusWindow, LongStatusTextRunsPastTheFrame) {
  sender_.Set(1024, 0, 128, kCheckSum);
  DrawTransferStatus(screen_, sender_, true);
  sender_.SetStatus(9950);
  DrawTransferStatus(screen_, sender_, false);
  const std::string text = "Modem returned error (or other misc errors)";
  ASSERT_EQ(text.size(), 43u);
  EXPECT_EQ(Text(screen_, 17, 28, 43), text);
  EXPECT_EQ(screen_.At(17, 70), (Cell{')', 15}));
  // A shorter one afterwards clears the 40 columns inside.
  sender_.SetStatus(0);
  DrawTransferStatus(screen_, sender_, false);
  EXPECT_EQ(Text(screen_, 17, 28, 40), "Ok" + std::string(38, ' '));
}

TEST(StatusPieces, FormatMinutesSeconds) {
  struct {
    int64_t secs;
    const char* text;
  } cases[] = {{0, "0:00"}, {5, "0:05"}, {59, "0:59"}, {60, "1:00"}, {75, "1:15"}, {3600, "60:00"}, {6001, "100:01"}};
  for (const auto& c : cases) EXPECT_EQ(FormatMinutesSeconds(c.secs), c.text) << c.secs;
}

TEST(StatusPieces, ProgressBarCells) {
  struct {
    double fraction;
    int cells;
  } cases[] = {{0.0, 0}, {0.024, 0}, {0.025, 1}, {0.5, 20}, {0.999, 39}, {1.0, 40}, {1.5, 40}};
  for (const auto& c : cases) {
    Screen s;
    DrawProgressBar(s, 16, 28, 40, c.fraction);
    int n = 0;
    for (int col = 28; col < 80; ++col)
      if (s.At(16, col).Ch == 178) {
        ++n;
        EXPECT_EQ(s.At(16, col).Attr, 15);
      }
    EXPECT_EQ(n, c.cells) << c.fraction;
  }
}

TEST(StatusPieces, ShowTransferStatusDrawsOnTheConsoleScreen) {
  LocalConsole console(LocalConsole::Mode::kMemory);
  FakeClock clock;
  MemoryPort port(nullptr, 9600);
  StubSender sender(port, clock, ProtocolKind::kYmodemG);
  sender.Set(10, 0, 1024, kCheckCrc16);
  ShowTransferStatus(console, sender, true, false);
  EXPECT_EQ(Text(console.screen(), 5, 28, 7), "YmodemG");
  EXPECT_EQ(Text(console.screen(), 19, 28, 8), "    9600");
}

TEST(Estimate, WorkedFigures) {
  EXPECT_EQ(EstimateTransferSecs(100000, 2400, FindProtocolRow('1')->Estimate), 1234);
  EXPECT_EQ(EstimateTransferSecs(100000, 2400, FindProtocolRow('5')->Estimate), 425);
  EXPECT_EQ(EstimateTransferSecs(0, 2400, FindProtocolRow('1')->Estimate), 0);
  EXPECT_EQ(EstimateTransferSecs(-1, 2400, FindProtocolRow('1')->Estimate), 0);
  EXPECT_EQ(EstimateTransferSecs(100000, 0, FindProtocolRow('1')->Estimate), 0);
  // YMODEM-G has no turnaround: 1024 / 1029 = 99 %, 237 CPS of 240.
  EXPECT_EQ(EstimateTransferSecs(100000, 2400, FindProtocolRow('4')->Estimate), 421);
}

}  // namespace
}  // namespace leaf
