#pragma once
// AnsiParser: tells text from escape sequences in what the caller is sent,
// one byte at a time, the way the local renderer reads them. The local
// renderer and the caller's character sets both drive it, so that the two
// always agree on what is a sequence. State carries over from one byte to
// the next, so a sequence cut across writes reads as if whole.
//
// Every byte is classed as it comes: text, part of a sequence, or the end
// of one. A user that passes sequences on sends the bytes of the parts and
// the end as they arrive; one that leaves sequences out drops them. Nothing
// is held back, however long a sequence runs.
#include <cstdint>
#include <string>
#include <string_view>

namespace leaf {

class AnsiParser {
 public:
  enum class Event : uint8_t {
    kText,         // the byte is text (also the one after a lone ESC)
    kPart,         // the byte belongs to a sequence not yet ended
    kSequenceEnd,  // the byte ends ESC [ ... (its final): parameters below
    kMusic,        // the byte (Ctrl-C) ends a music sequence, ESC [ M ...
  };

  // The string of a sequence holds at most this many characters.
  static constexpr size_t kStringMax = 255;
  // Parameters counted beyond this one all land on it.
  static constexpr int kParamsMax = 10;

  // Outside any sequence: every byte but ESC is text until the next ESC.
  bool InText() const { return state_ == State::kText; }

  Event Feed(uint8_t c) {
    // Text outside a sequence is by far the most of the stream.
    if (state_ == State::kText && c != kEsc) return Event::kText;
    return Step(c);
  }

  // Of the last sequence: how many parameters (1 to kParamsMax; an empty
  // one counts), parameter i from 1 (0 when not given), '=' or '?' when
  // one came first (else 0), and the quoted strings with their quote marks
  // or the music, cut at kStringMax.
  int Count() const { return index_; }
  uint16_t Param(int i) const { return params_[i]; }
  uint8_t Marker() const { return marker_; }
  std::string_view String() const { return string_; }

 private:
  enum class State : uint8_t { kText, kEscape, kIntroducer, kParameters, kNumber, kQuoted, kMusic };
  static constexpr uint8_t kEsc = 27;
  Event Step(uint8_t c);
  void Keep(uint8_t c) {
    if (string_.size() < kStringMax) string_.push_back(static_cast<char>(c));
  }

  State state_ = State::kText;
  int index_ = 1;
  uint16_t params_[kParamsMax + 1] = {};
  uint8_t marker_ = 0;
  uint8_t quote_ = 0;
  std::string string_;
};

}  // namespace leaf
