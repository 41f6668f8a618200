#include "platform/archive/lh1_encoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/archive/lh1_huffman.h"

namespace leaf::lh1 {

namespace {

// Matches reach back the whole window: a 12-bit position codes 4096
// distances, and a reader's ring holds exactly the 4096 bytes before the
// one it writes next.
constexpr uint32_t kMaxDistance = kWindow;
constexpr size_t kBufferSize = 1 << 16;
constexpr size_t kPadding = 16;  // the length compare reads in 8-byte steps
constexpr int kChainBytes = 5;  // positions chained by their first bytes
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
constexpr uint32_t kThoroughBytes = 8 * 1024;  // parsed without pruning
constexpr uint32_t kRunLength = 8;  // runs this long are searched run by run

struct Match {
  uint32_t Length = 0;
  uint32_t Distance = 0;
};

uint32_t Load4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);  // the buffer's padding makes bytes past the end readable
  return v;
}

uint64_t Load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Leading bytes that two 8-byte words share (8 when all do), given their
// exclusive or.
uint32_t Prefix8(uint64_t x) { return x ? static_cast<uint32_t>(__builtin_ctzll(x) >> 3) : 8; }

// Bytes a and b share from `from` on, at most limit. Words are compared
// whole even past limit (the buffer is padded, and what lies beyond limit
// can only lengthen a result that is then cut back).
uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit) {
  for (uint32_t len = from; len < limit; len += 8) {
    const uint64_t x = Load8(a + len) ^ Load8(b + len);
    if (x) return std::min(limit, len + static_cast<uint32_t>(__builtin_ctzll(x) >> 3));
  }
  return limit;
}

uint32_t Hash3(uint32_t v) { return ((v & 0xFFFFFFu) * 0x9E3779B1u) >> (32 - kHash3Bits); }
uint32_t Hash4(uint32_t v) { return (v * 0x9E3779B1u) >> (32 - kHash4Bits); }
uint32_t HashChain(uint64_t v) {
  return static_cast<uint32_t>(((v << (64 - 8 * kChainBytes)) * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
}

// The optimal parse keeps, for every offset of a block, its cheapest
// arrival in one word: cost in bits above, the step that got there below
// (distance << 8 | length, a literal being length 1), so that relaxing an
// edge is one branch-free min and ties go to the literal, then the nearer
// match.
constexpr uint64_t Key(uint32_t bits) { return uint64_t{bits} << 32; }
constexpr uint64_t kCostMask = ~uint64_t{0xFFFFFFFF};
// Not reached yet: above any cost, yet differences with it stay positive.
constexpr uint64_t kUnreached = INT64_MAX;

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
  uint32_t start = kFirstPosition;     // absolute position of the input's first byte

  // The match tables in one piece, so that the search keeps one pointer
  // for all of them: the newest position per hash of kChainBytes bytes
  // (older ones chained through prev), per four-byte hash and per
  // three-byte hash.
  static constexpr size_t kHeadAt = 0;
  static constexpr size_t kPrevAt = kHeadAt + (size_t{1} << kHashBits);
  static constexpr size_t kHead4At = kPrevAt + kWindow;
  static constexpr size_t kHead3At = kHead4At + (size_t{1} << kHash4Bits);
  std::vector<uint32_t> tables = std::vector<uint32_t>(kHead3At + (size_t{1} << kHash3Bits), 0);
  uint32_t* const head = tables.data() + kHeadAt;
  uint32_t* const prev = tables.data() + kPrevAt;
  uint32_t* const head4 = tables.data() + kHead4At;
  uint32_t* const head3 = tables.data() + kHead3At;

  // Optimal parse of one block: the cheapest arrival at each offset.
  std::vector<uint64_t> nodes = std::vector<uint64_t>(kMaxBlock + 1);
  std::vector<Match> steps = std::vector<Match>(kMaxBlock);
  uint64_t litKey[256];
  uint64_t lenKey[kMaxMatch + 1];
  uint64_t upperKey[64];  // position code bits by the upper six bits
  Match found[kMaxMatchesPerPosition];
  uint32_t nice = kMaxMatch;  // a match this long ends the search
  // The parse goes past a match this long: nice, or in a run of one byte
  // only the longest (see SearchRun). Set by each search for its caller.
  uint32_t jump = kMaxMatch;
  int prunePercent = 0;       // see EncoderOptions::PrunePercent
  // By the byte at an offset: the offset is searched only when node[i + 1]
  // - node[i], keys subtracted, is at least this.
  int64_t searchFrom[256];

  // Lazy parse: the search found this match at pos already.
  bool havePending = false;
  Match pending;

  uint64_t acc = 0;
  int accBits = 0;
  static constexpr size_t kOutSize = 8192;
  uint8_t out[kOutSize + 8];  // a word may land past kOutSize before the flush
  size_t outLen = 0;
  uint64_t flushed = 0;
  bool failed = false;

  const uint8_t* At(uint32_t p) const { return buf.data() + (p - base); }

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
  // This is the careful version for the lazy parse and the last bytes of
  // the input; SearchFast does the same for the optimal parse.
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
    for (int left = options.MaxChain; left > 0 && p - cand <= kMaxDistance; --left) {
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

  // FindAll for a position p (at s) at least eight bytes before the end of
  // the input whose table entries were just read and replaced: c3, c4 and
  // cand are the newest positions by three-byte, four-byte and chain hash.
  // The first two are compared without branching on the data: one out of
  // reach (or the same as the first) compares the position with itself,
  // made to differ at once; an entry is always written and kept only when
  // longer. The second is skipped when the first shares four bytes: it is
  // then the same position, bar a clash of hashes.
  int SearchFast(uint32_t p, const uint8_t* s, uint32_t c3, uint32_t c4, uint32_t cand, uint32_t avail) {
    const uint32_t* __restrict const t = tables.data();
    const uint64_t v8 = Load8(s);
    Match* __restrict const list = found;
    int n = 0;
    uint32_t best = kMinMatch - 1;
    // d is 0 for a candidate that is not to be looked at.
    auto tryNewest = [&](uint32_t d) {
      uint32_t len = Prefix8((Load8(s - d) ^ v8) | (d == 0));
      if (len == 8) len = CommonLength(s - d, s, 8, avail);
      len = std::min(len, avail);
      list[n] = Match{len, d};
      const bool keep = len > best;
      n += keep;
      best = keep ? len : best;
    };
    const uint32_t d3 = p - c3;
    tryNewest(d3 & (0u - static_cast<uint32_t>(d3 <= kMaxDistance)));
    const uint32_t d4 = p - c4;
    if (best < 4) tryNewest(d4 & (0u - static_cast<uint32_t>(d4 <= kMaxDistance && c4 != c3)));
    if (v8 == 0x0101010101010101ull * s[0] && avail > kRunLength) return SearchRun(p, s, cand, avail, n, best);
    const uint32_t goodEnough = std::min(avail, nice);
    if (best >= goodEnough || avail < kChainBytes) return n;
    for (int left = options.MaxChain;;) {
      const uint32_t d = p - cand;
      if (d > kMaxDistance) break;
      const uint8_t* q = s - d;
      if (q[best] == s[best]) {
        const uint32_t len = CommonLength(q, s, 0, avail);
        if (len > best) {
          best = len;
          list[n++] = Match{len, d};
          if (len >= goodEnough) break;
        }
      }
      if (--left == 0) break;
      const uint32_t next = t[kPrevAt + (cand & (kWindow - 1))];
      if (next >= cand) break;
      cand = next;
    }
    return n;
  }

  // The chain walk of SearchFast where the next eight bytes or more are
  // one byte over and over. Such a chain holds every position of the
  // earlier runs of that byte. Of each such run at most one position can
  // do better than the rest (the one that leaves exactly this run's length
  // before that run ends, whose match may go on past it), so the walk
  // looks at that one and skips the others. n and best are the matches
  // found so far. Inside a run a match stops at the run's end or goes on
  // into what follows; which one pays shows only further in, so the walk
  // does not stop at nice length and the parse goes on searching inside
  // anything short of the longest match.
  __attribute__((noinline)) int SearchRun(uint32_t p, const uint8_t* s, uint32_t cand, uint32_t avail, int n,
                                          uint32_t best) {
    const uint32_t* __restrict const t = tables.data();
    Match* __restrict const list = found;
    const uint32_t goodEnough = avail;
    jump = kMaxMatch;
    const uint64_t runWord = 0x0101010101010101ull * s[0];
    const uint32_t run = CommonLength(s + 1, s, 7, avail - 1) + 1;
    const uint32_t lowest = std::max(p - std::min(p, kMaxDistance), base);
    for (int left = options.MaxChain;;) {
      const uint32_t d = p - cand;
      if (d > kMaxDistance) break;
      const uint8_t* q = s - d;
      if (q[0] != s[0]) {  // another byte hashed alike
        if (--left == 0) break;
        const uint32_t next = t[kPrevAt + (cand & (kWindow - 1))];
        if (next >= cand) break;
        cand = next;
        continue;
      }
      const uint32_t len = CommonLength(q, s, 0, avail);
      if (len > best) {
        best = len;
        list[n++] = Match{len, d};
        if (len >= goodEnough) break;
      }
      uint32_t start = cand;  // where the run that holds cand begins
      while (start >= lowest + 8 && Load8(At(start - 8)) == runWord) start -= 8;
      while (start > lowest && *At(start - 1) == s[0]) --start;
      if (len < run && cand - (run - len) >= start) {
        const uint32_t d2 = d + (run - len);
        const uint32_t len2 = CommonLength(s - d2, s, run, avail);
        if (len2 > best) {
          best = len2;
          list[n++] = Match{len2, d2};
          if (len2 >= goodEnough) break;
        }
      }
      if (--left == 0) break;
      // Below the run's start, if it is on this chain (five of the byte).
      const uint32_t from = Load4(At(start)) == Load4(s) && At(start)[4] == s[0] ? start : cand;
      const uint32_t next = t[kPrevAt + (from & (kWindow - 1))];
      if (next >= from || next < lowest) break;
      cand = next;
    }
    return n;
  }

  // Appends the low `length` bits of code (at most 32), most significant
  // first; whole 32-bit words go out at once.
  void Put(uint64_t code, int length) {
    acc = (acc << length) | code;
    accBits += length;
    if (accBits >= 32) {
      accBits -= 32;
      const uint32_t w = static_cast<uint32_t>(acc >> accBits);
      out[outLen] = static_cast<uint8_t>(w >> 24);
      out[outLen + 1] = static_cast<uint8_t>(w >> 16);
      out[outLen + 2] = static_cast<uint8_t>(w >> 8);
      out[outLen + 3] = static_cast<uint8_t>(w);
      outLen += 4;
      if (outLen >= kOutSize) FlushOut();
    }
  }

  // The bits still held, padded with zeros to whole bytes.
  void PutTail() {
    while (accBits >= 8) {
      accBits -= 8;
      out[outLen++] = static_cast<uint8_t>(acc >> accBits);
    }
    if (accBits > 0) out[outLen++] = static_cast<uint8_t>(acc << (8 - accBits));
    accBits = 0;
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
    PutSymbol(LengthSymbol(static_cast<int>(m.Length)));
    const uint32_t code = m.Distance - 1;
    const uint32_t upper = code >> 6;
    const int len = kPositionCode.Length[upper];
    Put(((kPositionCode.Code[upper] >> (8 - len)) << 6) | (code & 63), len + 6);
  }

  // Cuts [pos, blockEnd) into the cheapest run of literals and matches,
  // priced from the tree as it stands, then codes it. Matches stop at the
  // block's end, which costs little with blocks of a few thousand bytes.
  //
  // Two shortcuts keep the search from visiting every offset. A match of
  // nice length is taken as it is: the offsets inside it are only hashed,
  // and the parse goes on from its end. And an offset is not searched
  // when a match from before already reaches the next one for little more
  // than this one (a share of what its byte costs as a literal): a match
  // starting here would mostly be beaten by one starting there.
  void ParseBlock(uint32_t blockEnd) {
    const uint32_t n = blockEnd - pos;
    SetPrices();
    PriceEveryOffset(n);
    PutCheapest(n);
    pos = blockEnd;
  }

  // The price of each literal, length and position's upper bits from the
  // tree as it stands, and from which saving an offset is searched.
  void SetPrices() {
    for (int c = 0; c < 256; ++c) litKey[c] = Key(static_cast<uint32_t>(tree.CodeLength(c))) | 1;
    for (uint32_t l = kMinMatch; l <= kMaxMatch; ++l)
      lenKey[l] = Key(static_cast<uint32_t>(tree.CodeLength(LengthSymbol(static_cast<int>(l))))) | l;
    for (int u = 0; u < 64; ++u) upperKey[u] = Key(kPositionCode.Length[u] + 6u);
    // No pruning at the start of the input: small files are where each
    // byte counts, and the first few kilobytes of a large one take no time
    // to speak of. Kept short, as articles of a few ten kilobytes are what
    // a magazine is mostly made of.
    const bool prune = prunePercent >= 0 && pos - start >= kThoroughBytes;
    for (int c = 0; c < 256; ++c) {
      const int64_t slack = static_cast<int64_t>(litKey[c] >> 32) * prunePercent / 100;
      searchFrom[c] = prune ? (slack + 1) * (int64_t{1} << 32) : INT64_MIN;
    }
  }

  // node[i]: the cheapest way to code the block's first i bytes, found by
  // relaxing every match at every offset searched.
  void PriceEveryOffset(uint32_t n) {
    uint64_t* __restrict const node = nodes.data();
    node[0] = 0;
    std::fill(node + 1, node + n + 1, kUnreached);
    InsertUpTo(pos);
    const uint8_t* const data = At(pos);
    uint32_t* __restrict const t = tables.data();
    const uint32_t blockPos = pos;
    // Hashing reads eight bytes ahead; only the last block of the input
    // comes that close to its end.
    const uint32_t fastEnd = end - pos >= 8 ? std::min(n, end - pos - 7) : 0;
    uint64_t reached = 0;  // node[i], kept out of memory
    // Relaxes every length of every match found at i, each from the
    // nearest match that reaches it (the last found is the longest), and
    // returns where a match of nice length takes the parse, or 0.
    auto price = [&](uint32_t i, uint64_t here, int count) -> uint32_t {
      uint32_t from = kMinMatch;
      for (int k = 0; k < count; ++k) {
        const uint32_t len = found[k].Length;
        const uint32_t d = found[k].Distance;
        const uint64_t key = here + upperKey[(d - 1) >> 6] + (d << 8);
        uint64_t* __restrict target = node + i + from;
        const uint64_t* lk = lenKey + from;
        for (uint32_t left = len + 1 - from; left > 0; --left, ++target, ++lk) *target = std::min(*target, key + *lk);
        from = len + 1;
      }
      const bool past = count && found[count - 1].Length >= jump;
      jump = nice;
      return past ? i + found[count - 1].Length : 0;
    };
    uint32_t i = 0;
    for (; i < fastEnd; ++i) {
      const uint8_t* const s = data + i;
      const uint64_t here = reached & kCostMask;
      const uint64_t ahead = node[i + 1];
      // Matches are three bytes or more, so node[i + 1] is final here.
      reached = std::min(ahead, here + litKey[s[0]]);
      node[i + 1] = reached;
      const uint32_t p = blockPos + i;
      const uint64_t v8 = Load8(s);
      const uint32_t k3 = kHead3At + Hash3(static_cast<uint32_t>(v8));
      const uint32_t k4 = kHead4At + Hash4(static_cast<uint32_t>(v8));
      const uint32_t kc = kHeadAt + HashChain(v8);
      const uint32_t c3 = t[k3], c4 = t[k4], cand = t[kc];
      t[k3] = p;
      t[k4] = p;
      t[kc] = p;
      t[kPrevAt + (p & (kWindow - 1))] = cand;
      if (static_cast<int64_t>(ahead - here) < searchFrom[s[0]]) continue;
      const uint32_t to = price(i, here, SearchFast(p, s, c3, c4, cand, std::min<uint32_t>(kMaxMatch, n - i)));
      if (to) {
        for (uint32_t k = i + 1; k < std::min(to, fastEnd); ++k) {
          const uint32_t q = blockPos + k;
          const uint64_t w = Load8(data + k);
          const uint32_t q3 = kHead3At + Hash3(static_cast<uint32_t>(w));
          const uint32_t q4 = kHead4At + Hash4(static_cast<uint32_t>(w));
          const uint32_t qc = kHeadAt + HashChain(w);
          t[kPrevAt + (q & (kWindow - 1))] = t[qc];
          t[q3] = q;
          t[q4] = q;
          t[qc] = q;
        }
        i = to - 1;
        reached = node[to];
      }
    }
    if (inserted < blockPos + std::min(i, fastEnd)) inserted = blockPos + std::min(i, fastEnd);
    for (; i < n; ++i) {
      const uint64_t here = reached & kCostMask;
      const uint64_t ahead = node[i + 1];
      reached = std::min(ahead, here + litKey[data[i]]);
      node[i + 1] = reached;
      if (static_cast<int64_t>(ahead - here) < searchFrom[data[i]]) continue;
      const uint32_t to = price(i, here, FindAll(blockPos + i, std::min<uint32_t>(kMaxMatch, n - i)));
      if (to) {
        i = to - 1;
        reached = node[to];
      }
    }
  }

  // Walks the cheapest parse back from the block's end and codes it.
  void PutCheapest(uint32_t n) {
    const uint64_t* const node = nodes.data();
    int m = 0;
    for (uint32_t j = n; j > 0;) {
      const uint32_t len = static_cast<uint32_t>(node[j] & 0xFF);
      steps[m++] = Match{len, static_cast<uint32_t>(node[j] >> 8) & 0xFFFF};
      j -= len;
    }
    uint32_t p = pos;
    while (m > 0) {
      const Match& s = steps[--m];
      if (s.Length == 1) {
        PutLiteral(p);
      } else {
        PutMatch(s);
      }
      p += s.Length;
    }
  }


  // One-step lazy matching: a match is put off by a literal when the next
  // position holds a longer one.
  void LazyStep() {
    Match m = havePending ? pending : FindLongest(pos);
    havePending = false;
    if (m.Length < kMinMatch) {
      PutLiteral(pos);
      ++pos;
      return;
    }
    if (m.Length < static_cast<uint32_t>(options.NiceLength) && end - pos > 1) {
      Match next = FindLongest(pos + 1);
      if (next.Length > m.Length) {
        PutLiteral(pos);
        ++pos;
        pending = next;
        havePending = true;
        return;
      }
    }
    PutMatch(m);
    pos += m.Length;
  }

  // Codes what is buffered; unless finishing, enough stays unread ahead
  // of pos that the result does not depend on how the input was cut.
  void Encode(bool finishing) {
    const uint32_t block = static_cast<uint32_t>(std::clamp(options.BlockSize, 256, kMaxBlock));
    while (!failed) {
      uint32_t avail = end - pos;
      if (options.Optimal) {
        if (avail == 0 || (!finishing && avail < block + kLookahead)) break;
        ParseBlock(pos + std::min(block, avail));
      } else {
        if (avail == 0 || (!finishing && avail <= kLookahead)) break;
        LazyStep();
      }
    }
  }

  // Ready for another input. The match tables are not cleared: the new
  // input starts more than a window past the end of the last one, so
  // every entry left from before is out of reach and never read; only
  // when the positions would run out are they cleared (once in about 1 GB
  // of input), so a run of small members costs no table clearing at all.
  void Restart() {
    uint32_t next = end + 2 * kWindow;
    if (next > kRestartLimit) {
      std::fill(tables.begin(), tables.end(), 0);
      next = kFirstPosition;
    }
    base = end = pos = inserted = start = next;
    tree.Reset();
    havePending = false;
    jump = nice;
    acc = 0;
    accBits = 0;
    outLen = 0;
    flushed = 0;
    failed = false;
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
  if (s_->options.MaxChain < 1) s_->options.MaxChain = 1;
  s_->nice = static_cast<uint32_t>(std::clamp(options.NiceLength, kMinMatch, kMaxMatch));
  s_->jump = s_->nice;
  s_->prunePercent = std::clamp(options.PrunePercent, -1, 1000);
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
  s.PutTail();
  s.FlushOut();
}

void Encoder::Restart(WriteFn write) {
  s_->write = std::move(write);
  s_->Restart();
}

uint64_t Encoder::PackedBytes() const { return s_->flushed + s_->outLen; }
uint64_t Encoder::CodedBytes() const { return s_->pos - s_->start; }
bool Encoder::Failed() const { return s_->failed; }

}  // namespace leaf::lh1
