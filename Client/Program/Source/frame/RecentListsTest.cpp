/*
 * Runs the recent lists against the registry and against menus, list boxes and list views. Each
 * test adds paths, then compares the order text, a stored value or the texts read back from a
 * control with what newest-first order gives. The expected letters assume lists that start out
 * empty, so the first path added has the letter a. Tests that need a database on show put a window
 * into the record window rings.
 */
#include "Client/Program/Source/frame/RecentLists.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/WorkspaceSettingsTestSupport.h"
#include "Client/Program/Source/seams/PerWindowTestSupport.h"
#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr const char* kRecentKey = "Software\\Norvane\\Norvane 3.0\\Open\\Recent";
constexpr const char* kHostClass = "RecentListHost";

LResult HostProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

// Gives "?" for an item that cannot be read, "-" for a separator and otherwise id and caption, so
// one comparison checks order, ids and captions together.
std::string MenuText(MenuHandle menu, int position) {
  MenuItemInfo info;
  info.mask = kMiimString | kMiimFType | kMiimId;
  if (!GetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, &info)) return "?";
  if ((info.type & kMftSeparator) != 0) return "-";
  return std::to_string(info.id) + " " + Utf16ToUtf8(info.text);
}

std::vector<std::string> MenuTexts(MenuHandle menu) {
  std::vector<std::string> out;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) out.push_back(MenuText(menu, i));
  return out;
}

std::vector<std::string> ListLines(WindowHandle list) {
  std::vector<std::string> out;
  const auto count = SendMessage(list, kLbGetCount, 0, 0);
  for (LResult i = 0; i < count; ++i) {
    // The reported length leaves out the final zero, which the control writes too, so the buffer
    // has one unit more than the text.
    std::u16string text(static_cast<std::size_t>(SendMessage(list, kLbGetTextLen, i, 0)), u'\0');
    std::vector<char16_t> buffer(text.size() + 1);
    SendMessage(list, kLbGetText, i, reinterpret_cast<LParam>(buffer.data()));
    out.push_back(Utf16ToUtf8(buffer.data()));
  }
  return out;
}

class RecentListTest : public frame_test::WorkspaceSettingsTest {
 protected:
  void SetUp() override {
    WorkspaceSettingsTest::SetUp();
    ui_test::EnsureUiThread();
  }
  // The windows leave the rings first because each holds a plain pointer to a database that the
  // next loop releases. The menu count goes back to 4 because one test lowers it to 2 and then 0.
  void TearDown() override {
    for (auto& window : windows_) PerWindow::unlink(window.get(), 0);
    for (selection::LFCB* d : databases_) selection::LFCB::safeRelease(d);
    if (server_ != nullptr) server_->release();
    SetRecentFilesInMenu(4);
    WorkspaceSettingsTest::TearDown();
  }
  // A record window in the rings showing a database opened on a queue.
  void showInWindow(const char* path) {
    if (server_ == nullptr) {
      server_ = linktest::QueueServer::create();
      server_->signOn();
      server_->takeSent();
    }
    DatabaseKey key;
    ROpenDataFile* file = nullptr;
    ASSERT_EQ(ROpenDataFile::openOnServer(&file, server_, path, 0, 0, nullptr, key, nullptr),
              kStatusOk);
    server_->takeSent();
    auto* database = new selection::LFCB();
    database->conversation = file;
    // This use belongs to databases_, and TearDown gives it back; the window gets the pointer
    // without a use of its own.
    database->addRef();
    databases_.push_back(database);
    windows_.push_back(std::make_unique<TestPerWindow>());
    windows_.back()->database = database;
    PerWindow::link(windows_.back().get());
  }
  // A File menu of "Open" and "Exit".
  static MenuHandle fileMenu() {
    // fillMenu inserts before the last item, so "Exit" has to stay last for entries to land
    // between the two. The caller destroys the menu.
    MenuHandle menu = CreatePopupMenu();
    AppendMenuW(menu, kMfString, 100, u"Open");
    AppendMenuW(menu, kMfString, 200, u"Exit");
    return menu;
  }

  RecentList& files = RecentFiles();
  linktest::QueueServer* server_ = nullptr;
  std::vector<selection::LFCB*> databases_;
  std::vector<std::unique_ptr<TestPerWindow>> windows_;
};

TEST_F(RecentListTest, ATwentySeventhDatabaseReplacesTheOldestAndKeepsTwentySixLetters) {
  // Free letters are handed out from a to z, so db1 has a and db26 has z, and the newest-first
  // order reads backwards through the alphabet.
  for (int i = 1; i <= 26; ++i) files.add(("/data/db" + std::to_string(i) + ".fil").c_str());
  EXPECT_EQ(files.order(), "zyxwvutsrqponmlkjihgfedcba");
  EXPECT_EQ(files.value('a'), "/data/db1.fil");
  // No letter is free now. The last one in the order, a, belongs to db1; it moves to the front and
  // its value is overwritten, which leaves b as the oldest.
  files.add("/data/db27.fil");
  EXPECT_EQ(files.order(), "azyxwvutsrqponmlkjihgfedcb");
  EXPECT_EQ(files.value('a'), "/data/db27.fil");
  EXPECT_EQ(files.value('b'), "/data/db2.fil");
  // The next one takes the new oldest letter.
  files.add("/data/db28.fil");
  EXPECT_EQ(files.order(), "bazyxwvutsrqponmlkjihgfedc");
  EXPECT_EQ(files.value('b'), "/data/db28.fil");
}

TEST_F(RecentListTest, AKnownDatabaseOnlyMovesItsLetterAndLetterCaseMakesAnotherFile) {
  files.add("/data/one.fil");
  files.add("norvane://Host.example/db/two.fil");
  files.add("/data/three.fil");
  ASSERT_EQ(files.order(), "cba");
  // The rows build on each other, so their order matters. From "cba", one.fil moves a to the front
  // ("acb"), a repeat changes nothing, the server path matches b despite its host's letter case
  // ("bac"), and ONE.fil matches nothing and takes the free letter d ("dbac").
  const struct {
    const char* name;
    const char* path;
    const char* order;
  } rows[] = {
      {"local, same path", "/data/one.fil", "acb"},
      {"already first", "/data/one.fil", "acb"},
      {"server, host in other case", "norvane://host.EXAMPLE/db/two.fil", "bac"},
      {"local, other letter case", "/data/ONE.fil", "dbac"},
  };
  for (const auto& row : rows) {
    files.add(row.path);
    EXPECT_EQ(files.order(), row.order) << row.name;
  }
  // A move leaves the stored value alone: b keeps the host spelling it was first added with.
  EXPECT_EQ(files.value('b'), "norvane://Host.example/db/two.fil");
  EXPECT_EQ(files.value('d'), "/data/ONE.fil");
}

TEST_F(RecentListTest, ARemovedEntryKeepsItsValueButIsNoLongerListed) {
  files.add("/data/one.fil");
  files.add("/data/two.fil");
  files.remove('a');
  files.remove('q');  // not in the list: nothing
  EXPECT_EQ(files.order(), "b");
  EXPECT_EQ(files.value('a'), "/data/one.fil");
  std::string stored;
  EXPECT_EQ(registry::ReadString(registry::kCurrentUser, kRecentKey, "a", &stored),
            registry::kSuccess);

  MenuHandle menu = fileMenu();
  EXPECT_EQ(files.fillMenu(menu, true), 1);
  EXPECT_EQ(MenuTexts(menu),
            (std::vector<std::string>{"100 Open", "1330 /data/two.fil", "200 Exit"}));
  DestroyMenu(menu);
  // Adding it again gives it a new letter.
  files.add("/data/one.fil");
  // A letter is free when the order text lacks it. The value left under a does not reserve it, so
  // a is taken again.
  EXPECT_EQ(files.order(), "ab");
}

TEST_F(RecentListTest, OpenDatabasesAreLeftOutOfTheFileMenuAndTheNumbersStayConsecutive) {
  files.add("/data/one.fil");
  files.add("/data/two");  // shown with the database extension
  files.add("/data/three.fil");
  files.add("norvane://");  // cannot be split
  files.add("/data/four.fil");
  showInWindow("/data/two.fil");
  showInWindow("/data/other.fil");

  // The order is "edcba": four is listed, d cannot be split, three is listed, b is on show as
  // two.fil, and one is listed. A skipped entry uses up neither an id nor a number. The window on
  // other.fil matches no entry.
  MenuHandle menu = fileMenu();
  EXPECT_EQ(files.fillMenu(menu, false), 3);
  EXPECT_EQ(MenuTexts(menu),
            (std::vector<std::string>{"100 Open", "1330 &1. four.fil", "1331 &2. three.fil",
                                      "1332 &3. one.fil", "-", "200 Exit"}));
  char path[64];
  const struct {
    int n;
    const char* path;
  } picks[] = {{0, "/data/four.fil"}, {1, "/data/three.fil"}, {2, "/data/one.fil"}, {3, ""}};
  // nthUnopened has to skip the same entries as the menu, or item 1332 would open something other
  // than one.fil. Index 3 is past the last listed entry and gives an empty text.
  for (const auto& pick : picks) {
    files.nthUnopened(pick.n, path, sizeof path);
    EXPECT_STREQ(path, pick.path) << pick.n;
  }

  // Rebuilding replaces the entries and their separator; a smaller count
  // lists fewer.
  SetRecentFilesInMenu(2);
  EXPECT_EQ(files.fillMenu(menu, false), 2);
  EXPECT_EQ(MenuTexts(menu), (std::vector<std::string>{"100 Open", "1330 &1. four.fil",
                                                       "1331 &2. three.fil", "-", "200 Exit"}));
  SetRecentFilesInMenu(0);
  EXPECT_EQ(files.fillMenu(menu, false), 0);
  EXPECT_EQ(MenuTexts(menu), (std::vector<std::string>{"100 Open", "200 Exit"}));
  DestroyMenu(menu);
}

TEST_F(RecentListTest, AnEmptyListAddsNoSeparatorAndAMenuWithoutEntriesKeepsItsItems) {
  MenuHandle menu = fileMenu();
  // This separator does not belong to recent entries. Removal starts from item 1330, and as there
  // is none here the separator has to survive both calls.
  InsertMenuW(menu, 1, kMfByPosition | kMfSeparator, 0, u"");
  RemoveRecentMenuItems(menu);
  EXPECT_EQ(MenuTexts(menu), (std::vector<std::string>{"100 Open", "-", "200 Exit"}));
  EXPECT_EQ(files.fillMenu(menu, false), 0);
  EXPECT_EQ(MenuTexts(menu), (std::vector<std::string>{"100 Open", "-", "200 Exit"}));
  DestroyMenu(menu);
}

TEST_F(RecentListTest, FillShowsTitlesWithTheirServerOrFolder) {
  files.add("/data/one.fil");
  files.add("norvane://host.example/db/two.fil");
  RegisterClassOnce(WindowClass{kHostClass, HostProc, 1});
  const WindowHandle host = CreateWindowEx(0, kHostClass, "", 0, 0, 0, 300, 300, 0, 0, nullptr);
  WindowHandle list = CreateWindowEx(0, "ListBox", "", kWsChild, 0, 0, 200, 100, host, 1, nullptr);
  ASSERT_NE(list, 0u);
  files.fill(list, RecentFillMode::kListBox);
  // Tabs part title, place and path. A local folder has two spaces in front where a server entry
  // has "Server: ".
  EXPECT_EQ(ListLines(list), (std::vector<std::string>{
                                 "two.fil\tServer: host.example\tnorvane://host.example/db/two.fil",
                                 "one.fil\t  /data\t/data/one.fil"}));
  SendMessage(list, kLbResetContent, 0, 0);
  files.fill(list, RecentFillMode::kPlain);
  EXPECT_EQ(ListLines(list),
            (std::vector<std::string>{"norvane://host.example/db/two.fil", "/data/one.fil"}));
  DestroyWindow(host);
}

TEST_F(RecentListTest, TheListViewShowsNameLocationAndPlaceWithTheLetterAsData) {
  files.add("/data/one.fil");
  files.add("norvane://host.example/db/a-rather-longer-name.fil");
  files.add("/data/gone.fil");
  files.remove('c');
  RegisterClassOnce(WindowClass{kHostClass, HostProc, 1});
  const WindowHandle host = CreateWindowEx(0, kHostClass, "", 0, 0, 0, 400, 300, 0, 0, nullptr);
  const WindowHandle view =
      CreateWindowEx(0, "SysListView32", "", kWsChild, 0, 0, 360, 200, host, 1, nullptr);
  files.fill(view, RecentFillMode::kListView);
  ASSERT_EQ(SendMessage(view, kLvmGetItemCount, 0, 0), 2);
  // This message takes the row from wParam and the column from the structure, unlike kLvmGetItem
  // below, which reads the row from the structure.
  auto text = [&](int item, int column) {
    char16_t buffer[80] = {};
    ListViewItem info;
    info.subItem = column;
    info.text = buffer;
    info.textMax = 80;
    SendMessage(view, kLvmGetItemText, static_cast<WParam>(item), reinterpret_cast<LParam>(&info));
    return Utf16ToUtf8(buffer);
  };
  EXPECT_EQ(text(0, 0), "a-rather-longer-name.fil");
  EXPECT_EQ(text(0, 1), "host.example");
  EXPECT_EQ(text(0, 2), "1");
  EXPECT_EQ(text(1, 0), "one.fil");
  EXPECT_EQ(text(1, 1), "/data");
  EXPECT_EQ(text(1, 2), "2");
  ListViewItem data;
  data.mask = kLvifParam;
  data.item = 1;
  SendMessage(view, kLvmGetItem, 0, reinterpret_cast<LParam>(&data));
  EXPECT_EQ(data.data, 'a');
  // The name column fits the longest title; the location takes the rest.
  const LResult name = SendMessage(view, kLvmGetColumnWidth, 0, 0);
  const LResult location = SendMessage(view, kLvmGetColumnWidth, 1, 0);
  const LResult place = SendMessage(view, kLvmGetColumnWidth, 2, 0);
  EXPECT_GT(name, place);
  EXPECT_GT(location, 0);
  DestroyWindow(host);
}

TEST_F(RecentListTest, ARememberedLocalDatabaseAlsoRemembersItsFolder) {
  RecentList& folders = RecentFolders();
  RememberRecentDatabase("/data/cards/one.fil");
  RememberRecentDatabase("norvane://host.example/db/two.fil");
  RememberRecentDatabase("/data/cards/three.fil");
  EXPECT_EQ(files.order(), "cba");
  // Both local files lie in /data/cards, so the second finds the folder already listed under a.
  // The server database adds no folder.
  EXPECT_EQ(folders.order(), "a");
  EXPECT_EQ(folders.value('a'), "/data/cards");
  MenuHandle popup = CreatePopupMenu();
  AppendMenuW(popup, kMfString, 99, u"Browse...");
  EXPECT_EQ(folders.fillMenu(popup, true), 1);
  EXPECT_EQ(MenuTexts(popup), (std::vector<std::string>{"1330 /data/cards", "99 Browse..."}));
  DestroyMenu(popup);
}

TEST_F(RecentListTest, TheSortColumnIsWrittenBackOnlyWhenItChanged) {
  const std::string key = std::string(kRecentKey);
  // The column is read once and then kept, so a value from an earlier test has to be dropped
  // before the registry is set up.
  ForgetRecentSortColumn();
  ASSERT_EQ(registry::WriteDword(registry::kCurrentUser, key, "Sort", 1), registry::kSuccess);
  EXPECT_EQ(RecentSortColumn(), 1);
  // Another program's change is not overwritten by an unchanged column.
  ASSERT_EQ(registry::WriteDword(registry::kCurrentUser, key, "Sort", 2), registry::kSuccess);
  SaveRecentSortColumn();
  std::uint32_t stored = 0;
  ASSERT_EQ(registry::ReadDword(registry::kCurrentUser, key, "Sort", &stored), registry::kSuccess);
  EXPECT_EQ(stored, 2u);
  SetRecentSortColumn(7);  // no column: ignored
  EXPECT_EQ(RecentSortColumn(), 1);
  // The column read was 1. Only the last setting counts: 0 differs from 1, so the save touches the
  // registry, and afterwards "Sort" can no longer be read as a number.
  SetRecentSortColumn(2);
  SetRecentSortColumn(0);
  SaveRecentSortColumn();
  EXPECT_NE(registry::ReadDword(registry::kCurrentUser, key, "Sort", &stored), registry::kSuccess);
  ForgetRecentSortColumn();
}

}  // namespace
}  // namespace norvane
