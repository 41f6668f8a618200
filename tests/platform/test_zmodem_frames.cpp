// The ZMODEM frame coder and the decoder of frames: CRCs, escaping, the
// header forms, subpackets, cancel, and input split anywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/protocol/zmodem_frames.h"

namespace leaf::zmodem {
namespace {

std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The caller owns the decoder, so its state survives from one call to the next. One Event is
// reused for all bytes and copied out just when Push returns true.
std::vector<Event> DecodeAll(Decoder& d, const std::vector<uint8_t>& in) {
  std::vector<Event> out;
  Event ev;
  for (uint8_t c : in)
    if (d.Push(c, ev)) out.push_back(ev);
  return out;
}

TEST(ZmodemCrc, CheckValues) {
  const std::string s = "123456789";
  auto p = reinterpret_cast<const uint8_t*>(s.data());
  // These are the published check values for "123456789": CRC-32 and the XMODEM form of CRC-16.
  EXPECT_EQ(Crc32(p, s.size()), 0xCBF43926u);
  EXPECT_EQ(Crc16(p, s.size()), 0x31C3);
  // Fed in pieces of every size (the eight-byte steps and the tail).
  std::vector<uint8_t> big(1000);
  std::mt19937 rng(3);
  for (auto& b : big) b = static_cast<uint8_t>(rng());
  uint32_t whole = Crc32(big.data(), big.size());
  for (size_t cut : {1u, 7u, 8u, 9u, 500u, 999u}) {
    // Crc32Update takes and returns the running register, so pieces chain by passing the result
    // on. The final complement belongs after the last piece alone; Crc32 gives the complemented
    // value.
    uint32_t c = Crc32Update(kCrc32Init, big.data(), cut);
    c = ~Crc32Update(c, big.data() + cut, big.size() - cut);
    EXPECT_EQ(c, whole) << cut;
  }
}

TEST(ZmodemHeaders, HexHeadersAsReceiversSendThem) {
  struct Case {
    Header h;
    // The literals break after \x18 because a hex escape would swallow the "B" and the digits
    // behind it. The first one reads: type 01, bytes 00 00 00 23, CRC be50, so the flags travel in
    // the last of the four bytes.
    std::string wire;
  } cases[] = {
      // ZRINIT with CANFDX, CANOVIO, CANFC32; ZRQINIT; ZFIN has no XON.
      {Header::WithFlags(kZrinit, 0x23), "**\x18" "B0100000023be50\r\x8a\x11"},
      {Header::WithPosition(kZrqinit, 0), "**\x18" "B00000000000000\r\x8a\x11"},
      {Header::WithPosition(kZfin, 0), "**\x18" "B0800000000022d\r\x8a"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    Escaper esc;
    AppendHexHeader(out, c.h, esc);
    EXPECT_EQ(Str(out), c.wire);
    Decoder d;
    auto evs = DecodeAll(d, out);
    // Exactly one event also shows that the CR, LF and XON behind the header raise nothing of
    // their own.
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].Kind, Event::kHeader);
    EXPECT_EQ(evs[0].Format, kZhex);
    EXPECT_EQ(evs[0].Header.Type, c.h.Type);
    EXPECT_EQ(0, std::memcmp(evs[0].Header.B, c.h.B, 4));
  }
  // Upper-case digits and a parity bit on the lead-in are taken too.
  Decoder d;
  // 0xAA is "*" (0x2A) with the high bit set.
  auto evs = DecodeAll(d, Bytes("\xaa*\x18" "B0900000000A87C\r\n"));
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].Header.Type, kZrpos);
}

TEST(ZmodemHeaders, BinaryHeadersRoundTrip) {
  // Positions whose bytes need escaping, in both CRC forms.
  for (bool crc32 : {true, false}) {
    // 0x18111391 and 0x98909310 are built from ZDLE, XON, XOFF, DLE and high-bit forms, so escapes
    // fall inside the position field itself.
    for (uint32_t pos : {0u, 1024u, 0x18111391u, 0x98909310u, 0xFFFFFFFFu}) {
      std::vector<uint8_t> out;
      Escaper esc;
      AppendBinHeader(out, Header::WithPosition(kZdata, pos), crc32, esc);
      EXPECT_EQ(out[0], kZpad);
      EXPECT_EQ(out[1], kZdle);
      EXPECT_EQ(out[2], crc32 ? kZbin32 : kZbin);
      Decoder d;
      auto evs = DecodeAll(d, out);
      ASSERT_EQ(evs.size(), 1u);
      EXPECT_EQ(evs[0].Kind, Event::kHeader);
      EXPECT_EQ(evs[0].Format, crc32 ? kZbin32 : kZbin);
      EXPECT_EQ(evs[0].Header.Position(), pos);
    }
  }
  // One flipped bit anywhere after the lead-in spoils it.
  std::vector<uint8_t> good;
  Escaper esc;
  // 4096 is 0x1000; its 0x10 byte goes out as 0x18 0x50, so the flips below also hit both halves
  // of an escape pair.
  AppendBinHeader(good, Header::WithPosition(kZrpos, 4096), true, esc);
  for (size_t i = 3; i < good.size(); ++i) {
    auto bad = good;
    bad[i] ^= 0x04;
    Decoder d;
    auto evs = DecodeAll(d, bad);
    bool header = false;
    // A damaged header may surface as some other event or as none; what must not appear is a
    // header with the original position.
    for (auto& e : evs) header |= e.Kind == Event::kHeader && e.Header.Position() == 4096;
    EXPECT_FALSE(header) << i;
  }
}

TEST(ZmodemEscaping, WhichBytesAreEscaped) {
  auto escapedSet = [](bool ctl, bool telnet) {
    std::vector<int> set;
    for (int c = 0; c < 256; ++c) {
      // A fresh Escaper for each value keeps the previous byte from influencing the result, which
      // matters on a telnet line. Two output bytes mean an escape: 0x11 becomes 0x18 0x51.
      Escaper esc(ctl, telnet);
      std::vector<uint8_t> out;
      esc.Append(out, static_cast<uint8_t>(c));
      if (out.size() == 2) {
        EXPECT_EQ(out[0], kZdle);
        EXPECT_EQ(out[1], c ^ 0x40);
        set.push_back(c);
      }
    }
    return set;
  };
  // 0x98 goes as it is: only ZDLE itself starts an escape.
  EXPECT_EQ(escapedSet(false, false), (std::vector<int>{0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93}));
  // The mask picks 0x00-0x1F and 0x80-0x9F, 64 values, and so includes 0x98, which the default set
  // leaves alone.
  std::vector<int> all;
  for (int c = 0; c < 256; ++c)
    if ((c & 0x60) == 0) all.push_back(c);
  EXPECT_EQ(escapedSet(true, false), all);
  // CR alone is not escaped on a telnet line; only after "@".
  EXPECT_EQ(escapedSet(false, true), escapedSet(false, false));
  struct Case {
    // CR ^ 0x40 is "M", and 0x8D ^ 0x40 is 0xCD: the rule ignores the high bit of both characters.
    // In "@\r\r" the second CR follows a CR, not "@", and stays raw.
    std::string in, out;
  } telnet[] = {
      {"@\r", "@\x18M"},
      {"\xc0\x8d", "\xc0\x18\xcd"},
      {"@x\r", "@x\r"},
      {"\r@", "\r@"},
      {"@\r\r", "@\x18M\r"},
  };
  for (const auto& c : telnet) {
    Escaper esc(false, true);
    std::vector<uint8_t> out;
    esc.Append(out, Bytes(c.in).data(), c.in.size());
    EXPECT_EQ(Str(out), c.out) << c.in;
  }
  // The "@" may end one piece and the CR begin the next.
  Escaper esc(false, true);
  std::vector<uint8_t> out;
  esc.Append(out, '@');
  esc.Append(out, '\r');
  EXPECT_EQ(Str(out), "@\x18M");
}

// A frame of the sending side: ZDATA and subpackets of assorted lengths,
// contents and ends, then ZEOF.
std::vector<uint8_t> SampleStream(bool crc32, bool ctl, std::vector<std::vector<uint8_t>>& packets,
                                  std::vector<uint8_t>& ends) {
  // The fixed seed gives the same payloads on every call.
  std::mt19937 rng(11);
  std::vector<uint8_t> out;
  Escaper esc(ctl, false);
  AppendBinHeader(out, Header::WithPosition(kZdata, 0), crc32, esc);
  const uint8_t order[] = {kZcrcg, kZcrcq, kZcrcg, kZcrcw};
  for (size_t i = 0; i < 4; ++i) {
    // The lengths are 1024, 924, 0 and 724, so an empty subpacket is covered as well.
    std::vector<uint8_t> p(i == 2 ? 0 : 1024 - i * 100);
    for (auto& b : p) b = static_cast<uint8_t>(rng());
    // A payload of nothing but ZDLE doubles on the wire, the worst case for escaping.
    if (i == 1) std::fill(p.begin(), p.end(), kZdle);
    packets.push_back(p);
    ends.push_back(order[i]);
    AppendSubpacket(out, p.data(), p.size(), order[i], crc32, esc);
  }
  // ZCRCW closed the frame before, so more data needs a new header. 3000 is not the sum of the
  // lengths so far (2672); the decoder reports positions without comparing them to the data.
  AppendBinHeader(out, Header::WithPosition(kZdata, 3000), crc32, esc);
  std::vector<uint8_t> last = {0x7F, 0xFF, '*', kZdle, 0x11, 0x13, 0x91, 0x93, 0x0D};
  packets.push_back(last);
  ends.push_back(kZcrce);
  AppendSubpacket(out, last.data(), last.size(), kZcrce, crc32, esc);
  AppendBinHeader(out, Header::WithPosition(kZeof, 3009), crc32, esc);
  return out;
}

TEST(ZmodemSubpackets, RoundTripInBothCrcForms) {
  for (bool crc32 : {true, false}) {
    for (bool ctl : {false, true}) {
      std::vector<std::vector<uint8_t>> packets;
      std::vector<uint8_t> ends;
      auto stream = SampleStream(crc32, ctl, packets, ends);
      if (ctl) {
        // This scans the whole stream, so header types, positions, CRC bytes and payloads all have
        // to be escaped.
        for (uint8_t c : stream) {
          if (c != kZdle) {
            EXPECT_NE(c & 0x60, 0) << "raw control " << int(c);
          }
        }
      }
      Decoder d(true);
      auto evs = DecodeAll(d, stream);
      ASSERT_EQ(evs.size(), 8u);  // three headers, five subpackets
      size_t k = 0;
      for (auto& e : evs) {
        if (e.Kind == Event::kSubpacket) {
          // Stops before packets[k] and ends[k] could be read past their end.
          ASSERT_LT(k, packets.size());
          EXPECT_EQ(e.Data, packets[k]);
          EXPECT_EQ(e.End, ends[k]);
          ++k;
        } else {
          EXPECT_EQ(e.Kind, Event::kHeader);
        }
      }
      EXPECT_EQ(k, packets.size());
      EXPECT_EQ(evs.back().Header.Type, kZeof);
      EXPECT_EQ(evs.back().Header.Position(), 3009u);
    }
  }
}

TEST(ZmodemSubpackets, DamageAndOverlongAreGarbled) {
  std::vector<uint8_t> data(200, 'x');
  std::vector<uint8_t> out;
  Escaper esc;
  AppendBinHeader(out, Header::WithPosition(kZdata, 0), true, esc);
  // Damage starts behind the ZDATA header, which must still decode as the first event.
  size_t start = out.size();
  AppendSubpacket(out, data.data(), data.size(), kZcrcw, true, esc);
  // Steps of 17 sample the data and, at offset 204, the CRC. In the data "x" turns into "y", so
  // the length stays right and only the CRC can tell.
  for (size_t i = start; i < out.size(); i += 17) {
    auto bad = out;
    bad[i] ^= 0x01;
    Decoder d(true);
    auto evs = DecodeAll(d, bad);
    ASSERT_FALSE(evs.empty());
    EXPECT_EQ(evs[0].Kind, Event::kHeader);
    bool goodPacket = false, garbled = false;
    for (size_t j = 1; j < evs.size(); ++j) {
      goodPacket |= evs[j].Kind == Event::kSubpacket;
      garbled |= evs[j].Kind == Event::kGarbled;
    }
    EXPECT_FALSE(goodPacket) << i;
    EXPECT_TRUE(garbled) << i;
  }
  // The limit of 100 is below the 200 bytes sent, so an undamaged subpacket is refused, with a
  // single event for all of it.
  Decoder small(true, 100);
  auto evs = DecodeAll(small, out);
  ASSERT_EQ(evs.size(), 2u);
  EXPECT_EQ(evs[1].Kind, Event::kGarbled);
}

TEST(ZmodemDecoder, CancelNeedsFiveCans) {
  struct Case {
    std::string in;
    // The count starts over after each cancel, so ten CANs give two. Another character breaks the
    // run: two and then three CANs give none.
    int cancels;
  } cases[] = {
      {"\x18\x18\x18\x18", 0},
      {"\x18\x18\x18\x18\x18", 1},
      {std::string(10, '\x18') + std::string(10, '\b'), 2},
      {"\x18\x18x\x18\x18\x18", 0},
      // in the middle of a header
      {"**\x18" "B01\x18\x18\x18\x18\x18", 1},
  };
  for (const auto& c : cases) {
    Decoder d(true);
    int n = 0;
    for (auto& e : DecodeAll(d, Bytes(c.in))) n += e.Kind == Event::kCancel;
    EXPECT_EQ(n, c.cancels) << c.in.size();
  }
}

TEST(ZmodemDecoder, NoiseBetweenHeadersIsIgnored) {
  // The stray "*" and "**x" look like the start of a header but lack the ZDLE.
  std::vector<uint8_t> in = Bytes("rz\r\nhello * world **x");
  std::vector<uint8_t> out;
  Escaper esc;
  AppendHexHeader(out, Header::WithPosition(kZrpos, 512), esc);
  in.insert(in.end(), out.begin(), out.end());
  in.insert(in.end(), {0x11, 0x13, 'O', 'O'});
  Decoder d;
  auto evs = DecodeAll(d, in);
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].Header.Type, kZrpos);
  EXPECT_EQ(evs[0].Header.Position(), 512u);
  // A header that starts and breaks off counts as garbled.
  Decoder d2;
  // "z" is no hex digit, so the header fails there, and the leftover input adds no second event.
  auto bad = DecodeAll(d2, Bytes("**\x18" "B09zz"));
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0].Kind, Event::kGarbled);
}

TEST(ZmodemDecoder, SplitInputDecodesAsWhole) {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> ends;
  auto stream = SampleStream(true, false, packets, ends);
  std::vector<uint8_t> hex;
  Escaper esc;
  AppendHexHeader(hex, Header::WithFlags(kZrinit, 0x23), esc);
  stream.insert(stream.begin(), hex.begin(), hex.end());
  // The stream now holds a hex header, binary headers, subpackets and a cancel, ten events in all.
  stream.insert(stream.end(), {kCan, kCan, kCan, kCan, kCan});

  auto summary = [](const std::vector<Event>& evs) {
    std::string s;
    // What each kind of event carries; a compact form keeps failures short.
    for (auto& e : evs) {
      s += std::to_string(e.Kind);
      if (e.Kind == Event::kHeader) s += ":" + std::to_string(e.Header.Type) + "@" + std::to_string(e.Header.Position());
      if (e.Kind == Event::kSubpacket)
        s += ":" + std::to_string(e.End) + "#" + std::to_string(e.Data.size()) + "/" +
             std::to_string(Crc32(e.Data.data(), e.Data.size()));
      s += " ";
    }
    return s;
  };
  Decoder whole(true);
  auto wholeEvents = DecodeAll(whole, stream);
  // Reaching the cancel shows that the reference run got through to the end of the stream.
  ASSERT_EQ(wholeEvents.back().Kind, Event::kCancel);
  std::string expect = summary(wholeEvents);

  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    Decoder d(true);
    std::vector<Event> evs;
    size_t i = 0;
    while (i < stream.size()) {
      // Pieces run from 1 to 40 bytes, never 0, so the loop always advances.
      size_t n = std::min<size_t>(stream.size() - i, 1 + rng() % 40);
      std::vector<uint8_t> piece(stream.begin() + i, stream.begin() + i + n);
      // Push takes single bytes anyway; what a cut changes is the Event, which DecodeAll creates
      // anew for each piece. A half-received subpacket must therefore live in the decoder.
      auto got = DecodeAll(d, piece);
      evs.insert(evs.end(), got.begin(), got.end());
      i += n;
    }
    EXPECT_EQ(summary(evs), expect) << round;
  }
}

}  // namespace
}  // namespace leaf::zmodem
