// The main of every test program: a private environment for the process,
// then GoogleTest. A soft assertion that trips in a test fails it, with the
// assertion's line as the failure's text (SoftAssertCapture.h for tests that
// trip one on purpose). A test that ends with more live counted objects
// than it started with (LiveObjects.h: servers, conversations, ...) fails,
// naming their kinds.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/core/LiveObjects.h"
#include "Platform/core/SoftAssert.h"
#include "Platform/testing/TestEnvironment.h"

// In a sanitized build the runtimes ask for these. Undefined behaviour is
// reported with the calls that led to it. fontconfig, loaded by Qt's font
// database, keeps its configuration for the process's life, which the leak
// checker would report; the leak is a system library's, not ours to mend.
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// The leak checker's own record of dynamic thread-local blocks goes wrong
// once the toolkit has loaded and unloaded enough plugins: it then reads a
// range of addresses that is no block and crashes at the program's end
// (a whole toolkit test program, not any one test, gets there). Without
// that record it still scans every thread's stack and static blocks.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

namespace {

void failRunningTest(const char* line) { ADD_FAILURE() << line; }

// Compares the live objects at a test's end, after its fixture is gone,
// with those at its start. Objects a test suite's own set-up made are
// counted at the start of each of its tests, and checked at the suite's end.
class LiveObjectCheck : public testing::EmptyTestEventListener {
 public:
  void OnTestSuiteStart(const testing::TestSuite&) override {
    atSuiteStart_ = norvane::LiveObjectCounts();
  }
  void OnTestStart(const testing::TestInfo&) override {
    atTestStart_ = norvane::LiveObjectCounts();
  }
  void OnTestEnd(const testing::TestInfo&) override {
    const std::string left = norvane::LiveObjectsAbove(atTestStart_);
    if (!left.empty()) {
      ADD_FAILURE() << "The test left counted objects alive: " << left;
    }
  }
  void OnTestSuiteEnd(const testing::TestSuite& suite) override {
    const std::string left = norvane::LiveObjectsAbove(atSuiteStart_);
    if (!left.empty()) {
      ADD_FAILURE() << "The test suite " << suite.name() << " left counted objects alive: " << left;
    }
  }

 private:
  std::vector<std::int64_t> atSuiteStart_;
  std::vector<std::int64_t> atTestStart_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  norvane::SetSoftAssertWatch(&failRunningTest);
  // Appended last, it runs first at a test's end, before the result is
  // printed.
  testing::UnitTest::GetInstance()->listeners().Append(new LiveObjectCheck);
  testing_env::setUp();
  int result = RUN_ALL_TESTS();
  testing_env::tearDown();
  return result;
}
