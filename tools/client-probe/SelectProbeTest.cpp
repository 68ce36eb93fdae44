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

// The error stream is folded into the returned text, so a failing command's complaint appears in
// the assertion message.
std::string RunCommand(const std::string& command, int* status) {
  return testing_env::runCommand(command + " 2>&1", status);
}

std::string Program(const char* path) { return "'" + testing_env::builtProgram(path) + "'"; }

// The engine registered and a database loaded by the engine probe from the
// rows; its base path.
std::string LoadRows(const char* rows) {
  const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
  // A function that returns a value cannot use ASSERT_, so failures here are only recorded; each
  // test checks HasFailure right after the call.
  EXPECT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
  const std::string folder = testing_env::makeTempFolder();
  {
    std::ofstream out(folder + "/rows.csv");
    out << rows;
  }
  const std::string base = folder + "/cards";
  int status = -1;
  const std::string loaded = RunCommand(
      Program("tools/engine-probe/engine-probe") + " load '" + base + "' '" + folder + "/rows.csv'",
      &status);
  EXPECT_EQ(status, 0) << loaded;
  return base;
}

TEST(ClientProbeSelect, SelectsWhatTheEngineProbeFindsAndNamesItsFieldsByName) {
  const std::string base =
      LoadRows("title,colour\nred car,red\nblue car,blue\nred bus,red\nold red sports car,red\n");
  ASSERT_FALSE(::testing::Test::HasFailure());
  int status = -1;

  // Both strings are pasted into a shell line, so the inner single quotes only keep an argument
  // whole: the client probe receives red +car as one text. COLOUR is the second column, hence
  // --field 2 on the engine's side.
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
    // Two outputs that agree but hold no result must not count as a match.
    ASSERT_NE(expected.find("record numbers:"), std::string::npos) << expected;
    const std::string selected = RunCommand(
        Program("tools/client-probe/client-probe") + " select '" + base + ".fil' " + row.select,
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(selected, expected);
  }

  // An unknown field has to end the run with this message alone, before anything about records is
  // printed.
  const std::string unknown = RunCommand(
      Program("tools/client-probe/client-probe") + " select '" + base + ".fil' --field shape red",
      &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(unknown, "no field shape\n");
}

TEST(ClientProbeSelect, AChainOfSearchesPrintsEachLevelWithTheCountTheEngineProbeFinds) {
  const std::string base = LoadRows(
      "title,colour\nred car,red\nblue car,blue\nred bus,red\ngreen van,green\nblue bus,blue\n");
  ASSERT_FALSE(::testing::Test::HasFailure());
  int status = -1;
  // Cuts the count out of the engine probe's output; 15 is the length of the label searched for.
  // Without the label it gives "?", which then shows up in the failed comparison. Each call
  // overwrites the shared status, which is checked only after the chain has run.
  const auto found = [&](const std::string& search) {
    const std::string text = RunCommand(
        Program("tools/engine-probe/engine-probe") + " search '" + base + "' " + search, &status);
    const std::size_t at = text.find("records found: ");
    return at == std::string::npos ? std::string("?")
                                   : text.substr(at + 15, text.find('\n', at) - at - 15);
  };
  // Level numbers and statements are fixed here, while the counts come from separate one-step
  // searches. The rows should give 2 for car, 4 with bus added, 2 once red is taken out (blue car,
  // blue bus), 0 without blue, and 1 when green brings in the van. The two "also" steps stay on
  // the current level; Exclude and Include each open the next one.
  const std::string expected =
      "level 0: 5 records\n"
      "level 1: " +
      found("car") +
      " records: ActiveWindow.Select \"\",\"CAR\"\n"
      "level 1: " +
      found("car bus") +
      " records: SelectAlso \"\",\"BUS\"\n"
      "level 2: " +
      found("--expr '=1=1|=1~' car bus red") +
      " records: Exclude \"\",\"RED\"\n"
      "level 2: " +
      found("--expr '=1=1|=1~=1~' car bus red blue") +
      " records: ExcludeAlso \"\",\"BLUE\"\n"
      "level 3: " +
      found("--expr '=1=1|=1~=1~=1|' car bus red blue green") +
      " records: Include \"\",\"GREEN\"\n";
  const std::string chain =
      RunCommand(Program("tools/client-probe/client-probe") + " select '" + base +
                     ".fil' car also bus exclude red excludealso blue "
                     "include green 2>/dev/null",
                 &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(chain, expected);

  // The last step names an operation but no text for it, so the arguments do not pair up.
  const std::string usage = RunCommand(
      Program("tools/client-probe/client-probe") + " select '" + base + ".fil' car also", &status);
  EXPECT_NE(status, 0);
}

}  // namespace
}  // namespace norvane
