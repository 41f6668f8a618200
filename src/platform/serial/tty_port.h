#pragma once
// A tty as the caller's line: a serial port (COM1..COM8 are /dev/ttyS0 to
// /dev/ttyS7), a USB serial adapter, or a pty that a BBS hands over.
// termios does the UART's work: raw 8N1 at the asked speed, RTS/CTS and
// XON/XOFF flow control, DTR and RTS through the modem-control ioctls, the
// carrier from the DCD line (or a hang-up on the descriptor).
#include <termios.h>

#include <memory>
#include <string>

#include "platform/serial/fd_port.h"

namespace leaf {

class TtyPort : public FdPort {
 public:
  // The device behind COM(portIndex + 1).
  static std::string DevicePath(int portIndex);
  // Opens COM1..COM8. Null with `status` set when the port cannot be
  // opened (no such device, not a tty, a speed out of 110..115200).
  static std::unique_ptr<TtyPort> Open(int portIndex, const LineSettings& line, size_t receiveQueue,
                                       size_t sendQueue, unsigned options, uint16_t& status);
  static std::unique_ptr<TtyPort> OpenDevice(const std::string& path, const LineSettings& line,
                                             size_t receiveQueue, size_t sendQueue, unsigned options,
                                             uint16_t& status);
  // A tty descriptor that is already open (handed over by the BBS, or
  // standard input with standard output). Not closed unless own is set.
  static std::unique_ptr<TtyPort> Adopt(int readFd, int writeFd, const LineSettings& line,
                                        size_t receiveQueue, size_t sendQueue, unsigned options,
                                        uint16_t& status, bool own = false);
  ~TtyPort() override;

  void DiscardInput() override;
  bool TransmitterEmpty() override;
  bool CarrierPresent() override;
  bool OutputLost() override;
  void SetLine(const LineSettings& s) override;
  void SetHardwareFlow(int full, int resume) override;
  void SetSoftwareFlow(int full, int resume) override;
  void SetDtr(bool on) override;
  void SetRts(bool on) override;
  void SetOptions(unsigned options) override;

  // The modem lines (TIOCM_* bits), or -1 where the tty has none (a pty).
  int ModemLines() const;
  // Put the terminal settings back on close whatever the options say: for
  // the process's own terminal (the caller on standard input and output).
  void SetAlwaysRestore(bool on) { alwaysRestore_ = on; }
  // Keep XON/XOFF off whatever the set-up asks: on a host's pty the
  // caller's Ctrl-S and Ctrl-Q are keys, and one Ctrl-S would stop the door.
  void RefuseSoftwareFlow() { refuseSoftwareFlow_ = true; }

 protected:
  size_t KernelOutputPending() override;

 private:
  TtyPort(int readFd, int writeFd, bool own);
  bool Configure(const LineSettings& line, uint16_t& status);
  void Apply();  // termios_ to the device

  struct termios saved_ {};
  struct termios termios_ {};
  bool alwaysRestore_ = false;
  bool refuseSoftwareFlow_ = false;
  bool configured_ = false;  // saved_ holds the device's own settings
  // What the device cannot tell, learnt once: a pty has no modem lines and
  // no UART, and holds nothing back that its reader has not read (these
  // are asked after every run of text a caller is sent).
  mutable bool noModemLines_ = false;
  bool noLineStatus_ = false;
  int ptySlave_ = -1;  // -1: not yet known
};

// The termios speed code for a rate in bit/s: the nearest standard rate;
// B0 when the rate is outside 110..115200.
speed_t TermiosSpeed(int32_t bitsPerSecond);

// Whether the device at path is one of the kernel's consoles (by device
// number, as /proc/consoles lists them; /dev/console itself; every virtual
// console when tty0 is listed). Looked at without opening it.
bool IsSystemConsole(const std::string& path);
// The same for a device number and the text of /proc/consoles.
bool IsConsoleDevice(dev_t device, const std::string& procConsoles);

}  // namespace leaf
