#pragma once
// Kermit packets: the printable-character coding of numbers, the three
// block checks, the prefix coding of file data (control, eighth-bit and
// repeat prefixes), the Send-Init parameters and their negotiation, packet
// building, and a byte-at-a-time reader of what the receiver sends back.
// The reader keeps all of its state between bytes, so input split anywhere
// reads exactly as the whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace leaf::kermit {

constexpr uint8_t kMark = 0x01;  // SOH starts every packet
constexpr int kMaxShortLength = 94;
// The largest extended length two length characters can say.
constexpr int kMaxExtendedLength = 95 * 95 - 1;

constexpr uint8_t ToChar(int x) { return static_cast<uint8_t>(x + 32); }
constexpr int UnChar(uint8_t c) { return static_cast<int>(c) - 32; }
constexpr uint8_t Ctl(uint8_t c) { return static_cast<uint8_t>(c ^ 64); }

// Capability bits of the Send-Init (first CAPAS character).
constexpr int kCapContinued = 1;
constexpr int kCapLongPackets = 2;
constexpr int kCapWindows = 4;
constexpr int kCapAttributes = 8;

// Block checks over the bytes from the length field up to the check:
// type 1 a 6-bit folded sum (one character), type 2 a 12-bit sum (two),
// type 3 the 16-bit CRC-CCITT as Kermit sends it (three).
int CheckLength(int type);
uint16_t Crc16Kermit(const uint8_t* p, size_t n, uint16_t crc = 0);
// Appends the check characters of p[0..n) for type 1, 2 or 3.
void AppendCheck(std::string& out, const uint8_t* p, size_t n, int type);
// The header check of an extended packet: the type-1 sum of LEN, SEQ,
// TYPE, LENX1 and LENX2.
uint8_t HeaderCheck(const uint8_t* p, size_t n);

// Which prefixes are in force for the data of this session. 0 means off.
struct Prefixing {
  uint8_t Control = '#';
  uint8_t EighthBit = 0;
  uint8_t Repeat = 0;
};

// Codes file bytes into data fields. Built once per session: every byte
// value's coded form comes from a table. Only the controls the line may act
// on are prefixed (the mark, this session's end of line and padding, XON,
// XOFF, NUL, Ctrl-C, CR), and of their eighth-bit images only those that
// equipment looking at seven bits would mistake; every other byte goes as
// it is.
class Encoder {
 public:
  explicit Encoder(const Prefixing& p = Prefixing{}, uint8_t endOfLine = 13, int padChar = -1);
  const Prefixing& prefixing() const { return p_; }

  // Codes bytes from src[0..n) into out, appending at most `room` bytes;
  // a byte's coded form (or a repeat group) is never split. Returns the
  // number of source bytes taken.
  size_t Encode(const uint8_t* src, size_t n, size_t room, std::string& out) const;
  // Codes a whole text (file names, attributes, error texts).
  std::string EncodeAll(std::string_view s) const;

 private:
  Prefixing p_;
  uint8_t len_[256];
  uint8_t code_[256][3];
};

// Undoes the prefix coding; cut-off prefix sequences at the end are dropped.
std::string Decode(std::string_view data, const Prefixing& p);

// The Send-Init parameters, as one side announces them.
struct InitParams {
  int MaxLength = 80;       // MAXL: the longest short packet it takes
  int TimeoutSecs = 5;      // TIME: how long the other side should wait for it
  int PadCount = 0;         // NPAD
  uint8_t PadChar = 0;      // PADC
  uint8_t EndOfLine = 13;   // EOL
  uint8_t ControlPrefix = '#';
  uint8_t EighthBit = 'N';  // 'Y', 'N' or the prefix character
  int CheckType = 1;
  uint8_t RepeatPrefix = ' ';  // ' ': no repeat counts
  int Capabilities = 0;
  int WindowSize = 1;
  int MaxLongLength = 0;    // MAXLX1/MAXLX2; 0: not given
};

// The data field of an S packet (or its ACK) for these parameters.
std::string BuildInitData(const InitParams& p);
// Reads a received Send-Init data field; missing fields keep the
// protocol's defaults, nonsense values are replaced by them.
InitParams ParseInitData(std::string_view data);

// What the two announcements leave for this session (we send, they
// receive).
struct Session {
  int CheckType = 1;
  int MaxLength = 80;  // longest packet we may send (fields after LEN)
  bool LongPackets = false;
  int WindowSize = 1;
  bool Attributes = false;
  kermit::Prefixing Prefixing;
  int PadCount = 0;
  uint8_t PadChar = 0;
  uint8_t EndOfLine = 13;
  int TimeoutSecs = 5;  // how long we wait for the receiver
};
Session Negotiate(const InitParams& ours, const InitParams& theirs);

// Appends a whole packet (padding, mark, fields, check, end of line) to
// out. A data field too long for a short packet makes an extended one.
void AppendPacket(std::string& out, int seq, uint8_t type, std::string_view data, int checkType,
                  int padCount = 0, uint8_t padChar = 0, uint8_t endOfLine = 13);
// How many data characters fit in a packet of maxLength (the fields after
// LEN) with this check: short packets up to 94, extended beyond.
int DataRoom(int maxLength, int checkType, bool longPackets);

struct Packet {
  int Seq = 0;
  uint8_t Type = 0;
  std::string Data;  // still prefix-coded
};

// Reads packets from the receiver's bytes. A packet whose check fails, or
// whose fields make no sense, is reported as bad; a mark inside a packet
// starts the next one.
class PacketReader {
 public:
  enum Result { kNothing, kPacket, kBad };

  // A receiver's answers are printable throughout, so a control inside one
  // means it was cut off. Data packets may carry controls that the line
  // passes as they are (`controlsInData`): only the mark breaks those.
  explicit PacketReader(int checkType = 1, size_t maxData = 4096, bool controlsInData = false)
      : checkType_(checkType), maxData_(maxData), controlsInData_(controlsInData) {}
  void SetCheckType(int t) { checkType_ = t; }
  int checkType() const { return checkType_; }
  void Reset() { state_ = kWaitMark; }
  Result Push(uint8_t c, Packet& out);

 private:
  enum State { kWaitMark, kLen, kSeq, kType, kLenX1, kLenX2, kHeaderCheck, kBody };
  Result Broken() {
    state_ = kWaitMark;
    return kBad;
  }

  int checkType_;
  size_t maxData_;
  bool controlsInData_;
  State state_ = kWaitMark;
  std::string raw_;  // from LEN on, for the checks
  size_t bodyLeft_ = 0;
  size_t dataLength_ = 0;
};

}  // namespace leaf::kermit
