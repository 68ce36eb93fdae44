/*
 * Checks the ring operations on MDI child windows in a test frame, with a fake service that maps
 * handles to ring data. The fixture's open creates a child, fills in its data and links it; the
 * window procedure records chosen messages in g_sent and unlinks the data when the window is
 * destroyed. Tests steer its answers through g_refusing and g_staying, then compare the recorded
 * messages, the ring walks and the windows still open.
 */
#include "Client/Program/Source/seams/PerWindowTestSupport.h"
#include "Client/Program/Source/seams/RecordWindowRings.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

// The record-window fake: PerWindow objects found by their window.
class FakeRecordWindows : public Recording<RecordWindowServices> {
 public:
  PerWindow* getPerWindow(WindowHandle window) override {
    auto it = windows.find(window);
    return it == windows.end() ? nullptr : it->second.get();
  }
  // Destroying a window does not erase its entry, so the data is still there when kMsgDestroy
  // unlinks it and lasts until the fixture goes.
  std::map<WindowHandle, std::unique_ptr<TestPerWindow>> windows;
};

FakeRecordWindows* g_fake = nullptr;
std::vector<std::pair<WindowHandle, std::uint32_t>> g_sent;
std::set<WindowHandle> g_refusing;
std::set<WindowHandle> g_staying;  // agree to close, then stay

// kMsgUser and field changes are answered with the window's own handle, which lets a test tell
// whose result a broadcast returned.
LResult RecordWindowProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgQueryEndSession:
    case kRecordFieldChanged:
    case kMsgUser:
      g_sent.emplace_back(window, message);
      if (message == kMsgQueryEndSession) return g_refusing.count(window) != 0 ? 0 : 1;
      return static_cast<LResult>(window);
    case kMsgClose:
      g_sent.emplace_back(window, message);
      // Returning here keeps the default handling, which would destroy the window, from running.
      if (g_staying.count(window) != 0) return 0;
      break;
    case kMsgMdiActivate:
      g_sent.emplace_back(window, message);
      break;
    case kMsgDestroy:
      // Without this, ring 0 would keep pointers to data that the fixture frees at the end of the
      // test.
      if (g_fake != nullptr) PerWindow::unlink(g_fake->getPerWindow(window), 0);
      break;
    default:
      break;
  }
  return DefMDIChildProc(window, message, wParam, lParam);
}

LFCB* const kDatabaseX = reinterpret_cast<LFCB*>(0x1000);
LFCB* const kDatabaseY = reinterpret_cast<LFCB*>(0x2000);

class Rings : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    RegisterClassOnce(WindowClass{"RingTestWindow", RecordWindowProc, 1});
    g_fake = &fake;
    g_sent.clear();
    g_refusing.clear();
    g_staying.clear();
    const ui_test::MdiTestFrame made = ui_test::MakeMdiTestFrame();
    frame = made.frame;
    client = made.client;
    SetFrameMainWindow(frame);
  }
  // The frame goes first, while g_fake is still set, so that its children's kMsgDestroy can unlink
  // them; otherwise the ring entry would carry over into the next test.
  void TearDown() override {
    DestroyWindow(frame);
    SetFrameMainWindow(0);
    g_fake = nullptr;
    ForgetWindowZOrder();
    ForgetZOrderSetting();
  }

  // A record window on the database, linked into ring 0 and active.
  WindowHandle open(const char* title, LFCB* database, std::uint32_t state = 0) {
    MdiCreateStruct create;
    create.className = "RingTestWindow";
    create.title = title;
    create.x = create.cx = kCwUseDefault;
    const auto window = static_cast<WindowHandle>(
        SendMessage(client, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
    auto per = std::make_unique<TestPerWindow>();
    per->window = window;
    per->database = database;
    per->state = state;
    // The ring keeps this raw pointer, which stays valid when the unique_ptr moves into the map.
    PerWindow::link(per.get());
    fake.windows[window] = std::move(per);
    return window;
  }
  PerWindow* per(WindowHandle window) { return fake.getPerWindow(window); }
  int sentTo(WindowHandle window, std::uint32_t message) {
    int n = 0;
    for (auto& [w, m] : g_sent) n += w == window && m == message ? 1 : 0;
    return n;
  }
  void setZOrder(int value) {
    ASSERT_EQ(WritePrivateProfileInt("Norvane", "ZOrder", value, nullptr), 1);
    // The setting is cached after its first reading, so a new value counts once the cached one is
    // dropped.
    ForgetZOrderSetting();
  }
  void activate(WindowHandle window) { SendMessage(client, kMsgMdiActivate, window, 0); }

  FakeRecordWindows fake;
  // Declared after fake, so its destructor runs while the fake it points to still exists.
  ScopedNeighbour<RecordWindowServices> installed{&fake};
  WindowHandle frame = 0;
  WindowHandle client = 0;
};

TEST_F(Rings, OneWindowHasNoNextAndABroadcastReachesOnlyIt) {
  const WindowHandle a = open("A", kDatabaseX);
  EXPECT_EQ(FirstWindow(), per(a));
  // Rings 0 to 3 give 0 because the window is alone, ring 4 because it is out of range.
  for (int ring = 0; ring <= 4; ++ring) EXPECT_EQ(PerWindow::nextInRing(a, ring), 0u) << ring;
  g_sent.clear();
  EXPECT_EQ(SendToRingWindows(a, 0, 0, kMsgUser, 0, 0), static_cast<LResult>(a));
  EXPECT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(PerWindow::sharingLevel(a, false), -1);
  // a + 999 has no entry in the fake, which sets -2 (no data) apart from -1 (no other window).
  EXPECT_EQ(PerWindow::sharingLevel(a + 999, false), -2);
  EXPECT_EQ(PerWindow::nextInRing(a + 999, 0), 0u);
  DestroyWindow(a);
  EXPECT_EQ(FirstWindow(), nullptr);
}

TEST_F(Rings, RingsLinkWindowsByDatabaseFormatFileAndFormat) {
  const WindowHandle a = open("A", kDatabaseX);
  const WindowHandle b = open("B", kDatabaseX, kPerWindowFlagged);
  const WindowHandle c = open("C", kDatabaseX);
  const WindowHandle d = open("D", kDatabaseY);
  const WindowHandle e = open("E", kDatabaseX);
  // b takes a's format file and format keys, c the format file key alone. Ring 1 has no key to
  // take, so d gets its own data back.
  EXPECT_EQ(PerWindow::joinRings(b, 3, a), per(a));
  EXPECT_EQ(PerWindow::joinRings(c, 2, a), per(a));
  EXPECT_EQ(PerWindow::joinRings(d, 1, a), per(d));

  struct Row {
    const char* name;
    WindowHandle window;
    bool flaggedOnly;
    int level;
  };
  // b is the one flagged window, so the flagged rows measure the tie to b: c reaches 2 through the
  // format file key both took from a, and b finds no other window and gets -1.
  const Row rows[] = {
      {"same format", a, false, 3},
      {"same format file", c, false, 2},
      {"same database", e, false, 1},
      {"nothing shared", d, false, 0},
      {"flagged shares format", a, true, 3},
      {"flagged shares file", c, true, 2},
      {"flagged on another database", d, true, 0},
      {"only itself flagged", b, true, -1},
  };
  for (const Row& row : rows)
    EXPECT_EQ(PerWindow::sharingLevel(row.window, row.flaggedOnly), row.level) << row.name;

  // Ring 1 from a: the windows on database X, in ring-0 order, back to a.
  std::vector<WindowHandle> ring1;
  for (WindowHandle w = PerWindow::nextInRing(a, 1); w != a; w = PerWindow::nextInRing(w, 1))
    ring1.push_back(w);
  EXPECT_EQ(std::set<WindowHandle>(ring1.begin(), ring1.end()), (std::set<WindowHandle>{b, c, e}));
  EXPECT_EQ(PerWindow::nextInRing(d, 1), 0u);

  // The broadcast skips the excepted window, which stands for its own result.
  g_sent.clear();
  // Ring 2 holds a, b and c. If c comes last, the result is c's handle, put in without a send;
  // otherwise it is b's answer.
  EXPECT_EQ(SendToRingWindows(a, 2, c, kMsgUser, 0, 0),
            static_cast<LResult>(PerWindow::nextInRing(c, 2) == a ? c : b));
  EXPECT_EQ(sentTo(a, kMsgUser) + sentTo(b, kMsgUser) + sentTo(c, kMsgUser), 2);
  EXPECT_EQ(sentTo(c, kMsgUser), 0);

  g_sent.clear();
  const std::uint16_t fields[] = {4, 9};
  BroadcastFieldChanges(this, fields, 2);
  // Two fields make two messages for each of the five windows, whatever their database.
  for (WindowHandle w : {a, b, c, d, e}) EXPECT_EQ(sentTo(w, kRecordFieldChanged), 2);
}

TEST_F(Rings, TheNextMemberRepresentsAGroupWhenItsRepresentativeCloses) {
  const WindowHandle a = open("A", kDatabaseX);
  const WindowHandle b = open("B", kDatabaseX);
  const WindowHandle c = open("C", kDatabaseX);
  PerWindow::joinRings(b, 3, a);
  PerWindow::joinRings(c, 3, a);
  // a represents the group, so its leaving hands the role to b or c. The result is false because
  // both are still in ring 0.
  EXPECT_FALSE(PerWindow::unlink(per(a), 0));
  PerWindow* heir = per(b)->ringLinks().formatKey;
  EXPECT_TRUE(heir == per(b) || heir == per(c));
  EXPECT_EQ(per(b)->ringLinks().formatKey, per(c)->ringLinks().formatKey);
  EXPECT_EQ(per(b)->ringLinks().formatFileKey, per(c)->ringLinks().formatFileKey);
  EXPECT_EQ(PerWindow::sharingLevel(b, false), 3);
  EXPECT_EQ(PerWindow::nextInRing(b, 3), c);
  EXPECT_EQ(PerWindow::nextInRing(c, 3), b);
  // A format change leaves rings 3 and 2 only.
  EXPECT_FALSE(PerWindow::unlink(per(c), 2));
  EXPECT_EQ(per(c)->ringLinks().formatKey, per(c));
  EXPECT_EQ(PerWindow::nextInRing(b, 3), 0u);
  EXPECT_EQ(PerWindow::nextInRing(b, 0), c);
  EXPECT_FALSE(PerWindow::unlink(per(b), 0));
  // The last one out empties ring 0, so the result turns true. The windows still exist, and their
  // later kMsgDestroy finds the data already unlinked.
  EXPECT_TRUE(PerWindow::unlink(per(c), 0));
  EXPECT_EQ(FirstWindow(), nullptr);
}

TEST_F(Rings, ADatabasesWindowsCloseTogetherOnlyWhenAllAgree) {
  const WindowHandle a = open("A", kDatabaseX);
  const WindowHandle b = open("B", kDatabaseX);
  const WindowHandle c = open("C", kDatabaseX);
  const WindowHandle d = open("D", kDatabaseY);
  g_refusing.insert(c);
  // b agrees and c refuses, so the asking ends before any kMsgClose is sent.
  EXPECT_FALSE(CloseRingWindows(a));
  for (WindowHandle w : {a, b, c, d}) {
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(sentTo(w, kMsgClose), 0);
  }
  EXPECT_EQ(sentTo(a, kMsgQueryEndSession), 0);
  EXPECT_EQ(sentTo(d, kMsgQueryEndSession), 0);

  g_refusing.clear();
  EXPECT_TRUE(CloseRingWindows(a));
  EXPECT_FALSE(IsWindow(b));
  EXPECT_FALSE(IsWindow(c));
  EXPECT_TRUE(IsWindow(a));
  EXPECT_TRUE(IsWindow(d));
  EXPECT_EQ(PerWindow::nextInRing(a, 1), 0u);
}

TEST_F(Rings, AWindowThatStaysOpenAfterAgreeingEndsTheClosing) {
  const WindowHandle a = open("A", kDatabaseX);
  const WindowHandle b = open("B", kDatabaseX);
  const WindowHandle c = open("C", kDatabaseX);
  g_staying.insert(b);
  // b is a's next, so the closing meets it first and stops there, before c is sent kMsgClose.
  EXPECT_FALSE(CloseRingWindows(a));
  EXPECT_EQ(sentTo(b, kMsgClose), 1);
  EXPECT_TRUE(IsWindow(b));
  EXPECT_TRUE(IsWindow(a));
  (void)c;
}

// As a filter, this leaves out the active window, where the walk starts at index 0.
bool NotActive(WindowHandle window) {
  return window != GetActiveMDIChild(FindMdiClient(GetFrameMainWindow()));
}

TEST_F(Rings, WindowListsNameTheRingsOtherWindowsByTheirIds) {
  const WindowHandle a = open("Cards & Notes", kDatabaseX);
  const WindowHandle d = open("Other", kDatabaseY);
  const std::string longTitle(60, 'x');
  const WindowHandle c = open(longTitle.c_str(), kDatabaseX);
  activate(a);
  // Registering keeps a pointer to this local, so it must be unregistered before the test ends.
  WindowListDescriptor list{5000, 100, 1, NotActive, nullptr};
  RegisterWindowList(&list);
  EXPECT_EQ(FindWindowListForId(5099), &list);
  EXPECT_EQ(FindWindowListForId(5100), nullptr);

  MenuHandle menu = CreatePopupMenu();
  AppendMenuW(menu, kMfString, 5000, u"x");
  FillWindowListMenu(&list, menu);
  ASSERT_EQ(GetMenuItemCount(menu), 1);
  EXPECT_EQ(GetMenuItemID(menu, 0), 5001);  // a is index 0, c index 1
  MenuItemInfo info;
  info.mask = kMiimString;
  GetMenuItemInfoW(menu, 0, true, &info);
  EXPECT_EQ(info.text, std::u16string(kWindowListMaxTitle, u'x'));
  EXPECT_EQ(FindWindowForListItem(&list, 5001), c);
  // The filter kept a out of the menu, yet its id still finds it; 5002 lies past the two windows
  // on database X.
  EXPECT_EQ(FindWindowForListItem(&list, 5000), a);
  EXPECT_EQ(FindWindowForListItem(&list, 5002), 0u);

  // "&" is listed as "+"; with no window accepted the placeholder stays.
  activate(c);
  FillWindowListMenu(&list, menu);
  GetMenuItemInfoW(menu, 0, true, &info);
  EXPECT_EQ(info.text, u"Cards + Notes");
  // d is alone on its database and the filter refuses it, so nothing is accepted.
  activate(d);
  MenuHandle placeholder = CreatePopupMenu();
  AppendMenuW(placeholder, kMfString, 5000, u"x");
  FillWindowListMenu(&list, placeholder);
  ASSERT_EQ(GetMenuItemCount(placeholder), 1);
  EXPECT_EQ(GetMenuItemID(placeholder, 0), 5000);
  UnregisterWindowList(&list);
  EXPECT_EQ(FindWindowListForId(5001), nullptr);
  DestroyMenu(menu);
  DestroyMenu(placeholder);
}

TEST_F(Rings, AWindowListWalksAtMostAHundredWindows) {
  std::vector<WindowHandle> windows;
  for (int i = 0; i < 102; ++i)
    windows.push_back(open(("W" + std::to_string(i)).c_str(), kDatabaseX));
  // With 200 ids on offer, the limit of 100 windows is the one that counts: 102 windows yield the
  // ids 6000 to 6099.
  WindowListDescriptor list{6000, 200, 0, nullptr, nullptr};
  MenuHandle menu = CreatePopupMenu();
  FillWindowListMenu(&list, menu);
  EXPECT_EQ(GetMenuItemCount(menu), kWindowListMaxWindows);
  EXPECT_EQ(GetMenuItemID(menu, 99), 6099);
  DestroyMenu(menu);
}

TEST_F(Rings, TheZOrderIsRestoredAsTheSettingSaysWithoutMovingOrActivating) {
  const WindowHandle a = open("A", kDatabaseX);
  const WindowHandle b = open("B", kDatabaseX);
  const WindowHandle c = open("C", kDatabaseX);
  ASSERT_EQ(GetChildWindows(client), (std::vector<WindowHandle>{c, b, a}));
  struct Row {
    const char* name;
    int setting;
    bool maximised;
    std::vector<WindowHandle> after;
  };
  // Each row brings the windows to c, a, b, then to a, b, c before restoring. Where the order is
  // restored, c goes behind the active a and b behind c, giving a, c, b; elsewhere a, b, c stays.
  const Row rows[] = {
      {"0: nothing remembered", 0, true, {a, b, c}},
      {"1: not maximised", 1, false, {a, b, c}},
      {"1: maximised", 1, true, {a, c, b}},
      {"2: always", 2, false, {a, c, b}},
  };
  for (const Row& row : rows) {
    setZOrder(row.setting);
    activate(c);
    activate(b);
    activate(a);
    activate(c);
    ASSERT_EQ(GetChildWindows(client), (std::vector<WindowHandle>{c, a, b})) << row.name;
    RememberWindowZOrder();  // c, a, b
    activate(b);
    activate(a);  // a, b, c
    if (row.maximised) SendMessage(a, kMsgSysCommand, kScMaximize, 0);
    // Taken after maximising, so a difference can come from the restoring alone.
    std::map<WindowHandle, Rect> places;
    for (WindowHandle w : {a, b, c}) GetChildRect(w, &places[w]);
    // Drops the activations recorded above; an entry after this would mean that restoring
    // activated a window.
    g_sent.clear();
    RestoreWindowZOrder();
    EXPECT_EQ(GetChildWindows(client), row.after) << row.name;
    EXPECT_EQ(GetActiveMDIChild(client), a) << row.name;
    EXPECT_TRUE(g_sent.empty()) << row.name;
    for (WindowHandle w : {a, b, c}) {
      Rect now;
      GetChildRect(w, &now);
      EXPECT_EQ(now, places[w]) << row.name;
    }
    // The next row must not start with a maximised, or the rule for a maximised child would apply
    // to it too.
    if (row.maximised) SendMessage(a, kMsgSysCommand, kScRestore, 0);
  }
}

}  // namespace
}  // namespace norvane
