// client-probe open-layout: the client's format commands and text
// generator against the real engine.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

// Checks the layout printout of client-probe from outside, by running the built programs as shell
// commands. The test registers the engine, loads a two-row CSV into a fresh folder and then
// compares what open-layout prints, so each step relies on the one before. Arguments go into the
// command line unquoted, so callers quote their own paths.
std::string runProbe(const std::string& arguments, int* status) {
  const std::string command = "'" + testing_env::builtProgram("tools/client-probe/client-probe") +
                              "' open-layout " + arguments + " 2>/dev/null";
  return testing_env::runCommand(command, status);
}

TEST(ClientProbeLayout, PrintsTheCardLayoutAndTheFirstRecordsTextsAndAnUnknownNameIsEmpty) {
  const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
  ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
  const std::string folder = testing_env::makeTempFolder();
  const std::string csv = folder + "/cards.csv";
  // The temporary stream closes at the end of this statement, so the rows are on disk before the
  // loader runs.
  std::ofstream(csv) << "title,colour,notes\nred car,red,fast\nblue van,blue,slow\n";
  const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
  ASSERT_EQ(
      std::system(("'" + probe + "' load '" + folder + "/cards' '" + csv + "' >/dev/null").c_str()),
      0);

  int status = -1;
  const std::string card = runProbe("'" + folder + "/cards' --record 1", &status);
  EXPECT_EQ(status, 0) << card;
  // rfind from position 0 is a prefix test; the text after "record " is left open.
  EXPECT_EQ(card.rfind("layout \"\": 60 x 3, 3 items\nrecord ", 0), 0u) << card;
  // Each field takes one row of the 60 x 3 grid: item 1 spans row 1 to 2. The space in "red car"
  // prints as '|'.
  EXPECT_NE(card.find("item 0: F field 1 cells 0,0-60,1 \"title: \"\n"
                      "text 0: \"red|car\"\n"
                      "item 1: F field 2 cells 0,1-60,2 \"colour: \"\n"
                      "text 1: \"red\"\n"
                      "item 2: F field 3 cells 0,2-60,3 \"notes: \"\n"
                      "text 2: \"fast\"\n"),
            std::string::npos)
      << card;

  // An unknown name still exits with 0, and the exact match rules out any item or record lines.
  const std::string unknown = runProbe("'" + folder + "/cards' 'No such layout'", &status);
  EXPECT_EQ(status, 0) << unknown;
  EXPECT_EQ(unknown, "layout \"No such layout\": 60 x 1, 0 items, empty\n");
}

}  // namespace
}  // namespace norvane
