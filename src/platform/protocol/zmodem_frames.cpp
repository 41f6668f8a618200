#include "platform/protocol/zmodem_frames.h"

#include <array>
#include <cstring>

namespace leaf::zmodem {

const uint8_t kCancelSequence[20] = {kCan, kCan, kCan, kCan, kCan, kCan, kCan, kCan, kCan, kCan,
                                     8,    8,    8,    8,    8,    8,    8,    8,    8,    8};

namespace {

// Eight tables so that the CRC of a subpacket takes eight bytes a step; a
// 1024-byte subpacket is then cheap next to the write that carries it.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrc32Tables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}
constexpr auto kCrc32Tables = MakeCrc32Tables();

const char kHexDigits[] = "0123456789abcdef";

void PutHex(std::vector<uint8_t>& out, uint8_t v) {
  out.push_back(static_cast<uint8_t>(kHexDigits[v >> 4]));
  out.push_back(static_cast<uint8_t>(kHexDigits[v & 15]));
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsFlowChar(uint8_t c) { return (c & 0x7F) == kXon || (c & 0x7F) == kXoff; }

}  // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* p, size_t n) {
  const auto& t = kCrc32Tables;
  while (n >= 8) {
    uint32_t lo = crc ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

Header Header::WithPosition(uint8_t type, uint32_t pos) {
  Header h;
  h.Type = type;
  for (int i = 0; i < 4; ++i) h.B[i] = static_cast<uint8_t>(pos >> (8 * i));
  return h;
}

Header Header::WithFlags(uint8_t type, uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3) {
  Header h;
  h.Type = type;
  h.B[kZf0] = f0;
  h.B[kZf1] = f1;
  h.B[kZf2] = f2;
  h.B[kZf3] = f3;
  return h;
}

uint32_t Header::Position() const {
  return static_cast<uint32_t>(B[0]) | static_cast<uint32_t>(B[1]) << 8 | static_cast<uint32_t>(B[2]) << 16 |
         static_cast<uint32_t>(B[3]) << 24;
}

Escaper::Escaper(bool escapeControls, bool telnet) : escapeControls_(escapeControls), telnet_(telnet) {
  for (int c = 0; c < 256; ++c) {
    uint8_t low = static_cast<uint8_t>(c & 0x7F);
    // ZDLE only as itself: receivers look for it with all eight bits, and
    // 0x98 is no control to flow-controlled equipment either. Bare 0x98
    // does add a little to what a receiver hunting for a header through
    // junk counts as errors, but the sender keeps that junk short: after a
    // ZRPOS it sends one subpacket ending in ZCRCW and waits for its ZACK,
    // so a damaged line stays far from the receiver's limit of errors.
    bool esc = c == kZdle || low == kDle || low == kXon || low == kXoff;
    if (escapeControls && (c & 0x60) == 0) esc = true;
    table_[c] = esc ? 1 : 0;
    if (!esc && telnet && low == '\r') table_[c] = 2;
  }
}

void Escaper::Append(std::vector<uint8_t>& out, const uint8_t* p, size_t n) {
  size_t old = out.size();
  out.resize(old + 2 * n);
  uint8_t* o = out.data() + old;
  if (!telnet_) {
    for (size_t i = 0; i < n; ++i) {
      uint8_t c = p[i];
      if (table_[c]) {
        *o++ = kZdle;
        *o++ = c ^ 0x40;
      } else {
        *o++ = c;
      }
    }
    if (n) last_ = o[-1];
  } else {
    uint8_t last = last_;
    for (size_t i = 0; i < n; ++i) {
      uint8_t c = p[i];
      uint8_t k = table_[c];
      if (k == 1 || (k == 2 && (last & 0x7F) == '@')) {
        *o++ = kZdle;
        c ^= 0x40;
      }
      *o++ = c;
      last = c;
    }
    last_ = last;
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

void AppendHexHeader(std::vector<uint8_t>& out, const Header& h, Escaper& esc) {
  uint8_t raw[5] = {h.Type, h.B[0], h.B[1], h.B[2], h.B[3]};
  uint16_t crc = Crc16(raw, 5);
  out.push_back(kZpad);
  out.push_back(kZpad);
  out.push_back(kZdle);
  out.push_back(kZhex);
  for (uint8_t v : raw) PutHex(out, v);
  PutHex(out, static_cast<uint8_t>(crc >> 8));
  PutHex(out, static_cast<uint8_t>(crc));
  out.push_back('\r');
  out.push_back('\n' | 0x80);
  // XON undoes a stray XOFF at the far end; not after ZACK (it would land
  // in the middle of streamed data) nor after ZFIN (the session ends).
  if (h.Type != kZack && h.Type != kZfin) out.push_back(kXon);
  esc.NoteRaw(out.back());
}

void AppendBinHeader(std::vector<uint8_t>& out, const Header& h, bool crc32, Escaper& esc) {
  uint8_t raw[9] = {h.Type, h.B[0], h.B[1], h.B[2], h.B[3]};
  size_t n = 5;
  if (crc32) {
    uint32_t crc = Crc32(raw, 5);
    for (int i = 0; i < 4; ++i) raw[n++] = static_cast<uint8_t>(crc >> (8 * i));
  } else {
    uint16_t crc = Crc16(raw, 5);
    raw[n++] = static_cast<uint8_t>(crc >> 8);
    raw[n++] = static_cast<uint8_t>(crc);
  }
  out.push_back(kZpad);
  out.push_back(kZdle);
  out.push_back(crc32 ? kZbin32 : kZbin);
  esc.NoteRaw(out.back());
  esc.Append(out, raw, n);
}

void AppendSubpacket(std::vector<uint8_t>& out, const uint8_t* p, size_t n, uint8_t end, bool crc32,
                     Escaper& esc) {
  out.reserve(out.size() + 2 * n + 16);
  esc.Append(out, p, n);
  out.push_back(kZdle);
  out.push_back(end);
  esc.NoteRaw(end);
  uint8_t tail[4];
  if (crc32) {
    uint32_t crc = ~Crc32Update(Crc32Update(kCrc32Init, p, n), &end, 1);
    for (int i = 0; i < 4; ++i) tail[i] = static_cast<uint8_t>(crc >> (8 * i));
    esc.Append(out, tail, 4);
  } else {
    uint16_t crc = Crc16Update(Crc16Update(0, p, n), &end, 1);
    tail[0] = static_cast<uint8_t>(crc >> 8);
    tail[1] = static_cast<uint8_t>(crc);
    esc.Append(out, tail, 2);
  }
}

Decoder::Decoder(bool subpackets, size_t maxSubpacket) : subpackets_(subpackets), maxSubpacket_(maxSubpacket) {}

void Decoder::Reset() {
  state_ = kIdle;
  escaped_ = false;
  count_ = 0;
  data_.clear();
}

bool Decoder::DataFollows(uint8_t type) const {
  return subpackets_ && (type == kZfile || type == kZdata || type == kZsinit || type == kZcommand ||
                         type == kZstderr);
}

bool Decoder::Finish(Event& ev, Event::EventKind k) {
  ev.Kind = k;
  if (k != Event::kSubpacket) Reset();
  return true;
}

bool Decoder::EndHex(Event& ev) {
  uint16_t got = static_cast<uint16_t>(raw_[5] << 8 | raw_[6]);
  if (Crc16(raw_, 5) != got) return Finish(ev, Event::kGarbled);
  ev.Header.Type = raw_[0];
  std::memcpy(ev.Header.B, raw_ + 1, 4);
  ev.Format = kZhex;
  uint8_t type = raw_[0];
  Finish(ev, Event::kHeader);
  if (DataFollows(type)) {
    crc32Data_ = false;
    state_ = kSubData;
  }
  return true;
}

bool Decoder::EndBin(Event& ev) {
  bool good;
  if (format_ == kZbin32) {
    uint32_t crc = Crc32(raw_, 5);
    good = raw_[5] == static_cast<uint8_t>(crc) && raw_[6] == static_cast<uint8_t>(crc >> 8) &&
           raw_[7] == static_cast<uint8_t>(crc >> 16) && raw_[8] == static_cast<uint8_t>(crc >> 24);
  } else {
    good = Crc16(raw_, 5) == static_cast<uint16_t>(raw_[5] << 8 | raw_[6]);
  }
  if (!good) return Finish(ev, Event::kGarbled);
  ev.Header.Type = raw_[0];
  std::memcpy(ev.Header.B, raw_ + 1, 4);
  ev.Format = format_;
  uint8_t type = raw_[0];
  bool c32 = format_ == kZbin32;
  Finish(ev, Event::kHeader);
  if (DataFollows(type)) {
    crc32Data_ = c32;
    state_ = kSubData;
  }
  return true;
}

bool Decoder::EndSubpacket(Event& ev) {
  bool good;
  if (crc32Data_) {
    uint32_t crc = ~Crc32Update(Crc32Update(kCrc32Init, data_.data(), data_.size()), &subEnd_, 1);
    good = crcBytes_[0] == static_cast<uint8_t>(crc) && crcBytes_[1] == static_cast<uint8_t>(crc >> 8) &&
           crcBytes_[2] == static_cast<uint8_t>(crc >> 16) && crcBytes_[3] == static_cast<uint8_t>(crc >> 24);
  } else {
    uint16_t crc = Crc16Update(Crc16Update(0, data_.data(), data_.size()), &subEnd_, 1);
    good = crc == static_cast<uint16_t>(crcBytes_[0] << 8 | crcBytes_[1]);
  }
  if (!good) return Finish(ev, Event::kGarbled);
  ev.Data.swap(data_);
  data_.clear();
  ev.End = subEnd_;
  ev.Format = 0;
  Finish(ev, Event::kSubpacket);
  count_ = 0;
  state_ = (subEnd_ == kZcrcg || subEnd_ == kZcrcq) ? kSubData : kIdle;
  return true;
}

bool Decoder::Push(uint8_t c, Event& ev) {
  // Five CANs in a row can never occur in a coded stream (a ZDLE in the
  // data is always followed by a non-CAN), so they mean "stop" in any state.
  if (c == kCan) {
    if (++canRun_ >= 5) {
      canRun_ = 0;
      return Finish(ev, Event::kCancel);
    }
  } else {
    canRun_ = 0;
  }

  switch (state_) {
    case kIdle:
      if ((c & 0x7F) == kZpad) state_ = kGotPad;
      return false;

    case kGotPad:
      if (c == kZdle) state_ = kGotPadZdle;
      else if ((c & 0x7F) != kZpad) state_ = kIdle;  // a lone "*": line noise
      return false;

    case kGotPadZdle:
      count_ = 0;
      escaped_ = false;
      switch (c & 0x7F) {
        case kZhex: state_ = kHexDigits; return false;
        case kZbin: format_ = kZbin; state_ = kBinBody; return false;
        case kZbin32: format_ = kZbin32; state_ = kBinBody; return false;
        default:
          if (c == kZdle) return false;  // more CANs: perhaps a cancel
          return Finish(ev, Event::kGarbled);
      }

    case kHexDigits: {
      if (IsFlowChar(c)) return false;
      int v = HexValue(c & 0x7F);
      if (v < 0) {
        Finish(ev, Event::kGarbled);
        if ((c & 0x7F) == kZpad) state_ = kGotPad;
        return true;
      }
      if (count_ % 2 == 0) hexHigh_ = static_cast<uint8_t>(v);
      else raw_[count_ / 2] = static_cast<uint8_t>(hexHigh_ << 4 | v);
      if (++count_ == 14) return EndHex(ev);
      return false;
    }

    default:
      break;
  }

  // Binary units: undo the link escape first.
  uint8_t v;
  if (escaped_) {
    if (c == kZdle) return false;
    escaped_ = false;
    if (c == kZcrce || c == kZcrcg || c == kZcrcq || c == kZcrcw) {
      if (state_ != kSubData) return Finish(ev, Event::kGarbled);
      subEnd_ = c;
      count_ = 0;
      state_ = kSubCrc;
      return false;
    }
    if (c == kZrub0) v = 0x7F;
    else if (c == kZrub1) v = 0xFF;
    else if ((c & 0x60) == 0x40) v = c ^ 0x40;
    else return Finish(ev, Event::kGarbled);
  } else {
    if (c == kZdle) {
      escaped_ = true;
      return false;
    }
    if (IsFlowChar(c)) return false;
    v = c;
  }

  switch (state_) {
    case kBinBody:
      raw_[count_++] = v;
      if (count_ == (format_ == kZbin32 ? 9 : 7)) return EndBin(ev);
      return false;
    case kSubData:
      if (data_.size() >= maxSubpacket_) return Finish(ev, Event::kGarbled);
      data_.push_back(v);
      return false;
    case kSubCrc:
      crcBytes_[count_++] = v;
      if (count_ == (crc32Data_ ? 4 : 2)) return EndSubpacket(ev);
      return false;
    default:
      return false;
  }
}

}  // namespace leaf::zmodem
