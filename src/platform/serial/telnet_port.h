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
constexpr uint8_t kSe = 240, kNop = 241, kAyt = 246, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254,
                  kIac = 255;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kNaws = 31, kLinemode = 34, kCompress2 = 86;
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
  // DO SGA, WILL BINARY (a client in NVT mode takes CR NUL in the data
  // as CR, which would corrupt downloads), and DO NAWS (the caller's
  // window size). Options already in force stay as they are.
  void Offer(std::string& replies);
  // Our side's options (WILL accepted) and the client's (DO given).
  bool WeDo(uint8_t option) const { return we_[option]; }
  bool TheyDo(uint8_t option) const { return they_[option]; }
  // The client has refused our echo (DONT ECHO, as a client does when it
  // goes to line mode): it echoes what is typed itself, and the door must
  // not echo it again. Our WILL ECHO stands until then, also where a BBS
  // negotiated it before the door and the client says nothing more.
  bool ClientEchoes() const { return echoRefused_; }
  // The window size of the client's last NAWS answer (0: none yet, or
  // unknown).
  int WindowColumns() const { return windowColumns_; }
  int WindowLines() const { return windowLines_; }
  // Our DO NAWS is still waiting for the client's WILL or WONT.
  bool WindowSizePending() const { return nawsAsked_ && !nawsAnswered_; }

 private:
  static void OnEvent(telnet_t* t, telnet_event_t* ev, void* self);
  void Event(telnet_event_t& ev);
  void Data(const uint8_t* p, size_t n);
  void Reply(const uint8_t* p, size_t n);
  // Looks at the raw stream before the parser does (see Decode).
  void Screen(uint8_t* p, size_t n);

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
  bool echoRefused_ = false;
  bool nawsAsked_ = false, nawsAnswered_ = false;
  int windowColumns_ = 0, windowLines_ = 0;
  // Where the raw stream stands between commands (Screen).
  enum class Raw : uint8_t { kData, kIac, kOption, kSbOption, kSb, kSbIac } raw_ = Raw::kData;
  uint8_t rawCommand_ = 0;
  std::string screened_;
};

// Doubles every 0xFF (IAC) of outgoing data.
void TelnetEncode(const uint8_t* p, size_t n, std::string& out);

class TelnetPort : public FdPort {
 public:
  // offer: send the server's offers (TelnetDecoder::Offer) at once.
  explicit TelnetPort(int fd, bool ownFd = false, bool offer = false);
  bool IsTelnet() const override { return true; }
  bool FarSideEchoes() const override { return decoder_.ClientEchoes(); }
  int WindowLines() const override { return decoder_.WindowLines(); }
  void SettleNegotiation(int timeoutMs) override;
  const TelnetDecoder& decoder() const { return decoder_; }

 protected:
  void OnReceived(const uint8_t* p, size_t n) override;
  void Encode(const uint8_t* p, size_t n, std::string& out) override;

 private:
  TelnetDecoder decoder_;
  std::string data_, replies_;
};

}  // namespace leaf
