/*
 * Checks how trust levels for macros are stored in the registry, found again and edited in a
 * dialog. A standard level is the unnamed value of \Server or \Local, a host's level the unnamed
 * value of its key below \Server, and a database's level a value named by its path. Lookups go
 * from the database to its host to the standard level. Standard levels are cached between calls,
 * so the base fixture forgets them around each test; the dialog fixture adds a window on top.
 */
#include "Client/Program/Source/frame/MacroTrustLevels.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Client/Program/Source/frame/WorkspaceSettingsTestSupport.h"
#include "Client/Program/Source/frame/Yarv.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/serverlink/MacroListRequests.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Platform/core/Registry.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

const std::string kSafety = "Software\\Norvane\\Norvane 3.0\\Macro Safety";

// An empty name addresses the key's unnamed value. A failed ASSERT here ends only this helper; the
// calling test goes on.
void Store(const std::string& below, const char* name, const char* text) {
  ASSERT_EQ(registry::WriteString(registry::kCurrentUser, kSafety + below, name, text),
            registry::kSuccess);
}

// The stored text, or "(none)" when the key or value is missing.
std::string Stored(const std::string& below, const char* name) {
  std::string text;
  if (registry::ReadString(registry::kCurrentUser, kSafety + below, name, &text) !=
      registry::kSuccess) {
    return "(none)";
  }
  // A value stored as empty text comes back as "", which the tests tell apart from the missing
  // value's "(none)".
  return text;
}

bool KeyExists(const std::string& below) {
  registry::Key key = 0;
  if (registry::OpenKey(registry::kCurrentUser, kSafety + below, &key) != registry::kSuccess) {
    return false;
  }
  registry::CloseKey(key);
  return true;
}

class TrustLevels : public frame_test::WorkspaceSettingsTest {
 protected:
  void SetUp() override {
    // The cached standard levels outlive a test, so they are dropped here and again in TearDown;
    // otherwise a test would see the level its predecessor had read.
    WorkspaceSettingsTest::SetUp();
    ForgetStandardTrustLevels();
  }
  void TearDown() override {
    ForgetStandardTrustLevels();
    WorkspaceSettingsTest::TearDown();
  }
};

TEST_F(TrustLevels, NamesReadInAnyLetterCaseAndOtherTextsAreNoLevel) {
  const struct {
    const char* text;
    // Levels rise from 1, least trusted, to 5; 0 stands for no level. The whole text must match,
    // so "Trusted " with its trailing space gives 0.
    int level;
  } rows[] = {{"Completely Untrusted", 1}, {"untrusted", 2}, {"TRUSTED", 3},  {"Highly Trusted", 4},
              {"completely trusted", 5},   {"", 0},          {"Trusted ", 0}, {"Fully Trusted", 0}};
  for (const auto& row : rows) EXPECT_EQ(TrustLevelFromName(row.text), row.level) << row.text;
  EXPECT_EQ(TrustLevelName(4), "Highly Trusted");
  EXPECT_EQ(TrustLevelName(0), "");
  // 6 is one past the highest level; like 0 it has no name.
  EXPECT_EQ(TrustLevelName(6), "");
  // A stored name in another case is understood where it is read.
  Store("\\Server\\host.example", "", "highly TRUSTED");
  Store("\\Server\\host.example", "/db/cards.fil", "cOMPLETELY uNTRUSTED");
  EXPECT_EQ(HostLevel("host.example"), 4);
  EXPECT_EQ(DatabaseLevel("host.example", "/db/cards.fil"), 1);
}

TEST_F(TrustLevels, AFreshProfileTrustsNoLoopbackServerAndTheLocalEngineFully) {
  EXPECT_EQ(ServerStandardLevel(), kTrustUntrusted);
  // Asking for the level must not create the key.
  EXPECT_FALSE(KeyExists("\\Server"));
  for (const char* host : {"localhost", "127.0.0.1", "host.example"}) {
    // The loopback names get no special treatment: with nothing stored, each host falls back to
    // the standard level of servers.
    EXPECT_EQ(EffectiveHostLevel(host), kTrustUntrusted) << host;
    EXPECT_EQ(EffectiveDatabaseLevel(host, "/db/cards.fil"), kTrustUntrusted) << host;
  }
  // Opened without a host: this computer's level.
  EXPECT_EQ(EffectiveDatabaseLevel("", "/data/cards.fil"), kTrustCompletelyTrusted);
  // A null host counts as no host, just like the empty one.
  EXPECT_EQ(EffectiveDatabaseLevel(nullptr, nullptr), kTrustCompletelyTrusted);
}

TEST_F(TrustLevels, StoredStandardLevelsAreReadOnceAndCached) {
  Store("\\Server", "", "Trusted");
  Store("\\Local", "", "Highly Trusted");
  EXPECT_EQ(ServerStandardLevel(), kTrustTrusted);
  EXPECT_EQ(LocalStandardLevel(), kTrustHighlyTrusted);
  // This writes past the cache, so the next query still answers Trusted until the cache is
  // forgotten.
  Store("\\Server", "", "Completely Untrusted");
  EXPECT_EQ(ServerStandardLevel(), kTrustTrusted);
  ForgetStandardTrustLevels();
  EXPECT_EQ(ServerStandardLevel(), kTrustCompletelyUntrusted);
  // A value that is too long for a level is none.
  Store("\\Local", "", "Completely Trusted, really and truly");
  // The cache still holds Highly Trusted from above; without this call the new text would not be
  // read.
  ForgetStandardTrustLevels();
  EXPECT_EQ(LocalStandardLevel(), kTrustCompletelyTrusted);
}

TEST_F(TrustLevels, SettingTheServerStandardLevelWritesUntrustedAsEmptyText) {
  SetServerStandardLevel(kTrustHighlyTrusted);
  EXPECT_EQ(Stored("\\Server", ""), "Highly Trusted");
  SetServerStandardLevel(kTrustUntrusted);
  EXPECT_EQ(Stored("\\Server", ""), "");
  // Makes the next query read the empty text back. It names no level (0), so the default for
  // servers, Untrusted, applies.
  ForgetStandardTrustLevels();
  EXPECT_EQ(ServerStandardLevel(), kTrustUntrusted);
  SetServerStandardLevel(kTrustNone);
  EXPECT_EQ(ServerStandardLevel(), kTrustUntrusted);
}

TEST_F(TrustLevels, AHostLevelEqualToTheStandardOneIsDeleted) {
  // Trusted differs from the standard level, Untrusted here, so it is written.
  SetHostLevel(kTrustTrusted, "host.example");
  EXPECT_EQ(Stored("\\Server\\host.example", ""), "Trusted");
  // The database has no value of its own and takes its host's level.
  EXPECT_EQ(EffectiveDatabaseLevel("host.example", "/db/a.fil"), kTrustTrusted);
  SetHostLevel(kTrustUntrusted, "host.example");
  EXPECT_EQ(Stored("\\Server\\host.example", ""), "(none)");
  SetHostLevel(kTrustHighlyTrusted, "host.example");
  // No level at all also deletes the value, whatever the standard level is.
  SetHostLevel(kTrustNone, "host.example");
  EXPECT_EQ(Stored("\\Server\\host.example", ""), "(none)");
  // No host, or one that would name a deeper key, writes nothing.
  SetHostLevel(kTrustTrusted, "");
  // Joined to the path, this host would name key b below key a, hence the check for \Server\a.
  SetHostLevel(kTrustTrusted, "a\\b");
  EXPECT_FALSE(KeyExists("\\Local"));
  EXPECT_FALSE(KeyExists("\\Server\\a"));
  EXPECT_EQ(HostLevel("a\\b"), kTrustNone);
}

TEST_F(TrustLevels, ADatabaseGivenItsServersLevelLosesItsOwnValue) {
  const char* db = "/db/cards.fil";
  SetHostLevel(kTrustTrusted, "host.example");
  SetDatabaseLevel(kTrustHighlyTrusted, "host.example", db);
  EXPECT_EQ(Stored("\\Server\\host.example", db), "Highly Trusted");
  EXPECT_EQ(EffectiveDatabaseLevel("host.example", db), kTrustHighlyTrusted);
  // The comparison is with the host's level, not the standard one: Trusted differs from the
  // standard Untrusted, yet the value goes because the host is Trusted too.
  SetDatabaseLevel(kTrustTrusted, "host.example", db);
  EXPECT_EQ(Stored("\\Server\\host.example", db), "(none)");
  EXPECT_EQ(EffectiveDatabaseLevel("host.example", db), kTrustTrusted);
  // The host's level given when nothing is stored writes nothing.
  SetDatabaseLevel(kTrustCompletelyTrusted, "", "/data/local.fil");
  EXPECT_FALSE(KeyExists("\\Local"));
  // Without a host the level to compare with is the local one, Completely Trusted, so Untrusted is
  // stored, and by its name rather than as empty text.
  SetDatabaseLevel(kTrustUntrusted, "", "/data/local.fil");
  EXPECT_EQ(Stored("\\Local", "/data/local.fil"), "Untrusted");
  SetDatabaseLevel(kTrustNone, "", "/data/local.fil");
  EXPECT_EQ(Stored("\\Local", "/data/local.fil"), "(none)");
}

// Opens the dialog over the same registry fixture. The window is destroyed before the base
// TearDown runs.
class SafetyLevelsDialog : public TrustLevels {
 protected:
  void SetUp() override {
    TrustLevels::SetUp();
    ui_test::EnsureUiThread();
  }
  WindowHandle open(const char* server) {
    // The server's name travels to the dialog procedure as the creation parameter; null means that
    // no server is given.
    dialog_ = UiCreateDialog(kStandardSafetyLevelsDialog, 0, &StandardSafetyLevelsProc,
                             reinterpret_cast<LParam>(server));
    return dialog_;
  }
  void TearDown() override {
    if (dialog_ != 0) DestroyWindow(dialog_);
    TrustLevels::TearDown();
  }
  std::u16string itemText(int control, int index) {
    // The message carries no buffer size, so an item's text must fit in 64 units with its
    // terminator.
    char16_t text[64] = {};
    SendDlgItemMessage(dialog_, control, kCbGetLbText, static_cast<WParam>(index),
                       reinterpret_cast<LParam>(text));
    return text;
  }
  WindowHandle dialog_ = 0;
};

TEST_F(SafetyLevelsDialog, ShowsBothLevelsAndOkWritesBoth) {
  Store("\\Server\\host.example", "", "Highly Trusted");
  ASSERT_NE(open("host.example"), 0u);
  EXPECT_EQ(SendDlgItemMessage(dialog_, kGeneralLevelBox, kCbGetCount, 0, 0), 5);
  // The server's box has one entry more, "As shown above", for a server without a level of its
  // own.
  EXPECT_EQ(SendDlgItemMessage(dialog_, kServerLevelBox, kCbGetCount, 0, 0), 6);
  EXPECT_EQ(itemText(kServerLevelBox, 0), u"As shown above");
  // The general list runs from most to least trusted: index 0 is level 5 and index 4 is level 1.
  EXPECT_EQ(itemText(kGeneralLevelBox, 0), u"Completely trusted");
  EXPECT_EQ(itemText(kGeneralLevelBox, 4), u"Completely untrusted");
  EXPECT_EQ(SelectedLevel(dialog_, kGeneralLevelBox), kTrustUntrusted);
  EXPECT_EQ(SelectedLevel(dialog_, kServerLevelBox), kTrustHighlyTrusted);

  SelectLevel(dialog_, kGeneralLevelBox, kTrustTrusted);
  SelectLevel(dialog_, kServerLevelBox, kTrustCompletelyUntrusted);
  SendMessage(dialog_, kMsgCommand, kIdOk, 0);
  EXPECT_EQ(Stored("\\Server", ""), "Trusted");
  EXPECT_EQ(Stored("\\Server\\host.example", ""), "Completely Untrusted");
  // The cache is not forgotten first: the level chosen in the dialog must take effect at once.
  EXPECT_EQ(ServerStandardLevel(), kTrustTrusted);
}

TEST_F(SafetyLevelsDialog, WithoutAServerItsBoxIsDisabledAndOnlyTheGeneralLevelIsWritten) {
  ASSERT_NE(open(nullptr), 0u);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, kServerLevelBox)));
  SelectLevel(dialog_, kGeneralLevelBox, kTrustHighlyTrusted);
  SendMessage(dialog_, kMsgCommand, kIdOk, 0);
  EXPECT_EQ(Stored("\\Server", ""), "Highly Trusted");
  // The general level is the one for servers; the local level stays untouched.
  EXPECT_EQ(Stored("\\Local", ""), "(none)");
}

TEST_F(SafetyLevelsDialog, AServerWithoutItsOwnLevelShowsAsShownAboveAndCancelWritesNothing) {
  ASSERT_NE(open("other.example"), 0u);
  EXPECT_EQ(SendDlgItemMessage(dialog_, kServerLevelBox, kCbGetCurSel, 0, 0), 0);
  SelectLevel(dialog_, kGeneralLevelBox, kTrustCompletelyTrusted);
  SendMessage(dialog_, kMsgCommand, kIdCancel, 0);
  EXPECT_FALSE(KeyExists("\\Server"));
}

// The level a format file's macros get through the lookup the frame
// installs: the database's own, else its server's, else the standard level
// of servers; asked once per list.
TEST_F(TrustLevels, MacroListsAskTheDatabasesLevelElseItsHostsElseTheStandardOneOnce) {
  linktest::QueueServer* server = linktest::QueueServer::create();
  ASSERT_NE(server, nullptr);
  server->signOn();
  InstallServerLinkQueries();
  // The rows run in order on one registry. The host level set by the second row still stands in
  // the third, which thereby shows that a database's own level wins over its host's.
  const struct {
    const char* path;
    std::function<void()> setUp;
    int expected;
  } cases[] = {
      {"/data/plain.fmt", [] {}, kTrustUntrusted},
      {"/data/hosted.fmt", [] { SetHostLevel(kTrustHighlyTrusted, "queue"); }, kTrustHighlyTrusted},
      {"/data/own.fmt",
       [] { SetDatabaseLevel(kTrustCompletelyUntrusted, "queue", "/data/own.fmt"); },
       kTrustCompletelyUntrusted},
  };
  for (const auto& c : cases) {
    // The level must be stored before the file is opened and its list first asked.
    c.setUp();
    RFORMATFILE* file = nullptr;
    ASSERT_EQ(RFORMATFILE::openOnServer(&file, server, c.path, nullptr, 0, false, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(file->macroTrustLevel(file->databaseMacros()), static_cast<std::uint32_t>(c.expected))
        << c.path;
    // Kept in the list: a later change does not reach it.
    SetDatabaseLevel(kTrustCompletelyTrusted, "queue", c.path);
    EXPECT_EQ(file->macroTrustLevel(file->databaseMacros()), static_cast<std::uint32_t>(c.expected))
        << c.path;
    file->Release();
  }
  // The lookup and the frame query are process-wide, so they are taken out again for later tests.
  InstallMacroTrustLookup(nullptr);
  InstallMainFrameQuery(nullptr);
  server->release();
}

}  // namespace
}  // namespace norvane
