/*
 * Checks which macro names are accepted and which file paths names resolve to, mostly through
 * tables of input and expected result. A separate test feeds in names full of dots and slashes and
 * splits each resolved path to look for ".", ".." and empty components. The last test makes the
 * path buffer's allocation fail.
 */
#include "Engine/storage/shared/MacroNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/storage/shared/AllocationFault.h"

namespace norvane {
namespace {

TEST(MacroNames, IsValidMacroName) {
  // "a /b" passes because a blank is refused only at a component's start or at the end of the
  // name, while "sub/..x" fails because the slash starts a new component, where two dots are
  // refused. Bytes from 0x80 up are in no accepted range.
  const struct {
    const char* name;
    int valid;
  } cases[] = {
      {"a..b", 1},
      {"../a", 0},
      {"a/", 0},
      {"a b", 1},
      {"a ", 0},
      {"a /b", 1},
      {"", 0},
      {"a\x80", 0},
      {"\xC3\xA9", 0},
      {".x", 1},
      {"sub/.x", 1},
      {"sub/..x", 0},
      {"/a", 0},
      {"a//b", 0},
      {" a", 0},
      {"a/ b", 0},
      {"..", 0},
      {".", 1},
      {"a\\b", 0},
      {"a:b", 0},
      {"a*b", 0},
      {"a\tb", 0},
      {"$%'-@~!(){}^#&+,;=[]_`", 1},
      {"Tools/Tidy up/Step 1", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidMacroName(c.name), c.valid) << c.name;
  EXPECT_EQ(IsValidMacroName(nullptr), 0);
}

TEST(MacroNames, ResolveMacroPath) {
  // In "./tools/x" the dot is dropped and the slash stays, so the pieces are "C:\data\cards",
  // ".fil", ".qvs/", "tools", ".qvs/", "x" and ".qvs".
  const struct {
    const char* databasePath;
    const char* name;
    bool dictionary;
    const char* path;
  } cases[] = {
      {"C:\\data\\cards.fil", "mine", false, "C:\\data/mine.qvs"},
      {"C:\\data\\cards.fil", "./tools/x", false, "C:\\data\\cards.fil.qvs/tools.qvs/x.qvs"},
      {"C:\\data\\cards.fil", "sub/y", false, "C:\\data/sub.qvs/y.qvs"},
      {"/home/u/cards.fil", "words", true, "/home/u/words.tlx"},
      {"/home/u/cards.fil", "./own", false, "/home/u/cards.fil.qvs/own.qvs"},
      {"cards.fil", "mine", false, "./mine.qvs"},
      {"cards", "./x", false, "cards.fil.qvs/x.qvs"},
      {"/home/u/cards.fil", ".hidden/..b", false, "/home/u/hidden.qvs/b.qvs"},
      {"/home/u/cards.fil", "a.b", false, "/home/u/a.b.qvs"},
      // Only the file name's extension is replaced, never a dot of a folder.
      {"/home/u.v/cards", "./x", false, "/home/u.v/cards.fil.qvs/x.qvs"},
      // A database in the root folder keeps its macros there.
      {"/cards.fil", "m", false, "/m.qvs"},
  };
  for (const auto& c : cases) {
    const char* path = ResolveMacroPath(c.databasePath, c.name, c.dictionary);
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, c.path) << c.databasePath << " + " << c.name;
  }
}

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
    parts.push_back(path.substr(from, slash - from));
  }
  // The rest after the last slash is a part too, empty when the path ends in one.
  parts.push_back(path.substr(from));
  return parts;
}

TEST(MacroNames, ResolvedPathNeverLeavesTheDatabaseFolder) {
  // For "../x" both dots are dropped and the slash becomes ".qvs/", giving /home/u/db/.qvs/x.qvs,
  // which is still under the folder.
  const char* hostile[] = {"..",          "../x",       "../../etc/passwd",
                           "/etc/passwd", "a/../../b",  "./../../x",
                           "./..",        "...//..//x", "a/./b",
                           ".",           "",           "x/..",
                           "../.",        ".../x",      "./"};
  const std::string folder = "/home/u/db/";
  for (const char* name : hostile) {
    const char* resolved = ResolveMacroPath("/home/u/db/cards.fil", name, false);
    ASSERT_NE(resolved, nullptr);
    const std::string path = resolved;
    ASSERT_EQ(path.compare(0, folder.size(), folder), 0) << name << " -> " << path;
    for (const std::string& part : components(path.substr(folder.size()))) {
      EXPECT_NE(part, "..") << name << " -> " << path;
      EXPECT_NE(part, ".") << name << " -> " << path;
      EXPECT_FALSE(part.empty()) << name << " -> " << path;
    }
  }
}

TEST(MacroNames, ResolveMacroPathGivesNullWhenMemoryRunsOut) {
  const std::string longName(5000, 'n');  // more than any earlier call reserved
  // The path buffer is static and outlives each call, so the fault is met only when this call has
  // to allocate; it asks for 5000 + 12 + 12 = 5024 bytes.
  ScopedAllocationFault fault(1);
  EXPECT_EQ(ResolveMacroPath("/d/cards.fil", longName.c_str(), false), nullptr);
}

}  // namespace
}  // namespace norvane
