#pragma once
// The warnings of a session's last minutes: one short line when 5, 2 and
// 1 minutes are left, shown at the prompt the caller is answering.
#include <cstdint>
#include <string>

namespace leaf {

class TimeWarnings {
 public:
  // The minutes left when the session starts: a mark already passed then
  // is not warned of (a caller who came with 3 minutes hears of 2 and 1).
  void Start(int minutesLeft);
  // The minutes to warn of now, or 0: when the minutes left have reached
  // one or more marks not yet warned of, they are all taken as warned and
  // the minutes left are returned.
  int Due(int minutesLeft);
  // The line the caller reads.
  static std::string Text(int minutesLeft);

 private:
  int warnedDownTo_ = INT32_MAX;  // the lowest mark warned of (or passed at the start)
};

}  // namespace leaf
