#include "platform/serial/rlogin.h"

namespace leaf {

namespace {

// The opening's fields: user names and a terminal type are short; a
// field longer than this is no RLogin client.
constexpr size_t kMaxField = 255;

}  // namespace

std::optional<RLoginRequest> RLoginHandshake(Port& port, Clock& clock, int64_t timeoutMs,
                                             std::string* why) {
  auto fail = [why](const char* text) {
    if (why) *why = text;
    return std::nullopt;
  };
  const int64_t deadline = clock.NowMs() + timeoutMs;
  // The leading NUL, then three NUL-ended fields.
  std::string fields[3];
  int field = -1;
  while (field < 3) {
    uint8_t c = 0;
    if (!port.GetChar(c)) {
      const uint16_t code = port.StatusCode();
      // A byte with a line error is lost; the next one may be whole.
      if (code == status::kOverrun || code == status::kParityError || code == status::kFramingError) continue;
      if (code != status::kNoChar) return fail("the line failed");
      if (!port.CarrierPresent()) return fail("the line dropped");
      const int64_t left = deadline - clock.NowMs();
      if (left <= 0) return fail("no opening in time");
      port.WaitForInput(static_cast<int>(left < 250 ? left : 250));
      continue;
    }
    if (field < 0) {
      if (c != 0) return fail("the opening does not start with NUL");
      field = 0;
    } else if (c == 0) {
      ++field;
    } else if (fields[field].size() >= kMaxField) {
      return fail("a field of the opening is too long");
    } else {
      fields[field].push_back(static_cast<char>(c));
    }
  }
  RLoginRequest request;
  request.ClientUser = fields[0];
  request.ServerUser = fields[1];
  const std::string& terminal = fields[2];
  const size_t slash = terminal.find('/');
  request.Terminal = terminal.substr(0, slash);
  if (slash != std::string::npos) {
    int64_t speed = 0;
    for (size_t i = slash + 1; i < terminal.size() && terminal[i] >= '0' && terminal[i] <= '9'; ++i)
      speed = speed < 100000000 ? speed * 10 + (terminal[i] - '0') : speed;
    request.Speed = static_cast<int32_t>(speed);
  }
  port.SendChar(0);
  return request;
}

}  // namespace leaf
