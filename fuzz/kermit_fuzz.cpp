// Fuzzes what a Kermit receiver sends back: the packet reader on its own
// (with each block check), the Send-Init parser and the decoder of data
// fields, and the whole sender answering a receiver that says these bytes,
// on an in-memory line with a fake clock.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/clock.h"
#include "platform/protocol/kermit_packets.h"
#include "platform/protocol/senders.h"
#include "platform/serial/memory_port.h"
#include "receiver_kit.h"

namespace {

void ReadOnly(const uint8_t* data, size_t size, int check) {
  leaf::kermit::PacketReader r(check, 2000);
  leaf::kermit::Packet p;
  for (size_t i = 0; i < size; ++i) {
    if (r.Push(data[i], p) == leaf::kermit::PacketReader::kPacket) {
      if (p.Data.size() > 2000 || p.Seq < 0 || p.Seq > 63) std::abort();
      leaf::kermit::InitParams ip = leaf::kermit::ParseInitData(p.Data);
      if (ip.WindowSize < 1 || ip.WindowSize > 31 || ip.MaxLength > 94) std::abort();
      leaf::kermit::Decode(p.Data, leaf::kermit::Prefixing{'#', '&', '~'});
    }
  }
}

void SenderAgainst(const uint8_t* data, size_t size) {
  leaf::FakeClock clock;
  leaf::MemoryPort port(&clock, 115200);
  size_t at = 0;
  leaf::fuzzkit::ReceiverSays(port, data, size, at, 48);
  leaf::KermitSettings ks;
  auto sender = leaf::MakeKermitSender(port, clock, ks);
  sender->SetFile(leaf::fuzzkit::SampleFile("kermit_fuzz", 6000, 13));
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
