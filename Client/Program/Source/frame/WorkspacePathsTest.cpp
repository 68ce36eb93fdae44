/*
 * Exercises the settings of the current workspace: its paths, title, startup macro, password with
 * the remembered blocks, and launchers. Several tests fill one WorkspacePaths, let writeItems pass
 * its items to a RecordingItemSink, and feed the recorded bytes to a second object through
 * receiveItem or addRememberedPassword, so that writing and reading are checked against each
 * other. General settings live in the registry and are therefore shared between objects, while
 * file name, title and password belong to one object. Two tests work on the global object, whose
 * state outlives the test body.
 */
#include "Client/Program/Source/frame/WorkspacePaths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "Client/Program/Source/frame/StartupSteps.h"
#include "Client/Program/Source/frame/WorkspaceSettingsTestSupport.h"
#include "Client/Program/Source/frame/workspace/Freezer.h"
#include "Client/Program/Source/frame/workspace/Thawer.h"
#include "Client/Program/Source/services/secrets/ProtectedSecrets.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

using frame_test::RecordingItemSink;

// Adds nothing to its base; the class of its own gives these tests their suite name, and root_
// comes from the base.
class WorkspacePathsTest : public frame_test::WorkspaceSettingsTest {};

// False both when the key's path cannot be built and when the key cannot be opened. Tests use it
// to tell a deleted setting from one that is stored but happens to equal the default.
bool SettingKeyExists(const char* subkey) {
  char path[128];
  if (!SettingsKeyPath(subkey, path, sizeof path)) return false;
  registry::Key key = 0;
  if (registry::OpenKey(registry::kCurrentUser, path, &key) != registry::kSuccess) return false;
  registry::CloseKey(key);
  return true;
}

// The 20 raw SHA-1 bytes of the text, without its terminating zero. The string is built with an
// explicit length because a digest may contain zero bytes. The text must not be null.
std::string Digest(const char* text) {
  std::uint8_t digest[20];
  Sha1Digest(digest, text, std::strlen(text));
  return std::string(reinterpret_cast<const char*>(digest), 20);
}

// A block of the current user's protection holding the digest of text.
std::string ProtectedDigest(const char* text) {
  // Held in a named string because ProtectSecret receives only a pointer, with no length, into its
  // bytes.
  const std::string digest = Digest(text);
  TextBuffer block;
  ProtectSecret(&block, reinterpret_cast<const std::uint8_t*>(digest.data()));
  return std::string(reinterpret_cast<const char*>(block.data()),
                     static_cast<std::size_t>(block.length()));
}

// The inverse of ProtectedDigest. A block that does not unprotect gives an empty string, which
// never equals a 20-byte digest, so a comparison fails instead of reading an unset buffer.
std::string UnprotectedDigest(const std::string& block) {
  TextBuffer entry;
  entry.appendBytes(block.data(), static_cast<std::int64_t>(block.size()));
  std::uint8_t secret[20];
  if (UnprotectSecret(entry, secret) != 1) return {};
  return std::string(reinterpret_cast<const char*>(secret), 20);
}

// The length goes along because a block is binary. The object keeps its own copy, so the string
// may go away afterwards.
void Add(WorkspacePaths& paths, const std::string& block) {
  paths.addRememberedPassword(reinterpret_cast<const std::uint8_t*>(block.data()),
                              static_cast<std::uint32_t>(block.size()));
}

// The last 8 of the 20 digest bytes: the pointer starts at offset 12 and covers bytes 12 to 19. It
// points into the caller's string, which must outlive its use; the tests therefore keep the digest
// in a named variable.
const std::uint8_t* CheckOf(const std::string& digest) {
  return reinterpret_cast<const std::uint8_t*>(digest.data()) + 20 - kPasswordCheckBytes;
}

// The workspace's own macro has three states: none (follow the general setting), empty (play
// nothing) and a name. The stored item has to keep the first two apart, which is why empty is
// written as one blank and none as no item.
TEST_F(WorkspacePathsTest, StartupMacroFollowsTheGeneralSettingUnlessTheWorkspaceHasItsOwn) {
  WorkspacePaths paths;
  paths.setGeneralStartupMacro("Morning.vbs");
  EXPECT_EQ(paths.startupMacro(), "Morning.vbs");
  // Read afresh at every call.
  paths.setGeneralStartupMacro("Evening.vbs");
  EXPECT_EQ(paths.startupMacro(), "Evening.vbs");
  RecordingItemSink none;
  paths.writeItems(none);
  EXPECT_EQ(none.find(kItemStartupMacro), nullptr);

  // Explicitly none: no macro plays, and the item is one blank.
  paths.setWorkspaceStartupMacro("");
  EXPECT_EQ(paths.startupMacro(), "");
  RecordingItemSink sink;
  paths.writeItems(sink);
  ASSERT_NE(sink.find(kItemStartupMacro), nullptr);
  EXPECT_EQ(*sink.find(kItemStartupMacro), " ");

  // Read back: one blank is the empty setting, an empty item none at all.
  WorkspacePaths read;
  read.receiveItem(kItemStartupMacro, reinterpret_cast<const std::uint8_t*>(" "), 1);
  EXPECT_EQ(read.startupMacro(), "");
  read.receiveItem(kItemStartupMacro, nullptr, 0);
  // The name was set through the other object; this one finds it because the general setting is
  // read from the registry.
  EXPECT_EQ(read.startupMacro(), "Evening.vbs");

  // An empty general macro removes the key instead of storing an empty value.
  paths.setGeneralStartupMacro("");
  EXPECT_FALSE(SettingKeyExists(kStartupMacroSubkey));
}

TEST_F(WorkspacePathsTest, TheStartUpStepsUseTheGlobalSettings) {
  WorkspacePaths& global = TheWorkspacePaths();
  // The global object lives on after this test, so its settings are copied here and assigned back
  // at the end.
  const WorkspacePaths saved = global;
  StartupSteps steps;
  const std::string name = root_ + "/ws/Desk.qvw";
  steps.setWorkspaceFileName(name.c_str());
  EXPECT_EQ(global.fileName(), name);
  // Null leaves the name alone, so the one set before is still reported.
  steps.setWorkspaceFileName(nullptr);
  EXPECT_EQ(steps.workspaceFileName(), name);
  global.setWorkspaceStartupMacro("Open.vbs");
  EXPECT_EQ(steps.startupMacroName(), u"Open.vbs");
  // Reached even when a check above fails, since EXPECT, unlike ASSERT, does not leave the test.
  global = saved;
}

// A macro folder counts as explicit only when it differs from the folder of the workspace file.
// Otherwise no item is written and the folder goes on following the file name.
TEST_F(WorkspacePathsTest, TheWorkspacesOwnFolderIsNoExplicitMacroFolder) {
  WorkspacePaths paths;
  paths.setFileName((root_ + "/ws/Club.qvw").c_str());
  EXPECT_EQ(paths.workspaceDirectory(), root_ + "/ws");
  // The same folder written another way.
  paths.setWorkspaceDirectory((root_ + "/ws/../ws/./").c_str());
  EXPECT_FALSE(paths.hasExplicitDirectory());
  RecordingItemSink sink;
  paths.writeItems(sink);
  EXPECT_EQ(sink.find(kItemMacroFolder), nullptr);

  paths.setWorkspaceDirectory((root_ + "/macros").c_str());
  EXPECT_EQ(paths.workspaceDirectory(), root_ + "/macros");
  RecordingItemSink other;
  paths.writeItems(other);
  ASSERT_NE(other.find(kItemMacroFolder), nullptr);
  EXPECT_EQ(*other.find(kItemMacroFolder), root_ + "/macros");

  // A new file name takes its own folder.
  WorkspacePaths moved;
  moved.setFileName((root_ + "/a/One.qvw").c_str());
  // This call has to stand between the two names: it makes the object work out and keep the folder
  // of One.qvw, which the next setFileName must forget.
  EXPECT_EQ(moved.workspaceDirectory(), root_ + "/a");
  moved.setFileName((root_ + "/b/Two.qvw").c_str());
  EXPECT_EQ(moved.workspaceDirectory(), root_ + "/b");
  // With neither a file name nor an explicit folder, the documents folder serves.
  WorkspacePaths untitled;
  EXPECT_EQ(untitled.workspaceDirectory(), documents());
}

TEST_F(WorkspacePathsTest, TheLogIsNamedAfterTheWorkspaceUpToItsFirstDot) {
  struct Case {
    const char* file;
    const char* logFolder;  // the "Log Directory" value, null for none
    std::string expected;
  };
  // "Club.2024.qvw" is cut at its first dot, giving "Club.log", not "Club.2024.log". An empty name
  // gives "Untitled", and a "Log Directory" value replaces the documents folder's "/Logs" as a
  // whole.
  const Case cases[] = {
      {"/w/Club.2024.qvw", nullptr, documents() + "/Logs/Club.log"},
      {"", nullptr, documents() + "/Logs/Untitled.log"},
      {"/w/Desk.qvw", "/var/tmp/logs", "/var/tmp/logs/Desk.log"},
  };
  for (const Case& c : cases) {
    // Set or cleared in every round, so that no case inherits the folder of the one before.
    SetRegistryStringW(u"Log Directory", nullptr,
                       c.logFolder != nullptr ? Utf8ToUtf16(c.logFolder).c_str() : nullptr,
                       nullptr);
    WorkspacePaths paths;
    paths.setFileName(c.file);
    EXPECT_EQ(paths.logFileName(), c.expected) << c.file;
    // Must follow logFileName, which is what updates the current log name.
    EXPECT_EQ(CurrentLogFileName(), c.expected);
  }
}

TEST_F(WorkspacePathsTest, TheBuiltInDefaultWorkspaceIsNeverStored) {
  const std::string builtIn = documents() + "/Norvane.qvw";
  EXPECT_EQ(WorkspacePaths::defaultWorkspace(), builtIn);
  WorkspacePaths::setDefaultWorkspace("/w/Other.qvw");
  EXPECT_EQ(WorkspacePaths::defaultWorkspace(), "/w/Other.qvw");
  // Normalises to the built-in path, so the call deletes the stored "/w/Other.qvw" instead of
  // storing the default itself.
  WorkspacePaths::setDefaultWorkspace((root_ + "/docs/./Norvane/Norvane.qvw").c_str());
  EXPECT_FALSE(SettingKeyExists(kDefaultWorkspaceSubkey));
  EXPECT_EQ(WorkspacePaths::defaultWorkspace(), builtIn);

  // A name that differs in letter case is another file here.
  const std::string otherCase = documents() + "/norvane.qvw";
  WorkspacePaths::setDefaultWorkspace(otherCase.c_str());
  EXPECT_EQ(WorkspacePaths::defaultWorkspace(), otherCase);

  // Turning the default off clears the setting only while it names this object's own file. First
  // it names another workspace and stays; once setIsDefault(true) has stored "/w/Mine.qvw", the
  // same call deletes the key.
  WorkspacePaths paths;
  paths.setFileName("/w/Mine.qvw");
  paths.setIsDefault(false);  // names another workspace: kept
  EXPECT_EQ(WorkspacePaths::defaultWorkspace(), otherCase);
  paths.setIsDefault(true);
  EXPECT_EQ(WorkspacePaths::defaultWorkspace(), "/w/Mine.qvw");
  paths.setIsDefault(false);
  EXPECT_FALSE(SettingKeyExists(kDefaultWorkspaceSubkey));
}

TEST_F(WorkspacePathsTest, RegistryValuesOfAnotherTypeReadAsTheirDefaults) {
  char path[128];
  for (const char* subkey :
       {kDefaultWorkspaceSubkey, kSharedMacroDirectorySubkey, kStartupMacroSubkey}) {
    ASSERT_TRUE(SettingsKeyPath(subkey, path, sizeof path));
    // Puts a number where a string is expected: the key exists and opens, but its value must be
    // treated as if there were none.
    ASSERT_EQ(registry::WriteDword(registry::kCurrentUser, path, "", 7), registry::kSuccess);
  }
  WorkspacePaths paths;
  EXPECT_EQ(WorkspacePaths::defaultWorkspace(), documents() + "/Norvane.qvw");
  EXPECT_EQ(paths.sharedMacroDirectory(), documents());
  EXPECT_EQ(paths.startupMacro(), "");
}

// The first read fills the object's cache, so each setter call has to renew the cache as well as
// the registry; otherwise the reads after it would return the former folder.
TEST_F(WorkspacePathsTest, TheSharedMacroFolderIsCachedAndItsDefaultDeleted) {
  WorkspacePaths paths;
  EXPECT_EQ(paths.sharedMacroDirectory(), documents());
  paths.setSharedMacroDirectory("/srv/macros");
  EXPECT_EQ(paths.sharedMacroDirectory(), "/srv/macros");
  // The trailing '/' does not make it another folder, so this counts as the default and the key
  // goes.
  paths.setSharedMacroDirectory((documents() + "/").c_str());
  EXPECT_FALSE(SettingKeyExists(kSharedMacroDirectorySubkey));
  EXPECT_EQ(paths.sharedMacroDirectory(), documents());
}

TEST_F(WorkspacePathsTest, CheckPasswordAcceptsOnlyTheTextWhoseDigestIsStored) {
  struct Case {
    const char* password;  // null: none set
    const char* text;
    bool accepted;
  };
  // Without a password any text passes. With one, letter case counts, and null is refused just
  // like the empty text.
  const Case cases[] = {
      {nullptr, "", true},
      {nullptr, "anything", true},
      {"secret", "", false},
      {"secret", nullptr, false},
      {"secret", "secret", true},
      {"secret", "Secret", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    WorkspacePaths paths;
    paths.setPassword(c.password);
    EXPECT_EQ(paths.checkPassword(c.text), c.accepted)
        << (c.password ? c.password : "(none)") << " / " << (c.text ? c.text : "(null)");
  }
  WorkspacePaths paths;
  paths.setPassword("secret");
  EXPECT_EQ(std::memcmp(paths.passwordDigest(), Digest("secret").data(), 20), 0);
  paths.setPassword(nullptr);
  EXPECT_EQ(paths.flags() & kPasswordKnownFlag, 0u);
}

TEST_F(WorkspacePathsTest, ItemsAreWrittenInTheirOrderAndReadBack) {
  WorkspacePaths paths;
  paths.setFileName((root_ + "/ws/Club.qvw").c_str());
  paths.setTitle("Club \xE2\x98\x83");
  paths.setWorkspaceStartupMacro("Go.vbs");
  paths.setDebugMacroOnError(true);
  paths.setWorkspaceDirectory("/srv/club");
  paths.setPassword("pw");
  paths.setRememberPassword(true);
  RecordingItemSink sink;
  paths.writeItems(sink);
  EXPECT_EQ(sink.types(), (std::vector<std::uint32_t>{998, 995, 997, 996, 24}));
  // A title beyond Windows-1252 is stored as marked UTF-8.
  EXPECT_EQ(*sink.find(kItemWorkspaceTitle), std::string("\xEF\xBB\xBF") + "Club \xE2\x98\x83");
  EXPECT_EQ(*sink.find(kItemDebugMacroOnError), std::string(1, '\x01'));
  // Compared after unprotecting, because protecting the same digest twice does not give the same
  // bytes.
  EXPECT_EQ(UnprotectedDigest(*sink.find(kItemRememberedPassword)), Digest("pw"));

  WorkspacePaths read;
  read.setFileName((root_ + "/ws/Club.qvw").c_str());
  for (const auto& [type, data] : sink.items) {
    // Item 24 does not go through receiveItem, which takes 995 to 998; addRememberedPassword is
    // its way in.
    if (type != kItemRememberedPassword) {
      read.receiveItem(type, reinterpret_cast<const std::uint8_t*>(data.data()),
                       static_cast<std::uint32_t>(data.size()));
    }
  }
  EXPECT_EQ(read.title(), "Club \xE2\x98\x83");
  EXPECT_EQ(read.startupMacro(), "Go.vbs");
  EXPECT_EQ(read.workspaceDirectory(), "/srv/club");
  EXPECT_EQ(read.flags() & kDebugMacroOnErrorFlag, kDebugMacroOnErrorFlag);

  // Without a password to remember only 997 is written.
  WorkspacePaths plain;
  RecordingItemSink few;
  plain.writeItems(few);
  // The macro-on-error item is written even when the flag is off; the other four depend on
  // something being set.
  EXPECT_EQ(few.types(), std::vector<std::uint32_t>{997});
  EXPECT_EQ(plain.title(), "Norvane");
}

TEST_F(WorkspacePathsTest, ARememberedBlockProvesThePasswordByTheLastEightDigestBytes) {
  WorkspacePaths saved;
  saved.setPassword("pw");
  saved.setRememberPassword(true);
  RecordingItemSink sink;
  saved.writeItems(sink);
  ASSERT_NE(sink.find(kItemRememberedPassword), nullptr);

  WorkspacePaths opened;
  Add(opened, *sink.find(kItemRememberedPassword));
  const std::string wrong = Digest("other");
  // A failed proof changes nothing that counts as knowledge of the password: no block is marked as
  // the proving one and the known flag stays off.
  EXPECT_FALSE(opened.proveByRememberedPassword(CheckOf(wrong)));
  EXPECT_EQ(opened.provedBy(), -1);
  EXPECT_EQ(opened.flags() & kRememberPasswordFlag, kRememberPasswordFlag);  // blocks are held
  EXPECT_EQ(opened.flags() & kPasswordKnownFlag, 0u);

  const std::string right = Digest("pw");
  EXPECT_TRUE(opened.proveByRememberedPassword(CheckOf(right)));
  EXPECT_EQ(opened.provedBy(), 0);
  EXPECT_EQ(opened.flags() & (kPasswordKnownFlag | kRememberPasswordFlag),
            kPasswordKnownFlag | kRememberPasswordFlag);
  // Only 8 bytes were compared, but the whole 20-byte digest is taken over from the block. That is
  // what lets checkPassword work afterwards without the password ever having been typed.
  EXPECT_EQ(std::memcmp(opened.passwordDigest(), right.data(), 20), 0);
  EXPECT_TRUE(opened.checkPassword("pw"));
  EXPECT_FALSE(opened.checkPassword(""));
}

TEST_F(WorkspacePathsTest, AtMostFourBlocksAreCarriedWithTheCurrentUsersFirst) {
  // By index: 0 "anna", 1 "ben", 2 "pw", 3 a text that is no protected block, 4 "eve". Only index
  // 2 can prove "pw", and index 4 arrives when four are already held.
  const std::string blocks[] = {
      ProtectedDigest("anna"), ProtectedDigest("ben"), ProtectedDigest("pw"),
      std::string("NVP1 this block does not unprotect"), ProtectedDigest("eve")};
  WorkspacePaths opened;
  for (const std::string& block : blocks) Add(opened, block);
  EXPECT_EQ(opened.rememberedCount(), 4);  // the fifth is dropped

  // The block that does not unprotect is passed over without an error.
  const std::string digest = Digest("pw");
  ASSERT_TRUE(opened.proveByRememberedPassword(CheckOf(digest)));
  EXPECT_EQ(opened.provedBy(), 2);

  // A copy carries the blocks too.
  WorkspacePaths copy = opened;
  // The index of the proving block is copied along with the blocks; the order written below
  // depends on it.
  EXPECT_EQ(copy.rememberedCount(), 4);
  RecordingItemSink sink;
  copy.writeItems(sink);
  const std::vector<std::string> written = sink.all(kItemRememberedPassword);
  ASSERT_EQ(written.size(), 4u);
  // Block 2 proved the password, so a fresh protection of the same digest takes its place at the
  // front. The others follow byte for byte in their old order, 0, 1, 3, and the total remains
  // four.
  EXPECT_NE(written[0], blocks[2]);  // protected afresh
  EXPECT_EQ(UnprotectedDigest(written[0]), digest);
  EXPECT_EQ(written[1], blocks[0]);
  EXPECT_EQ(written[2], blocks[1]);
  EXPECT_EQ(written[3], blocks[3]);

  // Not proved by any block: the fourth makes room for the current user.
  WorkspacePaths full;
  for (const std::string& block : blocks) Add(full, block);
  full.setPassword("new");
  full.setRememberPassword(true);
  RecordingItemSink replaced;
  full.writeItems(replaced);
  const std::vector<std::string> kept = replaced.all(kItemRememberedPassword);
  // The new block plus the first three old ones make four: new, 0, 1, 2. Block 3 is the one left
  // out.
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(UnprotectedDigest(kept[0]), Digest("new"));
  EXPECT_EQ(kept[1], blocks[0]);
  EXPECT_EQ(kept[3], blocks[2]);
}

TEST_F(WorkspacePathsTest, ShortcutsAreValidDesktopEntriesThatOpenTheWorkspace) {
  // The applications menu folder takes its name from this text, so the table has to be in place
  // before a menu path is asked for.
  uitest::StringTable strings({{kWorkspacesMenuFolderTextId, "Norvane Workspaces"}});
  WorkspacePaths untitled;
  untitled.setFileName("");
  untitled.createShortcut(ShortcutPlace::kDesktop);
  EXPECT_EQ(untitled.shortcutPath(ShortcutPlace::kDesktop), "");

  // A name that needs quoting in the entry's command line.
  const std::string file = root_ + "/ws/Club \"A\" $1 100%.qvw";
  WorkspacePaths paths;
  paths.setFileName(file.c_str());
  // Same file name in another folder, hence the same launcher path. Only the workspace a launcher
  // opens can tell the two apart.
  WorkspacePaths other;
  other.setFileName((root_ + "/elsewhere/Club \"A\" $1 100%.qvw").c_str());
  const bool validatorPresent =
      std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0;
  for (ShortcutPlace place : {ShortcutPlace::kDesktop, ShortcutPlace::kApplicationsMenu}) {
    const std::string expected =
        place == ShortcutPlace::kDesktop
            ? root_ + "/desktop/Club \"A\" $1 100%.desktop"
            : root_ + "/data/applications/Norvane Workspaces/Club \"A\" $1 100%.desktop";
    EXPECT_EQ(paths.shortcutPath(place), expected);
    EXPECT_FALSE(paths.hasShortcut(place));
    paths.createShortcut(place);
    EXPECT_TRUE(paths.hasShortcut(place));
    if (validatorPresent) {
      // Single quotes keep the shell from interpreting the double quotes, blanks and '$' in the
      // path.
      const std::string command = "desktop-file-validate '" + expected + "' >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << expected;
    }
    // The same launcher name for another workspace is not its shortcut.
    EXPECT_FALSE(other.hasShortcut(place));
    other.removeShortcut(place);
    struct stat st;
    // The launcher must still be there: removing through the other workspace may not delete it.
    EXPECT_EQ(::stat(expected.c_str(), &st), 0);
    paths.removeShortcut(place);
    EXPECT_NE(::stat(expected.c_str(), &st), 0);
  }
  // Skipping comes last, so that the checks not needing the validator have already run.
  if (!validatorPresent) GTEST_SKIP() << "desktop-file-validate is not installed";
}

TEST_F(WorkspacePathsTest, DescribeFileNamesTheWorkspaceFile) {
  uitest::StringTable strings({{kWorkspaceFileTextId, "Workspace file = "}});
  WorkspacePaths paths;
  paths.setFileName("/w/Club.qvw");
  EXPECT_EQ(paths.describeFile(), u"Workspace file = /w/Club.qvw");
}

// A workspace saved with a password opens when a remembered password it
// carries proves its check, and is refused (and the client locked) when
// none does.
TEST_F(WorkspacePathsTest, AWorkspacesPasswordIsProvedByTheRememberedPasswordItCarries) {
  WorkspacePaths saved;
  saved.setPassword("pw");
  saved.setRememberPassword(true);
  RecordingItemSink sink;
  saved.writeItems(sink);
  const std::string* remembered = sink.find(kItemRememberedPassword);
  ASSERT_NE(remembered, nullptr);
  WorkspacePaths other;
  other.setPassword("another");
  // Writes a workspace file protected by the digest of the given settings and holding at most one
  // item, the remembered block. An ASSERT in here leaves only the lambda, not the test.
  auto save = [&](const std::string& path, const WorkspacePaths& settings, bool withRemembered) {
    workspace::Freezer freezer;
    ASSERT_TRUE(freezer.open(path.c_str(), settings.passwordDigest()));
    if (withRemembered) {
      std::int32_t id = 0;
      ASSERT_EQ(freezer.newItem(kItemRememberedPassword, &id), 0);
      ASSERT_EQ(
          freezer.writeItem(id, remembered->data(), static_cast<std::uint32_t>(remembered->size())),
          0);
    }
    ASSERT_TRUE(freezer.close());
  };
  // The first file carries a block that matches its password; the second is saved under "another"
  // and carries none.
  save(root_ + "/remembered.qvw", saved, true);
  save(root_ + "/forgotten.qvw", other, false);

  {
    workspace::Thawer thawer;
    EXPECT_EQ(thawer.read((root_ + "/remembered.qvw").c_str()), kStatusOk);
  }
  // Reading the file handed its block to the global object, which now knows the password's digest.
  // Both checks belong before the second read, which locks the client.
  EXPECT_TRUE(TheWorkspacePaths().checkPassword("pw"));
  EXPECT_FALSE(workspace::WorkspaceLocked());

  // The remembered "pw" does not prove another password.
  workspace::Thawer refused;
  EXPECT_EQ(refused.read((root_ + "/forgotten.qvw").c_str()),
            workspace::kStatusWorkspacePasswordRefused);
  EXPECT_TRUE(workspace::WorkspaceLocked());
}

}  // namespace
}  // namespace norvane
