#include "transfer/transfer_status.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "caller/caller_terminal.h"
#include "platform/console/local_ansi_device.h"
#include "platform/base/status.h"

namespace leaf {

namespace {

constexpr int kLeft = 10, kRight = 69, kTop = 4, kBottom = 22;
constexpr int kLeftLabel = 12, kLeftValue = 28, kLeftEnd = 35;
constexpr int kRightLabel = 43, kRightValue = 60, kRightEnd = 67;
constexpr int kBarRow = 16, kBarWidth = 40;
constexpr int kStatusRow = 17;
// The text fields of the left half may run up to here (the right half's
// labels start two columns further on).
constexpr int kLeftFieldEnd = 41;

void Put(Screen& s, const std::string& text, int row, int col, uint8_t attr) { WriteAt(s, text, row, col, attr); }

// Text at col, then blanks in the window's own attribute up to lastCol, so
// that a shorter text leaves nothing of a longer one behind.
void PutField(Screen& s, std::string text, int row, int col, int lastCol) {
  int width = lastCol - col + 1;
  if (static_cast<int>(text.size()) > width) text.resize(width);
  Put(s, text, row, col, kValueAttribute);
  int rest = width - static_cast<int>(text.size());
  if (rest > 0) Put(s, std::string(rest, ' '), row, col + static_cast<int>(text.size()), kLabelAttribute);
}

std::string Number(int64_t n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*lld", width, static_cast<long long>(n));
  return buf;
}

// Right-aligned in 8 columns ending at endCol; blank when asked and 0.
void PutNumber(Screen& s, int64_t n, int row, int endCol, bool blankWhenZero = false) {
  std::string text = (blankWhenZero && n == 0) ? std::string(8, ' ') : Number(n, 8);
  int col = endCol - 7;
  if (static_cast<int>(text.size()) > 8) col = endCol - static_cast<int>(text.size()) + 1;
  Put(s, text, row, col, kValueAttribute);
}

const char* BlockCheckName(int kind) {
  switch (kind) {
    case 1: return "Checksum ";
    case 2: return "Checksum2";
    case 3: return "Crc16    ";
    case 4: return "Crc32    ";
    case 5: return "CrcKermit";
  }
  return "";
}

const char* ParityName(Parity p) {
  switch (p) {
    case Parity::kNone: return "None";
    case Parity::kOdd: return "Odd";
    case Parity::kEven: return "Even";
    case Parity::kMark: return "Mark";
    case Parity::kSpace: return "Space";
  }
  return "";
}

void DrawFrame(Screen& s, Port& port) {
  std::string line(kRight - kLeft - 1, static_cast<char>(196));
  Put(s, std::string(1, static_cast<char>(218)) + line + std::string(1, static_cast<char>(191)), kTop, kLeft,
      kFrameAttribute);
  for (int row = kTop + 1; row < kBottom; ++row) {
    Put(s, std::string(1, static_cast<char>(179)), row, kLeft, kFrameAttribute);
    Put(s, std::string(kRight - kLeft - 1, ' '), row, kLeft + 1, kLabelAttribute);
    Put(s, std::string(1, static_cast<char>(179)), row, kRight, kFrameAttribute);
  }
  Put(s, std::string(1, static_cast<char>(192)) + line + std::string(1, static_cast<char>(217)), kBottom, kLeft,
      kFrameAttribute);
  const std::string title = "File Transfer";
  int width = kRight - kLeft + 1;
  Put(s, title, kTop, kLeft + (width - static_cast<int>(title.size())) / 2, kFrameAttribute);
  Put(s, std::string(1, static_cast<char>(195)) + line + std::string(1, static_cast<char>(180)), 18, kLeft,
      kFrameAttribute);

  struct Label {
    int Row, Col;
    const char* Text;
  };
  static const Label kLabels[] = {
      {5, kLeftLabel, "Protocol:"},        {5, kRightLabel, "Bytes sent:"},
      {6, kLeftLabel, "Block check:"},     {6, kRightLabel, "Bytes remaining:"},
      {7, kLeftLabel, "File name:"},       {7, kRightLabel, "Blocks sent:"},
      {8, kLeftLabel, "File size:"},       {8, kRightLabel, "Blocks remaining:"},
      {9, kLeftLabel, "Block size:"},      {9, kRightLabel, "Block errors:"},
      {10, kLeftLabel, "Total blocks:"},   {10, kRightLabel, "Total errors:"},
      {12, kLeftLabel, "Est. time:"},      {12, kRightLabel, "Throughput:"},
      {13, kLeftLabel, "Elapsed time:"},   {13, kRightLabel, "Efficiency:"},
      {14, kLeftLabel, "Remaining time:"}, {16, kLeftLabel, "Progress:"},
      {17, kLeftLabel, "Status:"},         {19, kLeftLabel, "Baud:"},
      {19, kRightLabel, "StopBits:"},      {20, kLeftLabel, "DataBits:"},
      {20, kRightLabel, "Parity:"},        {21, kLeftLabel, "Sfw Flow:"},
      {21, kRightLabel, "Hdw Flow:"},
  };
  for (const auto& l : kLabels) Put(s, l.Text, l.Row, l.Col, kLabelAttribute);

  LineSettings line_ = port.GetLine();
  PutNumber(s, line_.Speed, 19, kLeftEnd);
  PutNumber(s, line_.DataBits, 20, kLeftEnd);
  // XON/XOFF as the port really keeps it (a tty does; a socket has none).
  Put(s, port.SoftwareFlow() ? " On" : "Off", 21, 33, kValueAttribute);
  PutNumber(s, line_.StopBits, 19, kRightEnd);
  char parity[16];
  std::snprintf(parity, sizeof parity, "%8s", ParityName(line_.Parity));
  Put(s, parity, 20, kRightValue, kValueAttribute);
  Put(s, port.HardwareFlow() ? " On" : "Off", 21, 65, kValueAttribute);
}

}  // namespace

std::string FormatMinutesSeconds(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return buf;
}

void DrawProgressBar(Screen& screen, int row, int column, int width, double fraction) {
  if (width <= 0) return;
  if (fraction < 0) fraction = 0;
  double cellsReal = fraction * 100.0 / (100.0 / width);
  int cells = static_cast<int>(std::floor(cellsReal + 1e-9));
  if (cells > width) cells = width;
  if (cells > 0) WriteAt(screen, std::string(cells, static_cast<char>(178)), row, column, kValueAttribute);
}

void DrawStatusLine(Screen& screen, int row, int column, uint16_t status) {
  DrawStatusLine(screen, row, column, StatusText(status));
}

void DrawStatusLine(Screen& screen, int row, int column, const std::string& text) {
  WriteAt(screen, std::string(40, ' '), row, column, kValueAttribute);
  WriteAt(screen, text, row, column, kValueAttribute);
}

void DrawTransferStatus(Screen& s, Sender& sender, bool starting) {
  Port& port = sender.port();
  if (starting) DrawFrame(s, port);

  const int64_t size = sender.FileSize();
  const int64_t sent = sender.BytesSent();
  const int64_t remaining = sender.BytesRemaining();
  const int64_t block = sender.BlockSize() > 0 ? sender.BlockSize() : 1;
  const int64_t ticks = sender.ElapsedTicks();

  PutField(s, ProtocolKindName(sender.Kind()), 5, kLeftValue, kLeftValue + 8);
  PutNumber(s, sent, 5, kRightEnd);
  const char* check = BlockCheckName(sender.BlockCheck());
  if (*check) Put(s, check, 6, kLeftValue, kValueAttribute);
  PutNumber(s, remaining, 6, kRightEnd, true);
  std::string name = sender.FileName();
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.size() < 12) name.resize(12, ' ');
  PutField(s, name, 7, kLeftValue, kLeftFieldEnd);
  PutNumber(s, sender.BlocksSent(), 7, kRightEnd);
  PutNumber(s, size, 8, kLeftEnd, true);
  PutNumber(s, (remaining + block - 1) / block, 8, kRightEnd, true);
  PutNumber(s, sender.BlockSize(), 9, kLeftEnd);
  PutNumber(s, sender.BlockErrors(), 9, kRightEnd);
  if (size == 0) PutNumber(s, 0, 10, kLeftEnd, true);
  else PutNumber(s, size / block + 1, 10, kLeftEnd);
  PutNumber(s, sender.TotalErrors(), 10, kRightEnd);

  PutField(s, FormatMinutesSeconds(sender.EstimateTransferSecs(size)), 12, kLeftValue, kLeftFieldEnd);
  PutField(s, FormatMinutesSeconds((ticks + 9) * 92 / 1675), 13, kLeftValue, kLeftFieldEnd);
  PutField(s, FormatMinutesSeconds(sender.EstimateTransferSecs(remaining)), 14, kLeftValue, kLeftFieldEnd);

  double throughput = ticks > 0 ? static_cast<double>(sent) / (static_cast<double>(ticks) / 18.2) : 0.0;
  int64_t nominal = port.GetLine().Speed / 10;
  double efficiency = nominal > 0 ? throughput / static_cast<double>(nominal) * 100.0 : 0.0;
  // A link faster than the speed it was given (a local socket, a pty)
  // carries more than the nominal rate; the line is then used in full.
  if (efficiency > 100.0) efficiency = 100.0;
  // Right-aligned to end at column 67; a long figure grows to the left
  // rather than into the frame.
  std::string cps = Number(static_cast<int64_t>(throughput), 0) + " CPS";
  const int cpsFirst = 55;
  int width = kRightEnd - cpsFirst + 1;
  if (static_cast<int>(cps.size()) < width) cps.insert(0, width - cps.size(), ' ');
  Put(s, cps, 12, kRightEnd - static_cast<int>(cps.size()) + 1, kValueAttribute);
  Put(s, Number(std::llround(efficiency), 7) + "%", 13, kRightValue, kValueAttribute);

  if (sent == 0) Put(s, std::string(kBarWidth, static_cast<char>(176)), kBarRow, kLeftValue, kValueAttribute);
  double fraction = size > 0 ? 1.0 - static_cast<double>(remaining) / static_cast<double>(size) : 0.0;
  DrawProgressBar(s, kBarRow, kLeftValue, kBarWidth, fraction);
  if (sender.EndedByHangUp())
    DrawStatusLine(s, kStatusRow, kLeftValue, kCarrierLostText);
  else
    DrawStatusLine(s, kStatusRow, kLeftValue, sender.Status());
}

void ShowTransferStatus(LocalConsole& console, Sender& sender, bool starting, bool ending) {
  DrawTransferStatus(console.screen(), sender, starting);
  console.Refresh();
}

}  // namespace leaf
