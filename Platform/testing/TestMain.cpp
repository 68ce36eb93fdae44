// The main of every test program: a private environment for the process,
// then GoogleTest.

#include <gtest/gtest.h>

#include "Platform/testing/TestEnvironment.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing_env::setUp();
  int result = RUN_ALL_TESTS();
  testing_env::tearDown();
  return result;
}
