#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

std::string run(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  *status = ::pclose(pipe);
  return output;
}

TEST(ClientProbe, HelloSignsOnToTheRealEngineAndPrintsItsTextAndLevel) {
  const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
  ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
  int status = -1;
  const std::string output = run("'" + testing_env::builtProgram("tools/client-probe/client-probe") + "' hello", &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("server: "), std::string::npos) << output;
  EXPECT_EQ(output.find("server: \n"), std::string::npos) << output;
  EXPECT_NE(output.find("level: "), std::string::npos) << output;
  EXPECT_EQ(output.find("level: 0\n"), std::string::npos) << output;
}

TEST(ClientProbe, OpenFmtOpensAFormatFileThroughTheRealEngine) {
  const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
  ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
  const std::string probe = "'" + testing_env::builtProgram("tools/client-probe/client-probe") + "' open-fmt ";
  const std::string file = testing_env::makeTempFolder() + "/cards";
  int status = -1;
  const std::string output = run(probe + "'" + file + "'", &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("profiles: 0\ndefault profile: "), std::string::npos) << output;
  EXPECT_NE(output.find("flags: 0x0\n"), std::string::npos) << output;
  const std::size_t blob = output.find("blob: ");
  ASSERT_NE(blob, std::string::npos) << output;
  EXPECT_GT(std::atoi(output.c_str() + blob + 6), 0) << output;

  // Opened again (now existing), the same answer; a name the engine refuses fails.
  EXPECT_EQ(run(probe + "'" + file + "'", &status), output);
  const std::string refused = run(probe + "'" + testing_env::makeTempFolder() + "/no/such/folder/x'", &status);
  EXPECT_NE(status, 0) << refused;
  EXPECT_NE(refused.find("open failed: "), std::string::npos) << refused;
}

TEST(ClientProbe, UnknownCommandGivesUsage) {
  int status = -1;
  const std::string output =
      run("'" + testing_env::builtProgram("tools/client-probe/client-probe") + "' frobnicate 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(output.find("usage: client-probe [--server HOST:PORT] hello | open-fmt FILE"), std::string::npos) << output;
}

}  // namespace
}  // namespace norvane
