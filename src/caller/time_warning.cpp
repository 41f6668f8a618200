#include "caller/time_warning.h"

namespace leaf {

namespace {

constexpr int kMarks[] = {5, 2, 1};

}  // namespace

void TimeWarnings::Start(int minutesLeft) {
  warnedDownTo_ = INT32_MAX;
  for (int mark : kMarks)
    if (minutesLeft <= mark) warnedDownTo_ = mark;
}

int TimeWarnings::Due(int minutesLeft) {
  if (minutesLeft <= 0) return 0;  // the time is up: the session ends instead
  bool due = false;
  for (int mark : kMarks) {
    if (minutesLeft <= mark && mark < warnedDownTo_) {
      warnedDownTo_ = mark;
      due = true;
    }
  }
  return due ? minutesLeft : 0;
}

std::string TimeWarnings::Text(int minutesLeft) {
  return "You have " + std::to_string(minutesLeft) + (minutesLeft == 1 ? " minute" : " minutes") +
         " left in this session.";
}

}  // namespace leaf
