#pragma once
// A telnet connection handed over by the BBS (DOOR32.SYS comm type 2, or -h
// on a socket). The stream is cleaned both ways so that text and binary
// transfers pass unharmed: 0xFF is doubled on output; IAC commands are
// taken out of the input and answered; CR NUL from a client not in binary
// mode becomes CR.
#include <cstdint>
#include <string>

#include "platform/serial/fd_port.h"

namespace leaf {

namespace telnet {
constexpr uint8_t kSe = 240, kNop = 241, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254,
                  kIac = 255;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3;
}  // namespace telnet

// The receive side's state machine. A stream split anywhere gives the same
// data and answers as the whole.
class TelnetDecoder {
 public:
  // Appends the data bytes to `data` and the answers to negotiation
  // requests to `replies`.
  void Decode(const uint8_t* p, size_t n, std::string& data, std::string& replies);
  // Our side's options (WILL accepted) and the client's (DO given).
  bool WeDo(uint8_t option) const { return we_[option]; }
  bool TheyDo(uint8_t option) const { return they_[option]; }

 private:
  enum class State { kData, kCr, kIac, kOption, kSub, kSubIac };
  void Negotiate(uint8_t verb, uint8_t option, std::string& replies);
  State state_ = State::kData;
  uint8_t verb_ = 0;
  bool we_[256] = {};
  bool they_[256] = {};
};

// Doubles every 0xFF (IAC) of outgoing data.
void TelnetEncode(const uint8_t* p, size_t n, std::string& out);

class TelnetPort : public FdPort {
 public:
  TelnetPort(int fd, bool ownFd = false) : FdPort(fd, fd, ownFd) {}
  bool IsTelnet() const override { return true; }
  const TelnetDecoder& decoder() const { return decoder_; }

 protected:
  void OnReceived(const uint8_t* p, size_t n) override;
  void Encode(const uint8_t* p, size_t n, std::string& out) override;

 private:
  TelnetDecoder decoder_;
  std::string data_, replies_;
};

}  // namespace leaf
