// The client program's workspace-dump option writes the workspace's dump to
// workspace.txt in its current folder and ends.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Client/Program/Source/frame/ProgramTestSupport.h"
#include "Client/Program/Source/frame/workspace/Freezer.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

TEST(Program, TheWorkspaceDumpOptionWritesWorkspaceTxt) {
  const std::string folder = testing_env::makeTempFolder("dump");
  const std::string path = folder + "/saved state.qvw";
  {
    // The block ends before the program is started, so the file has been closed by the time
    // another process opens it.
    workspace::Freezer freezer;
    ASSERT_TRUE(freezer.open(path.c_str(), nullptr));
    std::int32_t id = 0;
    ASSERT_EQ(freezer.newItem(998, &id), 0);
    // Five bytes, without the NUL: the item's length alone ends the title.
    ASSERT_EQ(freezer.writeItem(id, "Cards", 5), 0);
    ASSERT_EQ(freezer.newItem(1001, &id), 0);
    // The first byte holds the array's own size, 28; the others are zero.
    const std::uint8_t placement[28] = {28};
    ASSERT_EQ(freezer.writeItem(id, placement, sizeof placement), 0);
    ASSERT_TRUE(freezer.close());
  }
  program_test::ClientProcess dump({"-qvw", path}, {folder});
  const int status = dump.waitForEnd();
  // Tells a normal exit from an end by a signal; the exit code itself is not checked.
  EXPECT_TRUE(WIFEXITED(status)) << program_test::StatusText(status);
  // Read as binary, so the "\r\n" line ends are compared as they were written.
  std::ifstream written(folder + "/workspace.txt", std::ios::binary);
  ASSERT_TRUE(written.good());
  std::ostringstream text;
  text << written.rdbuf();
  EXPECT_EQ(text.str(), path +
                            "\r\nFreezer version = 2, number of items = 2.\r\n"
                            "0001 Title: title=\"Cards\"\r\n"
                            "0002 Frame\r\n");
}

}  // namespace
}  // namespace norvane
