#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/serial/memory_port.h"

namespace leaf {
namespace {

TEST(MemoryPort, SentBytesCanBeReadBack) {
  MemoryPort port;
  port.SendString("Hello");
  port.SendChar('!');
  const uint8_t raw[] = {0, 0xFF, '\r'};
  port.SendBytes(raw, sizeof raw);
  EXPECT_EQ(port.StatusCode(), status::kOk);
  EXPECT_EQ(port.TakeSent(), std::string("Hello!\0\xFF\r", 9));
  EXPECT_EQ(port.Sent(), "");
}

TEST(MemoryPort, PushedInputArrivesInOrderThenNoChar) {
  MemoryPort port;
  port.PushInput("AB");
  EXPECT_EQ(port.InputCount(), 2u);
  uint8_t c = 0;
  ASSERT_TRUE(port.GetChar(c));
  EXPECT_EQ(c, 'A');
  ASSERT_TRUE(port.GetChar(c));
  EXPECT_EQ(c, 'B');
  EXPECT_FALSE(port.GetChar(c));
  EXPECT_EQ(port.StatusCode(), status::kNoChar);
}

TEST(MemoryPort, LineErrorCountsAsNoCharacterAndIsLost) {
  MemoryPort port;
  port.Far().PushErroredByte('x', status::kFramingError);
  port.PushInput("y");
  uint8_t c = 0;
  EXPECT_FALSE(port.GetChar(c));
  EXPECT_EQ(port.StatusCode(), status::kFramingError);
  ASSERT_TRUE(port.GetChar(c));
  EXPECT_EQ(c, 'y');
}

TEST(MemoryPort, DiscardInputEmptiesTheQueue) {
  MemoryPort port;
  port.PushInput("junk");
  port.DiscardInput();
  EXPECT_EQ(port.InputCount(), 0u);
}

TEST(MemoryPort, DroppedCarrierEndsTheWaitForInput) {
  FakeClock clock;
  MemoryPort port(&clock);
  EXPECT_TRUE(port.CarrierPresent());
  EXPECT_FALSE(port.WaitForInput(100));
  EXPECT_EQ(clock.NowMs(), 100);
  port.Far().DropCarrier();
  EXPECT_TRUE(port.WaitForInput(100));
  EXPECT_FALSE(port.CarrierPresent());
}

TEST(MemoryPort, InputWaitHookAnswersPrompts) {
  MemoryPort port;
  int calls = 0;
  port.SetInputWaitHook([&](MemoryPort& p) {
    if (++calls == 1) p.PushInput("1\r");
  });
  uint8_t c = 0;
  ASSERT_TRUE(port.GetChar(c));
  EXPECT_EQ(c, '1');
  ASSERT_TRUE(port.WaitForInput(0));
  ASSERT_TRUE(port.GetChar(c));
  EXPECT_EQ(c, '\r');
  EXPECT_FALSE(port.GetChar(c));
}

TEST(MemoryPort, WithoutClockTheLineCarriesAtOnce) {
  MemoryPort port;
  port.SendString(std::string(200, 'x'));
  EXPECT_TRUE(port.TransmitterEmpty());
  port.DrainOutput(182);
  EXPECT_EQ(port.StatusCode(), status::kOk);
  EXPECT_EQ(port.Far().DrainCalls(), 1);
  EXPECT_EQ(port.Far().LastDrainTicks(), 182);
}

TEST(MemoryPort, ClockDrivenDrainTakesTheLineTime) {
  FakeClock clock;
  MemoryPort port(&clock, 2400);  // 240 characters a second
  port.SendString(std::string(240, 'x'));
  EXPECT_FALSE(port.TransmitterEmpty());
  EXPECT_EQ(port.PendingOutput(), 240u);
  clock.Advance(500);
  EXPECT_EQ(port.PendingOutput(), 120u);
  port.DrainOutput(182);
  EXPECT_EQ(port.StatusCode(), status::kOk);
  EXPECT_TRUE(port.TransmitterEmpty());
  EXPECT_GE(clock.NowMs(), 1000);
  EXPECT_LE(clock.NowMs(), 1060);
}

TEST(MemoryPort, StalledLineTimesOutAfterTheGivenTicks) {
  FakeClock clock;
  MemoryPort port(&clock, 9600);
  port.Far().SetStalled(true);
  port.SendString("stuck");
  port.DrainOutput(182);
  EXPECT_EQ(port.StatusCode(), status::kTimeout);
  EXPECT_GE(clock.NowMs(), MsFromTicks(182));
  EXPECT_LE(clock.NowMs(), MsFromTicks(182) + 60);
  EXPECT_FALSE(port.TransmitterEmpty());
}

TEST(MemoryPort, AbortTestEndsTheDrainEarly) {
  FakeClock clock;
  MemoryPort port(&clock, 9600);
  port.Far().SetStalled(true);
  port.SetAbortTest([&] { return clock.NowMs() >= 1000; });
  port.SendString("stuck");
  port.DrainOutput(182);
  EXPECT_EQ(port.StatusCode(), status::kUserAborted);
  EXPECT_LT(clock.NowMs(), 1100);
}

TEST(MemoryPort, ErrorHookHearsFailures) {
  MemoryPort port;
  std::vector<uint16_t> heard;
  port.SetErrorHook([&](uint16_t s) { heard.push_back(s); });
  uint8_t c;
  port.GetChar(c);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], status::kNoChar);
}

TEST(MemoryPort, LineSettingsAndModemLines) {
  MemoryPort port(nullptr, 19200);
  EXPECT_EQ(port.GetLine().Speed, 19200);
  port.SetLine({0, Parity::kEven, 7, 1});
  EXPECT_EQ(port.GetLine().Speed, 19200);
  EXPECT_EQ(port.GetLine().Parity, Parity::kEven);
  port.SetLine({2400, Parity::kNone, 8, 1});
  EXPECT_EQ(port.GetLine().Speed, 2400);
  port.SetDtr(true);
  port.SetRts(true);
  EXPECT_TRUE(port.Far().Dtr());
  EXPECT_TRUE(port.Far().Rts());
  port.SetHardwareFlow(3686, 409);
  port.SetSoftwareFlow(3072, 1024);
  EXPECT_TRUE(port.HardwareFlow());
  EXPECT_TRUE(port.SoftwareFlow());
  EXPECT_EQ(port.Far().FullThreshold(), 3686);
  EXPECT_EQ(port.Far().XonThreshold(), 1024);
}

}  // namespace
}  // namespace leaf
