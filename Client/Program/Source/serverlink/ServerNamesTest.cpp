/*
 * Checks the parsing, building and comparing of server and local names, mostly through tables that
 * pair a name with the result expected. The splitting and building calls hand out malloc texts, so
 * a small helper turns such a text into a string and frees it, which lets one expectation both
 * compare and clean up. The table rows stream their names into the expectations, so a failure
 * tells which row broke.
 */
#include "Client/Program/Source/serverlink/ServerNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace norvane {
namespace {

// A null becomes "(null)", so a missing text shows up as a mismatch instead of a crash; the
// pointer must not be used afterwards.
std::string take(char* text) {
  std::string copy = text != nullptr ? text : "(null)";
  std::free(text);
  return copy;
}

TEST(ServerNames, SchemeIsTakenOnlyWithBothSeparators) {
  const struct {
    const char* name;
    const char* rest;  // null: not a server name
  } cases[] = {{"norvane://srv/db", "srv/db"},
               {"NORVANE://srv/db", "srv/db"},
               {"Norvane:\\\\srv\\db", "srv\\db"},
               {"norvane:", nullptr},
               {"NORVANE:x", nullptr},
               {"norvane:/x", nullptr},
               {"norv", nullptr},
               {"", nullptr},
               {"c:/norvane://x", nullptr}};
  for (const auto& c : cases) {
    const char* rest = SkipServerScheme(c.name);
    if (c.rest == nullptr) {
      EXPECT_EQ(rest, nullptr) << c.name;
    } else {
      EXPECT_STREQ(rest, c.rest) << c.name;
    }
  }
  EXPECT_EQ(SkipServerScheme(nullptr), nullptr);
}

// "NORVANE:x/folder" has no separators after the scheme, so it counts as a local name and gets
// ".frm" from kind 2.
TEST(ServerNames, SplitGivesServerAndPath) {
  const struct {
    const char* name;
    int kind;
    const char* server;
    const char* path;
  } cases[] = {{"norvane://srv/dir/file.fil", 0, "srv", "dir/file.fil"},
               {"norvane://srv\\file", 0, "srv", "file"},  // a server path keeps its name
               {"NORVANE://srv/", 0, "srv", ""},
               {"plain", 0, "", "plain.fil"},
               {"/home/u/design.xyz", 1, "", "/home/u/design.fmt"},
               {"NORVANE:x/folder", 2, "", "NORVANE:x/folder.frm"}};
  for (const auto& c : cases) {
    char* server = nullptr;
    char* path = nullptr;
    ASSERT_EQ(SplitServerPath(c.name, &server, &path, c.kind), kStatusOk) << c.name;
    EXPECT_EQ(take(server), c.server) << c.name;
    EXPECT_EQ(take(path), c.path) << c.name;
  }
}

TEST(ServerNames, SchemeWithoutPathSeparatorIsRefused) {
  // Preset to a non-null value that is no real address, so the null checks below prove that a
  // refused call overwrites both outputs.
  char* server = reinterpret_cast<char*>(1);
  char* path = reinterpret_cast<char*>(1);
  EXPECT_EQ(SplitServerPath("norvane://srv", &server, &path, 0), kStatusBadServerName);
  EXPECT_EQ(server, nullptr);
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(SplitServerPathResult("norvane://srv", &server, &path, 0), kHResultBadFileName);
  EXPECT_EQ(SplitServerPathResult("norvane://srv/a", &server, &path, 0), S_OK);
  // Only the S_OK call above allocated anything; the refused ones leave nothing to free.
  std::free(server);
  std::free(path);
  EXPECT_EQ(BuildServerUrl("norvane://srv", 0), nullptr);
}

TEST(ServerNames, BuildServerUrlWritesTheForwardSeparator) {
  // Only the separator after the server is rewritten; the '\' inside the path stays.
  EXPECT_EQ(take(BuildServerUrl("norvane://srv\\dir\\db.fil", 0)), "norvane://srv/dir\\db.fil");
  EXPECT_EQ(take(BuildServerUrl("Norvane://srv/db", 0)), "norvane://srv/db");
  EXPECT_EQ(take(BuildServerUrl("local", 0)), "local.fil");
}

// A colon ends the folder just as a separator does and is dropped, so "c:db" becomes "c" and
// "db.fil".
TEST(ServerNames, SplitWithFolder) {
  const struct {
    const char* name;
    const char* server;
    const char* folder;
    const char* file;
  } cases[] = {{"norvane://srv/dir/db", "srv", "", "dir/db"},
               {"/home/u/db.txt", "", "/home/u", "db.fil"},
               {"c:db", "", "c", "db.fil"},
               {"db", "", "", "db.fil"}};
  for (const auto& c : cases) {
    char* server = nullptr;
    char* folder = nullptr;
    char* file = nullptr;
    ASSERT_EQ(SplitServerPathAndFolder(c.name, &server, &folder, &file, 0), kStatusOk) << c.name;
    EXPECT_EQ(take(server), c.server) << c.name;
    EXPECT_EQ(take(folder), c.folder) << c.name;
    EXPECT_EQ(take(file), c.file) << c.name;
  }
  char* server = nullptr;
  char* folder = nullptr;
  char* file = nullptr;
  EXPECT_EQ(SplitServerPathAndFolder("norvane://srv", &server, &folder, &file, 0),
            kStatusBadServerName);
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// Local names are folded as text before comparing, so "/data/./x/../cards.fil" equals
// "/data/cards.fil" whether or not these files exist.
TEST(ServerNames, SameDatabaseComparesServersWithoutCaseAndPathsExactly) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {{"norvane://Host/data/cards", "NORVANE://host/data/cards", true},
               {"norvane://host/data/cards", "norvane://host/data/Cards", false},
               {"norvane://host\\data", "norvane://HOST/data", true},
               {"norvane://one/data", "norvane://two/data", false},
               {"/data/cards.fil", "/data/./x/../cards.fil", true},
               {"/data/cards.fil", "/data/Cards.fil", false},
               {"/data/cards.fil", "norvane://data/cards.fil", false},
               {"", "", false}};
  for (const auto& c : cases) EXPECT_EQ(SameDatabaseName(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
}  // namespace norvane
