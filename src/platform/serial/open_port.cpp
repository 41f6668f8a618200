#include "platform/serial/open_port.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/serial/fd_port.h"
#include "platform/serial/telnet_port.h"
#include "platform/serial/tty_port.h"

namespace leaf {
namespace {
}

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
    // The process's own terminal gets its settings back when the door ends.
    if (port && standardIo) port->SetAlwaysRestore(true);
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
  port->SetQueueSizes(request.ReceiveQueue, request.SendQueue);
  port->SetLine(request.Line);
  port->SetOptions(request.Options);
  status = status::kOk;
  return port;
}

}  // namespace leaf
