#include "caller/text_filters.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/console/cursor_moves.h"

namespace leaf {

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kCtrlZ = 26;
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

}  // namespace

TextFileReader::~TextFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool TextFileReader::Open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  const auto sauce = ReadSauceOf(fd_);
  if (!sauce) return false;
  sauce_ = *sauce;
  left_ = sauce_.Found ? sauce_.TextLength : UINT64_MAX;
  return true;
}

bool TextFileReader::NextText(std::string_view& text) {
  if (ended_) return false;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(left_, sizeof buffer_));
  ssize_t n = 0;
  do n = want == 0 ? 0 : ::read(fd_, buffer_, want);
  while (n < 0 && errno == EINTR);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  left_ -= static_cast<size_t>(n);
  text = std::string_view(reinterpret_cast<const char*>(buffer_), static_cast<size_t>(n));
  const size_t ctrlZ = text.find(static_cast<char>(kCtrlZ));
  if (ctrlZ != std::string_view::npos) {
    text = text.substr(0, ctrlZ);
    ended_ = true;
  }
  return true;
}

TextShaper::TextShaper(int width) : width_(width > 0 && width < kScreenColumns ? width : 0) {}

void TextShaper::Feed(uint8_t c, std::string& out) {
  const char ch = static_cast<char>(c);
  Feed(std::string_view(&ch, 1), out);
}

void TextShaper::Feed(std::string_view text, std::string& out) {
  // Most of a text goes through as it is: only the CR before a bare LF is
  // added, between spans copied whole (narrow art is shaped byte by byte).
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (width_ == 0 && parser_.InText()) {
      // Outside a sequence only a LF or an ESC can change anything: the
      // bytes before the next one are text, copied with the rest.
      size_t end = i;
      while (end < text.size() && text[end] != '\n' && text[end] != '\x1b') ++end;
      if (end > i) afterCr_ = static_cast<uint8_t>(text[end - 1]) == kCarriageReturn;
      if (end == text.size()) break;
      i = end;
    }
    const uint8_t c = static_cast<uint8_t>(text[i]);
    const AnsiParser::Event event = parser_.Feed(c);
    const bool isText = event == AnsiParser::Event::kText;
    if (isText && c == kLineFeed && !afterCr_) {
      out.append(text, copied, i - copied);
      copied = i;
      out.push_back(static_cast<char>(kCarriageReturn));
      col_ = 1;
    }
    afterCr_ = isText && c == kCarriageReturn;
    if (width_ > 0) {
      out.append(text, copied, i + 1 - copied);
      copied = i + 1;
      Track(c, event, out);
    }
  }
  out.append(text, copied, text.size() - copied);
}

void TextShaper::Track(uint8_t c, AnsiParser::Event event, std::string& out) {
  if (event == AnsiParser::Event::kSequenceEnd) {
    const int n = parser_.Param(1);
    switch (c) {
      case 'C':
      case 'D':
        // The renderer's own move rule, on a screen of the art's width.
        col_ = CursorAfterMove(c, n, CursorPlace{1, col_}, kScreenRows, width_).Col;
        break;
      case 'H':
      case 'f': col_ = parser_.Param(2) == 0 ? 1 : parser_.Param(2); break;
      case 'J': if (n == 2) col_ = 1; break;
      case 's': savedCol_ = col_; break;
      case 'u': col_ = savedCol_; break;
      default: break;
    }
    return;
  }
  if (event != AnsiParser::Event::kText) return;
  switch (c) {
    case kCarriageReturn: col_ = 1; return;
    case kLineFeed: return;
    case kBackspace: col_ = std::max(1, col_ - 1); return;
    case kTab: col_ = std::min(width_, ((col_ - 1) / 8 + 1) * 8 + 1); return;
    case 7: return;  // the bell takes no cell
    default: break;
  }
  // A character in the art's last column ends the line, as the art's own
  // screen would have wrapped at once (so art drawn for it never ends a
  // full line with a line end of its own).
  if (++col_ > width_) {
    out += "\r\n";
    col_ = 1;
    afterCr_ = false;
  }
}

}  // namespace leaf
