// Test driver: sends one file with the protocol of a menu key over standard
// input/output (a pty or pipes), the way the door's download does, and
// prints the result line on standard error. Exit code 0 on success.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/clock.h"
#include "platform/serial/fd_port.h"
#include "shared/status_text.h"
#include "transfer/protocol_table.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: send_driver KEY FILE [--telnet] [--speed N] [--abort-after-ms N]\n");
    return 2;
  }
  char key = argv[1][0];
  std::string file = argv[2];
  int32_t speed = 115200;
  long abortAfter = -1;
  for (int i = 3; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--speed") && i + 1 < argc) speed = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--abort-after-ms") && i + 1 < argc) abortAfter = std::atol(argv[++i]);
  }
  if (isatty(0)) {
    termios t{};
    tcgetattr(0, &t);
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
  }
  leaf::MonotonicClock clock;
  leaf::FdPort port(0, 1);
  leaf::LineSettings line = port.GetLine();
  line.speed = speed;
  port.SetLine(line);
  int64_t start = clock.NowMs();
  if (abortAfter >= 0) port.SetAbortTest([&] { return clock.NowMs() - start >= abortAfter; });
  auto sender = leaf::CreateSenderForKey(key, port, clock);
  if (!sender) {
    std::fprintf(stderr, "no sender for key %c\n", key);
    return 2;
  }
  sender->SetFile(file);
  uint16_t status = sender->Transmit();
  if (status == 0) std::fprintf(stderr, "Upload complete\n");
  else std::fprintf(stderr, "Upload failed: %s\n", leaf::StatusText(status).c_str());
  std::fprintf(stderr, "bytes=%lld blockerrors=%d totalerrors=%d kind=%s\n",
               static_cast<long long>(sender->BytesSent()), sender->BlockErrors(), sender->TotalErrors(),
               leaf::ProtocolKindName(sender->Kind()));
  return status == 0 ? 0 : 1;
}
