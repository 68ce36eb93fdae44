/*
 * Checks the workspace dump end to end: a Freezer writes a real workspace file, and the dump of it
 * is compared byte for byte with text worked out from the stored fields. The fixture's item ids
 * follow the order of the add calls, so the references between items and the expected text both
 * depend on that order. The second test covers the file-writing side, with a replaced shell opener
 * and a temporary current folder, both of which it puts back at its end.
 */
#include "Client/Program/Source/frame/workspace/WorkspaceDump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/workspace/Freezer.h"
#include "Client/Program/Source/frame/workspace/WorkspaceTestSupport.h"
#include "Platform/ui/ShellOpen.h"

namespace norvane::workspace {
namespace {

using testing_support::PutLittleEndian;

// Lays the words out in the little-endian form the dump reads, so the word at index n lies at
// offset 4n.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> words) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t word : words) PutLittleEndian(&bytes, word);
  return bytes;
}

// A workspace of one item of each dumped kind, and one no class takes.
std::string FixtureWorkspace() {
  const std::string path = testing_support::WorkspacePath("fixture.qvw");
  Freezer freezer;
  // The function returns a value, so the fatal ASSERT macros, which return void, cannot be used
  // here.
  EXPECT_TRUE(freezer.open(path.c_str(), nullptr));
  auto add = [&](std::uint32_t type, const std::vector<std::uint8_t>& data) {
    std::int32_t id = 0;
    EXPECT_EQ(freezer.newItem(type, &id), 0);
    EXPECT_EQ(freezer.writeItem(id, data.data(), static_cast<std::uint32_t>(data.size())), 0);
  };
  add(998, {'C', 'a', 'r', 'd', 's'});
  add(997, {1});
  add(1001, std::vector<std::uint8_t>(28, 0));
  add(999, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
  // The dump shows just the first word; the second proves that extra bytes are ignored.
  add(5, Words({7, 0xFFFF}));
  add(7, Words({7, 5, 0, 0x40}));
  // Six words fill the 24 bytes before the name: tagcount 3 at offset 4, taglist 8 at offset 8,
  // then 10 and 2A hex, which print as 2A:10.
  std::vector<std::uint8_t> database = Words({0, 3, 8, 0x10, 0x2A, 0});
  for (char c : std::string("Cards")) database.push_back(static_cast<std::uint8_t>(c));
  // One NUL ends the name and 31 more zero bytes follow it, which must not show in the dump.
  database.resize(database.size() + 1 + 20 + 8 + 3, 0);
  add(9, database);
  // By offset: level 2, flags 14 hex, history 11 (000B), hbmcb 5, RecordCount 7, curseq 1003 hex,
  // hScan 6, an unprinted word and parent 3.
  std::vector<std::uint8_t> level = Words({2, 0x14, 11, 5, 7, 0x1003, 6, 0, 3});
  add(13, level);
  add(1002, Words({0, 12, 8}));
  add(1005, {1, 2, 3});
  add(6, {});
  EXPECT_TRUE(freezer.close());
  return path;
}

TEST(WorkspaceDumpTest, EveryItemIsDumpedByItsClassInDirectoryOrder) {
  const std::string path = FixtureWorkspace();
  std::string text;
  // The path goes in quoted, while the expected text starts with the bare path, so this covers the
  // unquoting too.
  ASSERT_EQ(BuildWorkspaceDump(("\"" + path + "\"").c_str(), &text), kStatusOk);
  const std::string expected =
      path +
      "\r\n"
      "Freezer version = 2, number of items = 11.\r\n"
      "0001 Title: title=\"Cards\"\r\n"
      "0002 SessionData: bDebugMacroOnError=1\r\n"
      "0003 Frame\r\n"
      "0004 HistoryWindow: bVisible=1, bAutoPopup=0\r\n"
      "0005 BMCB: count=7\r\n"
      "0006 Scan: count=7, hbmcb=0005, hix=0000, flags=00000040\r\n"
      "0007 LFCB:\r\n\t\"Cards\"\r\n\ttaglist=0008, tagcount=3, keeproot=2A:10\r\n"
      "0008 Level:\r\n\tlevel=2, RecordCount=7,\r\n\tparent=0003, "
      "flags=00000014,\r\n\thistory=000B,\r\n\thbmcb=0005, curseq=4099, "
      "hScan=0006\r\n"
      "0009 History: hprev=0000, cmdcode=12, hixChosen=0008\r\n"
      "000A Type=1005: Length=3\r\n"
      "000B IDESC\r\n";
  EXPECT_EQ(text, expected);
}

TEST(WorkspaceDumpTest, AFileThatIsNotAWorkspaceWritesNothing) {
  const std::string folder = testing_env::makeTempFolder("dump");
  const std::string path = folder + "/plain.qvw";
  std::ofstream(path) << "not a workspace";
  char previous[PATH_MAX];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  // DumpWorkspace writes to the current folder, so the test moves into an empty one where the
  // absence of workspace.txt means something.
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  std::vector<std::string> opened;
  // Records the targets instead of starting a viewer. The lambda holds a reference to opened, so
  // it must be uninstalled before that vector goes out of scope.
  InstallShellOpener([&](const std::string&, const std::string& target) {
    opened.push_back(target);
    return true;
  });
  std::string text;
  EXPECT_NE(BuildWorkspaceDump(path.c_str(), &text), kStatusOk);
  EXPECT_TRUE(text.empty());
  EXPECT_NE(DumpWorkspace(path.c_str()), kStatusOk);
  EXPECT_FALSE(std::ifstream("workspace.txt").good());
  EXPECT_TRUE(opened.empty());

  // A workspace is written to workspace.txt and shown.
  const std::string workspace = FixtureWorkspace();
  EXPECT_EQ(DumpWorkspace(workspace.c_str()), kStatusOk);
  // Binary mode keeps the CR LF pairs as they were written.
  std::ifstream written("workspace.txt", std::ios::binary);
  std::ostringstream bytes;
  bytes << written.rdbuf();
  // rfind with position 0 can match at the start alone, which makes this a test of the prefix.
  EXPECT_EQ(bytes.str().rfind(workspace + "\r\nFreezer version = 2, number of items = 11.\r\n", 0),
            0u);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("workspace.txt"), std::string::npos);
  InstallShellOpener({});
  ASSERT_EQ(::chdir(previous), 0);
}

}  // namespace
}  // namespace norvane::workspace
