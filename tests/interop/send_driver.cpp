// Test driver: sends one file with the protocol of a menu key over standard
// input/output (a pty or pipes), the way the door's download does, and
// prints the result line on standard error. Exit code 0 on success.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/base/clock.h"
#include "platform/serial/fd_port.h"
#include "platform/serial/telnet_port.h"
#include "platform/serial/tty_port.h"
#include "platform/base/status.h"
#include "transfer/protocol_table.h"
#include "transfer/transfer_status.h"
#include "platform/console/console.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: send_driver KEY FILE [--telnet] [--open-tty] [--speed N] [--abort-after-ms N]\n"
                 "                   [--reply-wait-ticks N] [--handshake-wait-ticks N] [--show-window]\n");
    return 2;
  }
  char key = argv[1][0];
  std::string file = argv[2];
  int32_t speed = 115200;
  long abortAfter = -1;
  // --telnet: standard input is a socket to a telnet client (the door's
  // telnet line). --open-tty: open standard input's tty again by its name,
  // the way the door opens a COM port (its own non-blocking descriptor).
  bool telnet = false, openTty = false;
  // XMODEM family only: waits shorter than the door's, so that fault tests
  // end in seconds.
  int replyWait = -1, handshakeWait = -1;
  // --show-window: draw the door's status window on an in-memory screen and
  // print its rows (UTF-8) on standard error at the end.
  bool showWindow = false;
  for (int i = 3; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--telnet")) telnet = true;
    else if (!std::strcmp(argv[i], "--open-tty")) openTty = true;
    if (!std::strcmp(argv[i], "--speed") && i + 1 < argc) speed = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--abort-after-ms") && i + 1 < argc) abortAfter = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--show-window")) showWindow = true;
    else if (!std::strcmp(argv[i], "--reply-wait-ticks") && i + 1 < argc) replyWait = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--handshake-wait-ticks") && i + 1 < argc) handshakeWait = std::atoi(argv[++i]);
  }
  if (isatty(0)) {
    termios t{};
    tcgetattr(0, &t);
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
  }
  leaf::MonotonicClock clock;
  std::unique_ptr<leaf::Port> owned;
  if (telnet) {
    owned = std::make_unique<leaf::TelnetPort>(0);
  } else if (openTty && isatty(0)) {
    leaf::LineSettings want;
    want.Speed = speed;
    uint16_t st = 0;
    owned = leaf::TtyPort::OpenDevice(ttyname(0), want, 4096, 4096, leaf::kRaiseOnOpen, st);
    if (!owned) {
      std::fprintf(stderr, "cannot open %s: %u\n", ttyname(0), st);
      return 2;
    }
  } else {
    owned = std::make_unique<leaf::FdPort>(0, 1);
  }
  leaf::Port& port = *owned;
  leaf::LineSettings line = port.GetLine();
  line.Speed = speed;
  port.SetLine(line);
  int64_t start = clock.NowMs();
  if (abortAfter >= 0) port.SetAbortTest([&] { return clock.NowMs() - start >= abortAfter; });
  std::unique_ptr<leaf::Sender> sender;
  if ((replyWait > 0 || handshakeWait > 0) && key >= '1' && key <= '4') {
    leaf::XmodemSettings xs;
    xs.ReplyWaitTicks = replyWait > 0 ? replyWait : 182;
    xs.HandshakeWaitTicks = handshakeWait > 0 ? handshakeWait : 182;
    static const leaf::XmodemVariant kVariants[] = {leaf::XmodemVariant::kXmodem, leaf::XmodemVariant::kXmodem1K,
                                                    leaf::XmodemVariant::kYmodem, leaf::XmodemVariant::kYmodemG};
    sender = leaf::MakeXmodemSender(port, clock, kVariants[key - '1'], xs);
    sender->SetEstimateParams(leaf::FindProtocolRow(key)->Estimate);
  } else {
    sender = leaf::CreateSenderForKey(key, port, clock);
  }
  if (!sender) {
    std::fprintf(stderr, "no sender for key %c\n", key);
    return 2;
  }
  leaf::LocalConsole console(leaf::LocalConsole::Mode::kMemory);
  if (showWindow) {
    sender->SetStatusRoutine([&console](leaf::Sender& s, bool starting, bool ending) {
      leaf::ShowTransferStatus(console, s, starting, ending);
    });
  }
  sender->SetFile(file);
  uint16_t status = sender->Transmit();
  if (showWindow) {
    for (int row = 4; row <= 22; ++row) {
      std::string line = "window|";
      for (int col = 1; col <= 80; ++col) line += leaf::Cp437ToUtf8(console.screen().At(row, col).Ch);
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  if (status == 0) std::fprintf(stderr, "Upload complete\n");
  else std::fprintf(stderr, "Upload failed: %s\n", leaf::StatusText(status).c_str());
  std::fprintf(stderr, "bytes=%lld blockerrors=%d totalerrors=%d kind=%s\n",
               static_cast<long long>(sender->BytesSent()), sender->BlockErrors(), sender->TotalErrors(),
               leaf::ProtocolKindName(sender->Kind()));
  // The far side's own words, when it ended the transfer with some.
  if (!sender->RemoteMessage().empty()) std::fprintf(stderr, "message=%s\n", sender->RemoteMessage().c_str());
  return status == 0 ? 0 : 1;
}
