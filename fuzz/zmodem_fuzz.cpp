// Fuzzes what a ZMODEM receiver sends back: the frame decoder on its own
// (both with and without data subpackets), and the whole sender answering
// a receiver that says these bytes, on an in-memory line with a fake clock.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/clock.h"
#include "platform/protocol/senders.h"
#include "platform/protocol/zmodem_frames.h"
#include "platform/serial/memory_port.h"

namespace {

const std::string& SampleFile() {
  static std::string path = [] {
    std::string p = "/tmp/zmodem_fuzz_" + std::to_string(getpid()) + ".txt";
    if (FILE* f = std::fopen(p.c_str(), "wb")) {
      for (int i = 0; i < 5000; ++i) std::fputc((i * 7) & 0xFF, f);
      std::fclose(f);
    }
    std::atexit([] { std::remove(SampleFile().c_str()); });
    return p;
  }();
  return path;
}

void DecodeOnly(const uint8_t* data, size_t size, bool subpackets) {
  leaf::zmodem::Decoder d(subpackets, 1024);
  leaf::zmodem::Event ev;
  for (size_t i = 0; i < size; ++i) {
    if (d.Push(data[i], ev) && ev.kind == leaf::zmodem::Event::kSubpacket && ev.data.size() > 1024) std::abort();
  }
}

void SenderAgainst(const uint8_t* data, size_t size) {
  leaf::FakeClock clock;
  leaf::MemoryPort port(&clock, 115200);
  size_t at = 0;
  // The receiver's bytes arrive a few at a time whenever the sender looks.
  port.SetInputWaitHook([&](leaf::MemoryPort& p) {
    p.TakeSent();
    if (at >= size) return;
    size_t n = 1 + data[at] % 32;
    if (n > size - at) n = size - at;
    p.PushInput(std::string(reinterpret_cast<const char*>(data + at), n));
    at += n;
  });
  auto sender = leaf::MakeZmodemSender(port, clock, leaf::ZmodemSettings{});
  sender->SetFile(SampleFile());
  uint16_t st = sender->Transmit();
  if (sender->BytesSent() > sender->FileSize() || sender->BytesSent() < 0) std::abort();
  (void)st;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0: DecodeOnly(data + 1, size - 1, false); break;
    case 1: DecodeOnly(data + 1, size - 1, true); break;
    default: SenderAgainst(data + 1, size - 1); break;
  }
  return 0;
}
