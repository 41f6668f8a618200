#pragma once
// A fixture for tests of the file utilities: a Foundation on a FakeConsole,
// in a scratch directory whose tmp/ is the temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fake_console.h"
#include "platform/base/exit.h"
#include "scratch_dir.h"
#include "shared/foundation.h"

namespace leaf::test {

class FoundationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory("tmp");
    f_.TemporaryDirectory = "tmp/";
  }
  // Runs op; "" when it returned, the report that ended the program otherwise
  // (the report, and the line of its cause when it has one).
  template <typename Op>
  std::string Ends(Op op) {
    con_.reports.clear();
    try {
      op();
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.Code, 0);
      if (con_.reports.empty()) return "<no report>";
      std::string all = con_.reports.front();
      for (size_t i = 1; i < con_.reports.size(); ++i) all += "\n" + con_.reports[i];
      return all;
    }
    return "";
  }
  ScratchDir dir_;
  FakeConsole con_;
  Foundation f_{con_};
};

}  // namespace leaf::test
