#include "platform/protocol/kermit_packets.h"

#include <algorithm>

namespace leaf::kermit {

namespace {

// Prefix characters must be printable and must not be digits or capitals,
// which would be read as ordinary data or as coded controls.
bool ValidPrefix(uint8_t c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); }

struct CrcTable {
  uint16_t T[256];
  CrcTable() {
    for (int i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i);
      for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0x8408) : static_cast<uint16_t>(c >> 1);
      T[i] = c;
    }
  }
};
const CrcTable kCrc;

uint32_t Sum(const uint8_t* p, size_t n) {
  uint32_t s = 0;
  for (size_t i = 0; i < n; ++i) s += p[i];
  return s;
}

// Computes the check characters of p[0..n) into out; returns how many.
int ComputeCheck(const uint8_t* p, size_t n, int type, uint8_t out[3]) {
  if (type == 3) {
    uint16_t crc = Crc16Kermit(p, n);
    out[0] = ToChar((crc >> 12) & 0x0F);
    out[1] = ToChar((crc >> 6) & 0x3F);
    out[2] = ToChar(crc & 0x3F);
    return 3;
  }
  uint32_t s = Sum(p, n);
  if (type == 2) {
    out[0] = ToChar(static_cast<int>((s >> 6) & 0x3F));
    out[1] = ToChar(static_cast<int>(s & 0x3F));
    return 2;
  }
  out[0] = ToChar(static_cast<int>((s + ((s & 0xC0) >> 6)) & 0x3F));
  return 1;
}

// Which controls the line itself may act on. Packets are read by their
// length, so a control inside a data field is only data to the receiver;
// what must be coded is what the equipment in between, or the receiver's
// packet reader before it counts, sees as something else: the packet mark
// (a mark always starts a new packet), the end-of-line and padding
// characters this session uses, XON and XOFF (flow control on either side),
// NUL (dropped as padding by some equipment and after CR on telnet lines)
// and Ctrl-C (a run of them calls off a Kermit in remote mode). CR goes
// coded too: it is the usual end of line, and telnet lines rewrite a bare
// CR. Every other control is carried as it is.
bool LineControl(uint8_t a, uint8_t endOfLine, int padChar) {
  switch (a) {
    case 0: case 1: case 3: case 13: case 17: case 19:
      return true;
    default:
      return a == endOfLine || a == padChar;
  }
}

// Eighth-bit images that equipment looking at seven bits only would take
// for the mark, the end of line or flow control. An eight-bit line carries
// the rest as they are.
bool SevenBitLookalike(uint8_t a, uint8_t endOfLine) {
  return a == 1 || a == 13 || a == 17 || a == 19 || a == endOfLine;
}

}  // namespace

int CheckLength(int type) { return type == 2 ? 2 : type == 3 ? 3 : 1; }

uint16_t Crc16Kermit(const uint8_t* p, size_t n, uint16_t crc) {
  for (size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kCrc.T[(crc ^ p[i]) & 0xFF]);
  return crc;
}

void AppendCheck(std::string& out, const uint8_t* p, size_t n, int type) {
  uint8_t c[3];
  int k = ComputeCheck(p, n, type, c);
  out.append(reinterpret_cast<const char*>(c), static_cast<size_t>(k));
}

uint8_t HeaderCheck(const uint8_t* p, size_t n) {
  uint32_t s = Sum(p, n);
  return ToChar(static_cast<int>((s + ((s & 0xC0) >> 6)) & 0x3F));
}

Encoder::Encoder(const Prefixing& p, uint8_t endOfLine, int padChar) : p_(p) {
  endOfLine &= 0x7F;
  if (padChar >= 0) padChar &= 0x7F;
  for (int b = 0; b < 256; ++b) {
    uint8_t* o = code_[b];
    int n = 0;
    uint8_t x = static_cast<uint8_t>(b);
    if (p_.EighthBit && (x & 0x80)) {
      o[n++] = p_.EighthBit;
      x &= 0x7F;
    }
    uint8_t a = x & 0x7F;
    bool control = (x & 0x80) ? SevenBitLookalike(a, endOfLine) : LineControl(a, endOfLine, padChar);
    if (control) {
      o[n++] = p_.Control;
      o[n++] = Ctl(x);
    } else if (a == p_.Control || (p_.EighthBit && a == p_.EighthBit) || (p_.Repeat && a == p_.Repeat)) {
      // With the eighth bit too: a receiver may compare seven bits.
      o[n++] = p_.Control;
      o[n++] = x;
    } else {
      o[n++] = x;
    }
    len_[b] = static_cast<uint8_t>(n);
  }
}

size_t Encoder::Encode(const uint8_t* src, size_t n, size_t room, std::string& out) const {
  size_t i = 0;
  while (i < n) {
    uint8_t b = src[i];
    size_t len = len_[b];
    const char* code = reinterpret_cast<const char*>(code_[b]);
    if (p_.Repeat) {
      size_t run = 1;
      while (run < 94 && i + run < n && src[i + run] == b) ++run;
      // A repeat group costs the prefix and the count: worth it only when
      // it is shorter than the plain run.
      if (run > 1 && run * len > 2 + len && room >= 2 + len) {
        out.push_back(static_cast<char>(p_.Repeat));
        out.push_back(static_cast<char>(ToChar(static_cast<int>(run))));
        out.append(code, len);
        room -= 2 + len;
        i += run;
        continue;
      }
    }
    if (room < len) break;
    out.append(code, len);
    room -= len;
    ++i;
  }
  return i;
}

std::string Encoder::EncodeAll(std::string_view s) const {
  std::string out;
  Encode(reinterpret_cast<const uint8_t*>(s.data()), s.size(), s.size() * 3 + 3, out);
  return out;
}

std::string Decode(std::string_view d, const Prefixing& p) {
  std::string out;
  size_t i = 0, n = d.size();
  while (i < n) {
    uint8_t c = static_cast<uint8_t>(d[i++]);
    int count = 1;
    if (p.Repeat && c == p.Repeat) {
      if (i + 1 >= n) break;
      count = UnChar(static_cast<uint8_t>(d[i++]));
      if (count < 0) count = 0;
      c = static_cast<uint8_t>(d[i++]);
    }
    uint8_t high = 0;
    if (p.EighthBit && c == p.EighthBit) {
      if (i >= n) break;
      high = 0x80;
      c = static_cast<uint8_t>(d[i++]);
    }
    if (c == p.Control) {
      if (i >= n) break;
      c = static_cast<uint8_t>(d[i++]);
      uint8_t a = c & 0x7F;
      if (a >= 63 && a <= 95) c = Ctl(c);
    }
    c = static_cast<uint8_t>(c | high);
    out.append(static_cast<size_t>(count), static_cast<char>(c));
  }
  return out;
}

std::string BuildInitData(const InitParams& p) {
  std::string s;
  s.push_back(static_cast<char>(ToChar(std::clamp(p.MaxLength, 10, kMaxShortLength))));
  s.push_back(static_cast<char>(ToChar(std::clamp(p.TimeoutSecs, 0, 94))));
  s.push_back(static_cast<char>(ToChar(std::clamp(p.PadCount, 0, 94))));
  s.push_back(static_cast<char>(Ctl(p.PadChar)));
  s.push_back(static_cast<char>(ToChar(p.EndOfLine & 0x3F)));
  s.push_back(static_cast<char>(p.ControlPrefix));
  s.push_back(static_cast<char>(p.EighthBit));
  s.push_back(static_cast<char>('0' + p.CheckType));
  s.push_back(static_cast<char>(p.RepeatPrefix));
  s.push_back(static_cast<char>(ToChar(p.Capabilities & 0x3E)));
  s.push_back(static_cast<char>(ToChar(std::clamp(p.WindowSize, 1, 31))));
  int maxLong = std::clamp(p.MaxLongLength, 0, kMaxExtendedLength);
  s.push_back(static_cast<char>(ToChar(maxLong / 95)));
  s.push_back(static_cast<char>(ToChar(maxLong % 95)));
  return s;
}

InitParams ParseInitData(std::string_view d) {
  InitParams p;
  p.TimeoutSecs = 0;
  auto at = [&](size_t i, int& v) {
    if (i >= d.size()) return false;
    v = UnChar(static_cast<uint8_t>(d[i]));
    return true;
  };
  int v;
  if (at(0, v) && v > 0 && v <= kMaxShortLength) p.MaxLength = std::max(v, 10);
  if (at(1, v) && v > 0 && v <= 94) p.TimeoutSecs = v;
  if (at(2, v) && v >= 0 && v <= 94) p.PadCount = v;
  if (d.size() > 3) p.PadChar = Ctl(static_cast<uint8_t>(d[3]));
  if (at(4, v) && v > 0 && v < 32) p.EndOfLine = static_cast<uint8_t>(v);
  if (d.size() > 5 && ValidPrefix(static_cast<uint8_t>(d[5]))) p.ControlPrefix = static_cast<uint8_t>(d[5]);
  if (d.size() > 6) {
    uint8_t c = static_cast<uint8_t>(d[6]);
    p.EighthBit = (c == 'Y' || ValidPrefix(c)) ? c : 'N';
  }
  if (d.size() > 7 && d[7] >= '1' && d[7] <= '3') p.CheckType = d[7] - '0';
  if (d.size() > 8 && ValidPrefix(static_cast<uint8_t>(d[8]))) p.RepeatPrefix = static_cast<uint8_t>(d[8]);
  size_t i = 9;
  if (at(i, v) && v >= 0) {
    p.Capabilities = v & 0x3E;
    // Further capability characters follow while the low bit says so.
    while (at(i, v) && v >= 0 && (v & kCapContinued)) ++i;
    ++i;
    int w, x1, x2;
    if (at(i, w) && w >= 1) p.WindowSize = std::min(w, 31);
    if (at(i + 1, x1) && at(i + 2, x2) && x1 >= 0 && x1 < 95 && x2 >= 0 && x2 < 95) p.MaxLongLength = x1 * 95 + x2;
  }
  return p;
}

Session Negotiate(const InitParams& ours, const InitParams& theirs) {
  Session s;
  s.CheckType = ours.CheckType == theirs.CheckType ? ours.CheckType : 1;
  s.LongPackets = (ours.Capabilities & kCapLongPackets) && (theirs.Capabilities & kCapLongPackets);
  int shortMax = std::min(ours.MaxLength, theirs.MaxLength);
  s.MaxLength = shortMax;
  if (s.LongPackets) {
    // A receiver that takes long packets but names no length takes 500.
    int theirLong = theirs.MaxLongLength > 0 ? theirs.MaxLongLength : 500;
    int longMax = std::min(ours.MaxLongLength, theirLong);
    if (longMax > kMaxShortLength) s.MaxLength = longMax;
    else s.LongPackets = false;
  }
  if ((ours.Capabilities & kCapWindows) && (theirs.Capabilities & kCapWindows))
    s.WindowSize = std::clamp(std::min(ours.WindowSize, theirs.WindowSize), 1, 31);
  s.Attributes = (ours.Capabilities & kCapAttributes) && (theirs.Capabilities & kCapAttributes);

  s.Prefixing.Control = ours.ControlPrefix;
  uint8_t e = 0;
  // 'Y' only offers; a prefix is used when one side names it and the other
  // agrees ('Y' or the same character).
  if (ValidPrefix(ours.EighthBit) && (theirs.EighthBit == 'Y' || theirs.EighthBit == ours.EighthBit)) e = ours.EighthBit;
  else if (ours.EighthBit == 'Y' && ValidPrefix(theirs.EighthBit)) e = theirs.EighthBit;
  uint8_t r = (ValidPrefix(ours.RepeatPrefix) && ours.RepeatPrefix == theirs.RepeatPrefix) ? ours.RepeatPrefix : 0;
  if (r == s.Prefixing.Control) r = 0;
  if (e == s.Prefixing.Control || e == r) e = 0;
  s.Prefixing.EighthBit = e;
  s.Prefixing.Repeat = r;

  s.PadCount = theirs.PadCount;
  s.PadChar = theirs.PadChar;
  s.EndOfLine = theirs.EndOfLine;
  s.TimeoutSecs = theirs.TimeoutSecs > 0 ? theirs.TimeoutSecs : ours.TimeoutSecs;
  return s;
}

void AppendPacket(std::string& out, int seq, uint8_t type, std::string_view data, int checkType, int padCount,
                  uint8_t padChar, uint8_t endOfLine) {
  int chk = CheckLength(checkType);
  out.append(static_cast<size_t>(padCount), static_cast<char>(padChar));
  out.push_back(static_cast<char>(kMark));
  size_t lenPos = out.size();
  if (data.size() + 2 + static_cast<size_t>(chk) <= kMaxShortLength) {
    out.push_back(static_cast<char>(ToChar(static_cast<int>(data.size()) + 2 + chk)));
    out.push_back(static_cast<char>(ToChar(seq & 63)));
    out.push_back(static_cast<char>(type));
  } else {
    int ext = static_cast<int>(data.size()) + chk;
    out.push_back(static_cast<char>(ToChar(0)));
    out.push_back(static_cast<char>(ToChar(seq & 63)));
    out.push_back(static_cast<char>(type));
    out.push_back(static_cast<char>(ToChar(ext / 95)));
    out.push_back(static_cast<char>(ToChar(ext % 95)));
    uint8_t h = HeaderCheck(reinterpret_cast<const uint8_t*>(out.data() + lenPos), 5);
    out.push_back(static_cast<char>(h));
  }
  out.append(data);
  uint8_t c[3];
  int k = ComputeCheck(reinterpret_cast<const uint8_t*>(out.data() + lenPos), out.size() - lenPos, checkType, c);
  out.append(reinterpret_cast<const char*>(c), static_cast<size_t>(k));
  out.push_back(static_cast<char>(endOfLine));
}

int DataRoom(int maxLength, int checkType, bool longPackets) {
  int chk = CheckLength(checkType);
  if (longPackets && maxLength > kMaxShortLength) return std::min(maxLength, kMaxExtendedLength) - 5 - chk;
  return std::min(maxLength, kMaxShortLength) - 2 - chk;
}

PacketReader::Result PacketReader::Push(uint8_t c, Packet& out) {
  if (c == kMark) {
    bool cut = state_ != kWaitMark;
    raw_.clear();
    state_ = kLen;
    return cut ? kBad : kNothing;
  }
  if (state_ == kWaitMark) return kNothing;
  // Every field and every coded data character is printable: a control
  // character here means the packet was cut off.
  if (c < 32 && !(controlsInData_ && state_ == kBody)) return Broken();
  int chk = CheckLength(checkType_);
  raw_.push_back(static_cast<char>(c));
  switch (state_) {
    case kLen: {
      int len = UnChar(c);
      if (len == 0) {
        dataLength_ = 0;
      } else if (len < 2 + chk || len > kMaxShortLength) {
        return Broken();
      } else {
        bodyLeft_ = static_cast<size_t>(len - 2);
        dataLength_ = static_cast<size_t>(len - 2 - chk);
      }
      state_ = kSeq;
      return kNothing;
    }
    case kSeq:
      if (UnChar(c) > 63) return Broken();
      out.Seq = UnChar(c);
      state_ = kType;
      return kNothing;
    case kType:
      out.Type = c;
      state_ = UnChar(static_cast<uint8_t>(raw_[0])) == 0 ? kLenX1 : kBody;
      return kNothing;
    case kLenX1:
    case kLenX2:
      if (UnChar(c) >= 95) return Broken();
      state_ = state_ == kLenX1 ? kLenX2 : kHeaderCheck;
      return kNothing;
    case kHeaderCheck: {
      if (HeaderCheck(reinterpret_cast<const uint8_t*>(raw_.data()), 5) != c) return Broken();
      size_t ext = static_cast<size_t>(UnChar(static_cast<uint8_t>(raw_[3])) * 95 + UnChar(static_cast<uint8_t>(raw_[4])));
      if (ext < static_cast<size_t>(chk) || ext - static_cast<size_t>(chk) > maxData_) return Broken();
      bodyLeft_ = ext;
      dataLength_ = ext - static_cast<size_t>(chk);
      state_ = kBody;
      return kNothing;
    }
    case kBody: {
      if (--bodyLeft_ > 0) return kNothing;
      state_ = kWaitMark;
      size_t checked = raw_.size() - static_cast<size_t>(chk);
      uint8_t want[3];
      ComputeCheck(reinterpret_cast<const uint8_t*>(raw_.data()), checked, checkType_, want);
      if (raw_.compare(checked, static_cast<size_t>(chk), reinterpret_cast<const char*>(want), static_cast<size_t>(chk)) != 0)
        return kBad;
      out.Data.assign(raw_, checked - dataLength_, dataLength_);
      return kPacket;
    }
    case kWaitMark:
      break;
  }
  return kNothing;
}

}  // namespace leaf::kermit
