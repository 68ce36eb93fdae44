/*
 * Trips soft assertions on purpose and checks the line written, the action run afterwards and the
 * silence of a check that holds. The fixture points the log sink at a vector, and a capture in
 * each test collects what the watch is told.
 */
#include "Platform/core/SoftAssert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/testing/SoftAssertCapture.h"

namespace norvane {
namespace {

// Global because a sink is a plain function pointer and cannot carry a captured vector.
std::vector<std::string> loggedLines;
void keepLine(const char* line) { loggedLines.emplace_back(line); }

// The log sink of the process for one test, restored after it.
class SoftAssertLog : public ::testing::Test {
 protected:
  void SetUp() override {
    loggedLines.clear();
    previous_ = SetSoftAssertLog(&keepLine);
  }
  void TearDown() override { SetSoftAssertLog(previous_); }

  SoftAssertSink previous_ = nullptr;
};

// An odd value returns -1 from inside the macro, so 3 never reaches the division, which would give
// 1.
int halveEven(int value) {
  NORVANE_ASSERT(value % 2 == 0, return -1);
  return value / 2;
}

TEST_F(SoftAssertLog, AFailedCheckWritesConditionFunctionAndPlaceThenRunsTheAction) {
  testing_env::SoftAssertCapture capture;
  EXPECT_EQ(halveEven(3), -1);
  ASSERT_EQ(loggedLines.size(), 1u);
  const std::string& line = loggedLines[0];
  EXPECT_EQ(line.rfind("SOFT ASSERT: \"value % 2 == 0\" in ", 0), 0u) << line;
  EXPECT_NE(line.find("halveEven"), std::string::npos) << line;
  EXPECT_NE(line.find("SoftAssertTest.cpp:"), std::string::npos) << line;
  // The watch sees the same line the log got.
  EXPECT_EQ(capture.lines(), loggedLines);
}

TEST_F(SoftAssertLog, AHoldingCheckWritesNothingAndGoesOn) {
  testing_env::SoftAssertCapture capture;
  EXPECT_EQ(halveEven(4), 2);
  EXPECT_TRUE(loggedLines.empty());
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(SoftAssertLog, TheActionMayLeaveAnEnclosingLoop) {
  testing_env::SoftAssertCapture capture;
  int visited = 0;
  for (int step = 0; step < 5; ++step) {
    // Steps 0 and 1 pass; step 2 fails, writes one line and breaks before the count, leaving
    // visited at 2.
    NORVANE_ASSERT(step < 2, break);
    ++visited;
  }
  EXPECT_EQ(visited, 2);
  EXPECT_EQ(loggedLines.size(), 1u);
}

}  // namespace
}  // namespace norvane
