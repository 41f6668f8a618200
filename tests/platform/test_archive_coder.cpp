// The -lh1- coder on its own: round trips over a small corpus, inputs cut
// at odd places, and decoding of packed data that lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/archive/lh1_decoder.h"
#include "platform/archive/lh1_encoder.h"

namespace leaf::lh1 {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const Bytes& in, EncoderOptions o = {}, size_t piece = 0) {
  Bytes out;
  Encoder e([&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); return true; }, o);
  if (piece == 0) piece = in.size() ? in.size() : 1;
  for (size_t i = 0; i < in.size(); i += piece) e.Write(in.data() + i, std::min(piece, in.size() - i));
  e.Finish();
  return out;
}

struct Decoded {
  Bytes data;
  bool corrupt = false;
};

Decoded Decode(const Bytes& packed, size_t originalSize, size_t piece = 16384, size_t feed = 16384) {
  size_t off = 0;
  Decoder d(
      [&](uint8_t* p, size_t cap) {
        size_t n = std::min({cap, feed, packed.size() - off});
        std::memcpy(p, packed.data() + off, n);
        off += n;
        return n;
      },
      packed.size(), originalSize);
  Decoded r;
  std::vector<uint8_t> buf(piece);
  for (;;) {
    size_t n = d.Read(buf.data(), buf.size());
    if (n == 0) break;
    r.data.insert(r.data.end(), buf.begin(), buf.begin() + static_cast<long>(n));
  }
  r.corrupt = d.Corrupt();
  return r;
}

Bytes Text(size_t n, unsigned seed) {
  static const char* words[] = {"the", "magazine", "issue", "caller", "door", "of", "and", "BBS", "sysop",
                                "download", "article", "menu", "a", "to", "in", "volume", "ZMODEM", "file"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += words[rng() % (sizeof words / sizeof *words)];
    s += (rng() % 11 == 0) ? "\r\n" : " ";
  }
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

Bytes AnsiArt(size_t n) {
  Bytes b;
  const uint8_t box[] = {0xC9, 0xCD, 0xCD, 0xCD, 0xBB, 0xBA, 0x20, 0xB0, 0xB1, 0xB2, 0xDB, 0xBA, 0xC8, 0xBC};
  std::mt19937 rng(7);
  while (b.size() < n) {
    std::string esc = "\x1b[" + std::to_string(30 + rng() % 8) + ";" + std::to_string(40 + rng() % 8) + "m";
    b.insert(b.end(), esc.begin(), esc.end());
    for (int i = 0; i < 20; ++i) b.push_back(box[rng() % sizeof box]);
    if (rng() % 4 == 0) {
      b.push_back('\r');
      b.push_back('\n');
    }
  }
  b.resize(n);
  return b;
}

// Flat fields of ANSI art: lines of one byte repeated 20 to 79 times
// between colour codes, so that the best match for a run is an earlier run
// of the same byte cut to this one's length, going on into what follows.
// Spread over more than the window, with runs past the longest match.
Bytes FlatFields(size_t n, unsigned seed) {
  const uint8_t fills[] = {0x20, 0xDB, 0xB0, 0xB1};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    std::string esc = "\x1b[" + std::to_string(30 + rng() % 8) + "m";
    b.insert(b.end(), esc.begin(), esc.end());
    b.insert(b.end(), 20 + rng() % 60, fills[rng() % 4]);
    if (rng() % 3 == 0) b.insert(b.end(), {0x1B, '[', '0', 'm'});
    b.insert(b.end(), {'\r', '\n'});
  }
  b.resize(n);
  return b;
}

Bytes Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(rng());
  return b;
}

struct CorpusCase {
  const char* name;
  Bytes data;
};

std::vector<CorpusCase> Corpus() {
  std::vector<CorpusCase> c;
  c.push_back({"empty", {}});
  c.push_back({"one byte", {0x41}});
  c.push_back({"two bytes", {0x00, 0xFF}});
  c.push_back({"text", Text(150000, 1)});
  c.push_back({"ansi art", AnsiArt(40000)});
  c.push_back({"random", Random(70000, 2)});
  c.push_back({"one byte repeated", Bytes(100000, 'x')});
  Bytes pattern;
  for (int i = 0; i < 3000; ++i) pattern.insert(pattern.end(), {'a', 'b', 'c', 'a', 'b', 'd', '\r', '\n'});
  c.push_back({"short period", pattern});
  c.push_back({"runs of one byte", FlatFields(60000, 11)});
  // Long enough for the tree to be rebuilt many times over.
  Bytes mixed = Text(200000, 3);
  Bytes r = Random(30000, 4);
  mixed.insert(mixed.begin() + 50000, r.begin(), r.end());
  c.push_back({"text with a random island", mixed});
  return c;
}

TEST(Lh1Coder, RoundTripsTheCorpusWithBothParsers) {
  for (const auto& c : Corpus()) {
    for (bool optimal : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (optimal ? " optimal" : " lazy"));
      EncoderOptions o;
      o.Optimal = optimal;
      Bytes packed = Encode(c.data, o);
      Decoded d = Decode(packed, c.data.size());
      EXPECT_FALSE(d.corrupt);
      EXPECT_TRUE(d.data == c.data);
    }
  }
}

// One coder restarted for each input (as an archive codes its members)
// gives what a new coder gives, byte for byte, with either parser: the
// tables left from the inputs before are never reached.
TEST(Lh1Coder, ARestartedCoderCodesLikeANewOne) {
  for (bool optimal : {true, false}) {
    SCOPED_TRACE(optimal ? "optimal" : "lazy");
    EncoderOptions o;
    o.Optimal = optimal;
    Bytes out;
    auto sink = [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); return true; };
    Encoder e(sink, o);
    bool first = true;
    // Twice through, so that each input follows another (itself included).
    for (int round = 0; round < 2; ++round) {
      for (const auto& c : Corpus()) {
        SCOPED_TRACE(c.name);
        if (!first) e.Restart(sink);
        first = false;
        out.clear();
        for (size_t i = 0; i < c.data.size(); i += 5000) e.Write(c.data.data() + i, std::min<size_t>(5000, c.data.size() - i));
        e.Finish();
        EXPECT_EQ(e.CodedBytes(), c.data.size());
        EXPECT_TRUE(out == Encode(c.data, o));
      }
    }
  }
}

TEST(Lh1Coder, CompressesWhatRepeats) {
  Bytes same(100000, 'x');
  EXPECT_LT(Encode(same).size(), 2300u);  // 60-byte matches of about 10 bits
  Bytes text = Text(100000, 5);
  EXPECT_LT(Encode(text).size(), text.size() / 2);
  // Each run is found in an earlier one of the same byte, as one match that
  // goes on into the colour code after it (about 5,500 bytes; a search that
  // gave up among the positions of the nearest runs made 6,900).
  Bytes fields = FlatFields(100000, 12);
  EXPECT_LT(Encode(fields).size(), 6000u);
}

TEST(Lh1Coder, OutputDoesNotDependOnHowInputIsCut) {
  Bytes text = Text(60000, 9);
  Bytes whole = Encode(text);
  for (size_t piece : {1u, 7u, 4096u, 10000u}) EXPECT_EQ(Encode(text, {}, piece), whole) << piece;
}

TEST(Lh1Coder, OutputDoesNotDependOnHowInputIsCutPastTheThoroughStart) {
  // Beyond the first 8 KB the optimal parse prunes its search; runs of one
  // byte are searched run by run, back to where the buffer was cut.
  for (const Bytes& in : {Text(200000, 13), FlatFields(200000, 14)}) {
    Bytes whole = Encode(in);
    for (size_t piece : {1u, 333u, 65536u}) EXPECT_EQ(Encode(in, {}, piece), whole) << piece;
  }
}

TEST(Lh1Coder, MatchesReachBackTheWholeWindow) {
  // Random bytes repeat only 4096 bytes back, the farthest a position
  // codes: the copy costs a few bits per 60 bytes instead of 8 per byte.
  Bytes block = Random(4096, 21);
  Bytes twice = block;
  twice.insert(twice.end(), block.begin(), block.end());
  twice.push_back('.');
  for (bool optimal : {true, false}) {
    SCOPED_TRACE(optimal ? "optimal" : "lazy");
    EncoderOptions o;
    o.Optimal = optimal;
    Bytes packed = Encode(twice, o);
    EXPECT_LT(packed.size(), block.size() + 1024);
    Decoded d = Decode(packed, twice.size());
    EXPECT_FALSE(d.corrupt);
    EXPECT_TRUE(d.data == twice);
  }
}

TEST(Lh1Coder, RoundTripsWithAnySearchPruning) {
  Bytes mixed = Text(150000, 17);
  Bytes art = AnsiArt(60000);
  mixed.insert(mixed.begin() + 70000, art.begin(), art.end());
  Bytes fields = FlatFields(30000, 15);
  mixed.insert(mixed.begin() + 20000, fields.begin(), fields.end());
  for (int percent : {-1, 0, 50, 100, 1000}) {
    for (int nice : {3, 60}) {
      SCOPED_TRACE(std::to_string(percent) + "% nice " + std::to_string(nice));
      EncoderOptions o;
      o.PrunePercent = percent;
      o.NiceLength = nice;
      Bytes packed = Encode(mixed, o, 5000);
      Decoded d = Decode(packed, mixed.size());
      EXPECT_FALSE(d.corrupt);
      EXPECT_TRUE(d.data == mixed);
    }
  }
}

TEST(Lh1Coder, SmallInputsAreSearchedThroughout) {
  // Below 8 KB pruning is off, so its setting changes nothing; above, it
  // trades a little size for speed.
  Bytes text = Text(8000, 19);
  EncoderOptions full;
  full.PrunePercent = -1;
  EXPECT_EQ(Encode(text), Encode(text, full));
  Bytes big = Text(300000, 19);
  EncoderOptions pruned;
  pruned.PrunePercent = 1000;
  EXPECT_NE(Encode(big, pruned), Encode(big, full));
}

TEST(Lh1Coder, DecoderGivesTheSameBytesForAnySplit) {
  Bytes text = AnsiArt(30000);
  Bytes packed = Encode(text);
  for (size_t piece : {1u, 3u, 61u, 4097u}) {
    for (size_t feed : {1u, 5u, 16384u}) {
      Decoded d = Decode(packed, text.size(), piece, feed);
      EXPECT_TRUE(d.data == text) << piece << "/" << feed;
      EXPECT_FALSE(d.corrupt);
    }
  }
}

TEST(Lh1Coder, TruncatedOrLyingStreamsEndAsCorrupt) {
  Bytes text = Text(50000, 11);
  Bytes packed = Encode(text);
  // Cut off: the decoder runs out of bits long before the size is reached.
  Bytes cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  Decoded d = Decode(cut, text.size());
  EXPECT_TRUE(d.corrupt);
  EXPECT_LT(d.data.size(), text.size());
  // A size far beyond what the bits hold stops too, instead of spinning
  // out bytes from padding.
  Decoded big = Decode(packed, 400u * 1000 * 1000);
  EXPECT_TRUE(big.corrupt);
  EXPECT_LT(big.data.size(), 10u * 1000 * 1000);
  // Nothing at all.
  Decoded none = Decode({}, 1000);
  EXPECT_TRUE(none.corrupt);
}

TEST(Lh1Coder, Crc16Arc) {
  const char* check = "123456789";
  EXPECT_EQ(Crc16Arc(reinterpret_cast<const uint8_t*>(check), 9), 0xBB3D);
  EXPECT_EQ(Crc16Arc(nullptr, 0), 0);
  // Running on in pieces gives the same.
  uint16_t c = Crc16Arc(reinterpret_cast<const uint8_t*>(check), 4);
  EXPECT_EQ(Crc16Arc(reinterpret_cast<const uint8_t*>(check) + 4, 5, c), 0xBB3D);
  // Eight bytes at a time, then the rest: the same as bit by bit, for every
  // length and start value around the steps.
  Bytes data = Random(40, 31);
  for (uint16_t start : {0x0000, 0xFFFF, 0x1234}) {
    for (size_t n = 0; n <= data.size(); ++n) {
      uint16_t want = start;
      for (size_t i = 0; i < n; ++i) {
        want ^= data[i];
        for (int k = 0; k < 8; ++k) want = static_cast<uint16_t>((want & 1) ? (want >> 1) ^ 0xA001 : want >> 1);
      }
      EXPECT_EQ(Crc16Arc(data.data(), n, start), want) << n << " from " << start;
    }
  }
}

}  // namespace
}  // namespace leaf::lh1
