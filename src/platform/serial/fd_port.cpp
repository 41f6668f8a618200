#include "platform/serial/fd_port.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/clock.h"

namespace leaf {
namespace {

const Clock& SystemClock() {
  static const MonotonicClock clock;
  return clock;
}

// How long a send may wait for the far side to take anything at all before
// the queued bytes are given up: a caller who stops reading must not hold the
// door for ever.
constexpr int64_t kStuckSendMs = 10000;
// Discarding input reads at most this much from the kernel in one call, so
// that a caller who floods the line cannot keep the door discarding.
constexpr size_t kDiscardLimit = 256 * 1024;

bool TtyDevice(int fd, dev_t& device) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) return false;
  device = st.st_rdev;
  return true;
}

// A second file description of the tty behind fd: non-blocking, not made
// the controlling terminal, closed on exec. -1 where the tty cannot be
// opened again as the same terminal.
int OpenSameTty(int fd) {
  dev_t device;
  if (!TtyDevice(fd, device)) return -1;
  // Opening a pty's master side again would make a new pty, not reach this
  // one (/dev/ptmx, and the old-style masters).
  constexpr unsigned kAuxMajor = 5, kPtmxMinor = 2, kOldPtyMasterMajor = 2;
  if ((major(device) == kAuxMajor && minor(device) == kPtmxMinor) || major(device) == kOldPtyMasterMajor)
    return -1;
  constexpr int kFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  // The descriptor's own link first: it reaches the device even where its
  // name is not visible from here.
  char link[40];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  int own = open(link, kFlags);
  if (own < 0) {
    const char* name = ttyname(fd);
    if (name) own = open(name, kFlags);
  }
  if (own < 0) return -1;
  dev_t again;
  if (!TtyDevice(own, again) || again != device) {
    close(own);
    return -1;
  }
  return own;
}

volatile sig_atomic_t hangupSignalled = 0;

void OnHangupSignal(int) { hangupSignalled = 1; }

// What the signals did before they were watched (the terminal view's own
// handlers, or the default), for ForgetHangupSignals.
bool watchingHangup = false;
struct sigaction savedHup {}, savedTerm {};

}  // namespace

void WatchHangupSignals() {
  if (watchingHangup) return;
  struct sigaction sa {};
  sa.sa_handler = OnHangupSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a wait in poll ends at once
  sigaction(SIGHUP, &sa, &savedHup);
  sigaction(SIGTERM, &sa, &savedTerm);
  watchingHangup = true;
}

void ForgetHangupSignals() {
  if (!watchingHangup) return;
  sigaction(SIGHUP, &savedHup, nullptr);
  sigaction(SIGTERM, &savedTerm, nullptr);
  watchingHangup = false;
}

bool HangupSignalled() { return hangupSignalled != 0; }

FdPort::FdPort(int readFd, int writeFd, bool ownFds)
    : readFd_(readFd), writeFd_(writeFd), givenReadFd_(readFd), givenWriteFd_(writeFd), ownFds_(ownFds),
      clock_(&SystemClock()) {
  line_.Speed = 38400;
  struct stat st {};
  if (fstat(writeFd_, &st) == 0) socket_ = S_ISSOCK(st.st_mode);
  if (socket_) {
    // Every prompt is a small write followed by a wait for the caller's
    // answer: held back by Nagle's algorithm, each would wait for the
    // caller's delayed acknowledgement of the one before.
    int domain = 0;
    socklen_t len = sizeof domain;
    int on = 1;
    tcp_ = getsockopt(writeFd_, SOL_SOCKET, SO_DOMAIN, &domain, &len) == 0 &&
           (domain == AF_INET || domain == AF_INET6) &&
           setsockopt(writeFd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
  }
  int fl = fcntl(writeFd_, F_GETFL);
  writeNonblocking_ = fl >= 0 && (fl & O_NONBLOCK);
  writeTty_ = !socket_ && isatty(writeFd_);
  if (writeTty_ && !writeNonblocking_) {
    // The BBS's open file stays blocking; ours is not, and takes whole
    // buffers. The given descriptors stay open (and the tty with them).
    ownFd_ = OpenSameTty(writeFd_);
    if (ownFd_ >= 0) {
      dev_t out, in;
      if (readFd_ == writeFd_ || (TtyDevice(writeFd_, out) && TtyDevice(readFd_, in) && in == out))
        readFd_ = ownFd_;
      writeFd_ = ownFd_;
      writeNonblocking_ = true;
    }
  }
  // A far side that has gone must show up as a write error on a pipe or a
  // tty, not end the process by signal. Sockets use MSG_NOSIGNAL instead.
  if (!socket_) signal(SIGPIPE, SIG_IGN);
}

FdPort::~FdPort() {
  // Hand over whatever the kernel will still take; never block here.
  if (!writeFailed_) WriteSome();
  if (ownFd_ >= 0) close(ownFd_);
  if (ownFds_) {
    if (givenReadFd_ >= 0) close(givenReadFd_);
    if (givenWriteFd_ >= 0 && givenWriteFd_ != givenReadFd_) close(givenWriteFd_);
  }
}

void FdPort::SetQueueSizes(size_t receive, size_t send) {
  rxCapacity_ = std::max<size_t>(receive, 1);
  txCapacity_ = std::max<size_t>(send, 1);
}

void FdPort::OnReceived(const uint8_t* p, size_t n) { input_.insert(input_.end(), p, p + n); }

void FdPort::Encode(const uint8_t* p, size_t n, std::string& out) {
  out.append(reinterpret_cast<const char*>(p), n);
}

void FdPort::MarkInputEnded() {
  // The caller's side has gone; what is queued still goes out while the
  // descriptor takes it (a pipe's reader may still be there).
  hungUp_ = true;
  inputEnded_ = true;
}

void FdPort::MarkWriteFailed() {
  hungUp_ = true;
  writeFailed_ = true;
  out_.clear();
  outPos_ = 0;
}

bool FdPort::FillInput(int timeoutMs) {
  if (inputEnded_) return false;
  size_t room = rxCapacity_ > input_.size() ? rxCapacity_ - input_.size() : 0;
  if (room == 0) return true;  // the rest waits in the kernel
  pollfd pfd{readFd_, POLLIN, 0};
  int r = poll(&pfd, 1, std::max(timeoutMs, 0));
  if (r < 0) {
    if (errno != EINTR) MarkInputEnded();
    return !inputEnded_;
  }
  if (r == 0) return true;
  if (pfd.revents & POLLNVAL) {
    MarkInputEnded();
    return false;
  }
  // POLLHUP and POLLERR too: the read tells whether anything is left.
  uint8_t buf[4096];
  ssize_t n = read(readFd_, buf, std::min(room, sizeof buf));
  if (n > 0) {
    lastRawRead_ = static_cast<size_t>(n);
    OnReceived(buf, static_cast<size_t>(n));
    return true;
  }
  if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) MarkInputEnded();
  return !inputEnded_;
}

void FdPort::Cork(bool on) {
  if (!tcp_ || corked_ == on) return;
  int value = on ? 1 : 0;
  setsockopt(writeFd_, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
  corked_ = on;
}

bool FdPort::WriteSome() {
  // Text goes out a character at a time; on TCP each would be a segment of
  // its own. Corked, they fill whole segments, which go out at once when
  // the door next looks for the caller's answer (or after the kernel's
  // 200 ms at the latest).
  if (outPos_ < out_.size()) Cork(true);
  while (outPos_ < out_.size()) {
    const char* p = out_.data() + outPos_;
    size_t n = out_.size() - outPos_;
    ssize_t w;
    if (socket_) {
      w = send(writeFd_, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (writeNonblocking_) {
      w = write(writeFd_, p, n);
    } else {
      // A blocking descriptor that the BBS handed over keeps its flags (they
      // belong to the BBS's open file too): write only what poll promises
      // will not block, PIPE_BUF on a pipe, a small piece on a tty.
      pollfd pfd{writeFd_, POLLOUT, 0};
      if (poll(&pfd, 1, 0) <= 0) return false;
      if (pfd.revents & POLLNVAL) {
        MarkWriteFailed();
        return true;
      }
      w = write(writeFd_, p, std::min<size_t>(n, writeTty_ ? 256 : PIPE_BUF));
    }
    if (w > 0) {
      outPos_ += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    MarkWriteFailed();  // EPIPE, EIO after a hang-up, ECONNRESET
    return true;
  }
  out_.clear();
  outPos_ = 0;
  return true;
}

bool FdPort::PumpOutput(int timeoutMs) {
  int64_t deadline = NowMs() + std::max(timeoutMs, 0);
  while (true) {
    if (WriteSome() || writeFailed_) return true;
    int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd pfd{writeFd_, POLLOUT, 0};
    int r = poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left, 50)));
    if (r < 0 && errno != EINTR) {
      MarkWriteFailed();
      return true;
    }
  }
}

void FdPort::QueueRaw(const uint8_t* p, size_t n) {
  // Replies of the line's own protocol: a caller who keeps asking and never
  // reads gets no more of them once the send queue is full, so the queue
  // (and the door's memory) stays bounded.
  if (writeFailed_ || QueuedOutput() >= txCapacity_) return;
  out_.append(reinterpret_cast<const char*>(p), n);
  WriteSome();
}

void FdPort::Enqueue(const uint8_t* p, size_t n) {
  if (writeFailed_) {
    SetStatus(status::kTimeout);
    return;
  }
  if (outPos_ > 0 && outPos_ == out_.size()) {
    out_.clear();
    outPos_ = 0;
  } else if (outPos_ > 65536) {
    out_.erase(0, outPos_);
    outPos_ = 0;
  }
  Encode(p, n, out_);
  WriteSome();
  // The send queue takes one whole string, then holds the sender back until
  // it is back within its size; a far side that takes nothing for ten
  // seconds loses what is queued.
  int64_t lastProgress = NowMs();
  size_t lastQueued = QueuedOutput();
  while (!writeFailed_ && QueuedOutput() > txCapacity_) {
    PumpOutput(50);
    if (QueuedOutput() < lastQueued) {
      lastQueued = QueuedOutput();
      lastProgress = NowMs();
    } else if (NowMs() - lastProgress >= kStuckSendMs) {
      out_.clear();
      outPos_ = 0;
      SetStatus(status::kBufferFull);
      return;
    }
  }
  SetStatus(writeFailed_ ? status::kTimeout : status::kOk);
}

void FdPort::SendString(std::string_view s) {
  Enqueue(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

void FdPort::SendChar(uint8_t c) { Enqueue(&c, 1); }

void FdPort::SendBytes(const uint8_t* p, size_t n) { Enqueue(p, n); }

bool FdPort::GetChar(uint8_t& c) {
  if (input_.empty()) {
    if (outPos_ < out_.size()) WriteSome();
    Cork(false);  // the caller answers what has been sent: it goes now
    FillInput(0);
  }
  if (input_.empty()) {
    SetStatus(status::kNoChar);
    return false;
  }
  c = input_.front();
  input_.pop_front();
  SetStatus(status::kOk);
  return true;
}

bool FdPort::WaitForInput(int timeoutMs) {
  if (!input_.empty() || hungUp_) return true;
  if (outPos_ < out_.size()) WriteSome();
  Cork(false);
  int64_t deadline = NowMs() + std::max(timeoutMs, 0);
  while (true) {
    // Short slices: a tty's carrier line is looked at between them, and
    // a telnet command that brings no data does not end the wait.
    int64_t left = deadline - NowMs();
    FillInput(static_cast<int>(std::clamp<int64_t>(left, 0, 50)));
    if (!input_.empty() || hungUp_ || !CarrierPresent()) return true;
    if (deadline - NowMs() <= 0) return false;
  }
}

void FdPort::DiscardInput() {
  input_.clear();
  // What the kernel holds now is "received" too; read it through the
  // stream decoder (telnet requests still get their answers) and drop it.
  size_t dropped = 0;
  while (!inputEnded_ && dropped < kDiscardLimit) {
    lastRawRead_ = 0;
    FillInput(0);
    input_.clear();
    if (lastRawRead_ == 0) break;
    dropped += lastRawRead_;
  }
  SetStatus(status::kOk);
}

size_t FdPort::InputCount() {
  FillInput(0);
  return input_.size();
}

void FdPort::DrainOutput(int ticks) {
  int64_t deadline = NowMs() + std::max<int64_t>(MsFromTicks(ticks), 0);
  while (true) {
    bool queued = !PumpOutput(0);
    const size_t held = queued ? 0 : KernelOutputPending();
    if (writeFailed_ || (!queued && held == 0)) {
      SetStatus(status::kOk);
      return;
    }
    if (AbortRequested()) {
      SetStatus(status::kUserAborted);
      return;
    }
    int64_t left = deadline - NowMs();
    if (left <= 0) {
      // A caller whose input has ended and who takes nothing more is gone.
      if (inputEnded_) MarkWriteFailed();
      SetStatus(status::kTimeout);
      return;
    }
    if (queued) {
      PumpOutput(static_cast<int>(std::min<int64_t>(left, 10)));
    } else {
      // The kernel has it all; wait for the line to carry it, about as long
      // as the line needs for what is left (ten bits a character), so that
      // the next text follows with no gap, and never longer than a few
      // milliseconds, so that the abort test is asked often.
      const int64_t carryMs = line_.Speed > 0 ? static_cast<int64_t>(held) * 10000 / line_.Speed : 5;
      poll(nullptr, 0, static_cast<int>(std::clamp<int64_t>(std::min(left, carryMs), 1, 5)));
    }
  }
}

bool FdPort::TransmitterEmpty() {
  if (writeFailed_) return true;
  return PumpOutput(0) && KernelOutputPending() == 0;
}

bool FdPort::CarrierPresent() {
  if (HangupSignalled()) hungUp_ = true;
  return !hungUp_;
}

LineSettings FdPort::GetLine() { return line_; }

void FdPort::SetLine(const LineSettings& s) {
  int32_t speed = s.Speed ? s.Speed : line_.Speed;
  line_ = s;
  line_.Speed = speed;
  SetStatus(status::kOk);
}

}  // namespace leaf
