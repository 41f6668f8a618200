#include "caller/communications.h"

#include <new>

#include "platform/serial/open_port.h"
#include "platform/serial/tty_port.h"

namespace leaf {
namespace {

// The modem object: the door never sends a modem command, so on this
// system it is a record of the port it belongs to. Only memory can fail.
struct Modem {
  leaf::Port* Port;
};

constexpr size_t kQueueSize = 4096;
constexpr int kHardwareFull = 3686;   // 90 % of the receive queue
constexpr int kHardwareResume = 409;  // 10 %
constexpr int kSoftwareFull = 3072;
constexpr int kSoftwareResume = 1024;
// A host that waits for its door to connect answers at once; one that is
// not there is given this long.
constexpr int kConnectTimeoutMs = 10000;
// The longest the opening waits for a telnet client's window size.
constexpr int kWindowSizeWaitMs = 1000;

}  // namespace

std::unique_ptr<Port> SetUpCommunications(const DoorSettings& settings, CallerTerminal& terminal) {
  // 1. A locked rate is the line's rate.
  PortRequest request;
  request.Line.Speed = settings.LockedBaudRate != 0 ? settings.LockedBaudRate : settings.BaudRate;
  request.Line.Parity = settings.Parity;
  request.Line.DataBits = 8;
  request.Line.StopBits = 1;
  request.ReceiveQueue = kQueueSize;
  request.SendQueue = kQueueSize;
  request.Options = kDefaultPortOptions;
  request.RawSocket = settings.RawSocket;

  // 2. Open the port, or take over the descriptor the BBS left open.
  uint16_t status = 0;
  std::unique_ptr<Port> port;
  if (!settings.ConnectAddress.empty()) {
    std::string why;
    port = ConnectOut(settings.ConnectAddress, request, kConnectTimeoutMs, why);
    if (!port) terminal.Fatal("Cannot connect to host " + settings.ConnectAddress + " (" + why + ")");
  } else if (settings.HandleFd >= 0) {
    port = WrapHandle(settings.HandleFd, settings.HandleIsTelnet, request, status);
  } else {
    if (!settings.PortDevice.empty())
      port = OpenComDevice(settings.PortDevice, request, status);
    else
      port = OpenComPort(settings.PortIndex, request, status);
    // The port set-up refuses the system console before opening it (a drop
    // file must never make the door write to it and change its line
    // settings); where that is why there is no port, the sysop is told.
    const std::string device =
        settings.PortDevice.empty() ? TtyPort::DevicePath(settings.PortIndex) : settings.PortDevice;
    if (!port && IsSystemConsole(device))
      terminal.Fatal("Communications port " + device + " is the system console, not a caller's line");
  }
  if (!port) terminal.Fatal("Error initializing communications port");

  // 3. The modem object.
  std::unique_ptr<Modem> modem(new (std::nothrow) Modem{port.get()});
  if (!modem) terminal.Fatal("Error recognizing active modem");

  // 4. The FIFO: the kernel's serial driver runs the UART's FIFO itself.

  // 5. On close only release the port: DTR and RTS stay up, so the caller
  //    stays connected for the BBS, and the line keeps the door's settings.
  port->SetOptions(port->Options() & ~(kRestoreOnClose | kDropOnClose));

  // 6 and 7. Both flow controls, for the whole call.
  port->SetHardwareFlow(kHardwareFull, kHardwareResume);
  port->SetSoftwareFlow(kSoftwareFull, kSoftwareResume);

  // 8. DTR, then RTS.
  port->SetDtr(true);
  port->SetRts(true);

  // 9. The door's abort test for the service.
  port->SetAbortTest([&terminal] { return terminal.LocalAbortRequested(); });

  // The caller's window size, where the line can tell it and nobody has
  // given the page length.
  if (!settings.PageLengthGiven && settings.ScreenLines == 0) port->SettleNegotiation(kWindowSizeWaitMs);
  return port;
}

}  // namespace leaf
