// DownloadFile and SelectProtocol with an in-memory line, a fake clock and
// an in-memory receiver on the far side.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "../platform/xmodem_peer.h"
#include "../caller/caller_world.h"
#include "transfer/download.h"

namespace leaf {
namespace {

namespace fsys = std::filesystem;

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// The caller world on a 2400 bit/s line to a caller without ANSI.
class Download : public ::testing::Test, public test::CallerWorld {
 protected:
  Download() : CallerWorld(test::Line{true, false, 2400}) {
    settings.TimeLimitMinutes = 60;
    dir_ = fsys::temp_directory_path() / ("download_test_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fsys::create_directories(dir_);
    terminal.StartSessionClock();
  }
  ~Download() override { fsys::remove_all(dir_); }

  std::string MakeFile(const std::string& name, const std::string& content) {
    std::string p = (dir_ / name).string();
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  // The line the door would hand to the transfers.
  DownloadLine line() { return DownloadLine{&port, clock, console}; }
  fsys::path dir_;
};

TEST_F(Download, LocalModeShowsNothing) {
  settings.LocalMode = true;
  std::string path = MakeFile("A.TXT", "abc");
  port.PushInput("1\r");
  DownloadFile(terminal, line(), path);
  EXPECT_EQ(port.Sent(), "");
  EXPECT_EQ(console.screen().RowText(1), std::string(80, ' '));
}

TEST_F(Download, MenuAndInvalidAnswersEndWithoutAWord) {
  std::string path = MakeFile("A.TXT", "abc");
  const std::string prompt = "Enter choice ([ENTER]=Abort) : ";
  struct {
    const char* typed;
    const char* echo;
  } cases[] = {{"\r", ""}, {"0\r", "0"}, {"8\r", "8"}, {"X\r", "X"}, {"x\r", "x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    port.ClearSent();
    port.PushInput(c.typed);
    DownloadFile(terminal, line(), path);
    const std::string& sent = port.Sent();
    std::string menu = "\x0c" "Protocol Selection :\r\n\r\n[1] XMODEM\r\n[2] XMODEM 1K\r\n[3] YMODEM\r\n"
                       "[4] YMODEM-G\r\n[5] ZMODEM\r\n[6] KERMIT\r\n[7] ASCII\r\n\r\n";
    EXPECT_EQ(sent, menu + prompt + c.echo);
  }
}

TEST_F(Download, ColouredMenuLine) {
  settings.ColourEnabled = true;
  std::string path = MakeFile("A.TXT", "abc");
  port.PushInput("\r");
  DownloadFile(terminal, line(), path);
  EXPECT_NE(port.Sent().find("\x1b[1m\x1b[32m[\x1b[37m1\x1b[32m]\x1b[36m XMODEM\r\n"), std::string::npos);
  EXPECT_NE(port.Sent().find("\x1b[1m\x1b[34mEnter choice ([ENTER]=Abort) : "), std::string::npos);
}

TEST_F(Download, XmodemSuccessRestoresTheLine) {
  std::string content = RandomBytes(3000, 7);
  std::string path = MakeFile("ARTICLE1.TXT", content);
  port.SetLine({0, Parity::kEven, 7, 2});
  xtest::XmodemPeer peer('C', false);
  port.PushInput("1\r");
  LineSettings during{};
  port.SetInputWaitHook([&](MemoryPort& p) {
    during = p.GetLine();
    peer.Hook(p);
  });
  DownloadFile(terminal, line(), path);
  const std::string& sent = port.Sent();
  EXPECT_NE(sent.find(": 1\r\nEstimated transfer time : 0 minutes\r\nEnter receive mode now\r\n"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 19), "\r\nUpload complete\r\n");
  EXPECT_EQ(peer.data.substr(0, content.size()), content);
  EXPECT_EQ(during.Parity, Parity::kNone);
  EXPECT_EQ(during.DataBits, 8);
  EXPECT_EQ(during.StopBits, 1);
  LineSettings after = port.GetLine();
  EXPECT_EQ(after.Speed, 2400);
  EXPECT_EQ(after.Parity, Parity::kEven);
  EXPECT_EQ(after.DataBits, 7);
  EXPECT_EQ(after.StopBits, 2);
}

TEST_F(Download, TimeLeftAgainstTheEstimate) {
  // XMODEM at 2400 bit/s carries 81 characters a second by the estimate:
  // 48600 bytes are 600 s (10 minutes), 53460 bytes 660 s (11 minutes).
  settings.TimeLimitMinutes = 10;
  struct {
    size_t size;
    const char* estimate;
    bool refused;
  } cases[] = {{48600, "10", false}, {53460, "11", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string path = MakeFile("BIG.TXT", RandomBytes(c.size, 9));
    xtest::XmodemPeer peer('C', false);
    port.ClearSent();
    port.SetInputWaitHook([&](MemoryPort& p) { peer.Hook(p); });
    port.PushInput(c.refused ? "1\r\r" : "1\r");
    terminal.StartSessionClock();
    DownloadFile(terminal, line(), path);
    const std::string& sent = port.Sent();
    EXPECT_NE(sent.find(std::string("Estimated transfer time : ") + c.estimate + " minutes\r\n"), std::string::npos)
        << sent.substr(sent.find("Estimated"), 60);
    if (c.refused) {
      EXPECT_NE(sent.find("\r\n\r\nNot enough time for transfer\r\n\r\nPress [ENTER] To Continue..."), std::string::npos);
      EXPECT_EQ(sent.find("Enter receive mode now"), std::string::npos);
      EXPECT_EQ(peer.blocks, 0);
    } else {
      EXPECT_NE(sent.find("Upload complete"), std::string::npos);
    }
    port.SetInputWaitHook({});
  }
}

TEST_F(Download, MissingFileFailsWithItsText) {
  port.PushInput("3\r");
  DownloadFile(terminal, line(), (dir_ / "NOFILE.TXT").string());
  const std::string& sent = port.Sent();
  EXPECT_NE(sent.find("Estimated transfer time : 0 minutes\r\n"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.find("Enter receive mode now")),
            "Enter receive mode now\r\n\r\nUpload failed: No matching files in protocol transmit\r\n");
}

TEST_F(Download, SysopEscapeEndsTheTransfer) {
  std::string path = MakeFile("A.TXT", RandomBytes(20000, 3));
  port.SetAbortTest([&] { return terminal.LocalAbortRequested(); });
  port.PushInput("1\r");
  // Nobody answers; the sysop presses ESC while the sender waits.
  port.SetInputWaitHook([&](MemoryPort&) {
    if (console.keyboard().Size() == 0) console.keyboard().Push({27, 1});
  });
  DownloadFile(terminal, line(), path);
  const std::string& sent = port.Sent();
  EXPECT_NE(sent.find(std::string(8, '\x18')), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 45), "\r\nUpload failed: User aborted while waiting\r\n");
}

TEST_F(Download, StatusWindowFollowsTheTransfer) {
  std::string content = RandomBytes(5000, 11);
  std::string path = MakeFile("ARTICLE1.TXT", content);
  xtest::XmodemPeer peer('C', true);
  port.PushInput("3\r");
  port.SetInputWaitHook([&](MemoryPort& p) { peer.Hook(p); });
  DownloadFile(terminal, line(), path);
  EXPECT_EQ(peer.headerName, "ARTICLE1.TXT");
  const leaf::Screen& s = console.screen();
  // The frame's bottom and the line settings stay on the screen below the
  // lines the door wrote afterwards.
  EXPECT_EQ(s.At(22, 10).Ch, 192);
  EXPECT_EQ(s.RowText(19).substr(27, 8), "    2400");
}

}  // namespace
}  // namespace leaf
