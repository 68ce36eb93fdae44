// client-probe select on a database loaded by the engine probe: it prints
// what the engine probe's own search prints for the same search.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  *status = ::pclose(pipe);
  return output;
}

std::string Program(const char* path) { return "'" + testing_env::builtProgram(path) + "'"; }

TEST(ClientProbeSelect, SelectsWhatTheEngineProbeFindsAndNamesItsFieldsByName) {
  const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
  ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
  const std::string folder = testing_env::makeTempFolder();
  {
    std::ofstream out(folder + "/rows.csv");
    out << "title,colour\nred car,red\nblue car,blue\nred bus,red\nold red sports car,red\n";
  }
  const std::string base = folder + "/cards";
  int status = -1;
  const std::string loaded = RunCommand(
      Program("tools/engine-probe/engine-probe") + " load '" + base + "' '" + folder + "/rows.csv'",
      &status);
  ASSERT_EQ(status, 0) << loaded;

  struct Row {
    const char* select;
    const char* search;
  };
  const Row rows[] = {
      {"car", "car"},
      {"'red +car'", "--and red car"},
      {"'\"red car\"'", "--expr =2 red car"},
      {"--field COLOUR red", "--field 2 red"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.select);
    const std::string expected = RunCommand(
        Program("tools/engine-probe/engine-probe") + " search '" + base + "' " + row.search,
        &status);
    ASSERT_EQ(status, 0) << expected;
    ASSERT_NE(expected.find("record numbers:"), std::string::npos) << expected;
    const std::string selected = RunCommand(
        Program("tools/client-probe/client-probe") + " select '" + base + ".fil' " + row.select,
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(selected, expected);
  }

  const std::string unknown = RunCommand(
      Program("tools/client-probe/client-probe") + " select '" + base + ".fil' --field shape red",
      &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(unknown, "no field shape\n");
}

}  // namespace
}  // namespace norvane
