// Kermit packets (checks, prefix coding, Send-Init negotiation, the packet
// reader) and the sender against a scripted receiver on an in-memory line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/protocol/kermit_packets.h"
#include "platform/protocol/senders.h"
#include "platform/serial/memory_port.h"

namespace leaf {
namespace {

using namespace kermit;
namespace ps = status;

// Builds a string from byte values. Zero bytes are kept, and a value followed by a letter cannot
// be misread as a longer hex escape.
std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s.push_back(static_cast<char>(c));
  return s;
}

TEST(KermitChecks, KnownValues) {
  const std::string digits = "123456789";
  // 0x2189 is the published check value of this CRC for the digits 1 to 9.
  EXPECT_EQ(Crc16Kermit(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x2189);
  struct Case {
    std::string text;
    int type;
    std::string check;
  } cases[] = {
      // Sum 0x1DD: 6-bit fold (0x1DD + 3) & 63 = 0x20 -> '@'.
      {"123456789", 1, "@"},
      // The 12-bit sum 0x1DD: high six bits 7, low 29.
      {"123456789", 2, Bytes({32 + 7, 32 + 29})},
      {"123456789", 3, Bytes({32 + 2, 32 + 6, 32 + 9})},  // CRC 0x2189
  };
  // Check characters carry six bits or fewer with 32 added, to stay printable. For type 2, 0x1DD
  // >> 6 is 7 and 0x1DD & 63 is 29. For type 3, 0x2189 splits into its top four bits, 2, then six
  // bits, 6, and the low six, 9.
  for (const auto& c : cases) {
    std::string out;
    AppendCheck(out, reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), c.type);
    EXPECT_EQ(out, c.check) << "type " << c.type;
  }
}

// A control byte is sent as the prefix and the byte with bit 6 flipped: 1 becomes "#A". A run is
// the repeat prefix, the count plus 32 and the byte, so four 'a' give "~$a" because 4 + 32 is '$'.
// Three 'a' would gain nothing and stay, but three NULs shrink from six characters to four. An
// active prefix that occurs as data is itself quoted.
TEST(KermitPrefixing, CodedForms) {
  Prefixing plain;  // control '#', no eighth-bit prefix, no repeats
  // The fields are the control, eighth-bit and repeat prefixes; 0 turns one off.
  Prefixing rep{'#', 0, '~'};
  Prefixing eight{'#', '&', '~'};
  struct Case {
    Prefixing p;
    std::string in, out;
  } cases[] = {
      {plain, "A", "A"},
      {plain, Bytes({1}), "#A"},
      {plain, Bytes({13, 10}), Bytes({'#', 'M', 10})},  // CR is coded, LF goes as it is
      {plain, Bytes({0, 3, 17, 19}), "#@#C#Q#S"},
      {plain, Bytes({2, 9, 12, 24, 26, 27, 31, 127}), Bytes({2, 9, 12, 24, 26, 27, 31, 127})},
      {plain, "#", "##"},
      {plain, "~&", "~&"},  // not prefixes in this session
      {plain, Bytes({0x82, 0xE9}), Bytes({0x82, 0xE9})},  // eight-bit text passes
      {plain, Bytes({0x81}), Bytes({'#', 0xC1})},          // the mark's image does not
      {plain, Bytes({0x8D, 0x91, 0x93}), Bytes({'#', 0xCD, '#', 0xD1, '#', 0xD3})},
      {plain, Bytes({0x80, 0x83, 0x9B, 0xFF}), Bytes({0x80, 0x83, 0x9B, 0xFF})},
      {plain, Bytes({0xA3}), Bytes({'#', 0xA3})},
      {rep, "aaa", "aaa"},
      {rep, "aaaa", "~$a"},
      {rep, Bytes({0, 0, 0}), "~##@"},
      {rep, "~", "#~"},
      {rep, std::string(100, 'x'), "~~x~&x"},  // 94, then 6
      {eight, Bytes({0xC1}), "&A"},
      {eight, Bytes({0x81}), "&#A"},
      {eight, Bytes({0x9B}), Bytes({'&', 27})},  // a seven-bit line: the same rules as for plain bytes
      {eight, "&", "#&"},
      {eight, Bytes({0xA6}), "&#&"},
  };
  for (const auto& c : cases) {
    Encoder e(c.p);
    EXPECT_EQ(e.EncodeAll(c.in), c.out);
    // Decoding needs the same prefixes as encoding. With others, "~$a" would be read as three
    // plain characters.
    EXPECT_EQ(Decode(c.out, c.p), c.in);
  }
}

TEST(KermitPrefixing, EveryByteRoundTripsAndFillsPacketsWhole) {
  // A fixed seed makes the data the same on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string data;
  for (int i = 0; i < 256; ++i) data.push_back(static_cast<char>(i));
  // About a quarter of the bytes are forced to zero, which gives the repeat coding runs to work
  // on.
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<char>(rng() % 4 == 0 ? 0 : rng()));
  for (Prefixing p : {Prefixing{}, Prefixing{'#', 0, '~'}, Prefixing{'#', '&', '~'}, Prefixing{'`', '&', 0}}) {
    Encoder e(p);
    std::string back;
    size_t at = 0;
    while (at < data.size()) {
      std::string field;
      // Encode returns how many input bytes it used, and the next round goes on from there. The
      // field may take 37 characters at most, a small size that often puts a prefixed sequence
      // right at the edge.
      size_t took = e.Encode(reinterpret_cast<const uint8_t*>(data.data()) + at, data.size() - at, 37, field);
      // Without progress the loop would never end.
      ASSERT_GT(took, 0u);
      ASSERT_LE(field.size(), 37u);
      for (char c : field) {
        uint8_t u = static_cast<uint8_t>(c);
        // These are NUL, SOH, ETX, CR, XON and XOFF, and four of them again with the top bit set.
        // 0x80 and 0x83 are left out because they may pass uncoded, as the table in the test above
        // shows.
        ASSERT_TRUE(u != 0 && u != 1 && u != 3 && u != 13 && u != 17 && u != 19 && u != 0x81 && u != 0x8D &&
                    u != 0x91 && u != 0x93)
            << "line control left in a field";
      }
      // Each field is decoded by itself, so a sequence split between two packets would show up as
      // wrong data.
      back += Decode(field, p);
      at += took;
    }
    EXPECT_EQ(back, data);
  }
}

TEST(KermitInit, NegotiatesWithWhatTheReceiverSays) {
  InitParams ours;
  ours.MaxLength = 80;
  ours.ControlPrefix = '#';
  ours.EighthBit = 'Y';
  ours.CheckType = 3;
  ours.RepeatPrefix = '~';
  ours.Capabilities = kCapLongPackets | kCapWindows | kCapAttributes;
  ours.WindowSize = 15;
  ours.MaxLongLength = 1024;
  struct Case {
    const char* answer;
    int check, length, window;
    bool longPackets, attributes;
    uint8_t eighth, repeat;
  } cases[] = {
      // A receiver with windows and long packets (1023).
      {"~/ @-#Y3~^/*i0___F\"U1@", 3, 1023, 15, true, true, 0, '~'},
      // One without windows, taking type 1 only.
      {"~' @-#Y1~*!J*0+++J\"U1A", 1, 1024, 1, true, true, 0, '~'},
      // The bare minimum: six fields.
      {"~' @-#", 1, 80, 1, false, false, 0, 0},
      // Asks for eighth-bit prefixing, no repeats, short packets of 60, and
      // answers with another check than ours: type 1.
      {"\\% @-#&2 ", 1, 60, 1, false, false, '&', 0},
  };
  // Numbers in an answer are characters with 32 added. '~' offers length 94, so the third case
  // ends at our own 80; '\' offers 60, which is less. A long length is two characters in base 95:
  // "*i" is 10 * 95 + 73 = 1023. "J*" in the second answer is 4000, so our 1024 wins.
  for (const auto& c : cases) {
    Session s = Negotiate(ours, ParseInitData(c.answer));
    // The check is used if both sides name the same one; otherwise it is type 1, which also stands
    // for a field that is absent.
    EXPECT_EQ(s.CheckType, c.check) << c.answer;
    EXPECT_EQ(s.MaxLength, c.length) << c.answer;
    EXPECT_EQ(s.WindowSize, c.window) << c.answer;
    EXPECT_EQ(s.LongPackets, c.longPackets) << c.answer;
    EXPECT_EQ(s.Attributes, c.attributes) << c.answer;
    // Our 'Y' means willing but not asking. Prefixing is switched on when the other side names a
    // character, as '&' in the last case; 'Y' against 'Y' leaves it off.
    EXPECT_EQ(s.Prefixing.EighthBit, c.eighth) << c.answer;
    EXPECT_EQ(s.Prefixing.Repeat, c.repeat) << c.answer;
  }
  // What we build has to be readable by our own parser: 1024 is sent as 10 * 95 + 74.
  InitParams back = ParseInitData(BuildInitData(ours));
  EXPECT_EQ(back.CheckType, 3);
  EXPECT_EQ(back.WindowSize, 15);
  EXPECT_EQ(back.MaxLongLength, 1024);
  EXPECT_EQ(back.Capabilities, ours.Capabilities);
}

// Pushes bytes one at a time and collects what the reader reports.
std::vector<std::string> ReadAll(PacketReader& r, const std::string& bytes) {
  std::vector<std::string> got;
  Packet p;
  for (char c : bytes) {
    auto res = r.Push(static_cast<uint8_t>(c), p);
    // A good packet is written down as sequence number, type and data, for instance "5Dabc".
    // Results that mean the packet is still incomplete are left out.
    if (res == PacketReader::kPacket) got.push_back(std::to_string(p.Seq) + static_cast<char>(p.Type) + p.Data);
    if (res == PacketReader::kBad) got.push_back("bad");
  }
  return got;
}

TEST(KermitReader, ReadsARealAnswerAndBuiltPacketsOfEveryShape) {
  PacketReader r1(1);
  // A receiver's ACK to a Send-Init, as one sent it.
  auto got = ReadAll(r1, "\x01" "9 Y~/ @-#Y2~^/*i0___F\"U1@U\r");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "0Y~/ @-#Y2~^/*i0___F\"U1@");

  for (int type = 1; type <= 3; ++type) {
    // The sizes lie on both sides of the short form's limit. Its length character counts up to 94
    // including sequence, type and check, so 80 fits with each check type, while 94 and more need
    // the long form.
    for (size_t len : {0u, 1u, 80u, 94u, 95u, 1000u, 5000u}) {
      std::string data(len, 'x');
      // The values run from 33 to 122, so the data holds no mark and no CR.
      for (size_t i = 0; i < len; ++i) data[i] = static_cast<char>(33 + (i * 7) % 90);
      std::string first;
      AppendPacket(first, 5, 'D', data, type, 2, 0, 13);
      // The text ahead of the mark is line noise that the reader has to skip without reporting a
      // packet.
      std::string wire = "junk\r" + first;
      AppendPacket(wire, 6, 'Y', "", type);
      PacketReader r(type, 9000);
      auto all = ReadAll(r, wire);
      ASSERT_EQ(all.size(), 2u) << type << " " << len;
      EXPECT_EQ(all[0], "5D" + data);
      EXPECT_EQ(all[1], "6Y");
      // Any one byte of the packet changed is caught (or cuts it short).
      for (size_t i = 3; i + 1 < first.size(); i += 1 + first.size() / 40) {
        std::string bad = first;
        // Flipping a single bit is the smallest damage there is. The reader may answer with "bad"
        // or with nothing; it must not deliver the original packet.
        bad[i] = static_cast<char>(bad[i] ^ 0x04);
        PacketReader rb(type, 9000);
        auto out = ReadAll(rb, bad);
        for (const auto& s : out) EXPECT_NE(s, "5D" + data) << "damage at " << i << " missed";
      }
    }
  }
}

TEST(KermitReader, AMarkInsideAPacketStartsTheNextOne) {
  std::string wire;
  AppendPacket(wire, 1, 'Y', "", 2);
  // Three bytes end inside the header, so the reader is still waiting for more when the next mark
  // comes.
  std::string cut = wire.substr(0, 3);
  PacketReader r(2);
  auto got = ReadAll(r, cut + wire + "\x01" "\x20");  // cut, whole, a lone long header
  // The lone header at the end may or may not be reported, so the number of results has just a
  // lower bound.
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], "bad");
  EXPECT_EQ(got[1], "1Y");
}

// A receiver that speaks just enough Kermit to judge the sender.
struct FakeReceiver {
  std::string init = "~/ @-#Y3~^/*i0___";  // windows, long packets, type 3
  std::string sendInit;                     // what the sender proposed
  // Asked first for each good packet. False leaves the packet to the built-in handling; true means
  // that reply and type are already filled in, and the packet is then not stored or noted.
  std::function<bool(const Packet&, std::string& reply, uint8_t& type)> answer;  // true: answered
  // The exchange starts with type 1 and changes after the Send-Init has been answered.
  int check = 1;
  PacketReader reader{1, 9000, true};
  std::string file;
  Prefixing coding{'#', 0, 0};
  std::vector<char> types;
  std::string errorText;
  bool gotZ = false, gotB = false;

  // Runs whenever the sender waits for input: takes what was sent, feeds it to the reader and
  // pushes the answers back. The reader is a member, so a packet may be spread over two calls.
  void operator()(MemoryPort& port) {
    std::string in = port.TakeSent();
    Packet p;
    for (char c : in) {
      auto r = reader.Push(static_cast<uint8_t>(c), p);
      // Bad and unfinished packets get no answer; it is up to the sender to repeat them.
      if (r != PacketReader::kPacket) continue;
      types.push_back(static_cast<char>(p.Type));
      std::string reply;
      uint8_t type = 'Y';
      if (answer && answer(p, reply, type)) {
      } else if (p.Type == 'S') {
        reply = init;
      } else if (p.Type == 'D') {
        file += Decode(p.Data, coding);
      } else if (p.Type == 'Z') {
        gotZ = true;
      } else if (p.Type == 'B') {
        gotB = true;
      } else if (p.Type == 'E') {
        errorText = p.Data;
        // An error packet ends the session and is not acknowledged.
        continue;
      }
      std::string out;
      // The answer to the Send-Init itself still carries a type 1 check, because the agreed one
      // holds from the next packet on. That is why check is changed after this line.
      AppendPacket(out, p.Seq, type, reply, p.Type == 'S' ? 1 : check);
      port.PushInput(out);
      if (p.Type == 'S') {
        sendInit = p.Data;
        // Position 8 is the repeat prefix. An init string of eight characters or fewer has no such
        // field, so the size is tested first.
        if (init.size() > 8 && init[8] == '~') coding.Repeat = '~';
        int mine = ParseInitData(init).CheckType;
        check = ParseInitData(p.Data).CheckType == mine ? mine : 1;
        reader.SetCheckType(check);
      }
    }
  }
};

class KermitSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test programs that run at the same time from using each other's
    // file.
    path_ = "/tmp/kermit_unit_" + std::to_string(getpid()) + ".txt";
    std::mt19937 rng(3);
    // Every seventh byte is zero and the rest pseudo-random, so control bytes and bytes above 127
    // all occur in the file.
    for (int i = 0; i < 20000; ++i) data_.push_back(static_cast<char>(i % 7 == 0 ? 0 : rng()));
    FILE* f = std::fopen(path_.c_str(), "wb");
    std::fwrite(data_.data(), 1, data_.size(), f);
    std::fclose(f);
  }
  void TearDown() override { std::remove(path_.c_str()); }

  uint16_t Send(FakeReceiver& rx, std::function<bool()> abort = nullptr) {
    // The hook holds a reference, so rx has to outlive the transfer.
    port_.SetInputWaitHook([&rx](MemoryPort& p) { rx(p); });
    if (abort) port_.SetAbortTest(abort);
    KermitSettings ks;
    sender_ = MakeKermitSender(port_, clock_, ks);
    sender_->SetFile(path_);
    return sender_->Transmit();
  }

  // The order of these members matters: the port is built with the clock's address and the sender
  // with both. Destruction runs backwards, so the sender goes first.
  FakeClock clock_;
  MemoryPort port_{&clock_, 115200};
  std::unique_ptr<Sender> sender_;
  std::string path_, data_;
};

TEST_F(KermitSenderTest, WholeFileWithWindowsAndReadOuts) {
  FakeReceiver rx;
  EXPECT_EQ(Send(rx), ps::kOk);
  EXPECT_EQ(rx.file, data_);
  EXPECT_TRUE(rx.gotZ && rx.gotB);
  // The Send-Init proposes CRC, the check both C-Kermit and G-Kermit take.
  ASSERT_GT(rx.sendInit.size(), 7u);
  // Position 7 of the init data is the check type.
  EXPECT_EQ(rx.sendInit[7], '3');
  EXPECT_EQ(sender_->BlockCheck(), kCheckCrcKermit);
  // The receiver's "*i" limits packets to 10 * 95 + 73 = 1023.
  EXPECT_EQ(sender_->BlockSize(), 1023);
  EXPECT_EQ(sender_->BytesSent(), static_cast<int64_t>(data_.size()));
  EXPECT_EQ(rx.types.front(), 'S');
  EXPECT_EQ(rx.types[1], 'F');
  EXPECT_EQ(rx.types[2], 'A');
}

TEST_F(KermitSenderTest, FallsBackToShortPacketsAndType1) {
  FakeReceiver rx;
  rx.init = "~' @-#Y1";  // no capabilities at all, type 1 only
  EXPECT_EQ(Send(rx), ps::kOk);
  EXPECT_EQ(rx.file, data_);
  EXPECT_EQ(sender_->BlockCheck(), kCheckSum);
  // The receiver would take 94, so the 80 is the sender's own limit for short packets.
  EXPECT_EQ(sender_->BlockSize(), 80);
  for (char t : rx.types) EXPECT_NE(t, 'A');  // no attributes offered back
}

TEST_F(KermitSenderTest, ReceiverErrorIsReportedWithItsText) {
  FakeReceiver rx;
  rx.answer = [](const Packet& p, std::string& reply, uint8_t& type) {
    if (p.Type != 'F') return false;
    reply = "Disk full";
    type = 'E';
    return true;
  };
  EXPECT_EQ(Send(rx), ps::kFileRejected);
  EXPECT_EQ(sender_->RemoteMessage(), "Disk full");
}

TEST_F(KermitSenderTest, InterruptInAnAckEndsTheFileAndIsNoSuccess) {
  FakeReceiver rx;
  rx.answer = [](const Packet& p, std::string& reply, uint8_t&) {
    if (p.Type != 'D') return false;
    // An 'X' in the data of an ACK asks to stop this file. The sender still closes with Z and B,
    // so the receiver is not left in the middle of a session.
    reply = "X";
    return true;
  };
  EXPECT_EQ(Send(rx), ps::kCancelRequested);
  EXPECT_TRUE(rx.gotZ && rx.gotB);
}

TEST_F(KermitSenderTest, RefusedAttributesEndWithRejection) {
  FakeReceiver rx;
  rx.answer = [](const Packet& p, std::string& reply, uint8_t&) {
    if (p.Type != 'A') return false;
    // An answer that starts with 'N' refuses the file on its attributes, which come before the
    // data; therefore no D packet may follow.
    reply = "N1";
    return true;
  };
  EXPECT_EQ(Send(rx), ps::kFileRejected);
  for (char t : rx.types) EXPECT_NE(t, 'D');
}

TEST_F(KermitSenderTest, SysopAbortSendsAnErrorPacket) {
  FakeReceiver rx;
  int calls = 0;
  // The first three questions are answered no and the fourth yes, so the abort comes once the
  // transfer is under way.
  EXPECT_EQ(Send(rx, [&calls] { return ++calls > 3; }), ps::kUserAborted);
  // Transmit has returned and nothing waits for input any more, so the receiver is run once by
  // hand to read the last packet.
  rx(port_);  // what went out last
  EXPECT_FALSE(rx.gotB);
  EXPECT_EQ(rx.errorText, "Cancelled by sender");
}

TEST_F(KermitSenderTest, ReceiverThatNaksEveryInitIsLetGo) {
  // A receiver that answers each Send-Init with a NAK brings it back only
  // so often; then the handshake's time runs out.
  FakeReceiver rx;
  int inits = 0;
  rx.answer = [&](const Packet& p, std::string& reply, uint8_t& type) {
    if (p.Type != 'S') return false;
    ++inits;
    type = 'N';
    return true;
  };
  EXPECT_EQ(Send(rx), ps::kTimeout);
  EXPECT_LE(inits, 30);
  EXPECT_LT(clock_.NowMs(), 120000);
}

TEST_F(KermitSenderTest, DamagedAnswersToTheInitDoNotHoldTheHandshake) {
  // A line that brings nothing but damaged packets (a bad check each) never
  // goes silent, so the handshake's minute must be looked at for them too.
  int hooks = 0;
  port_.SetInputWaitHook([&](MemoryPort& p) {
    p.TakeSent();
    clock_.Advance(50);
    p.PushInput("\x01# N0\r");
    ASSERT_LT(++hooks, 100000) << "the handshake never gave up";
  });
  KermitSettings ks;
  sender_ = MakeKermitSender(port_, clock_, ks);
  sender_->SetFile(path_);
  EXPECT_EQ(sender_->Transmit(), ps::kTimeout);
  EXPECT_LT(clock_.NowMs(), 120000);
}

TEST_F(KermitSenderTest, SilentReceiverEndsWithTimeout) {
  // Nobody answers at all.
  port_.SetInputWaitHook([](MemoryPort& p) { p.TakeSent(); });
  KermitSettings ks;
  // Set up by hand because Send would install an answering receiver in place of the hook above.
  sender_ = MakeKermitSender(port_, clock_, ks);
  sender_->SetFile(path_);
  EXPECT_EQ(sender_->Transmit(), ps::kTimeout);
}

}  // namespace
}  // namespace leaf
