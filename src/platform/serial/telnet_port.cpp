#include "platform/serial/telnet_port.h"

// libtelnet's header uses size_t without including its definition.
#include <cstddef>
#include <algorithm>
#include <cstring>
#include <new>

#include <libtelnet.h>

namespace leaf {

using namespace telnet;

namespace {

// What we agree to: we echo and suppress go-ahead, as a BBS does; binary
// both ways keeps file transfers clean; the client may tell its window
// size. Every other option is refused.
const telnet_telopt_t kOptions[] = {
    {kEcho, TELNET_WILL, TELNET_DONT},
    {kSga, TELNET_WILL, TELNET_DO},
    {kBinary, TELNET_WILL, TELNET_DO},
    {kNaws, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// COMPRESS (version 1): an option nobody uses any more, which the parser
// takes as a plain subnegotiation. A COMPRESS2 start nobody agreed to is
// renamed to it, so that the parser never begins to inflate.
constexpr uint8_t kInertOption = 85;

// The visible answer to "Are You There": written over the screen and the
// cursor put back, so that the door's next text lands where it would have.
constexpr char kHereAnswer[] = "[Yes]\b\b\b\b\b";

}  // namespace

TelnetDecoder::TelnetDecoder() : telnet_(telnet_init(kOptions, &TelnetDecoder::OnEvent, 0, this)) {
  if (!telnet_) throw std::bad_alloc();
}

TelnetDecoder::~TelnetDecoder() { telnet_free(telnet_); }

void TelnetDecoder::OnEvent(telnet_t*, telnet_event_t* ev, void* self) {
  static_cast<TelnetDecoder*>(self)->Event(*ev);
}

void TelnetDecoder::Event(telnet_event_t& ev) {
  switch (ev.type) {
    case TELNET_EV_DATA:
      Data(reinterpret_cast<const uint8_t*>(ev.data.buffer), ev.data.size);
      break;
    case TELNET_EV_SEND:
      Reply(reinterpret_cast<const uint8_t*>(ev.data.buffer), ev.data.size);
      break;
    case TELNET_EV_WILL:
      they_[ev.neg.telopt] = true;
      break;
    case TELNET_EV_WONT:
      they_[ev.neg.telopt] = false;
      break;
    case TELNET_EV_DO:
      we_[ev.neg.telopt] = true;
      break;
    case TELNET_EV_DONT:
      we_[ev.neg.telopt] = false;
      break;
    case TELNET_EV_IAC:
      if (ev.iac.cmd == kSe) skippingSub_ = false;
      if (ev.iac.cmd == kAyt && replies_) replies_->append(kHereAnswer);
      break;
    case TELNET_EV_SUBNEGOTIATION:
      // NAWS: width and height, two bytes each, high byte first.
      if (ev.sub.telopt == kNaws && ev.sub.size >= 4) {
        const auto* b = reinterpret_cast<const uint8_t*>(ev.sub.buffer);
        windowColumns_ = b[0] << 8 | b[1];
        windowLines_ = b[2] << 8 | b[3];
      }
      break;
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
      // A subnegotiation longer than the parser keeps: the parser goes back
      // to data, and the rest of it, up to IAC SE, must not become keys.
      // (The library reports it as a warning whose code is not always set.)
      if (ev.error.errcode == TELNET_EOVERFLOW ||
          (ev.type == TELNET_EV_WARNING && ev.error.msg &&
           std::strstr(ev.error.msg, "subnegotiation buffer size") != nullptr))
        skippingSub_ = true;
      break;
    default:
      break;  // NOP, AYT, subnegotiations and the like: nothing to do
  }
}

void TelnetDecoder::Data(const uint8_t* p, size_t n) {
  if (!data_ || skippingSub_) return;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    if (afterCr_) {
      afterCr_ = false;
      if (c == 0) continue;  // CR NUL is a bare CR
    }
    data_->push_back(static_cast<char>(c));
    // A client in binary mode sends CR NUL as the two data bytes.
    if (c == '\r' && !they_[kBinary]) afterCr_ = true;
  }
}

void TelnetDecoder::Reply(const uint8_t* p, size_t n) {
  if (!replies_) return;
  if (n == 3 && p[0] == kIac) {
    uint8_t option = p[2];
    switch (p[1]) {
      case kWont:
        if (refusedWe_[option]) return;
        refusedWe_[option] = true;
        break;
      case kWill:
        refusedWe_[option] = false;
        break;
      case kDont:
        if (refusedThey_[option]) return;
        refusedThey_[option] = true;
        break;
      case kDo:
        refusedThey_[option] = false;
        break;
      default:
        break;
    }
  }
  replies_->append(reinterpret_cast<const char*>(p), n);
}

void TelnetDecoder::Screen(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t& c = p[i];
    switch (raw_) {
      case Raw::kData:
        if (c == kIac) raw_ = Raw::kIac;
        break;
      case Raw::kIac:
      case Raw::kSbIac:
        // Inside a subnegotiation IAC IAC is a data byte and IAC SE its
        // end; any other command ends it too, and counts as a command.
        if (raw_ == Raw::kSbIac && (c == kIac || c == kSe)) {
          raw_ = c == kIac ? Raw::kSb : Raw::kData;
        } else if (c == kSb) {
          raw_ = Raw::kSbOption;
        } else if (c >= kWill && c <= kDont) {
          rawCommand_ = c;
          raw_ = Raw::kOption;
        } else {
          raw_ = Raw::kData;
        }
        break;
      case Raw::kOption:
        // The client's own words on the options we watch, whatever state
        // the parser's bookkeeping is in.
        if (c == kEcho && (rawCommand_ == kDont || rawCommand_ == kDo)) echoRefused_ = rawCommand_ == kDont;
        if (c == kNaws && (rawCommand_ == kWill || rawCommand_ == kWont)) nawsAnswered_ = true;
        raw_ = Raw::kData;
        break;
      case Raw::kSbOption:
        // We never offer compression, so the client may not start it.
        if (c == kCompress2) c = kInertOption;
        raw_ = c == kIac ? Raw::kSbIac : Raw::kSb;
        break;
      case Raw::kSb:
        if (c == kIac) raw_ = Raw::kSbIac;
        break;
    }
  }
}

void TelnetDecoder::Decode(const uint8_t* p, size_t n, std::string& data, std::string& replies) {
  data_ = &data;
  replies_ = &replies;
  screened_.assign(reinterpret_cast<const char*>(p), n);
  Screen(reinterpret_cast<uint8_t*>(screened_.data()), n);
  telnet_recv(telnet_, screened_.data(), n);
  data_ = nullptr;
  replies_ = nullptr;
}

void TelnetDecoder::Offer(std::string& replies) {
  replies_ = &replies;
  // The Q method sends each only while the option is off and not asked for.
  telnet_negotiate(telnet_, TELNET_WILL, kEcho);
  telnet_negotiate(telnet_, TELNET_WILL, kSga);
  telnet_negotiate(telnet_, TELNET_DO, kSga);
  telnet_negotiate(telnet_, TELNET_WILL, kBinary);
  if (!they_[kNaws] && !nawsAsked_) {
    telnet_negotiate(telnet_, TELNET_DO, kNaws);
    nawsAsked_ = true;
  }
  replies_ = nullptr;
}

void TelnetEncode(const uint8_t* p, size_t n, std::string& out) {
  // Runs without IAC are copied whole; each IAC goes twice.
  const uint8_t* end = p + n;
  while (p < end) {
    const void* iac = std::memchr(p, kIac, static_cast<size_t>(end - p));
    const uint8_t* stop = iac ? static_cast<const uint8_t*>(iac) + 1 : end;
    out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(stop - p));
    if (iac) out.push_back(static_cast<char>(kIac));
    p = stop;
  }
}

TelnetPort::TelnetPort(int fd, bool ownFd, bool offer) : FdPort(fd, fd, ownFd) {
  if (offer) {
    decoder_.Offer(replies_);
    QueueRaw(reinterpret_cast<const uint8_t*>(replies_.data()), replies_.size());
    replies_.clear();
  }
}

void TelnetPort::OnReceived(const uint8_t* p, size_t n) {
  data_.clear();
  replies_.clear();
  decoder_.Decode(p, n, data_, replies_);
  input_.insert(input_.end(), data_.begin(), data_.end());
  if (!replies_.empty()) QueueRaw(reinterpret_cast<const uint8_t*>(replies_.data()), replies_.size());
}

void TelnetPort::SettleNegotiation(int timeoutMs) {
  int64_t deadline = NowMs() + std::max(timeoutMs, 0);
  while (decoder_.WindowSizePending() && !hungUp_) {
    int64_t left = deadline - NowMs();
    if (left <= 0) break;
    FillInput(static_cast<int>(std::min<int64_t>(left, 50)));
  }
}

void TelnetPort::Encode(const uint8_t* p, size_t n, std::string& out) { TelnetEncode(p, n, out); }

}  // namespace leaf
