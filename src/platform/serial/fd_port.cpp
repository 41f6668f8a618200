#include "platform/serial/fd_port.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace leaf {

FdPort::FdPort(int readFd, int writeFd, bool ownFds)
    : readFd_(readFd), writeFd_(writeFd), ownFds_(ownFds) {
  line_.speed = 38400;
}

FdPort::~FdPort() {
  if (ownFds_) {
    if (readFd_ >= 0) close(readFd_);
    if (writeFd_ >= 0 && writeFd_ != readFd_) close(writeFd_);
  }
}

void FdPort::OnReceived(const uint8_t* p, size_t n) { input_.insert(input_.end(), p, p + n); }

bool FdPort::FillInput(int timeoutMs) {
  if (hungUp_) return false;
  pollfd pfd{readFd_, POLLIN, 0};
  int r = poll(&pfd, 1, timeoutMs);
  if (r <= 0) return true;
  if (pfd.revents & POLLIN) {
    uint8_t buf[4096];
    ssize_t n = read(readFd_, buf, sizeof buf);
    if (n > 0) {
      OnReceived(buf, static_cast<size_t>(n));
      return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) hungUp_ = true;
    return !hungUp_;
  }
  if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) hungUp_ = true;
  return !hungUp_;
}

bool FdPort::WriteAll(const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(writeFd_, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd pfd{writeFd_, POLLOUT, 0};
      poll(&pfd, 1, 100);
      if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        hungUp_ = true;
        return false;
      }
      continue;
    }
    hungUp_ = true;
    return false;
  }
  return true;
}

void FdPort::SendString(std::string_view s) {
  WriteAll(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  SetStatus(hungUp_ ? port_status::kTimeout : port_status::kOk);
}

void FdPort::SendChar(uint8_t c) {
  WriteAll(&c, 1);
  SetStatus(hungUp_ ? port_status::kTimeout : port_status::kOk);
}

bool FdPort::GetChar(uint8_t& c) {
  if (input_.empty()) FillInput(0);
  if (input_.empty()) {
    SetStatus(port_status::kNoChar);
    return false;
  }
  c = input_.front();
  input_.pop_front();
  SetStatus(port_status::kOk);
  return true;
}

bool FdPort::WaitForInput(int timeoutMs) {
  if (!input_.empty()) return true;
  if (hungUp_) return true;
  FillInput(timeoutMs);
  return !input_.empty() || hungUp_;
}

void FdPort::DiscardInput() {
  FillInput(0);
  input_.clear();
  SetStatus(port_status::kOk);
}

size_t FdPort::InputCount() {
  FillInput(0);
  return input_.size();
}

void FdPort::DrainOutput(int ticks) { SetStatus(port_status::kOk); }
bool FdPort::TransmitterEmpty() { return true; }

bool FdPort::CarrierPresent() {
  if (!hungUp_ && input_.empty()) FillInput(0);
  return !hungUp_;
}

LineSettings FdPort::GetLine() { return line_; }

void FdPort::SetLine(const LineSettings& s) {
  int32_t speed = s.speed ? s.speed : line_.speed;
  line_ = s;
  line_.speed = speed;
  SetStatus(port_status::kOk);
}

}  // namespace leaf
