// The escape sequence reader shared by the local renderer and the caller's
// character sets.
#include "platform/console/ansi_parser.h"

#include <algorithm>

namespace leaf {

namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

AnsiParser::Event AnsiParser::Step(uint8_t c) {
  // An ESC anywhere drops what came before it and starts again.
  if (c == kEsc) {
    state_ = State::kEscape;
    return Event::kPart;
  }
  switch (state_) {
    case State::kText:
      return Event::kText;
    case State::kEscape:
      if (c == '[') {
        string_.clear();
        index_ = 1;
        std::fill(std::begin(params_), std::end(params_), 0);
        marker_ = 0;
        state_ = State::kIntroducer;
        return Event::kPart;
      }
      state_ = State::kText;  // ESC and a character: the character is text
      return Event::kText;
    case State::kIntroducer:
      if (c == '=' || c == '?') {
        marker_ = c;
        state_ = State::kParameters;
        return Event::kPart;
      }
      if (c == 'M') {
        state_ = State::kMusic;
        return Event::kPart;
      }
      [[fallthrough]];
    case State::kParameters:
      if (IsDigit(c)) {
        params_[index_] = static_cast<uint16_t>(c - '0');
        state_ = State::kNumber;
      } else if (c == ';') {
        index_ = std::min(index_ + 1, kParamsMax);
        state_ = State::kParameters;
      } else if (c == '"' || c == '\'') {
        quote_ = c;
        Keep(c);
        state_ = State::kQuoted;
      } else {
        state_ = State::kText;
        return Event::kSequenceEnd;
      }
      return Event::kPart;
    case State::kNumber:
      if (IsDigit(c)) {
        params_[index_] = static_cast<uint16_t>(params_[index_] * 10 + (c - '0'));
      } else if (c == ';') {
        index_ = std::min(index_ + 1, kParamsMax);
        state_ = State::kParameters;
      } else {
        state_ = State::kText;
        return Event::kSequenceEnd;
      }
      return Event::kPart;
    case State::kQuoted:
      Keep(c);
      if (c == quote_) state_ = State::kParameters;
      return Event::kPart;
    case State::kMusic:
      if (c == 3) {
        state_ = State::kText;
        return Event::kMusic;
      }
      Keep(c);
      return Event::kPart;
  }
  return Event::kText;
}

}  // namespace leaf
