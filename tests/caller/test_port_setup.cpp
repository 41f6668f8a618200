// SetUpCommunications on real descriptors: a pty handed over as the
// caller's line, and lines that cannot be opened.
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "caller/caller_terminal.h"
#include "caller/communications.h"
#include "platform/base/clock.h"
#include "platform/base/exit.h"
#include "platform/serial/tty_port.h"

namespace leaf {
namespace {

// The terminal starts with no port because SetUpCommunications needs a terminal before it can
// return one. The initialisers use the members above them, so the order must be kept.
struct World {
  DoorSettings settings;
  LocalConsole console{LocalConsole::Mode::kMemory};
  FakeClock clock;
  CallerTerminal terminal{settings, console, nullptr, clock};
};

// Joins all the rows so that a message is found wherever it was printed. A message that wrapped
// onto a second row would not match.
std::string ScreenText(LocalConsole& c) {
  std::string all;
  for (int r = 1; r <= c.screen().Rows(); ++r) all += c.screen().RowText(r) + "\n";
  return all;
}

TEST(SetUpCommunications, HandedOverTtyGetsTheDoorsLineSettings) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  World w;
  w.settings.LocalMode = false;
  // The slave end plays the line handed over to the door; the master end is the caller's side and
  // stays open throughout.
  w.settings.HandleFd = slave;
  w.settings.BaudRate = 2400;
  w.settings.LockedBaudRate = 19200;
  auto port = SetUpCommunications(w.settings, w.terminal);
  ASSERT_TRUE(port);
  EXPECT_EQ(port->GetLine().Speed, 19200);  // the locked rate wins
  EXPECT_EQ(port->GetLine().DataBits, 8);
  EXPECT_EQ(port->GetLine().StopBits, 1);
  // A handed-over line is neither put back nor hung up on close, since the caller must still be
  // connected when the door ends.
  EXPECT_EQ(port->Options() & (kRestoreOnClose | kDropOnClose), 0u);
  EXPECT_TRUE(port->HardwareFlow());
  EXPECT_TRUE(port->SoftwareFlow());
  termios t{};
  // Reads the settings from the descriptor itself, to show that they reached the line and not just
  // the port object's own record.
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_EQ(t.c_cflag & HUPCL, 0u);
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_FALSE(port->IsTelnet());

  // The abort test is the sysop's ESC.
  EXPECT_FALSE(port->AbortRequested());
  w.console.keyboard().Push({27, 1});
  EXPECT_TRUE(port->AbortRequested());
  port.reset();
  // Released without a hang-up: the line keeps the door's settings.
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  close(master);
  close(slave);
}

TEST(SetUpCommunications, WithoutALockedRateTheBbsRateIsTheLines) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  World w;
  w.settings.HandleFd = slave;
  w.settings.BaudRate = 2400;
  auto port = SetUpCommunications(w.settings, w.terminal);
  ASSERT_TRUE(port);
  EXPECT_EQ(port->GetLine().Speed, 2400);
  port.reset();
  close(master);
  close(slave);
}

// Expects the set-up to throw ProgramExit with code 1, unlike the 0 of a lost carrier or expired
// time, and to leave the message on the local screen. It returns void because FAIL() needs that.
void ExpectFatal(World& w) {
  try {
    SetUpCommunications(w.settings, w.terminal);
    FAIL() << "the set-up should have ended the door";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.Code, 1);
  }
  EXPECT_NE(ScreenText(w.console).find("Leafdoor Error : Error initializing communications port"),
            std::string::npos)
      << ScreenText(w.console);
}

TEST(SetUpCommunications, ClosedDescriptorIsAFatalError) {
  World w;
  // A number high enough that the test process is not expected to have it open.
  w.settings.HandleFd = 987;
  ExpectFatal(w);
}

TEST(SetUpCommunications, AbsentComPortIsAFatalError) {
  struct stat st;
  // The index counts from 0, so 7 is COM8. Where the device exists it might open, and the test
  // would prove nothing.
  if (stat("/dev/ttyS7", &st) == 0) GTEST_SKIP() << "this machine has a COM8";
  World w;
  w.settings.PortIndex = 7;
  ExpectFatal(w);
}

TEST(SetUpCommunications, SpeedOutsideTheUartsRangeIsAFatalError) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  World w;
  w.settings.HandleFd = slave;
  // The descriptor is good, so the rate alone must cause the failure.
  w.settings.LockedBaudRate = 230400;
  ExpectFatal(w);
  pollfd p{master, POLLIN, 0};
  // Zero means that 50 ms passed with nothing to read. The slave is closed only afterwards, since
  // a hang-up would also make poll return.
  EXPECT_EQ(poll(&p, 1, 50), 0);  // nothing reached the caller
  close(master);
  close(slave);
}

}  // namespace
}  // namespace leaf
