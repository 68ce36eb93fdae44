/*
 * Runs RunResDump in-process against the loaded message library and compares its text and exit
 * status with known resources. The expected counts, sizes and captions are those of the embedded
 * resources, so a change to these must be followed here.
 */
#include "tools/res-dump/ResDump.h"

#include <gtest/gtest.h>

#include <sstream>

#include "Components/qorv3msg/NorvaneMessageInstance.h"

namespace norvane {
namespace {

struct DumpResult {
  int status;
  std::string out, err;
};

// Captures both streams in memory, so a test can check that a failure leaves out empty.
DumpResult Dump(std::vector<std::string> arguments) {
  std::ostringstream out, err;
  const int status = RunResDump(arguments, *NorvaneMessageInstance(), out, err);
  return {status, out.str(), err.str()};
}

TEST(ResDump, ShowsAString) {
  EXPECT_EQ(Dump({"--string", "4200"}).out, "Norvane\n");
  // The escaped pairs belong to the string; the last newline is the one the tool adds.
  EXPECT_EQ(Dump({"--string", "4684"}).out, "Command failed.\\r\\n\\r\\n\n");
  EXPECT_EQ(Dump({"--string", "4166"}).out, "Command not allowed.\n");
  const DumpResult absent = Dump({"--string", "4209"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.out, "");
  EXPECT_EQ(Dump({"--string", "12x"}).status, 2);
}

TEST(ResDump, ListsEveryDialogWithItsCaption) {
  const DumpResult run = Dump({"--dialogs"});
  EXPECT_EQ(run.status, 0);
  std::istringstream lines(run.out);
  int count = 0;
  // Counting lines counts dialogs because line breaks in captions are escaped.
  for (std::string line; std::getline(lines, line);) ++count;
  EXPECT_EQ(count, 211);
  EXPECT_NE(run.out.find("10233\t262x166\t8 MS Shell Dlg\t30 controls\t\"Appearance\"\n"),
            std::string::npos);
  // A template without a font shows "-" in the font column.
  EXPECT_NE(run.out.find("10132\t186x40\t-\t3 controls\t\"Tagging Records\"\n"), std::string::npos);
}

TEST(ResDump, ListsALibrarysIconGroupsByNumber) {
  const DumpResult run = Dump({"--icons", NORVANE_QORV32_PATH});
  // A missing image would give status 1, and err then names it.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "2\t16x16 32-bit, 32x32 32-bit\n"
            "3\t16x16 32-bit, 32x32 32-bit\n"
            "4\t16x16 32-bit, 32x32 32-bit\n"
            "5\t16x16 32-bit, 32x32 32-bit\n");
  const DumpResult none = Dump({"--icons", "/nonexistent/libNothing.so"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  // Without a library the argument count does not match, so this ends in the usage message.
  EXPECT_EQ(Dump({"--icons"}).status, 2);
}

TEST(ResDump, ListsStringsAndRefusesBadUsage) {
  const DumpResult run = Dump({"--strings"});
  EXPECT_NE(run.out.find("4200\tNorvane\n"), std::string::npos);
  EXPECT_EQ(Dump({}).status, 2);
  EXPECT_EQ(Dump({"--string"}).status, 2);
}

}  // namespace
}  // namespace norvane
