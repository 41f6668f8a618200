// Fuzzes what a Kermit receiver sends back: the packet reader on its own
// (with each block check), the Send-Init parser and the decoder of data
// fields, and the whole sender answering a receiver that says these bytes,
// on an in-memory line with a fake clock.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/clock.h"
#include "platform/protocol/kermit_packets.h"
#include "platform/protocol/senders.h"
#include "platform/serial/memory_port.h"

namespace {

const std::string& SampleFile() {
  static std::string path = [] {
    std::string p = "/tmp/kermit_fuzz_" + std::to_string(getpid()) + ".txt";
    if (FILE* f = std::fopen(p.c_str(), "wb")) {
      for (int i = 0; i < 6000; ++i) std::fputc((i * 13) & 0xFF, f);
      std::fclose(f);
    }
    std::atexit([] { std::remove(SampleFile().c_str()); });
    return p;
  }();
  return path;
}

void ReadOnly(const uint8_t* data, size_t size, int check) {
  leaf::kermit::PacketReader r(check, 2000);
  leaf::kermit::Packet p;
  for (size_t i = 0; i < size; ++i) {
    if (r.Push(data[i], p) == leaf::kermit::PacketReader::kPacket) {
      if (p.data.size() > 2000 || p.seq < 0 || p.seq > 63) std::abort();
      leaf::kermit::InitParams ip = leaf::kermit::ParseInitData(p.data);
      if (ip.windowSize < 1 || ip.windowSize > 31 || ip.maxLength > 94) std::abort();
      leaf::kermit::Decode(p.data, leaf::kermit::Prefixing{'#', '&', '~'});
    }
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
    size_t n = 1 + data[at] % 48;
    if (n > size - at) n = size - at;
    p.PushInput(std::string(reinterpret_cast<const char*>(data + at), n));
    at += n;
  });
  leaf::KermitSettings ks;
  auto sender = leaf::MakeKermitSender(port, clock, ks);
  sender->SetFile(SampleFile());
  uint16_t status = sender->Transmit();
  if (status == 0 && sender->BytesSent() != sender->FileSize()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ReadOnly(data + 1, size - 1, 1 + data[0] % 3);
  SenderAgainst(data + 1, size - 1);
  return 0;
}
