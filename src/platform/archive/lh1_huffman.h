#pragma once
// The pieces that the -lh1- encoder and decoder must share bit for bit: the
// window and match limits, the fixed code for the upper six bits of a match
// position, and the adaptive Huffman tree for characters and match lengths.
#include <array>
#include <cstdint>

namespace leaf::lh1 {

constexpr int kWindow = 4096;     // dictionary size
constexpr int kMaxMatch = 60;     // longest match
constexpr int kMinMatch = 3;      // shortest match worth a reference
constexpr uint8_t kFill = 0x20;   // the dictionary starts out full of blanks

// Symbols: 256 characters, then lengths kMinMatch..kMaxMatch.
constexpr int kSymbols = 256 + kMaxMatch - kMinMatch + 1;  // 314
constexpr int kNodes = 2 * kSymbols - 1;                   // 627
constexpr int kRoot = kNodes - 1;
constexpr uint16_t kMaxFreq = 0x8000;  // the tree is rebuilt with halved counts at this root weight

inline int LengthSymbol(int length) { return 256 + length - kMinMatch; }
inline int SymbolLength(int symbol) { return symbol - 256 + kMinMatch; }

// Fixed prefix code for the upper six bits of a position (0..63): lengths
// 3,4,4,4 then 5 (x8), 6 (x12), 7 (x24), 8 (x16); canonical, assigned in
// symbol order. The lower six bits follow verbatim.
struct PositionCode {
  std::array<uint8_t, 64> Length{};
  std::array<uint8_t, 64> Code{};    // left-aligned in 8 bits
  std::array<uint8_t, 256> Upper{};  // 8 peeked bits -> upper six bits
  std::array<uint8_t, 256> PeekLength{};  // 8 peeked bits -> code length

  constexpr PositionCode() {
    int n = 0;
    auto add = [&](int len, int count) {
      for (int i = 0; i < count; ++i) Length[n++] = static_cast<uint8_t>(len);
    };
    add(3, 1);
    add(4, 3);
    add(5, 8);
    add(6, 12);
    add(7, 24);
    add(8, 16);
    int next = 0;
    for (int s = 0; s < 64; ++s) {
      Code[s] = static_cast<uint8_t>(next);
      int span = 1 << (8 - Length[s]);
      for (int v = next; v < next + span; ++v) {
        Upper[v] = static_cast<uint8_t>(s);
        PeekLength[v] = Length[s];
      }
      next += span;
    }
  }
};

inline constexpr PositionCode kPositionCode{};

// Bits a match distance (1..kWindow) costs: its fixed upper code and six.
inline int PositionBits(int distance) { return kPositionCode.Length[(distance - 1) >> 6] + 6; }

// The adaptive Huffman tree: nodes kept in ascending weight order (the
// sibling property), children of a node at son[n] and son[n] + 1, leaves
// marked by son values >= kNodes. Both sides update it after every symbol,
// so they stay in step without ever sending the tree.
class AdaptiveTree {
 public:
  AdaptiveTree() { Reset(); }

  void Reset() {
    for (int i = 0; i < kSymbols; ++i) {
      freq_[i] = 1;
      son_[i] = static_cast<uint16_t>(i + kNodes);
      parent_[i + kNodes] = static_cast<uint16_t>(i);
    }
    int i = 0;
    for (int j = kSymbols; j <= kRoot; ++j, i += 2) {
      freq_[j] = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
      son_[j] = static_cast<uint16_t>(i);
      parent_[i] = parent_[i + 1] = static_cast<uint16_t>(j);
    }
    freq_[kNodes] = 0xffff;  // sentinel for the swap search
    parent_[kRoot] = 0;
  }

  // First child of the root; a decoder walks down from here.
  uint16_t RootChild() const { return son_[kRoot]; }
  uint16_t Son(int node) const { return son_[node]; }

  // The code of a symbol, most significant bit first in the low `length`
  // bits of the result.
  uint64_t CodeOf(int symbol, int* length) const {
    uint64_t code = 0;
    int n = 0;
    int k = parent_[symbol + kNodes];
    do {
      code |= static_cast<uint64_t>(k & 1) << n;
      ++n;
      k = parent_[k];
    } while (k != kRoot);
    *length = n;
    return code;
  }

  int CodeLength(int symbol) const {
    int n = 0;
    int k = parent_[symbol + kNodes];
    do {
      ++n;
      k = parent_[k];
    } while (k != kRoot);
    return n;
  }

  // Counts one more occurrence of symbol and restores the order.
  void Update(int symbol) {
    if (freq_[kRoot] == kMaxFreq) Rebuild();
    int c = parent_[symbol + kNodes];
    do {
      uint16_t k = ++freq_[c];
      int l = c + 1;
      if (k > freq_[l]) {
        while (k > freq_[++l]) {
        }
        --l;
        freq_[c] = freq_[l];
        freq_[l] = k;

        int i = son_[c];
        parent_[i] = static_cast<uint16_t>(l);
        if (i < kNodes) parent_[i + 1] = static_cast<uint16_t>(l);

        int j = son_[l];
        son_[l] = static_cast<uint16_t>(i);
        parent_[j] = static_cast<uint16_t>(c);
        if (j < kNodes) parent_[j + 1] = static_cast<uint16_t>(c);
        son_[c] = static_cast<uint16_t>(j);

        c = l;
      }
      c = parent_[c];
    } while (c != 0);
  }

 private:
  // Halves every leaf weight and rebuilds the tree from the leaves.
  void Rebuild() {
    int j = 0;
    for (int i = 0; i < kNodes; ++i) {
      if (son_[i] >= kNodes) {
        freq_[j] = static_cast<uint16_t>((freq_[i] + 1) / 2);
        son_[j] = son_[i];
        ++j;
      }
    }
    for (int i = 0, n = kSymbols; n < kNodes; i += 2, ++n) {
      uint16_t f = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
      freq_[n] = f;
      int k = n - 1;
      while (f < freq_[k]) --k;
      ++k;
      for (int m = n; m > k; --m) {
        freq_[m] = freq_[m - 1];
        son_[m] = son_[m - 1];
      }
      freq_[k] = f;
      son_[k] = static_cast<uint16_t>(i);
    }
    for (int i = 0; i < kNodes; ++i) {
      int k = son_[i];
      if (k >= kNodes) {
        parent_[k] = static_cast<uint16_t>(i);
      } else {
        parent_[k] = parent_[k + 1] = static_cast<uint16_t>(i);
      }
    }
  }

  std::array<uint16_t, kNodes + 1> freq_{};
  std::array<uint16_t, kNodes> son_{};
  std::array<uint16_t, kNodes + kSymbols> parent_{};
};

}  // namespace leaf::lh1
