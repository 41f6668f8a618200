#pragma once
// One Enter, whatever the caller's program sends for it: CR (a DOS
// terminal), CR LF (telnet clients, terminal programs that add a line
// feed), CR NUL (telnet in NVT mode) or a lone LF. The second byte of a
// pair may come in a later read than the CR, or even after the prompt that
// the CR answered, and is never a key of its own.
#include <cstdint>

namespace leaf {

class EnterKeyFilter {
 public:
  // Takes one received byte. False when it is the tail of an Enter already
  // given (the LF or NUL after a CR); otherwise true, with a lone LF turned
  // into CR.
  bool Take(uint8_t& c) {
    bool tail = afterCr_ && (c == '\n' || c == 0);
    afterCr_ = c == '\r';
    if (tail) return false;
    if (c == '\n') c = '\r';
    return true;
  }

 private:
  bool afterCr_ = false;
};

}  // namespace leaf
