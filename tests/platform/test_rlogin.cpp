// The server's side of the RLogin opening: the fields it reads, however the
// bytes arrive, and every way an opening can fail.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/clock.h"
#include "platform/serial/memory_port.h"
#include "platform/serial/rlogin.h"

namespace leaf {
namespace {

using namespace std::string_literals;

const std::string kOpening = "\0ann\0Ann Example\0ansi-bbs/38400\0"s;

TEST(RLoginHandshake, ReadsTheFieldsAnswersNulAndLeavesWhatFollows) {
  FakeClock clock;
  MemoryPort port;
  port.PushInput(kOpening + "1\r");
  std::string why;
  auto r = RLoginHandshake(port, clock, 30000, &why);
  ASSERT_TRUE(r) << why;
  EXPECT_EQ(r->ClientUser, "ann");
  EXPECT_EQ(r->ServerUser, "Ann Example");
  EXPECT_EQ(r->Terminal, "ansi-bbs");
  EXPECT_EQ(r->Speed, 38400);
  EXPECT_EQ(port.TakeSent(), "\0"s);
  EXPECT_EQ(port.InputCount(), 2u);  // the keys typed early stay
}

TEST(RLoginHandshake, AnOpeningByteByByteIsTheSame) {
  FakeClock clock;
  MemoryPort port;
  size_t next = 0;
  // One byte each time the handshake waits, as a slow line brings them.
  port.SetInputWaitHook([&](MemoryPort& p) {
    if (next < kOpening.size()) p.Far().PushByte(static_cast<uint8_t>(kOpening[next++]));
  });
  auto r = RLoginHandshake(port, clock, 30000, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ServerUser, "Ann Example");
  EXPECT_EQ(r->Terminal, "ansi-bbs");
}

TEST(RLoginHandshake, TerminalWithoutSpeedAndEmptyFields) {
  FakeClock clock;
  MemoryPort port;
  port.PushInput("\0\0\0xterm\0"s);
  auto r = RLoginHandshake(port, clock, 30000, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ClientUser, "");
  EXPECT_EQ(r->ServerUser, "");
  EXPECT_EQ(r->Terminal, "xterm");
  EXPECT_EQ(r->Speed, 0);
}

TEST(RLoginHandshake, Failures) {
  struct Case {
    std::string input;
    bool drop;
    const char* why;
  } cases[] = {
      {"ann\0x\0y\0"s, false, "the opening does not start with NUL"},
      {"\0"s + std::string(300, 'a') + "\0"s, false, "a field of the opening is too long"},
      {"\0ann\0Ann"s, false, "no opening in time"},
      {"\0ann\0"s, true, "the line dropped"},
      {"", false, "no opening in time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FakeClock clock;
    MemoryPort port(&clock);
    port.PushInput(c.input);
    if (c.drop) port.Far().DropCarrier();
    std::string why;
    EXPECT_FALSE(RLoginHandshake(port, clock, 30000, &why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(port.Sent(), "");  // nothing is answered
    EXPECT_LE(clock.NowMs(), 30250);
  }
}

}  // namespace
}  // namespace leaf
