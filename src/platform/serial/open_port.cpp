#include "platform/serial/open_port.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/serial/fd_port.h"
#include "platform/serial/telnet_port.h"
#include "platform/serial/tty_port.h"

namespace leaf {

HandleKind ClassifyHandle(int fd) {
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) return HandleKind::kInvalid;
  if (isatty(fd)) return HandleKind::kTty;
  struct stat st {};
  if (fstat(fd, &st) != 0) return HandleKind::kInvalid;
  if (S_ISSOCK(st.st_mode)) {
    int domain = 0, type = 0;
    socklen_t len = sizeof domain;
    getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len);
    len = sizeof type;
    getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len);
    if ((domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM) return HandleKind::kTcpSocket;
    return HandleKind::kSocket;
  }
  return HandleKind::kStream;
}

namespace {

bool SameObject(int a, int b) {
  struct stat sa {}, sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A port on a descriptor (handed over or connected out) takes the
// request's queue sizes, line settings and open options as it is built.
void ApplyRequest(FdPort& port, const PortRequest& request) {
  port.SetQueueSizes(request.ReceiveQueue, request.SendQueue);
  port.SetLine(request.Line);
  port.SetOptions(request.Options);
}

}  // namespace

std::unique_ptr<Port> OpenComPort(int portIndex, const PortRequest& request, uint16_t& status) {
  return TtyPort::Open(portIndex, request.Line, request.ReceiveQueue, request.SendQueue,
                       request.Options, status);
}

std::unique_ptr<Port> OpenComDevice(const std::string& path, const PortRequest& request,
                                    uint16_t& status) {
  return TtyPort::OpenDevice(path, request.Line, request.ReceiveQueue, request.SendQueue,
                             request.Options, status);
}

std::unique_ptr<Port> WrapHandle(int fd, bool telnet, const PortRequest& request, uint16_t& status) {
  bool standardIo = fd == 0 || fd == 1;
  int readFd = standardIo ? 0 : fd;
  int writeFd = standardIo ? 1 : fd;
  HandleKind readKind = ClassifyHandle(readFd);
  HandleKind writeKind = standardIo ? ClassifyHandle(writeFd) : readKind;
  if (readKind == HandleKind::kInvalid || writeKind == HandleKind::kInvalid) {
    status = status::kInvalidHandle;
    return nullptr;
  }
  if (readKind == HandleKind::kTty) {
    auto port = TtyPort::Adopt(readFd, writeFd, request.Line, request.ReceiveQueue, request.SendQueue,
                               request.Options, status);
    // The process's own terminal (a host's pty) gets its settings back
    // when the door ends, and its caller's Ctrl-S is a key.
    if (port && standardIo) {
      port->SetAlwaysRestore(true);
      port->RefuseSoftwareFlow();
    }
    return port;
  }
  std::unique_ptr<FdPort> port;
  bool socket = readKind == HandleKind::kTcpSocket || readKind == HandleKind::kSocket;
  // Standard input and output may be one connection, as a super-server
  // hands it over: it speaks telnet just like a descriptor passed by number.
  bool oneConnection = readFd == writeFd || SameObject(readFd, writeFd);
  if (socket && oneConnection && !request.RawSocket && (telnet || readKind == HandleKind::kTcpSocket)) {
    // Nobody may have negotiated yet (a super-server, socat, a host that
    // only accepted the call): the client would stay in line mode with
    // its own echo. Where a BBS has negotiated, the offers change nothing.
    port = std::make_unique<TelnetPort>(readFd, false, true);
  } else {
    port = std::make_unique<FdPort>(readFd, writeFd);
  }
  ApplyRequest(*port, request);
  status = status::kOk;
  return port;
}

bool ParseHostPort(const std::string& address, std::string& host, uint16_t& port) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) return false;
  host = address.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;  // an IPv6 address needs its brackets
  }
  unsigned long n = 0;
  for (size_t i = colon + 1; i < address.size(); ++i) {
    if (address[i] < '0' || address[i] > '9' || n > 65535) return false;
    n = n * 10 + (address[i] - '0');
  }
  if (n < 1 || n > 65535) return false;
  port = static_cast<uint16_t>(n);
  return true;
}

namespace {

// One connection attempt that waits at most timeoutMs; the descriptor, or
// -1 with errno set.
int ConnectWithin(const addrinfo& a, int timeoutMs) {
  int fd = socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, a.ai_addr, a.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    pollfd pfd{fd, POLLOUT, 0};
    int r;
    do r = poll(&pfd, 1, timeoutMs); while (r < 0 && errno == EINTR);
    int err = 0;
    socklen_t len = sizeof err;
    if (r == 0) err = ETIMEDOUT;
    else if (r < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
      close(fd);
      errno = err;
      return -1;
    }
  }
  // The port's own writes never block; its reads wait in poll.
  return fd;
}

}  // namespace

std::unique_ptr<Port> ConnectOut(const std::string& address, const PortRequest& request,
                                 int timeoutMs, std::string& error) {
  std::string host;
  uint16_t number = 0;
  if (!ParseHostPort(address, host, number)) {
    error = "not host:port";
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(number).c_str(), &hints, &found);
  if (rc != 0) {
    error = gai_strerror(rc);
    return nullptr;
  }
  int fd = -1;
  error = "no address";
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ConnectWithin(*a, timeoutMs);
    if (fd < 0) error = std::strerror(errno);
  }
  freeaddrinfo(found);
  if (fd < 0) return nullptr;
  std::unique_ptr<FdPort> port;
  if (request.RawSocket)
    port = std::make_unique<FdPort>(fd, fd, true);
  else
    port = std::make_unique<TelnetPort>(fd, true, true);
  ApplyRequest(*port, request);
  return port;
}

}  // namespace leaf
