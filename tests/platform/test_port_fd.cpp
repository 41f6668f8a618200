// The descriptor back ends on real descriptors: pipes, socket pairs, a TCP
// loopback connection and a pty pair.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/base/clock.h"
#include "platform/serial/fd_port.h"
#include "platform/serial/open_port.h"
#include "platform/serial/telnet_port.h"
#include "platform/serial/tty_port.h"

namespace leaf {
namespace {

using namespace std::chrono;

// Reads until the line falls silent, not up to a count. The first wait is waitMs; after the first
// data it drops to 20 ms. An empty result therefore means that nothing came within waitMs, or that
// the other end is closed.
std::string ReadAvailable(int fd, int waitMs = 200) {
  std::string out;
  char buf[4096];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    waitMs = 20;
  }
  return out;
}

// A write may take less than it was given, so it is repeated from where it stopped. ASSERT_GT
// returns from this helper alone, which is why it is void; the calling test goes on after a
// failure.
void WriteAll(int fd, const std::string& s) {
  size_t at = 0;
  while (at < s.size()) {
    ssize_t n = write(fd, s.data() + at, s.size() - at);
    ASSERT_GT(n, 0);
    at += static_cast<size_t>(n);
  }
}

// Collects up to n characters before a deadline. Waiting in slices of 20 ms lets the deadline be
// checked, and after it the caller gets a short string that fails the comparison instead of a
// hang.
std::string TakeChars(Port& port, size_t n, int timeoutMs = 2000) {
  std::string out;
  auto end = steady_clock::now() + milliseconds(timeoutMs);
  while (out.size() < n && steady_clock::now() < end) {
    uint8_t c;
    if (port.GetChar(c))
      out.push_back(static_cast<char>(c));
    else
      port.WaitForInput(20);
  }
  return out;
}

// Two pipes named from the port's side: it reads toPort[0] and writes fromPort[1], and the test
// holds the other two ends. A test that closes an end early sets it to -1, or the destructor would
// close that number again.
struct Pipes {
  int toPort[2];
  int fromPort[2];
  Pipes() {
    EXPECT_EQ(pipe(toPort), 0);
    EXPECT_EQ(pipe(fromPort), 0);
  }
  ~Pipes() {
    for (int fd : {toPort[0], toPort[1], fromPort[0], fromPort[1]})
      if (fd >= 0) close(fd);
  }
};

TEST(FdPort, PipesCarryBothWays) {
  Pipes p;
  FdPort port(p.toPort[0], p.fromPort[1]);
  port.SendString("Hello\r\n");
  // On a plain descriptor 0xFF goes out once; the telnet port below doubles it.
  port.SendChar(0xFF);
  // The limit is given in timer ticks, about 18.2 to the second, so 182 is roughly ten seconds.
  port.DrainOutput(182);
  EXPECT_EQ(port.StatusCode(), status::kOk);
  EXPECT_TRUE(port.TransmitterEmpty());
  EXPECT_EQ(ReadAvailable(p.fromPort[0]), "Hello\r\n\xFF");
  WriteAll(p.toPort[1], "1\r");
  EXPECT_TRUE(port.WaitForInput(1000));
  EXPECT_EQ(TakeChars(port, 2), "1\r");
  uint8_t c;
  // With nothing left GetChar returns at once and says so in the status code.
  EXPECT_FALSE(port.GetChar(c));
  EXPECT_EQ(port.StatusCode(), status::kNoChar);
}

TEST(FdPort, EndOfInputIsLostCarrierAfterTheBytesBeforeIt) {
  Pipes p;
  FdPort port(p.toPort[0], p.fromPort[1]);
  WriteAll(p.toPort[1], "Q\r");
  close(p.toPort[1]);
  p.toPort[1] = -1;
  EXPECT_EQ(TakeChars(port, 2), "Q\r");
  // The end of the pipe has not been noticed yet: bytes that came before a hang-up are delivered
  // while the carrier still counts as present.
  EXPECT_TRUE(port.CarrierPresent());
  auto start = steady_clock::now();
  // WaitForInput also returns true when the carrier is lost. A waiting caller wakes up at once to
  // look at the carrier instead of sitting out the five seconds.
  EXPECT_TRUE(port.WaitForInput(5000));
  EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
  EXPECT_FALSE(port.CarrierPresent());
}

TEST(FdPort, WritingToAGoneReaderIsLostCarrierNotASignal) {
  Pipes p;
  FdPort port(p.toPort[0], p.fromPort[1]);
  close(p.fromPort[0]);
  p.fromPort[0] = -1;
  // A write to a pipe without a reader raises SIGPIPE, which by default ends the process, so
  // getting past this line is part of the test.
  port.SendString("anyone there?");
  port.DrainOutput(182);
  EXPECT_FALSE(port.CarrierPresent());
  // Output that can no longer be delivered is dropped; otherwise a drain on a dead line would wait
  // for its full limit.
  EXPECT_TRUE(port.TransmitterEmpty());
  EXPECT_TRUE(port.WaitForInput(0));
}

TEST(FdPort, ReceiveQueueStaysBoundedWhileTheCallerFloods) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  FdPort port(sv[0], sv[0]);
  // The test writes and reads in one thread. With a blocking socket it would hang as soon as the
  // kernel's buffer is full; this way write fails and the loop goes on.
  fcntl(sv[1], F_SETFL, O_NONBLOCK);
  std::string chunk(65536, 'x');
  size_t written = 0;
  for (int i = 0; i < 64; ++i) {
    ssize_t n = write(sv[1], chunk.data(), chunk.size());
    if (n > 0) written += static_cast<size_t>(n);
    EXPECT_LE(port.InputCount(), port.ReceiveCapacity());
  }
  // More went out than the port may hold, so the rest was waiting in the kernel and not in the
  // port's queue.
  EXPECT_GT(written, port.ReceiveCapacity());
  EXPECT_LE(port.InputCount(), 4096u);
  // Taking characters makes room; everything arrives in the end.
  size_t taken = 0;
  uint8_t c;
  while (port.WaitForInput(100))
    while (port.GetChar(c)) ++taken;
  EXPECT_EQ(taken, written);
  close(sv[0]);
  close(sv[1]);
}

TEST(FdPort, DiscardInputDropsWhatHasArrived) {
  Pipes p;
  FdPort port(p.toPort[0], p.fromPort[1]);
  // 10000 bytes are more than the port's queue of at most 4096, so DiscardInput has to empty the
  // pipe behind it as well. The 'k' that follows must be the first character seen.
  WriteAll(p.toPort[1], std::string(10000, 'j'));
  EXPECT_TRUE(port.WaitForInput(500));
  port.DiscardInput();
  EXPECT_EQ(port.InputCount(), 0u);
  WriteAll(p.toPort[1], "k");
  EXPECT_EQ(TakeChars(port, 1), "k");
}

TEST(FdPort, DrainGivesUpOnACallerWhoStopsReading) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  FdPort port(sv[0], sv[0]);
  // Blocks are sent until the port has to keep some output itself, which happens once the socket
  // takes no more.
  std::string block(4096, 'z');
  while (port.QueuedOutput() == 0) port.SendString(block);  // the kernel is full
  auto start = steady_clock::now();
  port.DrainOutput(18);  // about one second
  auto took = steady_clock::now() - start;
  EXPECT_EQ(port.StatusCode(), status::kTimeout);
  EXPECT_GE(took, milliseconds(900));
  EXPECT_LT(took, milliseconds(3000));
  // Running out of time does not throw the output away; it stays queued, and the second drain
  // below has something to wait for.
  EXPECT_FALSE(port.TransmitterEmpty());

  int polls = 0;
  // The test is asked repeatedly during the wait. Its third answer is yes, which ends a drain of
  // about ten seconds in less than one.
  port.SetAbortTest([&] { return ++polls >= 3; });
  start = steady_clock::now();
  port.DrainOutput(182);
  EXPECT_EQ(port.StatusCode(), status::kUserAborted);
  EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
  close(sv[0]);
  close(sv[1]);
}

// A clock that moves a second each time it is read: the ten seconds a send
// may stay stuck pass in a few reads.
class SteppingClock final : public Clock {
 public:
  // Ten reads add up to ten seconds. The function is const in the interface, so the counter has to
  // be mutable.
  int64_t NowMs() const override { return now_ += 1000; }
  // Moves the time on without sleeping.
  void SleepMs(int64_t ms) override { now_ += ms; }

 private:
  mutable int64_t now_ = 0;
};

TEST(FdPort, SendStuckForTenSecondsOfItsClockGivesUpTheQueue) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  FdPort port(sv[0], sv[0]);
  SteppingClock clock;
  // Set before the first send, which otherwise would measure its ten seconds by another clock.
  port.SetClock(clock);
  auto start = steady_clock::now();
  // More than the kernel and the send queue hold, to a side that reads nothing.
  port.SendString(std::string(8 * 1024 * 1024, 's'));
  EXPECT_EQ(port.StatusCode(), status::kBufferFull);
  // Unlike a drain that times out, a stuck send empties the queue, so later output does not wait
  // behind data nobody reads.
  EXPECT_EQ(port.QueuedOutput(), 0u);
  // Real time: the port's own clock, not the wall, ran out.
  EXPECT_LT(steady_clock::now() - start, milliseconds(5000));
  // The line still works once the far side reads again.
  ReadAvailable(sv[1], 50);
  port.SendString("after");
  EXPECT_EQ(port.StatusCode(), status::kOk);
  close(sv[0]);
  close(sv[1]);
}

TEST(FdPort, AbortTestIsNotAskedWhenNothingWaits) {
  Pipes p;
  FdPort port(p.toPort[0], p.fromPort[1]);
  int polls = 0;
  // This test would say yes on the first question, so a single poll would both count and abort the
  // drain.
  port.SetAbortTest([&] { return ++polls > 0; });
  port.SendString("fits in the pipe");
  port.DrainOutput(182);
  EXPECT_EQ(port.StatusCode(), status::kOk);
  EXPECT_EQ(polls, 0);  // a key typed by the sysop is not eaten for nothing
}

TEST(TelnetPort, DoublesIacOnTheWireAndAnswersRequests) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  TelnetPort port(sv[0]);
  EXPECT_TRUE(port.IsTelnet());
  // The literal is in two parts because 'b' is a hex digit and would be taken into the escape.
  port.SendString(std::string("a\xFF" "b", 3));
  port.DrainOutput(182);
  EXPECT_EQ(ReadAvailable(sv[1]), std::string("a\xFF\xFF" "b", 4));
  // The bytes are a DO ECHO request, the character '1', a doubled 0xFF and CR NUL. The request is
  // taken out and answered, the pair becomes one 0xFF and the NUL after CR is dropped, which
  // leaves three characters. The length 8 is given because the string holds a NUL.
  WriteAll(sv[1], std::string("\xFF\xFD\x01" "1\xFF\xFF\r\0", 8));
  EXPECT_EQ(TakeChars(port, 3), "1\xFF\r");
  EXPECT_EQ(ReadAvailable(sv[1]), "\xFF\xFB\x01");  // WILL ECHO
  close(sv[1]);
  EXPECT_TRUE(port.WaitForInput(2000));
  EXPECT_FALSE(port.CarrierPresent());
  // The port was handed this descriptor and leaves it open, so the test closes it.
  close(sv[0]);
}

// The server's offers on a connection nobody negotiated: WILL ECHO, WILL
// SGA, DO SGA, WILL BINARY.
const std::string kOffers("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x1F", 15);

TEST(WrapHandle, TcpConnectionSpeaksTelnetAndPipeDoesNot) {
  int lst = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port number is 0, so the kernel picks a free one. getsockname reads it back into the same
  // address, which both connects below use.
  ASSERT_EQ(bind(lst, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(lst, reinterpret_cast<sockaddr*>(&a), &len);
  // With a backlog a connection is completed before accept is called, so one thread can play both
  // sides.
  listen(lst, 1);
  int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int server = accept(lst, nullptr, nullptr);
  EXPECT_EQ(ClassifyHandle(server), HandleKind::kTcpSocket);

  PortRequest req;
  req.Line.Speed = 19200;
  // Starts at 1 so that the 0 below shows that WrapHandle set it.
  uint16_t status = 1;
  auto port = WrapHandle(server, false, req, status);
  ASSERT_TRUE(port);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(port->IsTelnet());
  // A socket has no line speed; the requested one is kept and reported.
  EXPECT_EQ(port->GetLine().Speed, 19200);
  // Small writes go out at once: no waiting for the caller's delayed ACK.
  int nodelay = 0;
  len = sizeof nodelay;
  getsockopt(server, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
  EXPECT_NE(nodelay, 0);
  port->SendChar(0xFF);
  port->DrainOutput(182);
  // Output waits corked for whole segments until the door looks for the
  // caller's answer; then it goes at once.
  EXPECT_FALSE(port->WaitForInput(0));
  // The offers come first, then the 0xFF in its doubled form.
  EXPECT_EQ(ReadAvailable(client, 50), kOffers + "\xFF\xFF");
  close(client);
  EXPECT_TRUE(port->WaitForInput(2000));
  EXPECT_FALSE(port->CarrierPresent());
  // The port goes before its descriptor is closed, since the number may be given out again by the
  // next accept.
  port.reset();
  close(server);

  // The sysop says the socket is raw (an SSH or RLogin passthru): every
  // byte passes as it is, both ways, and nothing is offered.
  client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  server = accept(lst, nullptr, nullptr);
  req.RawSocket = true;
  port = WrapHandle(server, true, req, status);
  ASSERT_TRUE(port);
  EXPECT_FALSE(port->IsTelnet());
  // The same kinds of bytes that a telnet port changes: a request and a CR NUL. Here all five must
  // arrive unaltered, and the lack of an answer is checked further down.
  port->SendString(std::string("\xFF\xFD\x01\r\0", 5));
  port->DrainOutput(182);
  EXPECT_FALSE(port->WaitForInput(0));
  EXPECT_EQ(ReadAvailable(client, 50), std::string("\xFF\xFD\x01\r\0", 5));
  WriteAll(client, std::string("\xFF\xFD\x01\r\0", 5));
  EXPECT_EQ(TakeChars(*port, 5), std::string("\xFF\xFD\x01\r\0", 5));
  EXPECT_EQ(ReadAvailable(client), "");
  // The same request is used again below.
  req.RawSocket = false;
  port.reset();
  close(client);
  close(server);
  close(lst);

  Pipes p;
  EXPECT_EQ(ClassifyHandle(p.toPort[0]), HandleKind::kStream);
  EXPECT_EQ(ClassifyHandle(12345), HandleKind::kInvalid);
  // For a number that is not open the result is empty and the reason is in status.
  EXPECT_FALSE(WrapHandle(12345, false, req, status));
  EXPECT_NE(status, 0);
}

// A pseudo terminal for each test: master_ plays the caller and slave_ is the tty the port works
// on. A test that closes one early sets it to -1 for TearDown.
class PtyPair : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  int master_ = -1, slave_ = -1;
  std::string path_;
};

TEST_F(PtyPair, AdoptedTtyIsRawAndCarriesEveryByte) {
  uint16_t status = 1;
  auto port = TtyPort::Adopt(slave_, slave_, {19200, Parity::kNone, 8, 1}, 4096, 4096,
                             kDefaultPortOptions, status);
  ASSERT_TRUE(port);
  EXPECT_EQ(status, 0);
  termios t{};
  // The settings belong to the terminal and not to a descriptor, so slave_ shows what the port has
  // set.
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & PARENB, 0u);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_NE(t.c_cflag & HUPCL, 0u);  // default options drop DTR on close

  // Taking kDropOnClose out of the options must clear HUPCL at once, without opening the port
  // again.
  port->SetOptions(port->Options() & ~(kRestoreOnClose | kDropOnClose));
  // The marks are about nine tenths and one tenth of the 4096 given to Adopt; those for XON and
  // XOFF below are three quarters and one quarter.
  port->SetHardwareFlow(3686, 409);
  port->SetSoftwareFlow(3072, 1024);
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(t.c_cflag & HUPCL, 0u);
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_TRUE(port->HardwareFlow());

  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  all.erase(all.find('\x11'), 1);  // XON and XOFF are the line's own
  all.erase(all.find('\x13'), 1);
  port->SendString(all);
  port->DrainOutput(182);
  EXPECT_TRUE(port->TransmitterEmpty());
  EXPECT_EQ(ReadAvailable(master_), all);
  WriteAll(master_, all);
  EXPECT_EQ(TakeChars(*port, all.size()), all);
  EXPECT_EQ(port->ModemLines(), -1);  // a pty has no modem lines
  EXPECT_TRUE(port->CarrierPresent());
}

TEST_F(PtyPair, ReceivedXoffHoldsOutputUntilXon) {
  uint16_t status;
  auto port = TtyPort::Adopt(slave_, slave_, {38400}, 4096, 4096, 0, status);
  ASSERT_TRUE(port);
  port->SetSoftwareFlow(3072, 1024);
  // Written on the master side, the XOFF reaches the slave as if the caller had typed it.
  WriteAll(master_, "\x13");
  // Gives the terminal driver time to act on the XOFF before output starts.
  usleep(50000);
  port->SendString("held");
  // Nine ticks are about half a second. The text stays held after the timeout and goes out with
  // the second drain, once the XON has come.
  port->DrainOutput(9);
  EXPECT_EQ(port->StatusCode(), status::kTimeout);
  EXPECT_EQ(ReadAvailable(master_, 100), "");
  WriteAll(master_, "\x11");
  port->DrainOutput(182);
  EXPECT_EQ(port->StatusCode(), status::kOk);
  EXPECT_EQ(ReadAvailable(master_, 1000), "held");
}

TEST_F(PtyPair, ClosedCallerSideIsAHangUp) {
  uint16_t status;
  auto port = TtyPort::Adopt(slave_, slave_, {38400}, 4096, 4096, 0, status);
  ASSERT_TRUE(port);
  // Closing the master hangs up the slave, and the port has to notice this while waiting as well
  // as drop output sent afterwards.
  close(master_);
  master_ = -1;
  auto start = steady_clock::now();
  EXPECT_TRUE(port->WaitForInput(5000));
  EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
  EXPECT_FALSE(port->CarrierPresent());
  port->SendString("into the void");
  port->DrainOutput(182);
  EXPECT_TRUE(port->TransmitterEmpty());
}

TEST_F(PtyPair, OpenedByPathWithSpeedsAndParity) {
  uint16_t status = 1;
  auto port = TtyPort::OpenDevice(path_, {2400, Parity::kEven, 7, 2}, 4096, 4096,
                                  kDefaultPortOptions & ~kDropOnClose, status);
  ASSERT_TRUE(port);
  termios t{};
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  // A pty keeps 8N1 whatever is asked; the port reports what was set.
  EXPECT_EQ(port->GetLine().Parity, Parity::kEven);
  EXPECT_EQ(port->GetLine().DataBits, 7);
  EXPECT_EQ(port->GetLine().StopBits, 2);
  port->SetLine({0, Parity::kNone, 8, 1});  // speed 0: unchanged
  ASSERT_EQ(tcgetattr(slave_, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
  EXPECT_EQ(port->GetLine().Parity, Parity::kNone);
  EXPECT_EQ(port->GetLine().Speed, 2400);
  // Beyond the highest supported speed: the request is refused as a whole and the old speed stays
  // in force.
  port->SetLine({300000});
  EXPECT_EQ(port->StatusCode(), status::kBadBaud);
  EXPECT_EQ(port->GetLine().Speed, 2400);
}

TEST_F(PtyPair, RestoresTheTerminalWhenAsked) {
  termios before{};
  tcgetattr(slave_, &before);
  {
    uint16_t status;
    auto port = TtyPort::Adopt(slave_, slave_, {9600}, 4096, 4096, kRestoreOnClose, status);
    ASSERT_TRUE(port);
  }
  termios after{};
  tcgetattr(slave_, &after);
  // Raw mode clears local flags such as ICANON and ECHO, so equal flags mean that the old ones are
  // back.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

// Counts the open descriptors below 1024. Comparing the number before and after a port's life
// shows whether it left one open.
size_t OpenDescriptors() {
  size_t n = 0;
  for (int fd = 0; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) >= 0) ++n;
  return n;
}

// A handed-over tty is the BBS's open file: its blocking flag is never
// changed, and the port still moves a large download at full pace through
// a description of its own.
TEST_F(PtyPair, HandedOverBlockingTtyCarriesAMegabyteAndKeepsItsFlags) {
  struct Case {
    const char* name;
    bool adopt;  // TtyPort::Adopt (a -h descriptor) or a plain FdPort
  } cases[] = {{"TtyPort::Adopt", true}, {"FdPort", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The blocking flag belongs to the open file description, which the BBS shares with the door.
    // Setting it through slave_ would change the BBS's reads and writes too.
    int flagsBefore = fcntl(slave_, F_GETFL);
    ASSERT_EQ(flagsBefore & O_NONBLOCK, 0);
    size_t fdsBefore = OpenDescriptors();
    std::string data(1 << 20, '\0');
    // A simple generator with a fixed start gives the same megabyte on each run. The top byte is
    // taken because the low bits of such a generator repeat quickly.
    uint32_t x = 12345;
    for (char& ch : data) {
      x = x * 1103515245u + 12345u;
      ch = static_cast<char>(x >> 24);
    }
    // A plain FdPort does not touch terminal settings, so the test sets raw mode itself; otherwise
    // the driver could change line ends in the data. Adopt does this on its own.
    if (!c.adopt) {
      termios raw{};
      ASSERT_EQ(tcgetattr(slave_, &raw), 0);
      cfmakeraw(&raw);
      ASSERT_EQ(tcsetattr(slave_, TCSANOW, &raw), 0);
    }
    std::string got;
    // A pty buffers far less than a megabyte, so someone must read while the port sends. The
    // string got belongs to this thread until the join below, and the 30 seconds keep a stalled
    // transfer from waiting for ever.
    std::thread reader([&] {
      char buf[65536];
      auto end = steady_clock::now() + seconds(30);
      while (got.size() < data.size() && steady_clock::now() < end) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
    });
    {
      std::unique_ptr<FdPort> port;
      if (c.adopt) {
        uint16_t status = 1;
        port = TtyPort::Adopt(slave_, slave_, {115200}, 4096, 4096, 0, status);
        ASSERT_TRUE(port);
      } else {
        port = std::make_unique<FdPort>(slave_, slave_);
      }
      EXPECT_TRUE(port->OwnDescription());
      // The port still names the descriptor it was given, although the data goes through its own.
      EXPECT_EQ(port->ReadFd(), slave_);
      EXPECT_EQ(port->WriteFd(), slave_);
      const auto* p = reinterpret_cast<const uint8_t*>(data.data());
      // 1019 full pieces of 1029 bytes and a last one of 25 make up the 1048576, so the pieces do
      // not line up with powers of two.
      for (size_t at = 0; at < data.size(); at += 1029) {
        port->SendBytes(p + at, std::min<size_t>(1029, data.size() - at));
        ASSERT_EQ(port->StatusCode(), status::kOk) << at;
      }
      // 546 ticks are about thirty seconds, as long as the reader is willing to wait.
      port->DrainOutput(546);
      EXPECT_EQ(port->StatusCode(), status::kOk);
      EXPECT_TRUE(port->CarrierPresent());
      // Input arrives through the port's own description too.
      reader.join();
      WriteAll(master_, "ack");
      EXPECT_EQ(TakeChars(*port, 3), "ack");
      // Checked while the port is still open, since a flag that was changed and later put back
      // would escape the check after the block.
      EXPECT_EQ(fcntl(slave_, F_GETFL), flagsBefore);
    }
    // A plain comparison inside EXPECT_TRUE, because EXPECT_EQ would print both megabytes on
    // failure.
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes";
    // The BBS's descriptor is still open and still blocking; the port's own
    // is gone with it.
    EXPECT_EQ(fcntl(slave_, F_GETFL), flagsBefore);
    EXPECT_EQ(OpenDescriptors(), fdsBefore);
    ASSERT_EQ(write(slave_, "x", 1), 1);
    EXPECT_EQ(ReadAvailable(master_), "x");
  }
}

// The master side of a pty opened again would be a new pty: such a
// descriptor is written in pieces, as it is.
TEST_F(PtyPair, PtyMasterIsNotOpenedAgain) {
  // Without raw mode the slave would hold "to the slave" back until a line end came, and would
  // echo what the master writes.
  termios raw{};
  ASSERT_EQ(tcgetattr(slave_, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &raw), 0);
  FdPort port(master_, master_);
  EXPECT_FALSE(port.OwnDescription());
  port.SendString("to the slave");
  port.DrainOutput(182);
  EXPECT_EQ(ReadAvailable(slave_), "to the slave");
  WriteAll(slave_, "back");
  EXPECT_EQ(TakeChars(port, 4), "back");
}

// A descriptor whose tty is already non-blocking (opened by the door
// itself) needs no second description.
TEST_F(PtyPair, NonBlockingTtyIsUsedAsGiven) {
  // Opening by path gives a description separate from slave_, so O_NONBLOCK applies to this one
  // alone. O_NOCTTY keeps the terminal from becoming the controlling one of the test process.
  int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  {
    FdPort port(fd, fd);
    EXPECT_FALSE(port.OwnDescription());
  }
  close(fd);
}

TEST(TtyPort, RefusesSpeedsOutsideTheUartsRange) {
  struct Case {
    int32_t speed;
    bool ok;
  } cases[] = {{109, false}, {110, true}, {2400, true}, {14400, true},
               {115200, true}, {115201, false}, {0, false}};
  // B0 is the answer for a speed that is refused. Both ends of the range, 110 and 115200, are
  // allowed and their outer neighbours are not.
  for (auto c : cases) EXPECT_EQ(TermiosSpeed(c.speed) != B0, c.ok) << c.speed;
  EXPECT_EQ(TermiosSpeed(19200), static_cast<speed_t>(B19200));
  // There is no termios constant for 28800, so the next higher one is used.
  EXPECT_EQ(TermiosSpeed(28800), static_cast<speed_t>(B38400));
  uint16_t status = 0;
  EXPECT_FALSE(TtyPort::Open(0, {200000}, 4096, 4096, 0, status));
  // The speed is judged before the device, so the result is the same on a machine without this
  // serial port.
  EXPECT_EQ(status, status::kBadBaud);
  // Ports run from 0 to 7, and 8 is the first number outside.
  EXPECT_FALSE(TtyPort::Open(8, {2400}, 4096, 4096, 0, status));
  EXPECT_EQ(status, status::kBadPort);
  EXPECT_FALSE(TtyPort::OpenDevice("/nonexistent/ttyS9", {2400}, 4096, 4096, 0, status));
  EXPECT_NE(status, 0);
  // This device opens without trouble but is not a terminal, so it must be refused after opening.
  EXPECT_FALSE(TtyPort::OpenDevice("/dev/null", {2400}, 4096, 4096, 0, status));
  EXPECT_NE(status, 0);
  EXPECT_EQ(TtyPort::DevicePath(0), "/dev/ttyS0");
  EXPECT_EQ(TtyPort::DevicePath(7), "/dev/ttyS7");
}

}  // namespace
}  // namespace leaf

namespace leaf {
namespace {

// The kernel's consoles as /proc/consoles lists them: the serial console,
// the front virtual console (tty0 stands for every one of them), and
// /dev/console itself, which is always one.
TEST(SystemConsole, KnownByDeviceNumber) {
  const std::string serial = "ttyS0                -W- (EC Np a)    4:64\n";
  const std::string both = "tty0                 -WU (EC p  )    4:0\nttyS1 -W- (E p a) 4:65\n";
  struct Case {
    const char* procConsoles;
    unsigned major, minor;
    bool console;
  } cases[] = {
      {serial.c_str(), 4, 64, true},  {serial.c_str(), 4, 65, false}, {serial.c_str(), 136, 3, false},
      {serial.c_str(), 5, 1, true},   {serial.c_str(), 4, 1, false},  {both.c_str(), 4, 3, true},
      {both.c_str(), 4, 65, true},    {both.c_str(), 4, 64, false},   {"", 5, 1, true},
      {"", 4, 64, false},             {"garbage\n::\n", 4, 64, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsConsoleDevice(makedev(c.major, c.minor), c.procConsoles), c.console)
        << c.major << ":" << c.minor << " in " << c.procConsoles;
  }
  // A pty by its path is never the console; a missing path is not either.
  EXPECT_FALSE(IsSystemConsole("/dev/ptmx"));
  EXPECT_FALSE(IsSystemConsole("/nowhere/ttyS0"));
  EXPECT_TRUE(IsSystemConsole("/dev/console"));
}

}  // namespace
}  // namespace leaf
