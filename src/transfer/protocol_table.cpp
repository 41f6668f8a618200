#include "transfer/protocol_table.h"

namespace leaf {

namespace {

// XMODEM and YMODEM: the door waits ten seconds for each reply and for the
// handshake; everything else is the sender's own default.
XmodemSettings DoorXmodem() {
  XmodemSettings s;
  s.ReplyWaitTicks = 182;
  s.HandshakeWaitTicks = 182;
  return s;
}

template <XmodemVariant V>
std::unique_ptr<Sender> MakeXmodem(Port& port, Clock& clock) {
  return MakeXmodemSender(port, clock, V, DoorXmodem());
}

// ZMODEM and Kermit run on their senders' defaults (replace an existing
// file; long packets of 1024 and 15-packet windows); ASCII without delays.
std::unique_ptr<Sender> MakeZmodem(Port& port, Clock& clock) { return MakeZmodemSender(port, clock, {}); }
std::unique_ptr<Sender> MakeKermit(Port& port, Clock& clock) { return MakeKermitSender(port, clock, {}); }
std::unique_ptr<Sender> MakeAscii(Port& port, Clock& clock) { return MakeAsciiSender(port, clock, {}); }

const ProtocolRow kRows[] = {
    {'1', " XMODEM", {128, 5, 1000}, MakeXmodem<XmodemVariant::kXmodem>},
    {'2', " XMODEM 1K", {1024, 5, 1000}, MakeXmodem<XmodemVariant::kXmodem1K>},
    {'3', " YMODEM", {1024, 5, 1000}, MakeXmodem<XmodemVariant::kYmodem>},
    {'4', " YMODEM-G", {1024, 5, 0}, MakeXmodem<XmodemVariant::kYmodemG>},
    {'5', " ZMODEM", {1024, 20, 0}, MakeZmodem},
    {'6', " KERMIT", {80, 20, 1000}, MakeKermit},
    {'7', " ASCII", {60, 0, 0}, MakeAscii},
};

}  // namespace

const ProtocolRow* ProtocolRows(int* count) {
  *count = static_cast<int>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

const ProtocolRow* FindProtocolRow(char key) {
  for (const auto& r : kRows)
    if (r.Key == key) return &r;
  return nullptr;
}

std::unique_ptr<Sender> CreateSenderForKey(char key, Port& port, Clock& clock) {
  const ProtocolRow* row = FindProtocolRow(key);
  if (!row) return nullptr;
  std::unique_ptr<Sender> s = row->Make(port, clock);
  if (s) s->SetEstimateParams(row->Estimate);
  return s;
}

}  // namespace leaf
