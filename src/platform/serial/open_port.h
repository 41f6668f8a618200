#pragma once
// Choosing the back end for the caller's line: a COM port, or a descriptor
// that the BBS left open (a tty, a socket, standard input with standard
// output).
#include <memory>
#include <string>

#include "platform/serial/port.h"

namespace leaf {

enum class HandleKind {
  kInvalid,    // not an open descriptor
  kTty,
  kTcpSocket,  // a stream socket of the internet families
  kSocket,     // any other socket (a local one)
  kStream,     // a pipe, a FIFO or a file
};

HandleKind ClassifyHandle(int fd);

struct PortRequest {
  LineSettings Line;
  size_t ReceiveQueue = 4096;
  size_t SendQueue = 4096;
  unsigned Options = kDefaultPortOptions;
  // The sysop says a handed-over socket is not telnet (an SSH or RLogin
  // caller on an 8-bit-clean passthru socket): its bytes pass as they are.
  bool RawSocket = false;
};

// COM1..COM8 (index 0..7). Null with `status` set on failure.
std::unique_ptr<Port> OpenComPort(int portIndex, const PortRequest& request, uint16_t& status);

// A serial device by its path (/dev/ttyUSB0), set up like a COM port.
std::unique_ptr<Port> OpenComDevice(const std::string& path, const PortRequest& request,
                                    uint16_t& status);

// Wraps a descriptor handed over by the BBS. fd 0 (and 1) mean standard
// input with standard output. A socket speaks telnet when `telnet` is set
// or when it is a TCP connection, unless request.RawSocket says it does not;
// a telnet connection gets the server's offers at once. A tty is configured
// like a COM port.
// Null with `status` set when the descriptor is not usable.
std::unique_ptr<Port> WrapHandle(int fd, bool telnet, const PortRequest& request, uint16_t& status);

// "host:port" ("[::1]:port" for an IPv6 address) split; false when it is
// not of that form or the port is not 1..65535.
bool ParseHostPort(const std::string& address, std::string& host, uint16_t& port);

// Connects to a host that listens for its doors (address as ParseHostPort
// takes it) and serves the caller on that connection: telnet unless
// request.RawSocket, with the server's offers. Null with `error` set to
// the reason when nobody answers within timeoutMs.
std::unique_ptr<Port> ConnectOut(const std::string& address, const PortRequest& request,
                                 int timeoutMs, std::string& error);

}  // namespace leaf
