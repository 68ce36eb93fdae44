/*
 * Checks the entry writer and reader against each other through real files in a temporary folder,
 * then feeds the reader handwritten entries that it must refuse or accept.
 */
#include "Platform/core/DesktopEntry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Platform/testing/TestEnvironment.h"

namespace norvane::platform {
namespace {

TEST(DesktopEntry, ExecArgumentsSurviveTheQuotingAndEscaping) {
  const std::string folder = testing_env::makeTempFolder("entry");
  // Covers a bare argument, spaces, each character that is escaped inside quotes, a percent sign
  // and an empty last argument.
  const std::vector<std::string> arguments = {"/opt/norvane/norvane3", "/w/plain.qvw",
                                              "/w/two words.qvw", "/w/\"q\" `t` $HOME \\b 50%.qvw",
                                              ""};
  const std::string path = folder + "/x.desktop";
  ASSERT_EQ(WriteApplicationEntry(path, "Name with \\ and\nbreak", arguments), 0);
  std::vector<std::string> read;
  ASSERT_TRUE(ReadApplicationEntryExec(path, &read));
  EXPECT_EQ(read, arguments);
  EXPECT_EQ(QuoteExecArgument("/w/plain.qvw"), "/w/plain.qvw");
  // The space brings the quotes; the percent sign is doubled.
  EXPECT_EQ(QuoteExecArgument("a b%"), "\"a b%%\"");
}

TEST(DesktopEntry, FilesThatAreNoApplicationEntryReadAsNone) {
  const std::string folder = testing_env::makeTempFolder("entry");
  struct Case {
    const char* name;
    const char* text;
  };
  // In the second case a valid group follows, so only the rule about the first group refuses it.
  const Case cases[] = {
      {"missing", nullptr},
      {"other group first", "[Other]\nExec=x y\n[Desktop Entry]\nExec=a b\n"},
      {"no exec", "[Desktop Entry]\nType=Application\nName=x\n"},
      {"open quote", "[Desktop Entry]\nExec=a \"b\n"},
      {"exec in another group", "[Desktop Entry]\nName=x\n[Desktop Action y]\nExec=a b\n"},
  };
  for (const Case& c : cases) {
    const std::string path = folder + "/" + c.name + ".desktop";
    // The missing case writes no file. For the others the temporary stream closes at the end of
    // the statement, so the text is on disk before the read.
    if (c.text != nullptr) std::ofstream(path) << c.text;
    std::vector<std::string> read;
    EXPECT_FALSE(ReadApplicationEntryExec(path, &read)) << c.name;
  }
  // Comments and CR LF line ends are read past.
  const std::string good = folder + "/good.desktop";
  // The spaces around the equals sign are dropped, and %f adds no third argument.
  std::ofstream(good) << "# made by hand\r\n[Desktop Entry]\r\nExec = prog \"a b\" %f\r\n";
  std::vector<std::string> read;
  ASSERT_TRUE(ReadApplicationEntryExec(good, &read));
  EXPECT_EQ(read, (std::vector<std::string>{"prog", "a b"}));
}

}  // namespace
}  // namespace norvane::platform
