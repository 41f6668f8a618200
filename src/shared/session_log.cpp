#include "shared/session_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/console/console.h"

namespace leaf {

namespace {

// Length of a valid UTF-8 sequence starting at s[i] (no overlongs, no
// surrogates, nothing above U+10FFFF), 0 when there is none.
size_t Utf8SequenceAt(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  const size_t n = Utf8LengthFromLead(c);
  if (n <= 1) return n;
  uint32_t cp = c & (0x7Fu >> n);  // the lead byte's share of the code point
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = Utf8SequenceAt(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool IsControl(uint8_t c) { return c < 0x20 || c == 0x7F; }

// A backslash before each of `special` and before a backslash, so that a
// field's own delimiters inside it can be told from the delimiters.
std::string Escaped(std::string_view text, std::string_view special) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string SessionLog::Quoted(std::string_view bytes) { return "\"" + Escaped(Text(bytes), "\"") + "\""; }

std::string SessionLog::Text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  if (IsUtf8(bytes)) {
    for (size_t i = 0; i < bytes.size();) {
      size_t n = Utf8SequenceAt(bytes, i);
      uint8_t c = static_cast<uint8_t>(bytes[i]);
      // C1 controls are U+0080..U+009F: C2 80 to C2 9F.
      bool c1 = n == 2 && c == 0xC2 && static_cast<uint8_t>(bytes[i + 1]) < 0xA0;
      if ((n == 1 && IsControl(c)) || c1)
        out += '?';
      else
        out.append(bytes.substr(i, n));
      i += n;
    }
    return out;
  }
  for (char ch : bytes) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (IsControl(c))
      out += '?';
    else if (c < 0x80)
      out += ch;
    else
      out += Cp437ToUtf8(c);
  }
  return out;
}

SessionLog::~SessionLog() {
  if (fd_ >= 0) ::close(fd_);
}

void SessionLog::Fail(const std::string& what, int err) {
  if (reported_) return;
  reported_ = true;
  console_.ReportLine("Log file " + path_ + " cannot be " + what + " (" + std::strerror(err) +
                      "); the session goes on without it");
  console_.Refresh();
}

bool SessionLog::Open(const std::string& path) {
  path_ = path;
  // O_APPEND: every write lands at the end as one piece, whatever the
  // other nodes append meanwhile. O_NOFOLLOW: a link planted under the
  // log's name must not send the lines (with a caller's name in them) to
  // another file the door may write.
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0644);
  if (fd_ < 0) {
    Fail("opened", errno);
    return false;
  }
  return true;
}

void SessionLog::SetCaller(int32_t node, std::string_view name) {
  node_ = node;
  // The name ends at ": "; a colon or quote of its own is escaped.
  name_ = name.empty() ? std::string("unknown") : Escaped(Text(name), "\":");
}

void SessionLog::Event(std::string_view text) {
  if (fd_ < 0) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32] = "";
  if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = std::string(stamp) + " node " + std::to_string(node_) + " " + name_ + ": ";
  // The event words are ours, but they carry outside text: no control
  // character gets through, whatever a caller of Event forgot.
  for (char c : text) line += IsControl(static_cast<uint8_t>(c)) ? '?' : c;
  line += '\n';
  ssize_t w;
  do {
    w = ::write(fd_, line.data(), line.size());
  } while (w < 0 && errno == EINTR);
  if (w < 0) {
    Fail("written", errno);
  } else if (static_cast<size_t>(w) != line.size()) {
    // A full disk took part of the line: the part is taken back, so that
    // the next line does not run on from it, but only while the file still
    // ends where the part did. That spares a line another node appended
    // before the look; one appended between the look and the cut is not
    // spared (nothing here locks the file): a best effort on a full disk.
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    struct stat st {};
    if (end >= w && ::fstat(fd_, &st) == 0 && st.st_size == end) (void)!::ftruncate(fd_, end - w);
    Fail("written", ENOSPC);
  }
}

void SessionLog::End(std::string_view reason) {
  if (ended_) return;
  ended_ = true;
  Event("end: " + std::string(reason));
}

}  // namespace leaf
