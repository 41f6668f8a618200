#pragma once
// What the fuzz targets that play a receiver to one of the senders share:
// a file to send, and an in-memory line on which the fuzzed bytes arrive a
// few at a time whenever the sender looks for an answer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/serial/memory_port.h"

namespace leaf::fuzzkit {

// A file of `size` bytes (byte i is i * step), made once per process and
// removed at its end.
inline const std::string& SampleFile(const char* tag, int size, int step) {
  // Never destroyed, so the removal at exit can still read it.
  static const std::string* path = [&] {
    auto* p = new std::string(std::string("/tmp/") + tag + "_" + std::to_string(getpid()) + ".txt");
    if (FILE* f = std::fopen(p->c_str(), "wb")) {
      for (int i = 0; i < size; ++i) std::fputc((i * step) & 0xFF, f);
      std::fclose(f);
    }
    return p;
  }();
  static const bool removed = std::atexit([] { std::remove(path->c_str()); }) == 0;
  (void)removed;
  return *path;
}

// Hands the receiver's bytes to the sender in pieces of 1 to maxPiece bytes
// (the first byte of each piece chooses its length); what the sender wrote
// is thrown away. `at` must outlive the port.
inline void ReceiverSays(MemoryPort& port, const uint8_t* data, size_t size, size_t& at, int maxPiece) {
  port.SetInputWaitHook([data, size, &at, maxPiece](MemoryPort& p) {
    p.TakeSent();
    if (at >= size) return;
    size_t n = 1 + data[at] % maxPiece;
    if (n > size - at) n = size - at;
    p.PushInput(std::string(reinterpret_cast<const char*>(data + at), n));
    at += n;
  });
}

}  // namespace leaf::fuzzkit
