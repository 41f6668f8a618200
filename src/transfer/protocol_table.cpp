#include "transfer/protocol_table.h"

namespace leaf {

namespace {

const ProtocolRow kRows[] = {
    {'1', " XMODEM", "Xmodem", {128, 5, 1000}},
    {'2', " XMODEM 1K", "Xmodem1K", {1024, 5, 1000}},
    {'3', " YMODEM", "Ymodem", {1024, 5, 1000}},
    {'4', " YMODEM-G", "YmodemG", {1024, 5, 0}},
    {'5', " ZMODEM", "Zmodem", {1024, 20, 0}},
    {'6', " KERMIT", "Kermit", {80, 20, 1000}},
    {'7', " ASCII", "Ascii", {60, 0, 0}},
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
  std::unique_ptr<Sender> s;
  XmodemSettings xs;
  xs.ReplyWaitTicks = 182;
  xs.HandshakeWaitTicks = 182;
  switch (key) {
    case '1': s = MakeXmodemSender(port, clock, XmodemVariant::kXmodem, xs); break;
    case '2': s = MakeXmodemSender(port, clock, XmodemVariant::kXmodem1K, xs); break;
    case '3': s = MakeXmodemSender(port, clock, XmodemVariant::kYmodem, xs); break;
    case '4': s = MakeXmodemSender(port, clock, XmodemVariant::kYmodemG, xs); break;
    case '5': {
      ZmodemSettings zs;
      zs.FileManagement = 4;
      zs.SkipIfAbsent = false;
      s = MakeZmodemSender(port, clock, zs);
      break;
    }
    case '6': {
      KermitSettings ks;
      ks.MaxLongPacket = 1024;
      ks.BlockCheckType = 3;
      ks.WindowSize = 15;
      s = MakeKermitSender(port, clock, ks);
      break;
    }
    case '7': s = MakeAsciiSender(port, clock, AsciiSettings{}); break;
  }
  if (s) s->SetEstimateParams(row->Estimate);
  return s;
}

}  // namespace leaf
