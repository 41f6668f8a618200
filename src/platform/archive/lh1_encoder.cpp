#include "platform/archive/lh1_encoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/archive/lh1_huffman.h"

namespace leaf::lh1 {

namespace {

// Matches reach back no further than the window less one look-ahead, as
// the classic coder does; every reader copes with that.
constexpr uint32_t kMaxDistance = kWindow - kMaxMatch;
constexpr size_t kBufferSize = 1 << 16;
constexpr size_t kPadding = 16;  // the length compare reads in 8-byte steps
constexpr int kChainBytes = 6;  // positions chained by their first bytes
constexpr int kHashBits = 15;   // hash of those, chained
constexpr int kHash3Bits = 12;  // three-byte hash, newest position only
constexpr int kHash4Bits = 14;  // four-byte hash, newest position only
// Absolute positions start here so that a zero chain entry is always out
// of reach.
constexpr uint32_t kFirstPosition = 2 * kWindow;
// Bytes kept ahead of the coding position while more input may come.
constexpr uint32_t kLookahead = kMaxMatch + 2;
constexpr int kMaxBlock = 8192;
constexpr int kMaxMatchesPerPosition = kMaxMatch;

struct Match {
  uint32_t length = 0;
  uint32_t distance = 0;
};

inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit) {
  uint32_t len = from;
  while (len + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (x != y) return len + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
    len += 8;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

}  // namespace

struct Encoder::State {
  WriteFn write;
  EncoderOptions options;
  AdaptiveTree tree;

  std::vector<uint8_t> buf = std::vector<uint8_t>(kBufferSize + kPadding);
  uint32_t base = kFirstPosition;  // absolute position of buf[0]
  uint32_t end = kFirstPosition;   // absolute position after the last byte
  uint32_t pos = kFirstPosition;   // next byte to code
  uint32_t inserted = kFirstPosition;  // positions below this are hashed

  std::vector<uint32_t> head = std::vector<uint32_t>(size_t{1} << kHashBits, 0);
  std::vector<uint32_t> prev = std::vector<uint32_t>(kWindow, 0);
  std::vector<uint32_t> head3 = std::vector<uint32_t>(size_t{1} << kHash3Bits, 0);
  std::vector<uint32_t> head4 = std::vector<uint32_t>(size_t{1} << kHash4Bits, 0);

  // Optimal parse of one block: cost to reach each offset and the step
  // that got there.
  std::vector<uint32_t> cost = std::vector<uint32_t>(kMaxBlock + 1);
  std::vector<uint8_t> stepLength = std::vector<uint8_t>(kMaxBlock + 1);
  std::vector<uint16_t> stepDistance = std::vector<uint16_t>(kMaxBlock + 1);
  std::vector<Match> steps = std::vector<Match>(kMaxBlock);
  int price[kSymbols];
  Match found[kMaxMatchesPerPosition];
  uint32_t nice = kMaxMatch;  // a match this long ends the search

  // Lazy parse: the search found this match at pos already.
  bool havePending = false;
  Match pending;

  uint64_t acc = 0;
  int accBits = 0;
  uint8_t out[8192];
  size_t outLen = 0;
  uint64_t flushed = 0;
  bool failed = false;

  const uint8_t* At(uint32_t p) const { return buf.data() + (p - base); }

  static uint32_t Load4(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);  // the buffer's padding makes bytes past the end readable
    return v;
  }
  static uint64_t Load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  static uint32_t Hash3(uint32_t v) { return ((v & 0xFFFFFFu) * 0x9E3779B1u) >> (32 - kHash3Bits); }
  static uint32_t Hash4(uint32_t v) { return (v * 0x9E3779B1u) >> (32 - kHash4Bits); }
  static uint32_t HashChain(uint64_t v) {
    return static_cast<uint32_t>(((v << (64 - 8 * kChainBytes)) * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
  }

  // Hashes position p (once: p is the next unhashed one).
  void Insert(uint32_t p, const uint8_t* s) {
    if (p + 3 > end) return;  // the last bytes start no match
    uint32_t v = Load4(s);
    head3[Hash3(v)] = p;
    if (p + 4 > end) return;
    head4[Hash4(v)] = p;
    if (p + kChainBytes > end) return;
    uint32_t h = HashChain(Load8(s));
    prev[p & (kWindow - 1)] = head[h];
    head[h] = p;
  }

  // Hashes the positions below p that no search has hashed yet.
  void InsertUpTo(uint32_t p) {
    const uint8_t* b = buf.data() - base;
    for (; inserted < p; ++inserted) Insert(inserted, b + inserted);
  }

  // Every match at p that is longer than all nearer ones, nearest first
  // (so for any length the first entry that reaches it is the cheapest).
  // Short matches only pay when near, so for three and four bytes only
  // the newest candidate is looked at; longer ones come from a chain of
  // positions that share their first bytes. p itself is hashed on the way.
  int FindAll(uint32_t p, uint32_t avail) {
    InsertUpTo(p);
    const uint8_t* b = buf.data() - base;
    const uint8_t* s = b + p;
    uint32_t c3 = 0, c4 = 0, cand = 0;
    if (p + 3 <= end) {
      uint32_t v = Load4(s);
      c3 = head3[Hash3(v)];
      if (p + 4 <= end) c4 = head4[Hash4(v)];
      if (p + kChainBytes <= end) cand = head[HashChain(Load8(s))];
    }
    if (p == inserted) {
      Insert(p, s);
      ++inserted;
    } else {
      // A position searched twice would find itself (and later ones).
      while (cand >= p && cand != 0) {
        uint32_t next = prev[cand & (kWindow - 1)];
        cand = next < cand ? next : 0;
      }
      if (c3 >= p) c3 = 0;
      if (c4 >= p) c4 = 0;
    }

    int n = 0;
    if (avail < kMinMatch) return 0;
    uint32_t bestLen = kMinMatch - 1;
    if (p - c3 <= kMaxDistance) {
      const uint8_t* q = b + c3;
      if (q[0] == s[0] && q[1] == s[1] && q[2] == s[2]) {
        bestLen = CommonLength(q, s, 3, avail);
        found[n++] = Match{bestLen, p - c3};
        if (bestLen == avail) return n;
      }
    }
    if (avail < 4) return n;
    if (c4 != c3 && p - c4 <= kMaxDistance) {
      const uint8_t* q = b + c4;
      if (q[bestLen] == s[bestLen] && Load4(q) == Load4(s)) {
        uint32_t len = CommonLength(q, s, 4, avail);
        if (len > bestLen) {
          bestLen = len;
          found[n++] = Match{len, p - c4};
          if (len == avail) return n;
        }
      }
    }
    if (avail < kChainBytes) return n;
    const uint32_t goodEnough = std::min(avail, nice);
    if (bestLen >= goodEnough) return n;
    for (int left = options.maxChain; left > 0 && p - cand <= kMaxDistance; --left) {
      const uint8_t* q = b + cand;
      if (q[bestLen] == s[bestLen] && Load4(q) == Load4(s)) {
        uint32_t len = CommonLength(q, s, 4, avail);
        if (len > bestLen) {
          bestLen = len;
          found[n++] = Match{len, p - cand};
          if (len >= goodEnough) break;
        }
      }
      uint32_t next = prev[cand & (kWindow - 1)];
      if (next >= cand) break;
      cand = next;
    }
    return n;
  }

  Match FindLongest(uint32_t p) {
    int n = FindAll(p, std::min<uint32_t>(kMaxMatch, end - p));
    return n ? found[n - 1] : Match{};
  }

  void Put(uint64_t code, int length) {
    acc = (acc << length) | code;
    accBits += length;
    while (accBits >= 8) {
      accBits -= 8;
      out[outLen++] = static_cast<uint8_t>(acc >> accBits);
      if (outLen == sizeof out) FlushOut();
    }
  }

  void FlushOut() {
    if (outLen == 0) return;
    if (!failed && !write(out, outLen)) failed = true;
    flushed += outLen;
    outLen = 0;
  }

  void PutSymbol(int symbol) {
    int len;
    uint64_t code = tree.CodeOf(symbol, &len);
    Put(code, len);
    tree.Update(symbol);
  }

  void PutLiteral(uint32_t p) { PutSymbol(*At(p)); }

  void PutMatch(const Match& m) {
    PutSymbol(LengthSymbol(static_cast<int>(m.length)));
    uint32_t code = m.distance - 1;
    uint32_t upper = code >> 6;
    int len = kPositionCode.length[upper];
    Put(kPositionCode.code[upper] >> (8 - len), len);
    Put(code & 63, 6);
  }

  // Cuts [pos, blockEnd) into the cheapest run of literals and matches,
  // then codes it. Matches stop at the block's end, which costs little
  // with blocks of a few thousand bytes.
  void ParseBlock(uint32_t blockEnd) {
    const uint32_t n = blockEnd - pos;
    for (int s = 0; s < kSymbols; ++s) price[s] = tree.CodeLength(s);
    int positionPrice[64];
    for (int u = 0; u < 64; ++u) positionPrice[u] = kPositionCode.length[u] + 6;

    uint32_t* __restrict c = cost.data();
    uint8_t* __restrict stepLen = stepLength.data();
    uint16_t* __restrict stepDist = stepDistance.data();
    const int* __restrict lengthPrice = price + 256 - kMinMatch;  // indexed by length
    c[0] = 0;
    std::fill(c + 1, c + n + 1, UINT32_MAX);
    uint32_t skipUntil = 0;
    const uint8_t* data = At(pos);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t here = c[i];
      uint32_t lit = here + static_cast<uint32_t>(price[data[i]]);
      if (lit < c[i + 1]) {
        c[i + 1] = lit;
        stepLen[i + 1] = 1;
      }
      if (i < skipUntil) continue;
      uint32_t avail = std::min<uint32_t>(kMaxMatch, n - i);
      int count = FindAll(pos + i, avail);
      uint32_t from = kMinMatch;
      for (int k = 0; k < count; ++k) {
        const uint32_t len = found[k].length;
        const uint32_t dist = found[k].distance;
        const uint32_t base = here + static_cast<uint32_t>(positionPrice[(dist - 1) >> 6]);
        uint32_t* __restrict target = c + i;
        for (uint32_t l = from; l <= len; ++l) {
          uint32_t v = base + static_cast<uint32_t>(lengthPrice[l]);
          if (v < target[l]) {
            target[l] = v;
            stepLen[i + l] = static_cast<uint8_t>(l);
            stepDist[i + l] = static_cast<uint16_t>(dist);
          }
        }
        from = len + 1;
      }
      if (count && found[count - 1].length >= nice) skipUntil = i + found[count - 1].length;
    }

    int m = 0;
    for (uint32_t j = n; j > 0;) {
      uint32_t len = stepLength[j];
      steps[m++] = Match{len, len == 1 ? 0u : stepDistance[j]};
      j -= len;
    }
    uint32_t p = pos;
    while (m > 0) {
      const Match& s = steps[--m];
      if (s.length == 1) {
        PutLiteral(p);
      } else {
        PutMatch(s);
      }
      p += s.length;
    }
    pos = blockEnd;
  }

  // One-step lazy matching: a match is put off by a literal when the next
  // position holds a longer one.
  void LazyStep() {
    Match m = havePending ? pending : FindLongest(pos);
    havePending = false;
    if (m.length < kMinMatch) {
      PutLiteral(pos);
      ++pos;
      return;
    }
    if (m.length < static_cast<uint32_t>(options.niceLength) && end - pos > 1) {
      Match next = FindLongest(pos + 1);
      if (next.length > m.length) {
        PutLiteral(pos);
        ++pos;
        pending = next;
        havePending = true;
        return;
      }
    }
    PutMatch(m);
    pos += m.length;
  }

  // Codes what is buffered; unless finishing, enough stays unread ahead
  // of pos that the result does not depend on how the input was cut.
  void Encode(bool finishing) {
    const uint32_t block = static_cast<uint32_t>(std::clamp(options.blockSize, 256, kMaxBlock));
    while (!failed) {
      uint32_t avail = end - pos;
      if (options.optimal) {
        if (avail == 0 || (!finishing && avail < block + kLookahead)) break;
        ParseBlock(pos + std::min(block, avail));
      } else {
        if (avail == 0 || (!finishing && avail <= kLookahead)) break;
        LazyStep();
      }
    }
  }

  // Drops what lies beyond the window behind pos so that new input fits.
  void Slide() {
    uint32_t keepFrom = pos > base + kWindow ? pos - kWindow : base;
    size_t shift = keepFrom - base;
    if (shift == 0) return;
    std::memmove(buf.data(), buf.data() + shift, end - keepFrom);
    base = keepFrom;
  }
};

Encoder::Encoder(WriteFn write, EncoderOptions options) : s_(std::make_unique<State>()) {
  s_->write = std::move(write);
  s_->options = options;
  if (s_->options.maxChain < 1) s_->options.maxChain = 1;
  s_->nice = static_cast<uint32_t>(std::clamp(options.niceLength, kMinMatch, kMaxMatch));
}

Encoder::~Encoder() = default;

void Encoder::Write(const uint8_t* data, size_t n) {
  State& s = *s_;
  while (n > 0 && !s.failed) {
    size_t used = s.end - s.base;
    if (used == kBufferSize) {
      s.Slide();
      used = s.end - s.base;
    }
    size_t take = std::min(n, kBufferSize - used);
    std::memcpy(s.buf.data() + used, data, take);
    s.end += static_cast<uint32_t>(take);
    data += take;
    n -= take;
    s.Encode(false);
  }
}

void Encoder::Finish() {
  State& s = *s_;
  s.Encode(true);
  if (s.accBits > 0) s.Put(0, 8 - s.accBits);
  s.FlushOut();
}

uint64_t Encoder::PackedBytes() const { return s_->flushed + s_->outLen; }
bool Encoder::Failed() const { return s_->failed; }

}  // namespace leaf::lh1
