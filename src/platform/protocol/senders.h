#pragma once
// The senders of the serial service, one maker per protocol.
#include <memory>

#include "platform/protocol/sender.h"

namespace leaf {

struct XmodemSettings {
  int ReplyWaitTicks = 91;      // per block
  int HandshakeWaitTicks = 182;
  int HandshakeRetries = 10;
};

enum class XmodemVariant { kXmodem, kXmodem1K, kYmodem, kYmodemG };

std::unique_ptr<Sender> MakeXmodemSender(Port& port, Clock& clock, XmodemVariant variant,
                                         const XmodemSettings& settings);

struct ZmodemSettings {
  int HandshakeWaitTicks = 1092;
  int FileManagement = 4;       // replace an existing file
  bool SkipIfAbsent = false;
};
std::unique_ptr<Sender> MakeZmodemSender(Port& port, Clock& clock, const ZmodemSettings& settings);

struct KermitSettings {
  int MaxLongPacket = 1024;     // 0: no long packets
  int BlockCheckType = 3;       // CRC: the one check every Kermit receiver takes beside type 1
  int WindowSize = 15;
  int MaxShortPacket = 80;
  int TimeoutSecs = 5;
  int PadCount = 0;
  char PadChar = 0;
  char EndOfLine = 13;
  char ControlPrefix = '#';
  char EighthBitPrefix = 'Y';
  char RepeatPrefix = '~';
};
std::unique_ptr<Sender> MakeKermitSender(Port& port, Clock& clock, const KermitSettings& settings);

struct AsciiSettings {
  int CharDelayMs = 0;
  int LineDelayMs = 0;
  char EndOfLine = 13;
  bool StopAtCtrlZ = false;
};
std::unique_ptr<Sender> MakeAsciiSender(Port& port, Clock& clock, const AsciiSettings& settings);

}  // namespace leaf
