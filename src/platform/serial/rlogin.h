#pragma once
// The server's side of the RLogin handshake (RFC 1258), for a door server
// that boards reach by RLogin: the client opens with NUL, its local user,
// NUL, the user on this side, NUL, terminal type/speed, NUL; the server
// answers one NUL. The line is then 8-bit clean.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/clock.h"
#include "platform/serial/port.h"

namespace leaf {

struct RLoginRequest {
  std::string ClientUser;
  std::string ServerUser;
  std::string Terminal;  // "ansi-bbs/38400": the part before the slash
  int32_t Speed = 0;     // the part after it, 0 when none is given
};

// Waits for the opening on `port` for at most `timeoutMs`, then answers
// it. Nothing after the opening is taken from the port, so keys the caller
// types early stay for the session. nullopt, with *why set, when the
// opening is not there in time, is malformed or too long, or the line
// drops.
std::optional<RLoginRequest> RLoginHandshake(Port& port, Clock& clock, int64_t timeoutMs,
                                             std::string* why);

}  // namespace leaf
