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
constexpr int kHashBits = 15;
// Absolute positions start here so that a zero chain entry is always out
// of reach.
constexpr uint32_t kFirstPosition = 2 * kWindow;
// Bytes kept ahead of the coding position while more input may come: a
// full match at the next position must be visible for the lazy check.
constexpr uint32_t kLookahead = kMaxMatch + 2;

struct Match {
  uint32_t length = 0;
  uint32_t distance = 0;
};

}  // namespace

struct Encoder::State {
  WriteFn write;
  EncoderOptions options;
  AdaptiveTree tree;

  std::vector<uint8_t> buf = std::vector<uint8_t>(kBufferSize);
  uint32_t base = kFirstPosition;  // absolute position of buf[0]
  uint32_t end = kFirstPosition;   // absolute position after the last byte
  uint32_t pos = kFirstPosition;   // next byte to code
  uint32_t inserted = kFirstPosition;  // positions below this are hashed

  std::vector<uint32_t> head = std::vector<uint32_t>(size_t{1} << kHashBits, 0);
  std::vector<uint32_t> prev = std::vector<uint32_t>(kWindow, 0);

  // The lazy search found this match at pos already.
  bool havePending = false;
  Match pending;

  uint64_t acc = 0;
  int accBits = 0;
  uint8_t out[8192];
  size_t outLen = 0;
  uint64_t flushed = 0;
  bool failed = false;

  const uint8_t* At(uint32_t p) const { return buf.data() + (p - base); }

  uint32_t Hash(uint32_t p) const {
    const uint8_t* s = At(p);
    uint32_t v = (uint32_t{s[0]} << 16) | (uint32_t{s[1]} << 8) | s[2];
    return (v * 0x9E3779B1u) >> (32 - kHashBits);
  }

  void InsertUpTo(uint32_t p) {
    uint32_t limit = std::min(p, end >= 2 ? end - 2 : end);
    for (; inserted < limit; ++inserted) {
      uint32_t h = Hash(inserted);
      prev[inserted & (kWindow - 1)] = head[h];
      head[h] = inserted;
    }
    if (inserted < p) inserted = p;  // the last two bytes start no match
  }

  Match Find(uint32_t p) {
    InsertUpTo(p);
    Match best;
    uint32_t avail = std::min<uint32_t>(kMaxMatch, end - p);
    if (avail < kMinMatch) return best;
    const uint8_t* s = At(p);
    uint32_t bestLen = kMinMatch - 1;
    uint32_t cand = head[Hash(p)];
    for (int steps = options.maxChain; steps > 0 && p - cand <= kMaxDistance; --steps) {
      const uint8_t* q = At(cand);
      if (q[bestLen] == s[bestLen] && q[0] == s[0] && q[1] == s[1]) {
        uint32_t len = 2;
        while (len < avail && q[len] == s[len]) ++len;
        if (len > bestLen) {
          bestLen = len;
          best.length = len;
          best.distance = p - cand;
          if (len == avail) break;
        }
      }
      uint32_t next = prev[cand & (kWindow - 1)];
      if (next >= cand) break;
      cand = next;
    }
    return best;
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

  // A match one byte later is worth a literal now when it covers more, or
  // as much at a cheaper distance.
  static bool LaterIsBetter(const Match& now, const Match& later) {
    if (later.length > now.length) return true;
    return false;
  }

  // Codes until fewer than `keep` bytes are left ahead of pos.
  void Encode(uint32_t keep) {
    while (end - pos > keep && !failed) {
      Match m = havePending ? pending : Find(pos);
      havePending = false;
      if (m.length < kMinMatch) {
        PutLiteral(pos);
        ++pos;
        continue;
      }
      if (m.length < static_cast<uint32_t>(options.lazyLimit) && end - pos > 1) {
        Match next = Find(pos + 1);
        if (LaterIsBetter(m, next)) {
          PutLiteral(pos);
          ++pos;
          pending = next;
          havePending = true;
          continue;
        }
      }
      PutMatch(m);
      pos += m.length;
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
    s.Encode(kLookahead);
  }
}

void Encoder::Finish() {
  State& s = *s_;
  s.Encode(0);
  if (s.accBits > 0) s.Put(0, 8 - s.accBits);
  s.FlushOut();
}

uint64_t Encoder::PackedBytes() const { return s_->flushed + s_->outLen; }
bool Encoder::Failed() const { return s_->failed; }

}  // namespace leaf::lh1
