#include "platform/serial/telnet_port.h"

namespace leaf {

using namespace telnet;

void TelnetDecoder::Negotiate(uint8_t verb, uint8_t option, std::string& replies) {
  auto reply = [&](uint8_t v) {
    replies.push_back(static_cast<char>(kIac));
    replies.push_back(static_cast<char>(v));
    replies.push_back(static_cast<char>(option));
  };
  // We echo and suppress go-ahead, as a BBS does; binary both ways keeps
  // file transfers clean. Everything else is refused. A request for a state
  // already in force is not answered, so two sides never loop.
  bool weWill = option == kEcho || option == kSga || option == kBinary;
  bool theyMay = option == kSga || option == kBinary;
  switch (verb) {
    case kDo:
      if (weWill) {
        if (!we_[option]) {
          we_[option] = true;
          reply(kWill);
        }
      } else {
        reply(kWont);
      }
      break;
    case kDont:
      if (we_[option]) {
        we_[option] = false;
        reply(kWont);
      }
      break;
    case kWill:
      if (theyMay) {
        if (!they_[option]) {
          they_[option] = true;
          reply(kDo);
        }
      } else {
        reply(kDont);
      }
      break;
    case kWont:
      if (they_[option]) {
        they_[option] = false;
        reply(kDont);
      }
      break;
    default:
      break;
  }
}

void TelnetDecoder::Decode(const uint8_t* p, size_t n, std::string& data, std::string& replies) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    switch (state_) {
      case State::kCr:
        state_ = State::kData;
        if (c == 0) break;  // CR NUL is a bare CR
        [[fallthrough]];
      case State::kData:
        if (c == kIac) {
          state_ = State::kIac;
        } else {
          data.push_back(static_cast<char>(c));
          // A client in binary mode sends CR NUL as the two data bytes.
          if (c == '\r' && !they_[kBinary]) state_ = State::kCr;
        }
        break;
      case State::kIac:
        if (c == kIac) {
          data.push_back(static_cast<char>(kIac));
          state_ = State::kData;
        } else if (c >= kWill) {
          verb_ = c;
          state_ = State::kOption;
        } else if (c == kSb) {
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // NOP, AYT, GA, break and the rest: dropped
        }
        break;
      case State::kOption:
        Negotiate(verb_, c, replies);
        state_ = State::kData;
        break;
      case State::kSub:
        if (c == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        if (c == kSe) {
          state_ = State::kData;
        } else if (c == kIac) {
          state_ = State::kSub;  // a doubled 0xFF inside the subnegotiation
        } else {
          // A command where SE was due: the subnegotiation was cut short.
          state_ = State::kIac;
          --i;
        }
        break;
    }
  }
}

void TelnetEncode(const uint8_t* p, size_t n, std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    out.push_back(static_cast<char>(p[i]));
    if (p[i] == kIac) out.push_back(static_cast<char>(kIac));
  }
}

void TelnetPort::OnReceived(const uint8_t* p, size_t n) {
  data_.clear();
  replies_.clear();
  decoder_.Decode(p, n, data_, replies_);
  input_.insert(input_.end(), data_.begin(), data_.end());
  if (!replies_.empty()) QueueRaw(reinterpret_cast<const uint8_t*>(replies_.data()), replies_.size());
}

void TelnetPort::Encode(const uint8_t* p, size_t n, std::string& out) { TelnetEncode(p, n, out); }

}  // namespace leaf
