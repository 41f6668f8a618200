#pragma once
// ZMODEM framing: the link escape coding, the three header forms (hex,
// binary with CRC-16, binary with CRC-32), data subpackets and the CRCs,
// plus a byte-at-a-time decoder of what comes back over the line. The
// decoder keeps all of its state between bytes, so input split anywhere
// decodes exactly as the whole.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/protocol/crc16.h"

namespace leaf::zmodem {

// Link characters.
constexpr uint8_t kZpad = '*';
constexpr uint8_t kZdle = 0x18;  // also CAN
constexpr uint8_t kZdlee = kZdle ^ 0x40;
constexpr uint8_t kZbin = 'A';
constexpr uint8_t kZhex = 'B';
constexpr uint8_t kZbin32 = 'C';
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kCan = 0x18;

// Subpacket ends (the character after ZDLE).
constexpr uint8_t kZcrce = 'h';  // CRC next, frame ends, header follows
constexpr uint8_t kZcrcg = 'i';  // CRC next, frame goes on
constexpr uint8_t kZcrcq = 'j';  // CRC next, frame goes on, ZACK expected
constexpr uint8_t kZcrcw = 'k';  // CRC next, ZACK expected, frame ends
constexpr uint8_t kZrub0 = 'l';  // escaped 0x7F
constexpr uint8_t kZrub1 = 'm';  // escaped 0xFF

// Frame types.
enum FrameType : uint8_t {
  kZrqinit = 0, kZrinit = 1, kZsinit = 2, kZack = 3, kZfile = 4, kZskip = 5, kZnak = 6,
  kZabort = 7, kZfin = 8, kZrpos = 9, kZdata = 10, kZeof = 11, kZferr = 12, kZcrc = 13,
  kZchallenge = 14, kZcompl = 15, kZcan = 16, kZfreecnt = 17, kZcommand = 18, kZstderr = 19,
};

// Header byte positions: flags are numbered from the top, positions are
// little-endian from byte 0.
constexpr int kZf0 = 3, kZf1 = 2, kZf2 = 1, kZf3 = 0;
constexpr int kZp0 = 0, kZp1 = 1, kZp2 = 2, kZp3 = 3;

// ZRINIT capability flags (ZF0).
constexpr uint8_t kCanFdx = 0x01;   // full duplex
constexpr uint8_t kCanOvio = 0x02;  // can receive while writing to disk
constexpr uint8_t kCanBrk = 0x04;
constexpr uint8_t kCanFc32 = 0x20;  // 32-bit CRC
constexpr uint8_t kEscCtl = 0x40;   // wants every control character escaped
constexpr uint8_t kEsc8 = 0x80;     // wants eighth-bit characters escaped

// ZFILE options.
constexpr uint8_t kZcbin = 1;         // ZF0: binary, no conversion
constexpr uint8_t kZmskNoLoc = 0x80;  // ZF1: skip when absent at the receiver

// The cancel sequence: CANs (five or more end a session) and backspaces to
// clear them off a command line that might be listening instead.
extern const uint8_t kCancelSequence[20];

// CRC-32 (the common reflected polynomial 0xEDB88320). Start with
// kCrc32Init, feed bytes, finish with ~crc.
constexpr uint32_t kCrc32Init = 0xFFFFFFFFu;
uint32_t Crc32Update(uint32_t crc, const uint8_t* p, size_t n);
inline uint32_t Crc32(const uint8_t* p, size_t n) { return ~Crc32Update(kCrc32Init, p, n); }
// CRC-16 (Crc16Ccitt: polynomial 0x1021, start 0, not reflected).
inline uint16_t Crc16Update(uint16_t crc, const uint8_t* p, size_t n) { return Crc16Ccitt(p, n, crc); }
inline uint16_t Crc16(const uint8_t* p, size_t n) { return Crc16Update(0, p, n); }

struct Header {
  uint8_t Type = 0;
  uint8_t B[4] = {0, 0, 0, 0};

  static Header WithPosition(uint8_t type, uint32_t pos);
  static Header WithFlags(uint8_t type, uint8_t f0, uint8_t f1 = 0, uint8_t f2 = 0, uint8_t f3 = 0);
  uint32_t Position() const;
};

// ZDLE escaping. Always escaped: ZDLE, and DLE, XON, XOFF with their forms
// with the high bit set (0x98 is not ZDLE and goes bare). On request, every
// control character (00-1F, 80-9F).
// On telnet lines, CR after "@" (either with or without its high bit), so
// that "@" CR never reaches a network that would take it as a command.
class Escaper {
 public:
  explicit Escaper(bool escapeControls = false, bool telnet = false);
  // Appends the coded form of p[0..n) to out.
  void Append(std::vector<uint8_t>& out, const uint8_t* p, size_t n);
  void Append(std::vector<uint8_t>& out, uint8_t c) { Append(out, &c, 1); }
  // Records a byte that went out unescaped (header lead-ins), for the "@"
  // rule.
  void NoteRaw(uint8_t c) { last_ = c; }
  bool EscapesControls() const { return escapeControls_; }
  bool Telnet() const { return telnet_; }

 private:
  bool escapeControls_, telnet_;
  uint8_t last_ = 0;
  uint8_t table_[256];  // 0 plain, 1 escape, 2 CR (escape after "@" on telnet)
};

// Encoders: each appends one complete unit to out.
void AppendHexHeader(std::vector<uint8_t>& out, const Header& h, Escaper& esc);
void AppendBinHeader(std::vector<uint8_t>& out, const Header& h, bool crc32, Escaper& esc);
// Data subpacket: the data escaped, ZDLE + end, then the CRC of data + end
// (CRC-32 little-endian, or CRC-16 big-endian), escaped.
void AppendSubpacket(std::vector<uint8_t>& out, const uint8_t* p, size_t n, uint8_t end, bool crc32,
                     Escaper& esc);

// What the decoder found.
struct Event {
  enum EventKind {
    kNone,
    kHeader,     // header with a good CRC
    kSubpacket,  // data subpacket with a good CRC; Data/End
    kGarbled,    // a frame that started and went wrong (bad CRC, bad character, too long)
    kCancel,     // five CANs in a row
  };
  EventKind Kind = kNone;
  zmodem::Header Header;
  uint8_t Format = 0;  // kZhex, kZbin or kZbin32 for headers
  uint8_t End = 0;     // subpacket end
  std::vector<uint8_t> Data;
};

class Decoder {
 public:
  // With subpackets on, the data subpackets that follow ZFILE, ZDATA,
  // ZSINIT, ZCOMMAND and ZSTDERR headers are decoded too (the receiving
  // side's view); off, every byte between headers is line noise (the
  // sending side, whose partner sends headers only).
  explicit Decoder(bool subpackets = false, size_t maxSubpacket = 8192);
  // Takes one received byte; true when it completed an event, which is
  // then in ev (ev.Data is reused between events).
  bool Push(uint8_t c, Event& ev);
  // Forgets a half-received frame (after a time-out).
  void Reset();

 private:
  enum State : uint8_t {
    kIdle, kGotPad, kGotPadZdle, kHexDigits, kBinBody, kSubData, kSubCrc,
  };
  bool Finish(Event& ev, Event::EventKind k);
  bool EndHex(Event& ev);
  bool EndBin(Event& ev);
  bool EndSubpacket(Event& ev);
  bool DataFollows(uint8_t type) const;

  bool subpackets_;
  size_t maxSubpacket_;
  State state_ = kIdle;
  int canRun_ = 0;
  bool escaped_ = false;   // previous byte was ZDLE inside a binary unit
  uint8_t format_ = 0;
  uint8_t hexHigh_ = 0;
  int count_ = 0;          // digits or bytes gathered
  uint8_t raw_[9];         // header type, 4 bytes, up to 4 CRC bytes
  bool crc32Data_ = false; // subpackets after the last header use CRC-32
  uint8_t subEnd_ = 0;
  uint8_t crcBytes_[4];
  std::vector<uint8_t> data_;
};

}  // namespace leaf::zmodem
