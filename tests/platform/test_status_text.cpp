/*
 * Checks the words StatusText gives for a code, first through a table of chosen codes and then by
 * sweeping 0 to 9999. Unknown codes come back as a fixed prefix plus the number, and the sweeps
 * use that prefix to tell known codes from unknown ones.
 */
#include <gtest/gtest.h>

#include "platform/base/status.h"

namespace leaf {
namespace {

struct StatusCase {
  uint32_t code;
  const char* text;
};

// GoogleTest finds this by argument lookup and prints the code when a case fails, instead of the
// raw bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.code; }

class StatusTextTable : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTextTable, GivesItsWords) { EXPECT_EQ(StatusText(GetParam().code), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Codes, StatusTextTable,
    ::testing::Values(StatusCase{0, "Ok"}, StatusCase{2, "File not found"}, StatusCase{162, "General failure"},
                      StatusCase{9906, "No matching files in protocol transmit"},
                      StatusCase{19906, "No matching files in protocol transmit"},
                      StatusCase{2926, "User aborted while waiting"},
                      StatusCase{12926, "User aborted while waiting"},
                      StatusCase{9911, "Incomming file already exists"},
                      StatusCase{9950, "Modem returned error (or other misc errors)"},
                      StatusCase{19962, "Bad CRC, file is probably corrupted"},
                      StatusCase{9966, "Not a ZIP file"},
                      StatusCase{10000, "Ok"},
                      // No text: the whole code, not the reduced one.
                      StatusCase{19936, "Unknown error code 19936"}, StatusCase{7, "Unknown error code 7"},
                      StatusCase{8908, "Unknown error code 8908"}, StatusCase{9946, "Unknown error code 9946"},
                      StatusCase{65535, "Unknown error code 65535"},
                      // Codes are 16-bit: the high bits are not part of them.
                      StatusCase{0x10000u + 2, "File not found"}));

TEST(StatusText, HasExactlyOneHundredAndSixTexts) {
  int known = 0;
  // rfind with position 0 can match only at the start, so it works as a "starts with" test. Adding
  // or removing a text changes the count below.
  for (uint32_t c = 0; c < 10000; ++c)
    if (StatusText(c).rfind("Unknown error code ", 0) != 0) ++known;
  EXPECT_EQ(known, 106);
}

TEST(StatusText, CodesAboveTenThousandMatchTheirBareCode) {
  for (uint32_t c = 0; c < 10000; ++c) {
    const std::string bare = StatusText(c);
    // Unknown codes are skipped because their text holds the full number: 7 and 10007 would give
    // different strings. For known ones, 19906 must read the same as 9906.
    if (bare.rfind("Unknown error code ", 0) == 0) continue;
    EXPECT_EQ(StatusText(c + 10000), bare) << c;
  }
}

}  // namespace
}  // namespace leaf
