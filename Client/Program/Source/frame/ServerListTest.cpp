/*
 * Checks loading and saving of the server list with real list box and edit controls on a bare test
 * page. Each test prepares the ini file or the registry, loads a page, and compares the controls,
 * the state flags and what SaveServers then stores. The fixture clears the ini section before and
 * after each test and destroys the pages the test made. StoredServers reads the registry on its
 * own, so saving is not checked through LoadServers.
 */
#include "Client/Program/Source/frame/ServerList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/WorkspaceSettingsTestSupport.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr const char* kPageClass = "ServerListTestPage";
// Spelled out rather than built from kProgramKeyPath, so moving the stored key makes these tests
// fail.
const std::string kServersKey = "Software\\Norvane\\Norvane 3.0\\Servers";

LResult PageProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

// The registry's list: the typed server, then "1", "2", ... until the
// first missing one.
std::vector<std::string> StoredServers() {
  // Element 0 is the typed server and element n the value named n. "(none)" tells an absent
  // default value from an empty one.
  std::vector<std::string> out;
  std::string text;
  out.push_back(registry::ReadString(registry::kCurrentUser, kServersKey, "", &text) ==
                        registry::kSuccess
                    ? text
                    : "(none)");
  for (int n = 1; registry::ReadString(registry::kCurrentUser, kServersKey, std::to_string(n),
                                       &text) == registry::kSuccess;
       ++n) {
    out.push_back(text);
  }
  return out;
}

class ServerListTest : public frame_test::WorkspaceSettingsTest {
 protected:
  void SetUp() override {
    WorkspaceSettingsTest::SetUp();
    ui_test::EnsureUiThread();
    ini_ = GetPrivateIniPath();
    std::filesystem::create_directories(std::filesystem::path(ini_).parent_path());
    // A null key name removes the whole section, so entries left in the file cannot reach a test.
    WriteIniString("Servers", nullptr, nullptr, ini_);
    RegisterClassOnce(WindowClass{kPageClass, PageProc, 1});
  }
  void TearDown() override {
    for (WindowHandle page : pages_) DestroyWindow(page);
    WriteIniString("Servers", nullptr, nullptr, ini_);
    WorkspaceSettingsTest::TearDown();
  }
  // A page with the sorted server list and the server edit.
  WindowHandle makePage() {
    const WindowHandle page = CreateWindowEx(0, kPageClass, "", 0, 0, 0, 300, 200, 0, 0, nullptr);
    // The list box sorts its entries, so the expected lists below are in alphabetical order, not
    // in the order of adding.
    CreateWindowEx(0, "ListBox", "", kWsChild | kLbsSort, 0, 0, 200, 100, page, kServerListBox,
                   nullptr);
    CreateWindowEx(0, "Edit", "", kWsChild, 0, 110, 200, 20, page, kServerEdit, nullptr);
    // Kept for TearDown, which destroys the page even when a failed assertion ends the test early.
    pages_.push_back(page);
    return page;
  }
  static std::vector<std::string> listed(WindowHandle page) {
    std::vector<std::string> out;
    const WindowHandle list = GetDlgItem(page, kServerListBox);
    for (LResult i = 0; i < SendMessage(list, kLbGetCount, 0, 0); ++i) {
      // The fixed buffer relies on the tests' names staying under 128 characters.
      char16_t text[128] = {};
      SendMessage(list, kLbGetText, static_cast<WParam>(i), reinterpret_cast<LParam>(text));
      out.push_back(Utf16ToUtf8(text));
    }
    return out;
  }
  static std::string typed(WindowHandle page) {
    return Utf16ToUtf8(GetDlgItemText(page, kServerEdit));
  }

  std::string ini_;
  std::vector<WindowHandle> pages_;
};

TEST_F(ServerListTest, TheIniListMovesToTheRegistryOnce) {
  WriteIniString("Servers", "Server1", "zeta.example", ini_);
  WriteIniString("Servers", "Server2", "old.public.example", ini_);
  WriteIniString("Servers", "Server3", "alpha.example", ini_);
  // "Server4" is missing, so reading stops before this entry.
  WriteIniString("Servers", "Server5", "after-a-gap.example", ini_);
  WriteIniString("Servers", "Server", "alpha.example", ini_);
  WriteSettingsText("Open", "Public Server", "cards.public.example");
  WriteSettingsText("Open", "Public Server Domain", ".public.example");

  const WindowHandle page = makePage();
  ServerListState state;
  LoadServers(page, &state);
  // Of the ini names, "zeta.example" and "alpha.example" remain: "old.public.example" ends with
  // the service domain. The public server ends with it too but is added afterwards, past that
  // filter.
  EXPECT_EQ(listed(page),
            (std::vector<std::string>{"alpha.example", "cards.public.example", "zeta.example"}));
  EXPECT_EQ(typed(page), "alpha.example");
  EXPECT_TRUE(state.changed);
  EXPECT_TRUE(state.removeIniSection);
  EXPECT_GT(SendDlgItemMessage(page, kServerListBox, kLbGetHorizontalExtent, 0, 0), 0);

  SaveServers(page, state);
  // "alpha.example" comes twice because the first is the typed server and the second is list entry
  // "1".
  EXPECT_EQ(StoredServers(), (std::vector<std::string>{"alpha.example", "alpha.example",
                                                       "cards.public.example", "zeta.example"}));
  char text[64] = {};
  // A length of 0 with an empty default shows that the entry went with its section.
  EXPECT_EQ(ReadIniString("Servers", "Server1", "", text, sizeof text, ini_), 0u);

  // From now on the registry holds the list, whatever the ini file says.
  WriteIniString("Servers", "Server1", "late.example", ini_);
  const WindowHandle again = makePage();
  ServerListState next;
  LoadServers(again, &next);
  // "late.example" is absent, because the existing key keeps LoadServers from reading the ini
  // file.
  EXPECT_EQ(listed(again), listed(page));
  EXPECT_FALSE(next.changed);
  EXPECT_FALSE(next.removeIniSection);
}

TEST_F(ServerListTest, NoServerIsListedThatNobodyChose) {
  EXPECT_EQ(DefaultPublicServer(), "");
  EXPECT_EQ(DefaultPublicServerDomain(), "");
  WriteIniString("Servers", "Server1", "mine.example", ini_);
  const WindowHandle page = makePage();
  ServerListState state;
  LoadServers(page, &state);
  // An empty service domain leaves every name in.
  EXPECT_EQ(listed(page), (std::vector<std::string>{"mine.example"}));
  EXPECT_EQ(typed(page), "");
  SaveServers(page, state);
  // The edit was empty, so the default value was never written, while the list was.
  EXPECT_EQ(StoredServers(), (std::vector<std::string>{"(none)", "mine.example"}));
}

TEST_F(ServerListTest, TheRegistryListSkipsEmptyEntriesAndAnUnchangedListKeepsItsValues) {
  // An empty "2" is to be skipped without ending the list, whereas the missing "4" ends it before
  // "5".
  registry::WriteString(registry::kCurrentUser, kServersKey, "1", "b.example");
  registry::WriteString(registry::kCurrentUser, kServersKey, "2", "");
  registry::WriteString(registry::kCurrentUser, kServersKey, "3", "a.example");
  registry::WriteString(registry::kCurrentUser, kServersKey, "5", "beyond.example");
  const WindowHandle page = makePage();
  ServerListState state;
  LoadServers(page, &state);
  EXPECT_EQ(listed(page), (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_FALSE(state.changed);
  SetDlgItemText(page, kServerEdit, u"typed.example");
  SaveServers(page, state);
  // With changed false only the typed server is written. The stored order b, empty, a therefore
  // survives, although the list box shows a before b.
  EXPECT_EQ(StoredServers(),
            (std::vector<std::string>{"typed.example", "b.example", "", "a.example"}));

  // A changed list is written whole, in list order, without the old values.
  AddServerName(page, &state, "c.example");
  // AddServerName does not set this flag; whoever edits the list has to, or SaveServers leaves the
  // numbered values alone.
  state.changed = true;
  SaveServers(page, state);
  // The three names are renumbered from 1 in sorted order, and the empty "2" is gone because it
  // never entered the list box.
  EXPECT_EQ(StoredServers(),
            (std::vector<std::string>{"typed.example", "a.example", "b.example", "c.example"}));
  std::string beyond;
  // "5" was never listed, so only deleting the whole key can have removed it.
  EXPECT_NE(registry::ReadString(registry::kCurrentUser, kServersKey, "5", &beyond),
            registry::kSuccess);
}

}  // namespace
}  // namespace norvane
