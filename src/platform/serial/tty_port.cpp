#include "platform/serial/tty_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>

#ifndef TIOCSER_TEMT
#define TIOCSER_TEMT 0x01
#endif

namespace leaf {
namespace {


struct SpeedCode {
  int32_t Rate;
  speed_t Code;
};
constexpr SpeedCode kSpeeds[] = {
    {110, B110},     {134, B134},     {150, B150},     {200, B200},     {300, B300},
    {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

}  // namespace

speed_t TermiosSpeed(int32_t bps) {
  if (bps < 110 || bps > 115200) return B0;
  // Modem connect rates (14400, 28800, 33600) have no termios code; the
  // nearest standard rate by ratio is what the UART's divisor would give.
  const SpeedCode* best = &kSpeeds[0];
  double bestDiff = 1e9;
  for (const auto& s : kSpeeds) {
    double d = std::fabs(std::log(static_cast<double>(bps) / s.Rate));
    if (d < bestDiff) {
      bestDiff = d;
      best = &s;
    }
  }
  return best->Code;
}

bool IsConsoleDevice(dev_t device, const std::string& procConsoles) {
  constexpr unsigned kTtyMajor = 4, kConsoleMajor = 5, kConsoleMinor = 1, kFirstSerialMinor = 64;
  if (major(device) == kConsoleMajor && minor(device) == kConsoleMinor) return true;
  // Each line: name, flags, then "major:minor" as the last field.
  std::istringstream lines(procConsoles);
  std::string line;
  while (std::getline(lines, line)) {
    size_t colon = line.rfind(':');
    size_t space = line.rfind(' ', colon);
    if (colon == std::string::npos || space == std::string::npos) continue;
    unsigned maj = 0, min = 0;
    if (std::sscanf(line.c_str() + space + 1, "%u:%u", &maj, &min) != 2) continue;
    if (major(device) == maj && minor(device) == min) return true;
    // tty0 is whichever virtual console is in front.
    if (maj == kTtyMajor && min == 0 && major(device) == kTtyMajor && minor(device) < kFirstSerialMinor)
      return true;
  }
  return false;
}

bool IsSystemConsole(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  std::ifstream in("/proc/consoles");
  std::stringstream text;
  text << in.rdbuf();
  return IsConsoleDevice(st.st_rdev, text.str());
}

std::string TtyPort::DevicePath(int portIndex) { return "/dev/ttyS" + std::to_string(portIndex); }

TtyPort::TtyPort(int readFd, int writeFd, bool own) : FdPort(readFd, writeFd, own) {}

std::unique_ptr<TtyPort> TtyPort::Open(int portIndex, const LineSettings& line, size_t receiveQueue,
                                       size_t sendQueue, unsigned options, uint16_t& status) {
  if (portIndex < 0 || portIndex > 7) {
    status = status::kBadPort;
    return nullptr;
  }
  return OpenDevice(DevicePath(portIndex), line, receiveQueue, sendQueue, options, status);
}

std::unique_ptr<TtyPort> TtyPort::OpenDevice(const std::string& path, const LineSettings& line,
                                             size_t receiveQueue, size_t sendQueue, unsigned options,
                                             uint16_t& status) {
  if (TermiosSpeed(line.Speed) == B0) {
    status = status::kBadBaud;
    return nullptr;
  }
  // The console is never a caller's line, whatever a drop file says: even
  // opening it is not done.
  if (IsSystemConsole(path)) {
    status = status::kNoUart;
    return nullptr;
  }
  // Non-blocking: the open must not wait for a carrier, and our own open
  // file may be written without ever blocking the door.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    status = status::kNoUart;
    return nullptr;
  }
  if (!isatty(fd)) {
    close(fd);
    status = status::kNoUart;
    return nullptr;
  }
  return Adopt(fd, fd, line, receiveQueue, sendQueue, options, status, true);
}

std::unique_ptr<TtyPort> TtyPort::Adopt(int readFd, int writeFd, const LineSettings& line,
                                        size_t receiveQueue, size_t sendQueue, unsigned options,
                                        uint16_t& status, bool own) {
  if (TermiosSpeed(line.Speed) == B0) {
    if (own) close(readFd);
    status = status::kBadBaud;
    return nullptr;
  }
  std::unique_ptr<TtyPort> port(new TtyPort(readFd, writeFd, own));
  port->options_ = options;
  port->SetQueueSizes(receiveQueue, sendQueue);
  if (!port->Configure(line, status)) return nullptr;  // closes an owned fd
  if (options & kRaiseOnOpen) {
    port->SetDtr(true);
    port->SetRts(true);
  }
  status = status::kOk;
  return port;
}

bool TtyPort::Configure(const LineSettings& line, uint16_t& status) {
  if (tcgetattr(readFd_, &saved_) != 0) {
    status = status::kNoUart;
    return false;
  }
  configured_ = true;
  termios_ = saved_;
  cfmakeraw(&termios_);
  termios_.c_iflag &= ~(IXON | IXOFF | IXANY);
  // CLOCAL: reads and writes do not depend on DCD; the carrier is looked at
  // explicitly, as the door asks for it.
  termios_.c_cflag |= CREAD | CLOCAL;
  termios_.c_cc[VMIN] = 1;
  termios_.c_cc[VTIME] = 0;
  line_ = line;
  SetLine(line);
  if (StatusCode() != status::kOk) {
    status = StatusCode();
    return false;
  }
  return true;
}

void TtyPort::Apply() {
  // HUPCL would drop DTR when the last descriptor closes: only while the
  // options still ask for DTR to be dropped on close.
  if (options_ & kDropOnClose)
    termios_.c_cflag |= HUPCL;
  else
    termios_.c_cflag &= ~HUPCL;
  if (tcsetattr(readFd_, TCSANOW, &termios_) != 0) SetStatus(status::kNoUart);
}

TtyPort::~TtyPort() {
  if (!configured_) return;
  if (options_ & kDropOnClose) {
    int bits = TIOCM_DTR | TIOCM_RTS;
    ioctl(writeFd_, TIOCMBIC, &bits);
  }
  if ((options_ & kRestoreOnClose) || alwaysRestore_) {
    // Let what was sent go out first, but never wait long for it.
    for (int i = 0; i < 40 && !writeFailed_ && (QueuedOutput() || KernelOutputPending()); ++i) {
      PumpOutput(25);
    }
    tcsetattr(readFd_, TCSANOW, &saved_);
  }
}

void TtyPort::SetLine(const LineSettings& s) {
  LineSettings next = s;
  if (next.Speed == 0) next.Speed = line_.Speed;
  speed_t code = TermiosSpeed(next.Speed);
  if (code == B0) {
    SetStatus(status::kBadBaud);
    return;
  }
  termios_.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  switch (next.DataBits) {
    case 5: termios_.c_cflag |= CS5; break;
    case 6: termios_.c_cflag |= CS6; break;
    case 7: termios_.c_cflag |= CS7; break;
    default: termios_.c_cflag |= CS8; next.DataBits = 8; break;
  }
  switch (next.Parity) {
    case Parity::kNone: break;
    case Parity::kOdd: termios_.c_cflag |= PARENB | PARODD; break;
    case Parity::kEven: termios_.c_cflag |= PARENB; break;
    case Parity::kMark: termios_.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::kSpace: termios_.c_cflag |= PARENB | CMSPAR; break;
  }
  if (next.StopBits == 2) termios_.c_cflag |= CSTOPB; else next.StopBits = 1;
  cfsetispeed(&termios_, code);
  cfsetospeed(&termios_, code);
  SetStatus(status::kOk);
  Apply();
  if (StatusCode() == status::kOk) line_ = next;
}

void TtyPort::SetHardwareFlow(int full, int resume) {
  hardwareFlow_ = true;
  // The kernel throttles its own input buffer; the door's receive queue is
  // fed from it only as far as it has room, so RTS drops when both are full.
  termios_.c_cflag |= CRTSCTS;
  SetStatus(status::kOk);
  Apply();
}

void TtyPort::SetSoftwareFlow(int full, int resume) {
  if (refuseSoftwareFlow_) {
    SetStatus(status::kOk);
    return;
  }
  softwareFlow_ = true;
  termios_.c_iflag |= IXON | IXOFF;
  termios_.c_iflag &= ~IXANY;
  SetStatus(status::kOk);
  Apply();
}

void TtyPort::SetDtr(bool on) {
  int bits = TIOCM_DTR;
  ioctl(writeFd_, on ? TIOCMBIS : TIOCMBIC, &bits);  // a pty has no modem lines
  SetStatus(status::kOk);
}

void TtyPort::SetRts(bool on) {
  int bits = TIOCM_RTS;
  ioctl(writeFd_, on ? TIOCMBIS : TIOCMBIC, &bits);
  SetStatus(status::kOk);
}

void TtyPort::SetOptions(unsigned options) {
  options_ = options;
  Apply();
}

namespace {

// The device cannot answer this request at all (as against failing now).
bool Unsupported(int error) { return error == ENOTTY || error == EINVAL; }

}  // namespace

int TtyPort::ModemLines() const {
  if (noModemLines_) return -1;
  int bits = 0;
  if (ioctl(writeFd_, TIOCMGET, &bits) != 0) {
    noModemLines_ = Unsupported(errno);
    return -1;
  }
  return bits;
}

bool TtyPort::CarrierPresent() {
  // The descriptor's own signs of a hang-up first, then the modem line.
  if (!FdPort::CarrierPresent()) return false;
  int bits = ModemLines();
  return bits < 0 || (bits & TIOCM_CAR) != 0;
}

bool TtyPort::OutputLost() {
  if (FdPort::OutputLost()) return true;
  int bits = ModemLines();
  return bits >= 0 && (bits & TIOCM_CAR) == 0;
}

void TtyPort::DiscardInput() {
  tcflush(readFd_, TCIFLUSH);
  FdPort::DiscardInput();
}

size_t TtyPort::KernelOutputPending() {
  if (ptySlave_ < 0) {
    // Unix 98 pty slaves (majors 136 to 143) and the old-style ones (3).
    struct stat st {};
    const unsigned m = fstat(writeFd_, &st) == 0 ? major(st.st_rdev) : 0;
    ptySlave_ = (m >= 136 && m <= 143) || m == 3;
  }
  if (ptySlave_) return 0;  // what its reader has not read is not held here
  int n = 0;
  if (ioctl(writeFd_, TIOCOUTQ, &n) != 0 || n < 0) return 0;
  return static_cast<size_t>(n);
}

bool TtyPort::TransmitterEmpty() {
  if (!FdPort::TransmitterEmpty()) return false;
  if (writeFailed_) return true;
  // The UART's shift register, where the driver can tell.
  if (noLineStatus_) return true;
  unsigned int lsr = 0;
  if (ioctl(writeFd_, TIOCSERGETLSR, &lsr) == 0) return (lsr & TIOCSER_TEMT) != 0;
  noLineStatus_ = Unsupported(errno);
  return true;
}

}  // namespace leaf
