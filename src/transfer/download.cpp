#include "transfer/download.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/base/status.h"
#include "transfer/protocol_table.h"
#include "transfer/transfer_status.h"

namespace leaf {

namespace {

// A caller's terminal program may still send a last acknowledgement, a
// repeated request or a line end after the sender is done; those bytes
// would answer the next prompt or freeze the next article (the viewer
// pauses on any key). Wait for the line to go quiet (a third of a second,
// at most two seconds) and drop what came.
void DropReceiverLeftovers(Port& port, Clock& clock) {
  const int64_t end = clock.NowMs() + 2000;
  do {
    port.DiscardInput();
    if (!port.CarrierPresent() || !port.WaitForInput(330)) break;
  } while (clock.NowMs() < end);
  port.DiscardInput();
}

// The sysop's log line of a download: the protocol as the status window
// names it, the file, the bytes of it that went over the line (and where
// they started when the receiver resumed a file it had in part), how long
// it took, and the outcome.
void LogDownload(CallerTerminal& t, const Sender& s, int64_t seconds, const std::string& result) {
  std::string bytes = std::to_string(s.BytesSent() - s.StartOffset()) + " bytes ";
  if (s.StartOffset() > 0) bytes += "from offset " + std::to_string(s.StartOffset()) + " ";
  t.LogEvent("download " + std::string(ProtocolKindName(s.Kind())) + " " + SessionLog::Quoted(s.FileName()) +
             " " + bytes + std::to_string(seconds) + " s: " + result);
}

}  // namespace

std::unique_ptr<Sender> SelectProtocol(CallerTerminal& t, const DownloadLine& line) {
  const bool colour = t.ColourEnabled();
  t.CallerClearScreen();
  t.SetCallerColour(3);
  t.CallerWriteLine("Protocol Selection :");
  t.CallerWriteLine("");
  int count = 0;
  const ProtocolRow* rows = ProtocolRows(&count);
  for (int i = 0; i < count; ++i) {
    t.SetCallerColour(2);
    t.CallerWrite("[");
    if (colour) t.CallerWrite(ForegroundSequence(7));
    t.CallerWrite(std::string(1, rows[i].Key));
    if (colour) t.CallerWrite(ForegroundSequence(2));
    t.CallerWrite("]");
    if (colour) t.CallerWrite(ForegroundSequence(6));
    t.CallerWriteLine(rows[i].MenuText);
  }
  t.CallerWriteLine("");
  t.SetCallerColour(4);
  t.CallerWrite("Enter choice ([ENTER]=Abort) : ");
  std::string answer = t.CallerReadLine(1);
  if (answer.empty() || !line.Line) return nullptr;
  std::unique_ptr<Sender> sender = CreateSenderForKey(answer[0], *line.Line, line.Clock);
  if (!sender) return nullptr;
  LocalConsole& console = line.Console;
  sender->SetStatusRoutine(
      [&console](Sender& s, bool starting, bool ending) { ShowTransferStatus(console, s, starting, ending); });
  return sender;
}

LineSettingsGuard::LineSettingsGuard(Port& port) : port_(port), saved_(port.GetLine()) {
  LineSettings s = saved_;
  s.Speed = 0;
  s.Parity = Parity::kNone;
  s.DataBits = 8;
  s.StopBits = 1;
  port_.SetLine(s);
}

LineSettingsGuard::~LineSettingsGuard() {
  LineSettings s = saved_;
  s.Speed = 0;
  port_.SetLine(s);
}

int64_t DownloadFileSize(const std::string& path) {
  struct stat st {};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::fclose(f);
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

void DownloadFile(CallerTerminal& t, const DownloadLine& line, const std::string& path) {
  if (!t.Remote() || !line.Line) return;
  Port& port = *line.Line;
  Clock& clock = line.Clock;
  std::unique_ptr<Sender> sender = SelectProtocol(t, line);
  if (!sender) return;
  {
    LineSettingsGuard guard(port);
    sender->SetFile(path);
    t.CallerWriteLine("");
    t.SetCallerColour(6);
    int64_t minutes = sender->EstimateTransferSecs(DownloadFileSize(path)) / 60;
    t.CallerWriteLine("Estimated transfer time : " + std::to_string(minutes) + " minutes");
    if (t.MinutesLeft() < minutes) {
      t.CallerWriteLine("");
      t.CallerWriteLine("Not enough time for transfer");
      LogDownload(t, *sender, 0, "Not enough time for transfer");
      t.CallerWriteLine("");
      t.PressEnterToContinue();
    } else {
      t.CallerWriteLine("Enter receive mode now");
      const int64_t startMs = clock.NowMs();
      uint16_t status = sender->Transmit();
      const std::string result = status != 0 ? "Upload failed: " + StatusText(status) : "Upload complete";
      LogDownload(t, *sender, (clock.NowMs() - startMs) / 1000, sender->EndedByHangUp() ? kCarrierLostLog : result);
      // A caller who hung up is not kept for the result line: the session
      // ends as a lost carrier does.
      t.EndIfCarrierLost(sender->LineGone());
      DropReceiverLeftovers(port, clock);
      t.CallerWriteLine("");
      t.SetCallerColour(7);
      t.CallerWriteLine(result);
    }
    sender.reset();
  }
}

}  // namespace leaf
