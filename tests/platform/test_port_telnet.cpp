#include <gtest/gtest.h>

#include <string>

#include "platform/serial/telnet_port.h"

namespace leaf {
namespace {

using namespace telnet;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

struct DecodeCase {
  const char* name;
  std::string in;
  std::string data;
  std::string replies;
};

// The whole stream at once, and the same stream cut at every position and
// fed byte by byte: the result must not depend on where reads end.
class TelnetDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TelnetDecode, WholeAndSplitGiveTheSameResult) {
  const DecodeCase& c = GetParam();
  auto feed = [](const std::string& in, const std::vector<size_t>& cuts) {
    TelnetDecoder d;
    std::string data, replies;
    size_t at = 0;
    for (size_t cut : cuts) {
      d.Decode(reinterpret_cast<const uint8_t*>(in.data()) + at, cut - at, data, replies);
      at = cut;
    }
    d.Decode(reinterpret_cast<const uint8_t*>(in.data()) + at, in.size() - at, data, replies);
    return std::make_pair(data, replies);
  };
  auto whole = feed(c.in, {});
  EXPECT_EQ(whole.first, c.data) << c.name;
  EXPECT_EQ(whole.second, c.replies) << c.name;
  for (size_t cut = 1; cut < c.in.size(); ++cut) {
    EXPECT_EQ(feed(c.in, {cut}), whole) << c.name << " cut at " << cut;
  }
  std::vector<size_t> every;
  for (size_t i = 1; i < c.in.size(); ++i) every.push_back(i);
  EXPECT_EQ(feed(c.in, every), whole) << c.name << " byte by byte";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TelnetDecode,
    ::testing::Values(
        DecodeCase{"plain text", "1\r", "1\r", ""},
        DecodeCase{"doubled IAC is one 0xFF", B({'a', kIac, kIac, 'b'}), B({'a', 0xFF, 'b'}), ""},
        DecodeCase{"CR NUL is CR", B({'Q', '\r', 0, 'x'}), "Q\rx", ""},
        DecodeCase{"CR LF stays", "Q\r\n", "Q\r\n", ""},
        DecodeCase{"CR CR NUL", B({'\r', '\r', 0}), "\r\r", ""},
        DecodeCase{"NUL alone stays", B({'a', 0, 'b'}), B({'a', 0, 'b'}), ""},
        DecodeCase{"DO ECHO accepted", B({kIac, kDo, kEcho, '1'}), "1", B({kIac, kWill, kEcho})},
        DecodeCase{"DO SGA accepted", B({kIac, kDo, kSga}), "", B({kIac, kWill, kSga})},
        DecodeCase{"DO twice answered once", B({kIac, kDo, kEcho, kIac, kDo, kEcho}), "",
                   B({kIac, kWill, kEcho})},
        DecodeCase{"DO NAWS refused", B({kIac, kDo, 31}), "", B({kIac, kWont, 31})},
        DecodeCase{"WILL SGA accepted", B({kIac, kWill, kSga}), "", B({kIac, kDo, kSga})},
        DecodeCase{"WILL ECHO refused", B({kIac, kWill, kEcho}), "", B({kIac, kDont, kEcho})},
        DecodeCase{"WILL TTYPE refused", B({kIac, kWill, 24}), "", B({kIac, kDont, 24})},
        DecodeCase{"DONT after DO", B({kIac, kDo, kEcho, kIac, kDont, kEcho}), "",
                   B({kIac, kWill, kEcho, kIac, kWont, kEcho})},
        DecodeCase{"DONT of an option never on", B({kIac, kDont, kEcho}), "", ""},
        DecodeCase{"WONT of an option never on", B({kIac, kWont, 31}), "", ""},
        DecodeCase{"two-byte commands dropped", B({'a', kIac, kNop, 'b', kIac, 249, 'c'}), "abc", ""},
        DecodeCase{"Are You There answered visibly", B({'a', kIac, kAyt, 'b'}), "ab", "[Yes]\b\b\b\b\b"},
        DecodeCase{"WILL NAWS accepted", B({kIac, kWill, kNaws}), "", B({kIac, kDo, kNaws})},
        DecodeCase{"a COMPRESS2 start nobody agreed to is a subnegotiation",
                   B({kIac, kSb, kCompress2, kIac, kSe, 'x', 'y'}), "xy", ""},
        DecodeCase{"0xFF 86 in data is no COMPRESS2 start",
                   B({kIac, kIac, kSb, kCompress2, 'q'}), B({0xFF, kSb, kCompress2, 'q'}), ""},
        DecodeCase{"subnegotiation skipped",
                   B({'x', kIac, kSb, 31, 0, 80, kIac, kIac, 25, kIac, kSe, 'y'}), "xy", ""},
        DecodeCase{"subnegotiation cut short by a command",
                   B({kIac, kSb, 24, 1, kIac, kDo, kSga, 'z'}), "z", B({kIac, kWill, kSga})},
        DecodeCase{"commands mixed into keys",
                   B({'1', kIac, kDo, kEcho, '\r', 0, kIac, kNop, 'Q', '\r', '\n'}), "1\rQ\r\n",
                   B({kIac, kWill, kEcho})},
        DecodeCase{"binary client keeps CR NUL",
                   B({kIac, kWill, kBinary, '\r', 0}), B({'\r', 0}), B({kIac, kDo, kBinary})}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) {
      std::string n;
      for (const char* p = info.param.name; *p; ++p) n.push_back(isalnum(*p) ? *p : '_');
      return n;
    });

std::string Feed(TelnetDecoder& d, const std::string& in, std::string* data = nullptr) {
  std::string got, replies;
  d.Decode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), got, replies);
  if (data) *data = got;
  return replies;
}

const std::string kOffers =
    B({kIac, kWill, kEcho, kIac, kWill, kSga, kIac, kDo, kSga, kIac, kWill, kBinary, kIac, kDo, kNaws});

// The offers of a connection nobody negotiated, and what the client's
// answers then do (RFC 1143): agreement is not answered again, a refusal
// leaves the option off without a loop.
TEST(TelnetOffer, ClientAgreesOrRefusesWithoutALoop) {
  TelnetDecoder d;
  std::string offers;
  d.Offer(offers);
  EXPECT_EQ(offers, kOffers);
  // The client agrees to all but binary.
  EXPECT_EQ(Feed(d, B({kIac, kDo, kEcho, kIac, kDo, kSga, kIac, kWill, kSga, kIac, kDont, kBinary})), "");
  EXPECT_TRUE(d.WeDo(kEcho));
  EXPECT_TRUE(d.WeDo(kSga));
  EXPECT_TRUE(d.TheyDo(kSga));
  EXPECT_FALSE(d.WeDo(kBinary));
  // Its agreement repeated (a BBS before us asked the same) changes nothing.
  EXPECT_EQ(Feed(d, B({kIac, kDo, kEcho, kIac, kWill, kSga})), "");
  // A new offer of what is in force sends nothing.
  std::string again;
  d.Offer(again);
  EXPECT_EQ(again, B({kIac, kWill, kBinary}));
}

TEST(TelnetOffer, AlreadyNegotiatedConnectionStaysAsItIs) {
  // A BBS negotiated before the door: the client's requests come first and
  // are answered; the door's offers then find everything in force.
  TelnetDecoder d;
  EXPECT_EQ(Feed(d, B({kIac, kDo, kEcho, kIac, kDo, kSga, kIac, kWill, kSga, kIac, kDo, kBinary})),
            B({kIac, kWill, kEcho, kIac, kWill, kSga, kIac, kDo, kSga, kIac, kWill, kBinary}));
  std::string offers;
  d.Offer(offers);
  // Only the window size is asked for: nobody before us told it to the door.
  EXPECT_EQ(offers, B({kIac, kDo, kNaws}));
}

TEST(TelnetDecoder, RepeatedRefusedRequestsGetOneAnswer) {
  TelnetDecoder d;
  std::string flood;
  for (int i = 0; i < 1000; ++i) flood += B({kIac, kDo, 31, kIac, kWill, 24});
  EXPECT_EQ(Feed(d, flood), B({kIac, kWont, 31, kIac, kDont, 24}));
  // A request that switches an option on and off is answered every time:
  // what the queue holds is bounded by the port, not here.
  EXPECT_EQ(Feed(d, B({kIac, kDo, kEcho, kIac, kDont, kEcho, kIac, kDo, kEcho})),
            B({kIac, kWill, kEcho, kIac, kWont, kEcho, kIac, kWill, kEcho}));
}

TEST(TelnetDecoder, NoPartOfAnOverlongSubnegotiationBecomesKeys) {
  TelnetDecoder d;
  std::string data;
  std::string in = B({'a', kIac, kSb, 24}) + std::string(100000, 'q') + B({kIac, kIac, 'q', kIac, kSe}) + "b";
  Feed(d, in, &data);
  EXPECT_TRUE(data == "ab") << data.size() << " bytes of data";
  Feed(d, B({kIac, kDo, kSga, '1', '\r', 0}), &data);
  EXPECT_EQ(data, "1\r");
}

TEST(TelnetDecoder, CompressionNobodyAgreedToNeverStarts) {
  // COMPRESS2 (86) started by the client although nobody offered it: the
  // stream stays as it is, so a compressed flood is never inflated and the
  // keys after it count.
  TelnetDecoder d;
  std::string data;
  std::string replies = Feed(d, B({kIac, kSb, kCompress2, kIac, kSe}) + B({0x78, 0x9c, 'z'}) + "1\r", &data);
  EXPECT_EQ(data, B({0x78, 0x9c, 'z'}) + "1\r");
  EXPECT_EQ(replies, "");
  // Split in the middle of the start, the same.
  TelnetDecoder e;
  Feed(e, B({kIac, kSb}), &data);
  Feed(e, B({kCompress2, kIac}), &data);
  Feed(e, B({kSe, 'k'}), &data);
  EXPECT_EQ(data, "k");
}

// The client's window size (RFC 1073), its updates, and an IAC doubled
// inside it; our offer asks for it once.
TEST(TelnetDecoder, WindowSizeFromNaws) {
  TelnetDecoder d;
  std::string offers;
  d.Offer(offers);
  EXPECT_TRUE(d.WindowSizePending());
  EXPECT_EQ(Feed(d, B({kIac, kWill, kNaws, kIac, kSb, kNaws, 0, 80, 0, 50, kIac, kSe})), "");
  EXPECT_FALSE(d.WindowSizePending());
  EXPECT_EQ(d.WindowColumns(), 80);
  EXPECT_EQ(d.WindowLines(), 50);
  Feed(d, B({kIac, kSb, kNaws, 0, 132, 0, kIac, kIac, kIac, kSe}));
  EXPECT_EQ(d.WindowColumns(), 132);
  EXPECT_EQ(d.WindowLines(), 255);
  TelnetDecoder refused;
  refused.Offer(offers);
  Feed(refused, B({kIac, kWont, kNaws}));
  EXPECT_FALSE(refused.WindowSizePending());
  EXPECT_EQ(refused.WindowLines(), 0);
}

// The stock client's line mode: DONT SGA, WILL LINEMODE, DONT ECHO. It
// echoes itself from then on, until it asks for our echo again.
TEST(TelnetDecoder, LineModeClientEchoesItself) {
  TelnetDecoder d;
  std::string offers;
  d.Offer(offers);
  Feed(d, B({kIac, kDo, kEcho, kIac, kDo, kSga, kIac, kWill, kSga}));
  EXPECT_FALSE(d.ClientEchoes());
  EXPECT_EQ(Feed(d, B({kIac, kDont, kSga, kIac, kWill, kLinemode, kIac, kDont, kEcho})),
            B({kIac, kWont, kSga, kIac, kDont, kLinemode, kIac, kWont, kEcho}));
  EXPECT_TRUE(d.ClientEchoes());
  EXPECT_EQ(Feed(d, B({kIac, kDo, kEcho})), B({kIac, kWill, kEcho}));
  EXPECT_FALSE(d.ClientEchoes());
}

TEST(TelnetEncode, DoublesEveryIacAndNothingElse) {
  std::string in = B({'a', 0xFF, 0xFF, '\r', 0, 0xFE, 0xFF});
  std::string out;
  TelnetEncode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out);
  EXPECT_EQ(out, B({'a', 0xFF, 0xFF, 0xFF, 0xFF, '\r', 0, 0xFE, 0xFF, 0xFF}));
}

TEST(TelnetEncode, RoundTripsEveryByteValue) {
  std::string in;
  for (int i = 0; i < 256; ++i) in.push_back(static_cast<char>(i));
  std::string wire;
  TelnetEncode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), wire);
  EXPECT_EQ(wire.size(), 257u);
  // A client in binary mode gets back exactly the bytes.
  TelnetDecoder d;
  std::string data, replies;
  std::string binary = B({kIac, kWill, kBinary});
  d.Decode(reinterpret_cast<const uint8_t*>(binary.data()), binary.size(), data, replies);
  d.Decode(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), data, replies);
  EXPECT_EQ(data, in);
}

}  // namespace
}  // namespace leaf
