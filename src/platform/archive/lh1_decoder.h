#pragma once
// -lh1- decoder with a pull interface: construct it with a read callback
// for the packed bytes and the original size, then Read() the original
// bytes in pieces of any size. Memory use is fixed (window + input buffer).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace leaf::lh1 {

class Decoder {
 public:
  // read(buf, cap) returns up to cap packed bytes, 0 at their end.
  using ReadFn = std::function<size_t(uint8_t* buf, size_t cap)>;

  Decoder(ReadFn read, uint64_t packedSize, uint64_t originalSize);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Fills out with up to n bytes; 0 when all original bytes are out or the
  // packed data ran dry before they were (then Corrupt() tells).
  size_t Read(uint8_t* out, size_t n);

  // The packed data ended before the original size was reached (it was
  // truncated, or its bits say more than they hold).
  bool Corrupt() const;
  uint64_t Produced() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace leaf::lh1
