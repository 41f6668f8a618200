#pragma once
// The senders of the serial service, one maker per protocol.
#include <memory>

#include "platform/protocol/sender.h"

namespace leaf {

struct XmodemSettings {
  int replyWaitTicks = 91;      // per block
  int handshakeWaitTicks = 182;
  int handshakeRetries = 10;
};

enum class XmodemVariant { kXmodem, kXmodem1K, kYmodem, kYmodemG };

std::unique_ptr<Sender> MakeXmodemSender(Port& port, Clock& clock, XmodemVariant variant,
                                         const XmodemSettings& settings);

struct ZmodemSettings {
  int handshakeWaitTicks = 1092;
  int fileManagement = 4;       // replace an existing file
  bool skipIfAbsent = false;
};
std::unique_ptr<Sender> MakeZmodemSender(Port& port, Clock& clock, const ZmodemSettings& settings);

struct KermitSettings {
  int maxLongPacket = 1024;     // 0: no long packets
  int blockCheckType = 3;       // CRC: the one check every Kermit receiver takes beside type 1
  int windowSize = 15;
  int maxShortPacket = 80;
  int timeoutSecs = 5;
  int padCount = 0;
  char padChar = 0;
  char endOfLine = 13;
  char controlPrefix = '#';
  char eighthBitPrefix = 'Y';
  char repeatPrefix = '~';
};
std::unique_ptr<Sender> MakeKermitSender(Port& port, Clock& clock, const KermitSettings& settings);

struct AsciiSettings {
  int charDelayMs = 0;
  int lineDelayMs = 0;
  char endOfLine = 13;
  bool stopAtCtrlZ = false;
};
std::unique_ptr<Sender> MakeAsciiSender(Port& port, Clock& clock, const AsciiSettings& settings);

}  // namespace leaf
