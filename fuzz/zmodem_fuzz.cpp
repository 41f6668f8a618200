// Fuzzes what a ZMODEM receiver sends back: the frame decoder on its own
// (both with and without data subpackets), and the whole sender answering
// a receiver that says these bytes, on an in-memory line with a fake clock.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/clock.h"
#include "platform/protocol/senders.h"
#include "platform/protocol/zmodem_frames.h"
#include "platform/serial/memory_port.h"
#include "receiver_kit.h"

namespace {

void DecodeOnly(const uint8_t* data, size_t size, bool subpackets) {
  leaf::zmodem::Decoder d(subpackets, 1024);
  leaf::zmodem::Event ev;
  for (size_t i = 0; i < size; ++i) {
    if (d.Push(data[i], ev) && ev.Kind == leaf::zmodem::Event::kSubpacket && ev.Data.size() > 1024) std::abort();
  }
}

void SenderAgainst(const uint8_t* data, size_t size) {
  leaf::FakeClock clock;
  leaf::MemoryPort port(&clock, 115200);
  size_t at = 0;
  leaf::fuzzkit::ReceiverSays(port, data, size, at, 32);
  auto sender = leaf::MakeZmodemSender(port, clock, leaf::ZmodemSettings{});
  sender->SetFile(leaf::fuzzkit::SampleFile("zmodem_fuzz", 5000, 7));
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
