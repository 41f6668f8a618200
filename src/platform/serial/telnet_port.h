#pragma once
// A telnet connection: handed over by the BBS (DOOR32.SYS comm type 2, -h
// on a TCP socket) or given to the door by a super-server on standard input
// and output. The stream is cleaned both ways so that text and binary
// transfers pass unharmed: 0xFF is doubled on output; IAC commands are
// taken out of the input and answered; CR NUL from a client not in binary
// mode becomes CR. Negotiation follows the Q method (RFC 1143), so requests
// for a state already in force are never answered and two sides never loop.
#include <cstdint>
#include <string>

#include "platform/serial/fd_port.h"

struct telnet_t;
union telnet_event_t;

namespace leaf {

namespace telnet {
constexpr uint8_t kSe = 240, kNop = 241, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254,
                  kIac = 255;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3;
}  // namespace telnet

// The receive side: a parser and the options' states. A stream split
// anywhere gives the same data and answers as the whole.
class TelnetDecoder {
 public:
  TelnetDecoder();
  ~TelnetDecoder();
  TelnetDecoder(const TelnetDecoder&) = delete;
  TelnetDecoder& operator=(const TelnetDecoder&) = delete;

  // Appends the data bytes to `data` and the answers to negotiation
  // requests to `replies`.
  void Decode(const uint8_t* p, size_t n, std::string& data, std::string& replies);
  // What a server offers on a connection nobody may have negotiated: WILL
  // ECHO and WILL SGA (the client's character mode, without its own echo),
  // DO SGA, and WILL BINARY (a client in NVT mode takes CR NUL in the data
  // as CR, which would corrupt downloads). Options already in force stay
  // as they are.
  void Offer(std::string& replies);
  // Our side's options (WILL accepted) and the client's (DO given).
  bool WeDo(uint8_t option) const { return we_[option]; }
  bool TheyDo(uint8_t option) const { return they_[option]; }

 private:
  static void OnEvent(telnet_t* t, telnet_event_t* ev, void* self);
  void Event(telnet_event_t& ev);
  void Data(const uint8_t* p, size_t n);
  void Reply(const uint8_t* p, size_t n);

  telnet_t* telnet_ = nullptr;
  std::string* data_ = nullptr;
  std::string* replies_ = nullptr;
  bool we_[256] = {};
  bool they_[256] = {};
  // The last refusal sent per option (WONT, DONT) until the option is
  // accepted again: a caller who repeats a refused request gets no more
  // answers than one.
  bool refusedWe_[256] = {};
  bool refusedThey_[256] = {};
  bool afterCr_ = false;         // CR seen: a NUL after it is dropped
  bool skippingSub_ = false;     // an overlong subnegotiation: up to its SE
  bool compressed_ = false;      // a compressed stream nobody agreed to
};

// Doubles every 0xFF (IAC) of outgoing data.
void TelnetEncode(const uint8_t* p, size_t n, std::string& out);

class TelnetPort : public FdPort {
 public:
  // offer: send the server's offers (TelnetDecoder::Offer) at once.
  explicit TelnetPort(int fd, bool ownFd = false, bool offer = false);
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
