// The main of every test program: a private environment for the process,
// then GoogleTest. A soft assertion that trips in a test fails it, with the
// assertion's line as the failure's text (SoftAssertCapture.h for tests that
// trip one on purpose).

#include <gtest/gtest.h>

#include "Platform/core/SoftAssert.h"
#include "Platform/testing/TestEnvironment.h"

// In a sanitized build the runtimes ask for these. Undefined behaviour is
// reported with the calls that led to it. fontconfig, loaded by Qt's font
// database, keeps its configuration for the process's life, which the leak
// checker would report; the leak is a system library's, not ours to mend.
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

void failRunningTest(const char* line) { ADD_FAILURE() << line; }

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  norvane::SetSoftAssertWatch(&failRunningTest);
  testing_env::setUp();
  int result = RUN_ALL_TESTS();
  testing_env::tearDown();
  return result;
}
