#include "platform/archive/lh1_decoder.h"

#include <algorithm>
#include <cstring>

#include "platform/archive/lh1_huffman.h"

namespace leaf::lh1 {

struct Decoder::State {
  ReadFn read;
  uint64_t packedSize = 0;
  uint64_t packedLeft = 0;
  uint64_t originalSize = 0;
  uint64_t produced = 0;

  AdaptiveTree tree;
  uint8_t window[kWindow];
  uint32_t r = kWindow - kMaxMatch;
  uint32_t copyFrom = 0;
  uint32_t copyLeft = 0;

  uint64_t bitbuf = 0;  // next bits, most significant first
  int bitcnt = 0;
  uint8_t in[16384];
  size_t inPos = 0;
  size_t inLen = 0;
  uint64_t fetched = 0;  // bytes moved into bitbuf, padding included
  uint64_t padding = 0;  // zero bytes supplied after the packed data ended
  bool corrupt = false;
  bool finished = false;

  // Tops the bit buffer up to at least 57 bits. Past the end of the packed
  // data zeros come in; needing more than a buffer's worth of them proves
  // the stream is broken, which stops decoding instead of spinning out
  // bytes from nothing.
  void Refill() {
    while (bitcnt <= 56) {
      if (inPos == inLen) {
        inPos = inLen = 0;
        if (packedLeft > 0) {
          size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof in, packedLeft));
          inLen = read(in, want);
          packedLeft -= inLen;
          if (inLen == 0) packedLeft = 0;  // the archive ended early
        }
      }
      uint64_t b = 0;
      if (inPos < inLen) {
        b = in[inPos++];
      } else if (++padding > 8) {
        corrupt = true;
      }
      bitbuf |= b << (56 - bitcnt);
      bitcnt += 8;
      ++fetched;
    }
  }

  int DecodeSymbol() {
    if (bitcnt < 40) Refill();
    int c = tree.RootChild();
    while (c < kNodes) {
      if (bitcnt == 0) Refill();
      c = tree.Son(c + static_cast<int>(bitbuf >> 63));
      bitbuf <<= 1;
      --bitcnt;
    }
    c -= kNodes;
    tree.Update(c);
    return c;
  }

  uint32_t DecodePosition() {
    if (bitcnt < 16) Refill();
    unsigned peek = static_cast<unsigned>(bitbuf >> 56);
    unsigned upper = kPositionCode.Upper[peek];
    int len = kPositionCode.PeekLength[peek];
    bitbuf <<= len;
    bitcnt -= len;
    unsigned low = static_cast<unsigned>(bitbuf >> 58);
    bitbuf <<= 6;
    bitcnt -= 6;
    return (upper << 6) | low;
  }
};

Decoder::Decoder(ReadFn read, uint64_t packedSize, uint64_t originalSize) : s_(std::make_unique<State>()) {
  s_->read = std::move(read);
  s_->packedSize = s_->packedLeft = packedSize;
  s_->originalSize = originalSize;
  std::memset(s_->window, kFill, sizeof s_->window);
}

Decoder::~Decoder() = default;

size_t Decoder::Read(uint8_t* out, size_t n) {
  State& s = *s_;
  size_t i = 0;
  uint64_t left = s.originalSize - s.produced;
  if (n > left) n = static_cast<size_t>(left);
  uint8_t* window = s.window;
  uint32_t r = s.r;
  while (i < n) {
    if (s.copyLeft) {
      size_t run = std::min<size_t>(s.copyLeft, n - i);
      uint32_t from = s.copyFrom;
      for (size_t k = 0; k < run; ++k) {
        uint8_t b = window[from];
        from = (from + 1) & (kWindow - 1);
        window[r] = b;
        r = (r + 1) & (kWindow - 1);
        out[i++] = b;
      }
      s.copyFrom = from;
      s.copyLeft -= static_cast<uint32_t>(run);
      continue;
    }
    if (s.corrupt) break;
    int c = s.DecodeSymbol();
    if (c < 256) {
      window[r] = static_cast<uint8_t>(c);
      r = (r + 1) & (kWindow - 1);
      out[i++] = static_cast<uint8_t>(c);
    } else {
      uint32_t p = s.DecodePosition();
      s.copyFrom = (r - p - 1) & (kWindow - 1);
      s.copyLeft = static_cast<uint32_t>(SymbolLength(c));
    }
  }
  s.r = r;
  s.produced += i;
  if (s.produced == s.originalSize && !s.finished) {
    s.finished = true;
    // The bits used may not outnumber the bits stored: that is a cut-off
    // stream decoded from padding.
    uint64_t usedBits = s.fetched * 8 - static_cast<uint64_t>(s.bitcnt);
    if (usedBits > s.packedSize * 8) s.corrupt = true;
  }
  return i;
}

bool Decoder::Corrupt() const { return s_->corrupt; }
uint64_t Decoder::Produced() const { return s_->produced; }

}  // namespace leaf::lh1
