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
  int MaxChain = 16;   // hash-chain candidates tried per position
  int NiceLength = 32; // a match this long is taken without searching inside it
  int BlockSize = 8192;  // bytes parsed at once with one set of prices
  // Optimal parse: a position is not searched when a match from before
  // already reaches the next one for no more than this share (percent) of
  // its byte's literal price above this one; negative: every position is
  // searched. The first 8 KB of the input are always searched throughout.
  int PrunePercent = 50;
};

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

  // Packed bytes produced so far (handed over or still buffered).
  uint64_t PackedBytes() const;
  // The write callback refused bytes.
  bool Failed() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace leaf::lh1
