#pragma once
// The sysop's log: one line per event of a caller's session (start, what
// was opened, read and fetched, the end and why), appended to a file that
// the doors of several nodes may share. Each line goes out in one write to
// a file opened for appending, so lines of different nodes never tear; a
// line a full disk cuts short is taken back, so a line is whole or absent.
// A log that cannot be opened or written never stops the door: the first
// failure is told once on the local screen and the session goes on.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace leaf {

class SessionLog {
 public:
  explicit SessionLog(Console& console) : console_(console) {}
  ~SessionLog();
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  // Opens (creates) the file for appending. False, after the one report,
  // when it cannot be opened; the log then stays silent.
  bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }

  // Who the lines speak of: the node (0 = none given) and the caller's
  // name as the door file gives it.
  void SetCaller(int32_t node, std::string_view name);

  // One event: "date time node N name: " and the text. Texts taken from
  // outside (titles, names, file names) go through Text first.
  void Event(std::string_view text);
  // The session's last line ("end: " and the reason); only the first call
  // writes.
  void End(std::string_view reason);
  bool Ended() const { return ended_; }

  // Outside text made fit for a log line in UTF-8: text that is already
  // UTF-8 stays as it is, other bytes are read as code page 437; control
  // characters (C0, DEL, C1) become "?".
  static std::string Text(std::string_view bytes);
  // Text in double quotes; a quote or backslash of its own gets a
  // backslash before it.
  static std::string Quoted(std::string_view bytes);

 private:
  void Fail(const std::string& what, int err);

  Console& console_;
  std::string path_;
  int fd_ = -1;
  bool reported_ = false;
  bool ended_ = false;
  int32_t node_ = 0;
  std::string name_ = "unknown";
};

}  // namespace leaf
