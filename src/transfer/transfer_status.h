#pragma once
// The local transfer status window: protocol, file, sizes, times, counts,
// throughput, a progress bar, the status text and the line settings, drawn
// straight into the sysop's text screen while a sender runs. The caller
// never sees it.
#include <cstdint>
#include <string>

#include "platform/console/console.h"
#include "platform/protocol/sender.h"

namespace leaf {

// Window attributes.
constexpr uint8_t kFrameAttribute = 112;  // black on light grey
constexpr uint8_t kLabelAttribute = 7;    // light grey on black
constexpr uint8_t kValueAttribute = 15;   // bright white on black

// seconds / 60, ":", seconds % 60 in two digits: 0:00, 1:15, 60:00.
std::string FormatMinutesSeconds(int64_t seconds);

// Fills whole cells of a bar of `width` at row/column for fraction 0..1;
// cells are only ever added, so nothing is erased.
void DrawProgressBar(Screen& screen, int row, int column, int width, double fraction);

// 40 blanks, then the words of `status` at row/column (longer texts run on).
void DrawStatusLine(Screen& screen, int row, int column, uint16_t status);
void DrawStatusLine(Screen& screen, int row, int column, const std::string& text);

// The status routine of every sender: the frame and the static parts on
// the starting call, every value on every call; refreshes the console.
void ShowTransferStatus(LocalConsole& console, Sender& sender, bool starting, bool ending);

// The same drawing on a bare screen (tests, or a console-less caller).
void DrawTransferStatus(Screen& screen, Sender& sender, bool starting);

}  // namespace leaf
