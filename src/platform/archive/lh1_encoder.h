#pragma once
// -lh1- encoder with a push interface: Write() the original bytes in pieces
// of any size, then Finish(); packed bytes go to the write callback in
// small blocks. Memory use is fixed (a 64 KB buffer and the match tables).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace leaf::lh1 {

struct EncoderOptions {
  // Optimal parse: each block of input is cut into literals and matches at
  // the least cost in bits, priced from the adaptive tree as it stands.
  // Off: one-step lazy matching.
  bool Optimal = true;
  // Hash-chain candidates tried per position. Deep, because the chain of a
  // run of one byte holds every earlier run of it (ANSI art is made of
  // such runs), and the tables of an executable share their first bytes
  // far and wide; on text the pruning below keeps most positions
  // unsearched, so the depth costs it next to nothing.
  int MaxChain = 256;
  // A match this long is taken without searching inside it (but for runs
  // of one byte, see the coder).
  int NiceLength = 48;
  int BlockSize = 8192;  // bytes parsed at once with one set of prices
  // Optimal parse: a position is not searched when a match from before
  // already reaches the next one for no more than this share (percent) of
  // its byte's literal price above this one; negative: every position is
  // searched. The first 8 KB of the input are always searched throughout.
  int PrunePercent = 50;
};

// A restart starts below this position (so that an input of up to 3 GB
// still fits in the positions above it); past it the tables are cleared
// and the positions start from the first one again. An input this long
// or longer is best given an encoder of its own.
inline constexpr uint32_t kRestartLimit = 1u << 30;

class Encoder {
 public:
  // write(data, n) takes packed bytes; returning false stops the encoder.
  using WriteFn = std::function<bool(const uint8_t* data, size_t n)>;

  explicit Encoder(WriteFn write, EncoderOptions options = {});
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  void Write(const uint8_t* data, size_t n);
  void Finish();
  // Makes the encoder new for another input, with the same options, its
  // packed bytes going to `write`: what a new encoder would code, without
  // making or clearing its tables again.
  void Restart(WriteFn write);

  // Packed bytes produced so far (handed over or still buffered).
  uint64_t PackedBytes() const;
  // Input bytes coded so far (the packed bytes stand for these).
  uint64_t CodedBytes() const;
  // The write callback refused bytes.
  bool Failed() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace leaf::lh1
