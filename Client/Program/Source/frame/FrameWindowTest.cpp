/*
 * Creates a real frame window for each fixture test, drives it with the messages the client would
 * send or post, and checks the effects. The fixture puts recording fakes in place of the frame's
 * neighbours (automation, scripting, DDE, record windows, server release), and child windows with
 * a logging procedure play the record windows. Sent messages act at once, while posted ones wait
 * for ui_test::Pump, so many tests check before and after a pump. Window procedures and command
 * handlers cannot reach the fixture, so they write to globals that SetUp resets. A test that
 * changes a global, a setting or a shared toolbar set puts it back itself.
 */
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/menus/FrameMenus.h"
#include "Client/Program/Source/frame/menus/MenuHelp.h"
#include "Client/Program/Source/frame/toolbar/ToolbarItemDisplay.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <cstdlib>

#include <cstring>

#include <sys/stat.h>
#include <cctype>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameParts.h"
#include "Client/Program/Source/frame/FrameTestSupport.h"
#include "Client/Program/Source/frame/MainLoop.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/toolbar/SpecialMenu.h"
#include "Client/Program/Source/frame/toolbar/Toolbar.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/scripting/MacroRecorder.h"
#include "Client/Program/Source/seams/DdeServices.h"
#include "Client/Program/Source/seams/FileOpenRequest.h"
#include "Client/Program/Source/seams/PerWindowTestSupport.h"
#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/commands/CommandList.h"
#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/HelpTestSupport.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Components/qorv3msg/NorvaneMessageInstance.h"
#include "Platform/core/ForkedPeer.h"
#include "Platform/core/GlobalAtoms.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/ClipboardViewer.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/ShellOpen.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr const char* kChildClass = "FrameTestRecordWindow";

// What the record-window stand-ins heard, by window.
struct ChildLog {
  // In order of arrival. Only the private range 992 to 1354 and the end-session question are
  // logged, so a test may compare the whole vector without meeting ordinary window traffic.
  std::map<WindowHandle, std::vector<std::uint32_t>> heard;
  std::map<WindowHandle, LResult> endSessionAnswer;  // 1 unless set
};
// childProc is a plain function with no way to the fixture, so SetUp points this at the running
// test's log. While it is null the windows log nothing and fall through to the default procedure.
ChildLog* g_children = nullptr;
// The bar the record-window stand-ins ask for (null: the frame's own).
MenuHandle g_childMenu = nullptr;

LResult childProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  // A viewing record window with the frame's own toolbar and Special menu.
  if (message == kRecordFrameQuery) {
    // These queries return before the log below is reached, so they leave no trace in it and do
    // not get its blanket answer of 1.
    if (wParam == 0) return reinterpret_cast<LResult>(g_childMenu);
    return wParam == 5 ? kSetModeViewing : 0;
  }
  // Both ends are included. The answer 1 tells the frame the message was taken; nothing is passed
  // on to the default MDI procedure.
  if (g_children != nullptr && message >= kFramePrivateFirst && message <= kFramePrivateLast) {
    g_children->heard[window].push_back(message);
    return 1;
  }
  if (g_children != nullptr && message == kMsgQueryEndSession) {
    g_children->heard[window].push_back(message);
    // find, not operator[]: indexing would insert a 0 for a window with no answer set, and 0 is
    // the refusal to close.
    auto it = g_children->endSessionAnswer.find(window);
    return it == g_children->endSessionAnswer.end() ? 1 : it->second;
  }
  return DefMDIChildProc(window, message, wParam, lParam);
}

// Record windows are the windows given a PerWindow here.
class TestRecordWindows : public Recording<RecordWindowServices> {
 public:
  // The map owns nothing: tests enter the addresses of their own local objects.
  std::map<WindowHandle, PerWindow*> windows;
  // Null for a window that is not in the map is what marks it as no record window; a tag change,
  // for instance, then skips it.
  PerWindow* getPerWindow(WindowHandle window) override {
    auto it = windows.find(window);
    return it == windows.end() ? nullptr : it->second;
  }
};

class TestAutomation : public Recording<FrameAutomation> {
 public:
  int maintenance = 0;
  // Compared with the whole name. The open is still logged, because internalOpenFile notes the
  // name before it decides on the status.
  std::string failing;  // the name whose open fails
  std::u16string helpLocation;
  std::vector<std::string> opened;
  int activeMaintenanceState() override { return maintenance; }
  std::u16string activeHelpLocation() override { return helpLocation; }
  HRESULT internalOpenFile(WindowHandle, std::uint32_t, const char* name, const char*, const char*,
                           const char*, const char*, const void*) override {
    opened.emplace_back(name);
    return opened.back() == failing ? E_FAIL : S_OK;
  }
};

class TestScripting : public Recording<ScriptingServices> {
 public:
  MacroContext context;
  bool playing = false;
  // A null context means that no macro is playing; the frame's choice between the two play
  // commands hangs on this answer alone.
  MacroContext* currentMacroContext() override { return playing ? &context : nullptr; }
};

class TestParts : public Recording<FrameParts> {
 public:
  // Pointers are only noted and never followed, so a test may name any address as its server and
  // count how often it was let go.
  std::vector<IRServer*> released;
  void releaseServer(IRServer* server, ServerCallbackNode*, const char*) override {
    released.push_back(server);
  }
};

// The handler of the ids the tests send; it records the ids it was asked for.
struct SeenIds {
  std::vector<std::uint32_t> ids;
};
// Outlives the tests, so SetUp empties it before each one; otherwise ids of an earlier test would
// show up in the comparisons.
SeenIds g_seen;

class TestHandler final : public CommandHandler {
 public:
  // Ids outside this list find no handler here. A test that sends a new command id through the
  // dispatch must add it, or the id will not be recorded.
  bool handles(std::uint32_t id) override {
    return id == 8912 || id == 9014 || id == 811 || id == 40005 || id == 1701;
  }
  // Answers a success code without a command object, so the id counts as handled while nothing
  // enters a command list. Tests of the dispatch therefore leave no command behind for TearDown to
  // complain about.
  HRESULT execute(WindowHandle, std::uint32_t id, Command** out) override {
    g_seen.ids.push_back(id);
    *out = nullptr;
    return 1;
  }
};
// Nothing here refers to this object again: it takes part through its construction alone, and as a
// static it stays valid for the whole run.
TestHandler g_handler;

// Gives back the two statuses it was built with. A prerun of 1 sends it to the frame's list, 0 to
// the active record window's list, and a failure keeps it from running at all; a start of
// COMMAND_PENDING leaves it in its list until cancel.
class PendingCommand : public Command {
 public:
  PendingCommand(HRESULT prerunStatus, HRESULT startStatus)
      : prerun_(prerunStatus), start_(startStatus) {}
  HRESULT prerun() override { return prerun_; }
  HRESULT start() override {
    // The stored status must match the returned one, because cancel looks at the stored status to
    // see whether the command still runs.
    setStatus(start_);
    return start_;
  }
  // A cancel ends the command, as a real command's does, so that it leaves
  // the frame's list and no later test finds it there.
  void cancel() override {
    // A command that has already ended is left alone, so a second cancel neither overwrites its
    // status nor completes it twice.
    if (storedStatus() != COMMAND_PENDING) return;
    setStatus(kHresultCancelled);
    complete();
  }

 private:
  HRESULT prerun_;
  HRESULT start_;
};

// The neighbours are members, so they are in place before SetUp creates the frame and stay until
// after TearDown has destroyed it; calls made during creation and destruction are recorded too.
// Each ScopedNeighbour is declared after the object it points to and so is undone before that
// object goes.
class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    // Tests that shut the client down leave quitFlag set. A fresh state keeps that, and any old
    // frame handle, out of the next test.
    Startup() = StartupState{};
    // Set before any child window can exist, so no message to one is missed.
    g_children = &children;
    g_seen.ids.clear();
    RegisterClassOnce(WindowClass{kChildClass, childProc, 1});
    frame = CreateFrameWindow();
    ASSERT_NE(frame, 0u);
    // A fixed size makes the layout checks repeatable, and the pump below lets everything that
    // creation posted take effect before the test body starts.
    MoveWindow(frame, 0, 0, 800, 600, false);
    ShowWindow(frame, kSwShowNormal);
    ui_test::Pump();
  }
  void TearDown() override {
    EXPECT_EQ(FrameCommandList().current(), nullptr) << "a command was left for the next test";
    // Several tests destroy the frame or shut it down themselves, and others store a new frame in
    // this member; the check covers both.
    if (IsWindow(frame)) DestroyWindow(frame);
    ui_test::Pump();  // takes the quit message the frame's end posts
    // Cleared only after the frame and its children are gone, since the log is a member that ends
    // with the fixture while the window procedure stays registered.
    g_children = nullptr;
    Startup() = StartupState{};
  }

  // Sends the MDI client a create request and returns the new window, or 0 on failure. The struct
  // may live on the stack because the message is sent, not posted. The frame's activeChild stays 0
  // after this; a test that needs an active record window calls activate as well.
  WindowHandle addChild() {
    MdiCreateStruct create;
    create.className = kChildClass;
    create.title = "Record window";
    // With the default value for x and cx the MDI client chooses place and size itself, and y and
    // cy do not matter.
    create.x = create.cx = kCwUseDefault;
    return static_cast<WindowHandle>(
        SendMessage(TheFrame().mdiClient, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
  }
  // Sends the notice that sets FrameState::activeChild. It works on the frame's bookkeeping only
  // and is independent of which window has the focus.
  void activate(WindowHandle child) {
    SendMessage(frame, kFrameStatusUsers, kActiveChildChanged, child);
  }

  // The texts the message boxes are compared with, by string id. %X prints the status as
  // upper-case hex, so 0x80004005 in text 4506 becomes "Cannot open (80004005)".
  uitest::StringTable strings{{{4200, "Norvane"},
                               {4272, "rebuilt: no changes"},
                               {4275, "rebuilt: limited"},
                               {4505, "Open"},
                               {4506, "Cannot open (%X)"},
                               {4676, "Command failed %X"}}};
  uitest::RecordingBoxes boxes;
  TestAutomation automation;
  TestScripting scripting;
  TestParts parts;
  TestRecordWindows recordWindows;
  Recording<DdeServices> dde;
  ScopedNeighbour<AutomationServices> automation_{&automation};
  ScopedNeighbour<ScriptingServices> scripting_{&scripting};
  ScopedNeighbour<FrameParts> parts_{&parts};
  ScopedNeighbour<RecordWindowServices> recordWindows_{&recordWindows};
  ScopedNeighbour<DdeServices> dde_{&dde};
  ChildLog children;
  WindowHandle frame = 0;
};

std::string className(WindowHandle window) {
  std::string name;
  GetWindowClassName(window, &name);
  return name;
}

TEST_F(Frame, ComesUpWithMenuOneMdiClientAndTheBarsWhereLayoutPutsThem) {
  const FrameState& state = TheFrame();
  EXPECT_EQ(Startup().frameWindow, frame);
  EXPECT_EQ(GetFrameMainWindow(), frame) << "what the services and window lists send to";
  ASSERT_NE(state.menuNoDatabase, nullptr);
  EXPECT_EQ(GetMenu(frame), state.menuNoDatabase);
  EXPECT_NE(state.menuDatabase, nullptr);
  EXPECT_NE(state.menuEditing, nullptr);

  EXPECT_EQ(FindMdiClient(frame), state.mdiClient);
  EXPECT_EQ(GetDlgCtrlID(state.mdiClient), kMdiClientId);
  EXPECT_EQ(className(state.statusWindow), kStatusWindowClass);
  EXPECT_EQ(className(state.menuHelpLine), kMenuHelpLineClass);
  EXPECT_TRUE(IsWindowVisible(state.statusWindow));
  EXPECT_FALSE(IsWindowVisible(state.menuHelpLine)) << "the help line shows only over an open menu";

  Rect client;
  ASSERT_TRUE(GetClientRect(frame, &client));
  Rect window;
  GetWindowRect(frame, &window);
  EXPECT_LT(client.height(), window.height()) << "the menu bar is outside the client area";
  // The same function the layout uses gives the expected place, so the checks below prove that the
  // windows were moved there, not what the numbers are.
  const Rect expected = StatusWindowRect(client);
  EXPECT_EQ(expected.height(), StatusWindowHeight());
  EXPECT_LT(expected.left, 0) << "its outer borders lie outside the client area";
  Rect status;
  Rect helpLine;
  Rect mdi;
  GetChildRect(state.statusWindow, &status);
  GetChildRect(state.menuHelpLine, &helpLine);
  GetChildRect(state.mdiClient, &mdi);
  EXPECT_EQ(status, expected);
  // The help line shares the status window's rectangle exactly: it covers it while a menu is open
  // instead of taking space of its own.
  EXPECT_EQ(helpLine, expected);
  const int top = FrameToolbarHeight();
  EXPECT_GT(top, 0);
  EXPECT_EQ(state.toolbarHeight, top);
  const WindowHandle toolbar = FrameToolbar().window();
  EXPECT_EQ(className(toolbar), kToolbarClass);
  EXPECT_EQ(GetParent(toolbar), frame);
  EXPECT_TRUE(IsWindowVisible(toolbar));
  // Rect holds edges here, not sizes: left 0, top at the toolbar's height, right at the client
  // width, bottom at the upper edge of the status window.
  EXPECT_EQ(mdi, (Rect{0, top, client.width(), expected.top}))
      << "from below the toolbar to the status";

  // A reserved area moves the MDI client there; clearing it moves it back.
  Rect reserved{10, 20, 300, 200};
  EXPECT_EQ(SendMessage(frame, kFrameSetMdiArea, 2, reinterpret_cast<LParam>(&reserved)), 1);
  GetChildRect(state.mdiClient, &mdi);
  // The reserved rectangle is given as left, top, width, height, so {10, 20, 300, 200} becomes the
  // edges 10, 20, 10 + 300 = 310 and 20 + 200 = 220.
  EXPECT_EQ(mdi, (Rect{10, 20, 310, 220}));
  // One pixel wider than the client area. Kind 1 only checks, so the answer is 0 and the area
  // reserved before stays in force until the null rectangle clears it.
  Rect tooLarge{0, 0, client.width() + 1, 10};
  EXPECT_EQ(SendMessage(frame, kFrameSetMdiArea, 1, reinterpret_cast<LParam>(&tooLarge)), 0);
  EXPECT_EQ(SendMessage(frame, kFrameSetMdiArea, 2, 0), 1);
  GetChildRect(state.mdiClient, &mdi);
  EXPECT_EQ(mdi, (Rect{0, top, client.width(), expected.top}));
}

// This computer's viewing Special menu: one entry, Select.
ToolbarSet& giveComputerMenuSelect() {
  // StandardToolbarSets hands out a shared set, so the entry stays after the caller's test. Each
  // caller must give the set an empty own list again and send kFrameMenuUpdate, or the Special
  // menu would appear in later tests.
  ToolbarSet& computerMenu = StandardToolbarSets(kSetModeViewing, true)->computer;
  ToolbarItemList entries;
  entries.resize(1);
  entries[0].key = kLevelKeySpan + 1;
  entries[0].setCommand(1701);
  computerMenu.setOwnList(entries);
  return computerMenu;
}

TEST_F(Frame, ARecordWindowBringsTheViewingButtonsAndThisComputersSpecialMenu) {
  ToolbarSet& computerMenu = giveComputerMenuSelect();
  activate(addChild());
  // Sent, so the menu bar is rebuilt on return; the pump then handles whatever the rebuild posted.
  SendMessage(frame, kFrameMenuUpdate, 0, 0);
  ui_test::Pump();

  const WindowHandle toolbar = FrameToolbar().window();
  int shown = 0;
  for (WindowHandle button : GetChildWindows(toolbar)) {
    // Child windows numbered from kMoreButtonId upward are not counted as toolbar buttons, nor are
    // buttons that exist but are hidden.
    if (GetDlgCtrlID(button) < kMoreButtonId && IsWindowVisible(button)) ++shown;
  }
  EXPECT_EQ(shown, 22) << "the viewing toolbar";
  EXPECT_EQ(FrameToolbar().buttonItem(6)->command(), 1701);
  // The toolbar gets the button's number, 6, and turns it into that button's command, 1701. Only
  // the command id reaches the handler, which shows that the number was translated.
  SendMessage(toolbar, kMsgCommand, 6, 0);
  ui_test::Pump();
  EXPECT_EQ(g_seen.ids, (std::vector<std::uint32_t>{1701})) << "Select reached the dispatch";

  const MenuHandle bar = GetMenu(frame);
  const int count = GetMenuItemCount(bar);
  ASSERT_NE(SpecialMenu(), nullptr);
  // count includes the Special menu. The last menu is at count - 1, so count - 2 is the place just
  // before it; with the list emptied below, the bar has count - 1 menus.
  EXPECT_EQ(GetSubMenu(bar, count - 2), SpecialMenu()) << "before the bar's last menu";
  EXPECT_EQ(GetMenuItemID(SpecialMenu(), 0), 1701);
  computerMenu.setOwnList(ToolbarItemList());
  SendMessage(frame, kFrameMenuUpdate, 0, 0);
  EXPECT_EQ(SpecialMenu(), nullptr);
  EXPECT_EQ(GetMenuItemCount(bar), count - 1);
}

TEST_F(Frame, TheSpecialMenuStandsBeforeTheBarsWindowMenuElseBeforeItsLastMenu) {
  // The frame's own bar: before Help.
  ToolbarSet& computerMenu = giveComputerMenuSelect();
  ToolbarSet& frameMenu = StandardToolbarSets(kSetModeNoDatabase, true)->computer;
  // With no record window active the frame takes the set of the no-database mode, so that set
  // needs the entry as well.
  frameMenu.setOwnList(computerMenu.ownList());
  SendMessage(frame, kFrameMenuUpdate, 0, 0);
  const MenuHandle own = GetMenu(frame);
  ASSERT_EQ(own, TheFrame().menuNoDatabase);
  EXPECT_EQ(FindSubmenuByHandle(own, SpecialMenu()), GetMenuItemCount(own) - 2);
  frameMenu.setOwnList(ToolbarItemList());
  // The record window now asks for the database bar, which has a Window menu. That moves the
  // Special menu from before the last menu to before the Window menu.
  g_childMenu = TheFrame().menuDatabase;
  activate(addChild());
  SendMessage(frame, kFrameMenuUpdate, 0, 0);
  const MenuHandle bar = GetMenu(frame);
  ASSERT_EQ(bar, TheFrame().menuDatabase);
  const int special = FindSubmenuByHandle(bar, SpecialMenu());
  ASSERT_GE(special, 0);
  // The menu is recognised by its popup id, so the check holds wherever the Window menu stands in
  // the bar.
  EXPECT_EQ(FindPopupMenuId(GetSubMenu(bar, special + 1)), 150) << "the Window menu follows";
  // The handle belongs to this test's frame and is destroyed with it, while the global goes on
  // into the next test.
  g_childMenu = nullptr;
  computerMenu.setOwnList(ToolbarItemList());
  SendMessage(frame, kFrameMenuUpdate, 0, 0);
}

TEST_F(Frame, ALetterInTheSpecialMenuChoosesTheEntryThatHasItInAnyCase) {
  ToolbarSet& computerMenu = StandardToolbarSets(kSetModeViewing, true)->computer;
  ToolbarItemList entries;
  entries.resize(2);
  entries[0].key = kLevelKeySpan + 1;
  entries[0].setCommand(1701);
  entries[1].key = kLevelKeySpan + 2;
  entries[1].setCommand(1702);
  // The lengths count the ampersand: "&Select" has 7 characters and "Select &also" has 12.
  entries[0].setText("&Select", 7);
  entries[1].setText("Select &also", 12);
  computerMenu.setOwnList(entries);
  activate(addChild());
  SendMessage(frame, kFrameMenuUpdate, 0, 0);
  ui_test::Pump();
  const MenuHandle special = SpecialMenu();
  ASSERT_NE(special, nullptr);
  for (int position = 0; position < 2; ++position) {
    MenuItemInfo info;
    info.mask = kMiimData;
    // Each entry's item data points at its ToolbarItem, from which the shown text is made again
    // here.
    ASSERT_TRUE(GetMenuItemInfoW(special, static_cast<std::uint32_t>(position), true, &info));
    char text[64] = {};
    // The letter is read from the text as shown, not from the strings set above, so the test
    // follows the display function if that places the mark elsewhere.
    ItemDisplayText(*reinterpret_cast<const ToolbarItem*>(info.data), text, sizeof text);
    const char* amp = std::strchr(text, '&');
    ASSERT_TRUE(amp != nullptr && amp[1] != 0) << text;
    // Upper case, though the text may hold a small letter: this is what proves that case does not
    // matter. The cast to unsigned char is needed because toupper is undefined for negative
    // values.
    const auto upper = static_cast<char16_t>(std::toupper(static_cast<unsigned char>(amp[1])));
    // A menu-character answer packs two things: the high word says to execute, the low word gives
    // the entry's position. For the second entry it is kMncExecute shifted left by 16, plus 1.
    EXPECT_EQ(SendMessage(frame, kMsgMenuChar, MakeWParam(upper, kMfPopup),
                          reinterpret_cast<LParam>(special)),
              (LResult{kMncExecute} << 16) | position)
        << text;
  }
  // Neither entry has 9 as its letter, and the answer 0 leaves the key to the system's own
  // treatment.
  EXPECT_EQ(SendMessage(frame, kMsgMenuChar, MakeWParam(u'9', kMfPopup),
                        reinterpret_cast<LParam>(special)),
            0);
  computerMenu.setOwnList(ToolbarItemList());
  SendMessage(frame, kFrameMenuUpdate, 0, 0);
}

// A language choice kept in memory.
class KeptLanguage : public UiLanguageSettings {
 public:
  std::uint16_t language() override { return language_; }
  void storeLanguage(std::uint16_t language) override { language_ = language; }

 private:
  std::uint16_t language_ = kDefaultUiLanguage;
};

TEST_F(Frame, WithTwoLanguagesTheSystemMenuOffersThemAndAChoiceSwitches) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/frame-languages";
  // The result is not looked at, since the folder may be there from an earlier run.
  mkdir(folder.c_str(), 0700);
  // A file with nothing but a UTF-16 byte-order mark is enough to make the language appear in the
  // list. The 0407 in its name is hexadecimal: 4 * 256 + 7 = 1031, the language checked for below.
  std::ofstream(folder + "/qvxm0407.txt", std::ios::binary) << "\xFF\xFE";
  KeptLanguage settings;
  UiLanguageHooks hooks;
  int boxes = 0;
  hooks.messageBox = [&boxes](std::uint32_t, std::uint32_t, std::uint32_t) { ++boxes; };
  UiLanguageList languages(folder, &settings, NorvaneMessageInstance(), hooks);
  ASSERT_EQ(languages.languages().size(), 2u);
  InstallUiLanguageList(&languages);
  // A frame made while two languages are there.
  DestroyWindow(frame);
  ui_test::Pump();
  frame = CreateFrameWindow();
  ASSERT_NE(frame, 0u);
  const MenuHandle system = GetSystemMenu(frame, false);
  // The entries are looked up by command id, because the system menu has entries of its own before
  // them; the second language must follow directly.
  const int first = FindMenuItemById(system, static_cast<int>(kLanguageCommandFirst));
  ASSERT_GE(first, 0);
  EXPECT_EQ(FindMenuItemById(system, static_cast<int>(kLanguageCommandFirst) + 1), first + 1);
  // The check mark is set as the menu opens, so the opening message has to come before the state
  // is read.
  SendMessage(frame, kMsgInitMenuPopup, reinterpret_cast<WParam>(system), 0);
  // The order of the list is not fixed here: the default language may be either of the two
  // entries, and the test then chooses the other one.
  const int current = languages.languages()[0] == kDefaultUiLanguage ? first : first + 1;
  EXPECT_NE(GetMenuState(system, static_cast<std::uint32_t>(current), kMfByPosition) & kMfChecked,
            0u);

  const std::uint32_t other = current == first ? kLanguageCommandFirst + 1 : kLanguageCommandFirst;
  SendMessage(frame, kMsgSysCommand, other, 0);
  EXPECT_EQ(languages.current(), 1031);
  EXPECT_EQ(settings.language(), 1031);
  EXPECT_EQ(boxes, 1) << "the change is told";
  // The list is a local that ends with this body, but the frame lives on until TearDown.
  InstallUiLanguageList(nullptr);
}

// The bar's Tools menu as Qt shows it when it opens.
QMenu* OpenToolsMenu(WindowHandle frame) {
  // Finds the Qt main window that holds the frame and emits aboutToShow by hand, which fills the
  // menu without opening it on screen. Returns null when there is no main window or no Tools menu.
  // Callers fetch the menu again after each change of the recorder, because the entries are made
  // for the state at opening.
  auto* main = dynamic_cast<QMainWindow*>(WidgetOfWindow(frame)->window());
  if (main == nullptr) return nullptr;
  for (QAction* action : main->menuBar()->actions()) {
    if (action->menu() == nullptr || action->text() != "&Tools") continue;
    emit action->menu()->aboutToShow();
    return action->menu();
  }
  return nullptr;
}

TEST_F(Frame, TheToolsMenuOffersRecordWhileIdleAndTheRecordingSubmenuWhileRecording) {
  scripting::MacroRecorder recorder;
  // Puts the local recorder in place of the installed one until the test ends, so the menu
  // commands act on an object the test can question.
  ScopedNeighbour<MacroRecorder> installed(&recorder);
  QMenu* tools = OpenToolsMenu(frame);
  ASSERT_NE(tools, nullptr);
  ASSERT_FALSE(tools->actions().empty());
  EXPECT_EQ(tools->actions()[0]->text(), "&Record Macro...");
  EXPECT_EQ(tools->actions()[0]->menu(), nullptr);

  SendMessage(frame, kMsgCommand, scripting::kRecordCommand, 0);
  // As the steps of this test show, state 0 is idle, 1 recording and 2 paused.
  ASSERT_EQ(recorder.state(), 1);
  tools = OpenToolsMenu(frame);
  ASSERT_FALSE(tools->actions().empty());
  QMenu* recording = tools->actions()[0]->menu();
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(tools->actions()[0]->text(), "&Recording");
  ASSERT_FALSE(recording->actions().empty());
  EXPECT_EQ(recording->actions()[0]->text(), "&Pause");

  // Its key while paused opens the recorder's menu: a fresh start would
  // lose what was recorded.
  recorder.recordStatement("Windows.Tile");
  SendMessage(frame, kMsgCommand, scripting::kPauseRecordingCommand, 0);
  ASSERT_EQ(recorder.state(), 2);
  int shown = 0;
  // Answers for the user without showing a menu. Returning 0 chooses nothing, so state and script
  // must come out unchanged; the count proves that the menu was asked for.
  InstallPopupMenuChooser([&shown](MenuHandle, int, int) -> std::uint32_t {
    ++shown;
    return 0;
  });
  SendMessage(frame, kMsgCommand, scripting::kRecordingMenuCommand, 0);
  InstallPopupMenuChooser(nullptr);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(recorder.state(), 2);
  EXPECT_EQ(recorder.script(), u"Windows.Tile\r\n");

  SendMessage(frame, kMsgCommand, scripting::kCancelRecordingCommand, 0);
  EXPECT_EQ(recorder.state(), 0);
  tools = OpenToolsMenu(frame);
  EXPECT_EQ(tools->actions()[0]->text(), "&Record Macro...");
  EXPECT_EQ(tools->actions()[0]->menu(), nullptr);
}

TEST_F(Frame, PlayMacroIsThePlayCommandUnlessAMacroIsPlaying) {
  SendMessage(frame, kMsgCommand, 40136, 0);
  scripting.playing = true;
  SendMessage(frame, kMsgCommand, 40136, 0);
  // Command 40136 itself does not arrive at the handler: the frame passes 8912 while nothing plays
  // and 9014 while a macro plays.
  EXPECT_EQ(g_seen.ids, (std::vector<std::uint32_t>{8912, 9014}));
}

// A button's or shortcut's macro command plays the macro it names: all
// macros unless it is for the database's only, from this computer when it
// was defined outside a database.
TEST_F(Frame, AMacroCommandPlaysTheMacroItNames) {
  struct Played {
    std::string name;
    bool allMacros;
    int local;
  };
  std::vector<Played> played;
  // The player writes to a local vector through a reference, so it is taken out again before the
  // checks, while that vector still exists.
  SetShortcutMacroPlayer([&](int, const std::string& name, bool allMacros, int local) {
    played.push_back({name, allMacros, local});
  });
  // The first argument says "for the database only" and reaches the player inverted: false here
  // gives allMacros true, and true in the next line gives allMacros false. The last argument
  // arrives as it is.
  const int general = RegisterShortcutMacro(false, "/home/me/Weekly.qvs", 1);
  const int ofDatabase = RegisterShortcutMacro(true, "Monthly", 0);
  ASSERT_GE(general, kFirstMacroCommand);
  ASSERT_GE(ofDatabase, kFirstMacroCommand);
  SendMessage(frame, kMsgCommand, static_cast<WParam>(general), 0);
  SendMessage(frame, kMsgCommand, static_cast<WParam>(ofDatabase), 0);
  // A command whose macro has gone plays nothing.
  ReleaseShortcutMacro(static_cast<std::uint16_t>(ofDatabase));
  // The same command number as before, now released. The count of 2 below shows that this third
  // command reached no macro.
  SendMessage(frame, kMsgCommand, static_cast<WParam>(ofDatabase), 0);
  SetShortcutMacroPlayer(nullptr);
  ReleaseShortcutMacro(static_cast<std::uint16_t>(general));
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].name, "/home/me/Weekly.qvs");
  EXPECT_TRUE(played[0].allMacros);
  EXPECT_EQ(played[0].local, 1);
  EXPECT_EQ(played[1].name, "Monthly");
  EXPECT_FALSE(played[1].allMacros);
  EXPECT_EQ(played[1].local, 0);
}

struct MaintenanceCase {
  const char* name;
  int state;
  std::uint32_t id;
  const char* text;  // the refusal shown; null lets the command through
};

class FrameMaintenance : public Frame, public ::testing::WithParamInterface<MaintenanceCase> {};

// Sends one command under one maintenance state. A refused command must stop before the handler is
// asked, so either an id is recorded or one box is shown, but not both.
TEST_P(FrameMaintenance, RefusesWhatTheStateForbids) {
  const MaintenanceCase& row = GetParam();
  automation.maintenance = row.state;
  SendMessage(frame, kMsgCommand, row.id, 0);
  if (row.text == nullptr) {
    EXPECT_EQ(g_seen.ids, std::vector<std::uint32_t>{row.id});
    EXPECT_TRUE(boxes.boxes().empty());
  } else {
    EXPECT_TRUE(g_seen.ids.empty()) << "a refused command is not created";
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, row.text);
  }
}

// Two texts tell two kinds of refusal apart. A changing command such as 811 gets "no changes" in
// states 1 and 3; Select, 1701, passes in state 1 but gets "limited" in states 2 and 3. State 0
// lets commands through.
INSTANTIATE_TEST_SUITE_P(
    States, FrameMaintenance,
    ::testing::Values(MaintenanceCase{"RebuildRefusesDelete", 1, 811, "rebuilt: no changes"},
                      MaintenanceCase{"RebuildRefusesSaveAlias", 1, 40005, "rebuilt: no changes"},
                      MaintenanceCase{"RebuildLetsSelectThrough", 1, 1701, nullptr},
                      MaintenanceCase{"SecondRebuildStateLimitsSelect", 2, 1701,
                                      "rebuilt: limited"},
                      MaintenanceCase{"UploadLimitsSelect", 3, 1701, "rebuilt: limited"},
                      MaintenanceCase{"UploadRefusesDelete", 3, 811, "rebuilt: no changes"},
                      MaintenanceCase{"NoMaintenanceLetsDeleteThrough", 0, 811, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Frame, PrerunDecidesBetweenTheFramesListAndTheActiveRecordWindows) {
  const WindowHandle child = addChild();
  ASSERT_NE(child, 0u);
  // Gives the child a command list of its own, which is what a prerun status of 0 needs to find
  // its way there.
  TestPerWindow perWindow;
  CommandList windowList;
  perWindow.commandList = &windowList;
  recordWindows.windows[child] = &perWindow;
  activate(child);

  auto* forFrame = new PendingCommand(1, COMMAND_PENDING);
  // ExecuteCommand takes over the caller's reference. The extra one keeps the object valid for the
  // checks and for the cancel and Release at the end.
  forFrame->AddRef();
  ExecuteCommand(forFrame);
  EXPECT_EQ(FrameCommandList().current(), forFrame) << "prerun 1: the frame's command";
  EXPECT_EQ(windowList.current(), nullptr);

  auto* forWindow = new PendingCommand(0, COMMAND_PENDING);
  forWindow->AddRef();
  ExecuteCommand(forWindow);
  EXPECT_EQ(windowList.current(), forWindow);
  // Both commands are pending now, so this call has to choose between the two lists.
  EXPECT_EQ(FrameRunningCommand(), forWindow) << "the active record window's command runs first";

  // Cancel must come before Release: it ends the command so that its list lets go of it, and only
  // then does the test give up its own reference.
  for (PendingCommand* command : {forFrame, forWindow}) {
    command->cancel();
    command->Release();
  }
  EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(Frame, OnlyAnEscapePressedWhileACommandRunsCancelsIt) {
  // A precondition of the test: the Escape key is only of interest to the frame while it is in
  // front.
  ASSERT_TRUE(FrameIsInFront());
  // Notes the key as down and up again, so it is no longer held when the loop looks. The press has
  // to be remembered, and the remembered one must be forgotten when a command starts.
  const auto press = [] {
    NoteKeyState(kVkEscape, true);
    NoteKeyState(kVkEscape, false);
  };
  press();  // closes a dialog before the command starts
  auto* command = new PendingCommand(1, COMMAND_PENDING);
  command->AddRef();
  ExecuteCommand(command);
  // Looking at the queue through the main loop's filter is the step where a running command is
  // cancelled. The first look must leave the command pending, the one after the second press must
  // cancel it.
  Msg msg;
  (void)PeekMessageFiltered(&msg, 0, 0, 0, true);
  EXPECT_EQ(command->status(), COMMAND_PENDING) << "an earlier Escape cancelled the command";

  press();
  (void)PeekMessageFiltered(&msg, 0, 0, 0, true);
  EXPECT_EQ(command->status(), kHresultCancelled);
  command->Release();
}

TEST_F(Frame, ARunningCommandThatFailsWithoutActiveChildIsReported) {
  // No AddRef here: the only reference goes to ExecuteCommand, and the test does not touch the
  // command again. The prerun status 0 asks for the active record window's list, and there is none
  // in this test.
  ExecuteCommand(new PendingCommand(0, static_cast<HRESULT>(0x80004005)));
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, "Command failed 80004005");
  EXPECT_EQ(FrameCommandList().current(), nullptr) << "the failed command has left the list";

  // Here prerun fails, so start is not reached. The count of 1 is the box from the first command;
  // no second one may be added.
  ExecuteCommand(new PendingCommand(static_cast<HRESULT>(0x80004005), 0));
  EXPECT_EQ(boxes.boxes().size(), 1u) << "a prerun failure was never the running command";
}

// A command whose end the test sees.
bool g_endingCommandGone = false;
// The flag is a global because it is read after the object has been deleted. The constructor
// clears it and the destructor sets it.
class EndingCommand final : public PendingCommand {
 public:
  EndingCommand() : PendingCommand(1, COMMAND_PENDING) { g_endingCommandGone = false; }
  ~EndingCommand() override { g_endingCommandGone = true; }
};

TEST_F(Frame, DestroyedRightAfterACommandFinishedTheFrameLetsTheCommandGo) {
  auto* command = new EndingCommand;
  ExecuteCommand(command);  // the frame's list holds the only reference
  command->cancel();        // finished; no idle pass has looked at the list
  // Still alive after cancel, so it is the destruction of the frame, and nothing earlier, that
  // drops the last reference.
  ASSERT_FALSE(g_endingCommandGone);
  DestroyWindow(frame);
  EXPECT_TRUE(g_endingCommandGone) << "the finished command outlived the frame";
}

TEST_F(Frame, CloseAsksTheRecordWindowsAndOnlyThenShutsDown) {
  const WindowHandle willing = addChild();
  const WindowHandle refusing = addChild();
  // One answer of 0 is enough to stop the close. The questions end there, so whether the other
  // window is asked depends on which child lies on top.
  children.endSessionAnswer[refusing] = 0;
  SendMessage(frame, kMsgClose, 0, 0);
  ui_test::Pump();
  EXPECT_TRUE(IsWindow(frame));
  EXPECT_TRUE(IsWindow(willing));
  EXPECT_TRUE(IsWindow(refusing));
  EXPECT_EQ(automation.count("PerhapsShutDown"), 0);

  children.endSessionAnswer[refusing] = 1;
  SendMessage(frame, kMsgClose, 0, 0);
  // With both windows willing, the frame only asks the automation side to shut down. The fake just
  // counts the call, which is why the frame is still there afterwards.
  EXPECT_EQ(automation.count("PerhapsShutDown"), 1);
  EXPECT_TRUE(IsWindow(frame)) << "closing goes through the shut-down message";
}

TEST_F(Frame, ShutDownTellsTheRecordWindowsSavesDestroysAndQuits) {
  const WindowHandle first = addChild();
  const WindowHandle second = addChild();
  // Starts the shut-down directly, without a close message; the pump carries it out.
  FramePerhapsShutDown();
  ui_test::Pump();
  // The whole log is compared, and it would also show an end-session question. On this road the
  // record windows are told of the end, not asked for leave.
  EXPECT_EQ(children.heard[first], std::vector<std::uint32_t>{kFrameChildEnding});
  EXPECT_EQ(children.heard[second], std::vector<std::uint32_t>{kFrameChildEnding});
  EXPECT_EQ(parts.count("SaveOnExit"), 1);
  EXPECT_EQ(dde.count("DdeServices::waitForConversations"), 1);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(Startup().quitFlag);
  EXPECT_EQ(Startup().frameWindow, 0u);
}

TEST_F(Frame, TheMenusPromotedWhileItRanAreTheSettingWhenTheClientEnds) {
  // The setting outlives the frame and the test. It is read first and put back last, after the
  // shut-down has stored the promoted menus.
  const std::uint32_t before = GetPromoteMenus();
  TogglePromotionSlot(TheFrame().menuDatabase, 1);  // Tag
  TogglePromotionSlot(TheFrame().menuDatabase, 4);  // Data
  const std::uint32_t promoted = MenuPromotionState();
  // Only the two bits toggled here are compared, since the setting may hold others.
  EXPECT_EQ(promoted & (kPromoteTag | kPromoteData), kPromoteTag | kPromoteData);
  FramePerhapsShutDown();
  ui_test::Pump();
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_EQ(GetPromoteMenus(), promoted);
  SetPromoteMenus(before);
}

// A client that changed no promotion leaves the setting as another client
// stored it meanwhile.
TEST_F(Frame, AnUnchangedPromotionIsNotWrittenWhenTheClientEnds) {
  const std::uint32_t before = GetPromoteMenus();
  // The frame starts from the stored setting, so its state and the setting are equal until
  // something is toggled.
  ASSERT_EQ(MenuPromotionState(), before);
  // Flipping one bit gives a value that is sure to differ from the one the frame started with,
  // whatever that was.
  const std::uint32_t other = before ^ kPromoteTag;
  // Written straight to the registry, past the client's own setter, as another process would do.
  // An unneeded write at shut-down would bring back the old value, and the check below would see
  // it.
  ASSERT_EQ(SetRegistryDword(kUserInterfaceSubkey, "Promote Menus", other, 0), registry::kSuccess);
  FramePerhapsShutDown();
  ui_test::Pump();
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_EQ(GetRegistryDword(kUserInterfaceSubkey, "Promote Menus", 0), other);
  SetPromoteMenus(before);
}

LResult g_viewerResult = 0;
std::vector<std::pair<WindowHandle, Msg>>* g_viewerLog = nullptr;

// Logs just the two chain messages and answers them with g_viewerResult, so a test can see whether
// the viewer's answer comes back through the frame.
LResult viewerProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (g_viewerLog != nullptr && (message == kMsgChangeCbChain || message == kMsgDrawClipboard)) {
    g_viewerLog->push_back({window, Msg{window, message, wParam, lParam, 0}});
    return g_viewerResult;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(Frame, ClipboardChainChangesReplaceTheNextViewerOrPassOn) {
  std::vector<std::pair<WindowHandle, Msg>> log;
  g_viewerLog = &log;
  RegisterClassOnce(WindowClass{"FrameTestViewer", viewerProc, 1});
  const WindowHandle next = CreateWindow("FrameTestViewer", "", nullptr);
  const WindowHandle after = CreateWindow("FrameTestViewer", "", nullptr);
  TheFrame().nextClipboardViewer = next;

  // wParam names the window that leaves and lParam the one after it. As the leaving window is the
  // frame's next viewer, the frame takes the change itself, answers 0 and tells nobody.
  EXPECT_EQ(SendMessage(frame, kMsgChangeCbChain, next, after), 0);
  EXPECT_EQ(TheFrame().nextClipboardViewer, after)
      << "the next viewer left: the one after it is next";
  EXPECT_TRUE(log.empty());

  g_viewerResult = 7;
  // A window the frame does not know as its neighbour: both parameters go on unchanged to the next
  // viewer, and the 7 that viewer answers is the frame's answer too.
  EXPECT_EQ(SendMessage(frame, kMsgChangeCbChain, 0x1234, 0x5678), 7);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].first, after);
  EXPECT_EQ(log[0].second.wParam, 0x1234u);
  EXPECT_EQ(log[0].second.lParam, 0x5678);
  EXPECT_EQ(TheFrame().nextClipboardViewer, after);

  SendMessage(frame, kMsgDrawClipboard, 0, 0);
  EXPECT_TRUE(TheFrame().clipboardChanged);
  EXPECT_EQ(log.back().second.message, kMsgDrawClipboard) << "passed on along the chain";
  // Takes the test's viewers out of the chain before they are destroyed, so the frame keeps no
  // handle of a window that has gone.
  TheFrame().nextClipboardViewer = 0;
  DestroyWindow(next);
  DestroyWindow(after);
  g_viewerLog = nullptr;
  g_viewerResult = 0;
}

// The pictures' side: what the full-screen viewer's strip was told.
class StripPictures : public Recording<PictureServices> {
 public:
  std::vector<LParam> stripUpdates;
  void pictureViewerStripUpdate(LParam data) override { stripUpdates.push_back(data); }
};

TEST_F(Frame, AChangedPictureReachesTheViewersStrip) {
  StripPictures pictures;
  ScopedNeighbour<PictureServices> installed{&pictures};
  // The sub-code 3 in wParam selects this road; lParam reaches the picture side unchanged.
  EXPECT_EQ(SendMessage(frame, 1093, 3, 0x4711), 0);
  EXPECT_EQ(pictures.stripUpdates, std::vector<LParam>{0x4711});
}

TEST_F(Frame, APaletteChangeOfAnotherProgramIsBroadcastToEveryChildItsOwnIsNot) {
  Recording<PictureServices> pictures;
  ScopedNeighbour<PictureServices> installed{&pictures};
  const WindowHandle child = addChild();
  constexpr std::uint32_t kPaletteChanged = 0x0311;
  const auto realised = [&] {
    const std::vector<std::uint32_t>& heard = children.heard[child];
    // Counts over the whole log so far, so the expected values grow: 0, then 1, then 2.
    return std::count(heard.begin(), heard.end(), kFrameRealisePalette);
  };
  // The frame's own change, and one of a window inside it.
  SendMessage(frame, kPaletteChanged, frame, 0);
  SendMessage(frame, kPaletteChanged, child, 0);
  EXPECT_EQ(realised(), 0);
  EXPECT_EQ(pictures.count("SetPaletteRealisationAllowed"), 0);
  // Another program's: realisation is allowed again and every child
  // realises while the broadcast is on; nothing is left pending.
  const std::vector<std::string> broadcast{"SetPaletteBroadcasting", "SetPaletteBroadcasting",
                                           "ClearPendingPaletteRealisation"};
  // A handle that belongs to no window here, and so counts as another program's.
  SendMessage(frame, kPaletteChanged, 0x7FFF0001, 0);
  EXPECT_EQ(realised(), 1);
  // The order is part of the check. The two SetPaletteBroadcasting calls stand before and after
  // the broadcast to the children.
  std::vector<std::string> expected{"SetPaletteRealisationAllowed"};
  expected.insert(expected.end(), broadcast.begin(), broadcast.end());
  EXPECT_EQ(pictures.calls(), expected);
  // The loop's realisation: none again until another program's change.
  pictures.clearCalls();
  // The same message number goes to the frame here and from the frame to its children. The frame's
  // own palette must be realised before the broadcast starts.
  SendMessage(frame, kFrameRealisePalette, 0, 0);
  EXPECT_EQ(realised(), 2);
  expected = {"SetPaletteRealisationAllowed", "RealiseFramePalette"};
  expected.insert(expected.end(), broadcast.begin(), broadcast.end());
  EXPECT_EQ(pictures.calls(), expected);
}

TEST_F(Frame, ATimeChangeMakesTheDateObjectAgain) {
  const ExpandedTextRef* before = TheFrame().dateObject;
  ASSERT_NE(before, nullptr) << "made with the frame";
  EXPECT_EQ(before->date, static_cast<std::int32_t>(GetCachedDate()));
  EXPECT_EQ(before->time, static_cast<std::int32_t>(GetCachedTime()));
  EXPECT_TRUE(before->text.empty());
  // 0x001E is the system's notice that its time was changed.
  SendMessage(frame, 0x001E, 0, 0);
  const ExpandedTextRef* after = TheFrame().dateObject;
  ASSERT_NE(after, nullptr);
  // Just the addresses are compared, because renewing the object releases the old one and it may
  // no longer be read.
  EXPECT_NE(after, before);
  // One use: the frame alone holds the new object.
  EXPECT_EQ(after->useCount, 1);
}

// A dialog of this thread that counts the idle messages it is sent.
std::vector<std::pair<WParam, LParam>> g_idleHeard;
// The message number is known only at run time, so the test copies it from the frame's state. The
// procedure checks for 0 first, so nothing is counted before that copy is made.
std::uint32_t g_idleMessage = 0;
LResult idleDialogProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message != 0 && message == g_idleMessage) g_idleHeard.emplace_back(wParam, lParam);
  return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(Frame, ADialogsIdleLoopIsToldOnlyWhenTheDialogIsOneOfOurs) {
  g_idleMessage = TheFrame().idleMessage;
  g_idleHeard.clear();
  RegisterClassOnce(WindowClass{"FrameTestIdleDialog", idleDialogProc, 0});
  const WindowHandle dialog =
      CreateWindowEx(0, "FrameTestIdleDialog", "", kWsPopup, 0, 0, 10, 10, 0, 0, nullptr);
  ASSERT_NE(dialog, 0u);
  // The system's idle notice, sent to the owner of a dialog or menu: wParam tells which of the two
  // is idle, lParam names its window.
  constexpr std::uint32_t kEnterIdle = 0x0121;
  constexpr WParam kDialogBox = 0;
  constexpr WParam kMenu = 2;
  SendMessage(frame, kEnterIdle, kDialogBox, dialog);
  SendMessage(frame, kEnterIdle, kDialogBox, 0x7FFF0001);  // no window of ours
  SendMessage(frame, kEnterIdle, kMenu, dialog);
  // Three notices, one message: the unknown handle and the menu are passed over. The registered
  // idle message carries 0 in both parameters.
  EXPECT_EQ(g_idleHeard, (std::vector<std::pair<WParam, LParam>>{{kDialogBox, kDialogBox}}));
  DestroyWindow(dialog);
}

TEST_F(Frame, TheEditingMenusPartsAreFoundWhereverTheRecordMenuPutsThem) {
  const MenuHandle editing = TheFrame().menuEditing;
  const auto parts = [&] {
    // Copies the record out of the frame's answer, so one result can still be checked after the
    // menus have changed and the question has been asked again.
    return *reinterpret_cast<const MenuPartsRecord*>(SendMessage(frame, kFrameMenuParts, 0, 0));
  };
  // A part is given as a holding menu and a position in it; following both back to the popup's id
  // proves that the position is right.
  const auto popupAt = [](const MenuPart& part) {
    return FindPopupMenuId(GetSubMenu(part.holder, part.position));
  };
  MenuPartsRecord found = parts();
  EXPECT_EQ(found.file.holder, editing);
  EXPECT_EQ(found.file.position, 0);
  EXPECT_EQ(found.part818.holder, GetSubMenu(editing, 0)) << "Save and Go lies in File";
  EXPECT_EQ(popupAt(found.part818), 818);
  EXPECT_EQ(found.part160.holder, editing);
  EXPECT_EQ(popupAt(found.part160), 160);
  // With the Record menu apart, Save and Go moves into it.
  ApplyRecordMenuSetting(editing, frame, kPromoteRecordMenu);
  // The answer must be asked for again after each change of the menus, since both holder and
  // position may be different.
  found = parts();
  EXPECT_EQ(found.part818.holder, GetSubMenu(editing, 1));
  EXPECT_EQ(popupAt(found.part818), 818);
  ApplyRecordMenuSetting(editing, frame, 0);
  EXPECT_EQ(parts().part818.holder, GetSubMenu(editing, 0));
}

// A conversation whose callbacks and end the test sees.
class HandedConv final : public IRConv {
 public:
  explicit HandedConv(bool* gone) : IRConv(nullptr, "HandedConv"), gone_(gone) {}
  void onMessage(std::uint16_t, const wire::MessageReader&) override {}

 protected:
  // Protected, so the object can end only through its reference count. It reports the end through
  // a pointer to the test's flag, which outlives it.
  ~HandedConv() override { *gone_ = true; }

 private:
  bool* gone_;
};

TEST_F(Frame, AHandedBackConversationLosesOneReferenceAndTellsItsCallbacksWhileItLives) {
  bool gone = false;
  auto* conversation = new HandedConv(&gone);
  std::vector<std::uint32_t> told;
  ConvCallbackNode* node = nullptr;
  IRConv::addCallback(
      conversation, &node,
      [](void* user, std::uint32_t status) {
        static_cast<std::vector<std::uint32_t>*>(user)->push_back(status);
      },
      &told);
  ASSERT_EQ(told.size(), 1u) << "a new callback is told at once";
  // Now there are two references, the one from construction and this one, so exactly two messages
  // are needed to end the conversation.
  conversation->addRef();  // the sender's reference
  // Gives the status that the callbacks are to be told; what this call itself may report is
  // cleared in the next line.
  conversation->setStatus(0);
  told.clear();
  SendMessage(frame, kFrameReleaseConversation, 0, reinterpret_cast<LParam>(conversation));
  EXPECT_FALSE(gone);
  // The first message takes the count from 2 to 1. The conversation lives on, so its callback
  // hears the status 0 once.
  EXPECT_EQ(told, std::vector<std::uint32_t>{0});
  // The last reference handed back ends it without a word.
  told.clear();
  // The count goes from 1 to 0. The callback must stay silent here, because it would be told about
  // an object that is ending.
  SendMessage(frame, kFrameReleaseConversation, 0, reinterpret_cast<LParam>(conversation));
  EXPECT_TRUE(gone);
  EXPECT_TRUE(told.empty());
}

// The active window of the help test: it counts the cancels it is sent.
int g_cancelsHeard = 0;
LResult cancelCountingProc(WindowHandle window, std::uint32_t message, WParam wParam,
                           LParam lParam) {
  if (message == kMsgCancelMode) ++g_cancelsHeard;
  return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(Frame, TheHelpMessageOfAMenuCancelsTheActiveWindowsModeBeforeTheTopicOpens) {
  help_test::RecordingViewer help;
  RegisterClassOnce(WindowClass{"FrameTestActive", cancelCountingProc, 0});
  const WindowHandle active =
      CreateWindowEx(0, "FrameTestActive", "", kWsPopup | kWsCaption, 0, 0, 10, 10, 0, 0, nullptr);
  ShowWindow(active, kSwShowNormal);
  ui_test::Pump();
  // The cancel goes to the active window, so the test means nothing unless this window really is
  // active.
  ASSERT_EQ(GetActiveWindow(), active);
  g_cancelsHeard = 0;
  SendMessage(frame, TheFrame().helpMessage, 1, 4321);
  EXPECT_EQ(g_cancelsHeard, 0) << "a dialog's help key";
  // Same topic number as before, but reason 2, a menu. An open menu holds the input in a loop of
  // its own, which has to end before the help can be used.
  SendMessage(frame, TheFrame().helpMessage, 2, 4321);
  EXPECT_EQ(g_cancelsHeard, 1);
  ASSERT_EQ(help.requests.size(), 2u);
  EXPECT_EQ(help.requests[1].topic, help.requests[0].topic);
  DestroyWindow(active);
}

// A tag change of Records.Tag (1035) reaches every record window, and only
// record windows.
TEST_F(Frame, ATagChangeReachesEveryRecordWindow) {
  // Lies within 992 to 1354, so childProc logs it.
  constexpr std::uint32_t kTagsChanged = 1035;
  const WindowHandle first = addChild();
  const WindowHandle second = addChild();
  const WindowHandle other = addChild();
  TestPerWindow firstData;
  TestPerWindow secondData;
  recordWindows.windows[first] = &firstData;
  recordWindows.windows[second] = &secondData;
  SendMessage(frame, kTagsChanged, 0x1234, 0);
  for (WindowHandle window : {first, second}) {
    EXPECT_EQ(
        std::count(children.heard[window].begin(), children.heard[window].end(), kTagsChanged), 1);
  }
  EXPECT_TRUE(children.heard[other].empty()) << "a window that is no record window hears nothing";
  // The map points to two locals that end with this body, while the windows live on until
  // TearDown.
  recordWindows.windows.clear();
}

TEST_F(Frame, DdeInitiateReachesTheRecordWindowsOnlyForOurApplications) {
  const WindowHandle child = addChild();
  const Atom topic = GlobalAddAtom("System");
  const auto initiate = [&](Atom application) {
    // The low word of lParam holds the application's atom and the high word the topic's, as in a
    // DDE initiate; 0x42 stands in the place of the client's window.
    SendMessage(frame, kMsgDdeInitiate, 0x42, static_cast<LParam>(application | (topic << 16)));
  };
  initiate(GlobalAddAtom("SomeoneElse"));
  EXPECT_TRUE(children.heard[child].empty());
  initiate(GlobalAddAtom("Norvane"));
  initiate(GlobalAddAtom("QorvDDE"));
  // An application atom of 0 addresses whichever server will answer, so it counts as meant for
  // this client too.
  initiate(0);
  // Three of the four requests: the two names the client answers to and the one with no name. The
  // foreign name got no further than the frame.
  EXPECT_EQ(children.heard[child].size(), 3u);
}

TEST(OpenFailure, ALanguagesTextThatReadsOtherArgumentsGivesWayToTheLibrarys) {
  const std::string library = "Norvane cannot open this file. The error code is %X.";
  const struct {
    const char* language;
    std::string shown;
  } rows[] = {
      {"%s%s%n", "Norvane cannot open this file. The error code is 80004005."},
      {"Fehler beim Oeffnen (%08X)", "Fehler beim Oeffnen (80004005)"},
      {"", ""},
  };
  for (const auto& row : rows) {
    // The first table is the language's, the second the library's own. A text that reads strings
    // would take the status number for a pointer, so the library's text is used in its place;
    // "%08X" reads the same one number as "%X" and is kept. The caption, which reads no arguments,
    // stays in the language.
    uitest::StringTable strings({{4505, "Offnen"}, {4506, row.language}},
                                {{4505, "Cannot Open File"}, {4506, library}});
    uitest::RecordingBoxes boxes;
    ShowOpenFailure(0, static_cast<std::int32_t>(0x80004005u));
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, row.shown) << row.language;
    EXPECT_EQ(boxes.boxes()[0].caption, "Offnen");
  }
}

TEST_F(Frame, HandedOverNamesOpenUntilTheFirstFailureAndReleaseTheServerOnce) {
  automation.failing = "/data/two.qvd";
  auto* request = new OpenFileRequest;
  request->server = reinterpret_cast<IRServer*>(&parts);  // never used but to be released
  request->names = {"/data/one.qvd", "/data/two.qvd", "/data/three.qvd"};
  // The frame takes the request over and frees it, so the test must not touch it after this line.
  SendMessage(frame, kFrameOpenFileHandle, 0, reinterpret_cast<LParam>(request));
  // The failing name is in the list because it was tried; the third name was not. One box reports
  // the failure, and the server is released once all the same.
  EXPECT_EQ(automation.opened, (std::vector<std::string>{"/data/one.qvd", "/data/two.qvd"}));
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, "Cannot open (80004005)");
  EXPECT_EQ(boxes.boxes()[0].helpContext, kOpenFailedHelpContext);
  EXPECT_EQ(parts.released, std::vector<IRServer*>{reinterpret_cast<IRServer*>(&parts)});
}

TEST_F(Frame, AQueuedOpenRequestOpensItsNamesOnTheFrameThreadAndReleasesItsServerOnce) {
  OwnedOpenFileRequest request(new OpenFileRequest);
  request->server = reinterpret_cast<IRServer*>(&parts);  // never used but to be released
  request->names = {"/data/one.qvd"};
  // The move gives up the request whether or not it can be queued, so a caller cannot try again
  // with the same object.
  ASSERT_TRUE(PostOpenFileRequest(std::move(request)));
  EXPECT_TRUE(automation.opened.empty()) << "opened by the task, not by the post";
  ui_test::Pump();
  EXPECT_EQ(automation.opened, std::vector<std::string>{"/data/one.qvd"});
  EXPECT_EQ(parts.released, std::vector<IRServer*>{reinterpret_cast<IRServer*>(&parts)});

  parts.released.clear();
  request.reset(new OpenFileRequest);
  request->server = reinterpret_cast<IRServer*>(&parts);
  request->names = {"/data/two.qvd"};
  // A handle that takes no window posts, so queuing has to fail. It is put back before the pump,
  // which would otherwise run with the wrong frame handle.
  Startup().frameWindow = kThreadMessagesOnly;
  EXPECT_FALSE(PostOpenFileRequest(std::move(request)));
  Startup().frameWindow = frame;
  ui_test::Pump();
  EXPECT_EQ(automation.opened, std::vector<std::string>{"/data/one.qvd"});
  EXPECT_EQ(parts.released, std::vector<IRServer*>{reinterpret_cast<IRServer*>(&parts)})
      << "a request that cannot be queued releases its server at once";
}

TEST_F(Frame, TheFramesDoorForOpenRequestsQueuesTheNameForTheOpenRoad) {
  // Remembers the services installed so far and puts them back at the end, since
  // InstallFrameFileOpens replaces them for the whole process.
  ScopedNeighbour<FileOpenServices> restored(nullptr);
  InstallFrameFileOpens();
  EXPECT_FALSE(FileOpens().postOpenRequest("", 0, nullptr)) << "no name, no request";
  ASSERT_TRUE(
      FileOpens().postOpenRequest("/data/one.qvd", OpenFileRequest::kCreateWhenMissing, nullptr));
  EXPECT_TRUE(automation.opened.empty()) << "opened by the task, not by the post";
  ui_test::Pump();
  EXPECT_EQ(automation.opened, std::vector<std::string>{"/data/one.qvd"});
  EXPECT_TRUE(parts.released.empty()) << "no server was named";
}

TEST_F(Frame, PrivateMessagesPostedByAnotherProcessAreDropped) {
  const WindowHandle child = addChild();
  ASSERT_EQ(TheFrame().activeChild, 0u);
  const Atom ours = GlobalAddAtom("Norvane");
  // The lambda runs in a forked process, so its posts really come from another process id. It
  // reports through its exit status: 0 when both posts were accepted.
  testing_peer::ForkedPeer peer([this, child, ours](int, int) {
    // Two posts with different fates: the first names a window and must be dropped, the second is
    // the DDE initiate, which is let through.
    const bool posted =
        PostMessage(frame, kFrameStatusUsers, kActiveChildChanged, child) == kPlatformOk &&
        PostMessage(frame, kMsgDdeInitiate, 0x42, ours) == kPlatformOk;
    return posted ? 0 : 1;
  });
  ASSERT_EQ(peer.wait(), 0);
  // The peer's datagram is read by the next look at the queue.
  for (int i = 0; i < 20; ++i) {
    // That nothing happens can only be shown by waiting: 20 rounds of at most 50 ms, about one
    // second. The initiate that does arrive proves that the peer's posts were read.
    MessageLoop::waitForMessages(50, false);
    ui_test::Pump();
  }
  EXPECT_EQ(TheFrame().activeChild, 0u) << "the peer's post named a window of ours";
  EXPECT_EQ(children.heard[child], std::vector<std::uint32_t>{kMsgDdeInitiate})
      << "a DDE client may initiate";

  // The same message with the same parameters as the peer's; only the sender differs.
  PostLocalMessage(frame, kFrameStatusUsers, kActiveChildChanged, child);
  ui_test::Pump();
  EXPECT_EQ(TheFrame().activeChild, child) << "our own post is taken";
}

TEST_F(Frame, TasksForTheFrameThreadRunInOrderAndAnEmptyNudgeDoesNothing) {
  std::vector<int> ran;
  EXPECT_TRUE(PostToFrameThread([&] { ran.push_back(1); }));
  EXPECT_TRUE(PostToFrameThread([&] { ran.push_back(2); }));
  // Two tasks are waiting, but this nudge carries 0 and runs neither. They run in the pump,
  // through the nudges posted with them.
  EXPECT_EQ(SendMessage(frame, kFrameRunOnFrameThread, 0, 0), 0);
  EXPECT_TRUE(ran.empty());
  ui_test::Pump();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(Frame, EveryMenuOfTheFrameGoesWithItTheBarsToo) {
  const MenuHandle bar = GetMenu(frame);
  ASSERT_NE(bar, nullptr);
  // The handles are copied before the frame goes, since its state cannot be relied on for them
  // afterwards. Destroying a window destroys only the menu attached to it, so the other two have
  // to be destroyed by the frame itself.
  const MenuHandle menus[] = {TheFrame().menuNoDatabase, TheFrame().menuDatabase,
                              TheFrame().menuEditing};
  for (MenuHandle menu : menus) ASSERT_TRUE(IsMenu(menu));
  DestroyWindow(frame);
  ui_test::Pump();
  for (MenuHandle menu : menus) EXPECT_FALSE(IsMenu(menu));
  EXPECT_FALSE(IsMenu(bar));
  EXPECT_EQ(GetFrameMainWindow(), 0u) << "no message goes to the frame that has gone";
}

TEST_F(Frame, ATaskWhoseNudgeCannotBePostedIsDroppedNotRunLater) {
  std::vector<int> ran;
  // No window may take a post to this handle.
  Startup().frameWindow = kThreadMessagesOnly;
  EXPECT_FALSE(PostToFrameThread([&] { ran.push_back(1); }));
  Startup().frameWindow = frame;
  // If the refused task had stayed in the queue, the nudge for this second one could run it as
  // well; the result would then be 1, 2.
  EXPECT_TRUE(PostToFrameThread([&] { ran.push_back(2); }));
  ui_test::Pump();
  EXPECT_EQ(ran, std::vector<int>{2}) << "a refused task runs once, by its caller, or not at all";
}

TEST_F(Frame, AMenuUpdateWhosePostIsRefusedLeavesTheNextChangeToPostAgain) {
  Msg msg;
  // Creating the frame may already have posted updates. They are removed here and the pending mark
  // is cleared below, so the test starts with neither.
  while (PeekMessage(&msg, frame, kFrameMenuUpdate, kFrameMenuUpdate, kPeekRemove)) {
  }
  FrameClearFrameMenuUpdate();
  Startup().frameWindow = kThreadMessagesOnly;
  FramePostFrameMenuUpdate();
  Startup().frameWindow = frame;
  // The handle is good again. This post goes out only if the refused one did not leave the pending
  // mark set.
  FramePostFrameMenuUpdate();
  ASSERT_TRUE(PeekMessage(&msg, frame, kFrameMenuUpdate, kFrameMenuUpdate, kPeekRemove))
      << "the refused post must not count as pending";
  // The message was taken from the queue by the test, not handled by the frame, so the update
  // still counts as pending and no second one may be posted.
  FramePostFrameMenuUpdate();
  EXPECT_FALSE(PeekMessage(&msg, frame, kFrameMenuUpdate, kFrameMenuUpdate, kPeekRemove))
      << "one update is pending until the frame has taken it";
  FrameClearFrameMenuUpdate();
}

TEST_F(Frame, AMenuUpdateQueuedForAFrameThatWentIsNotPendingForTheNextFrame) {
  Msg msg;
  while (PeekMessage(&msg, frame, kFrameMenuUpdate, kFrameMenuUpdate, kPeekRemove)) {
  }
  FrameClearFrameMenuUpdate();
  FramePostFrameMenuUpdate();
  // Looks without removing: the update has to be in the queue still when the frame is destroyed.
  ASSERT_TRUE(PeekMessage(&msg, frame, kFrameMenuUpdate, kFrameMenuUpdate, kPeekNoRemove));
  // The frame goes with the update still in its queue, and one is made anew.
  DestroyWindow(frame);
  ui_test::Pump();
  frame = CreateFrameWindow();
  ASSERT_NE(frame, 0u);
  ui_test::Pump();
  // The pending mark is not part of the window. If it survived the old frame, this post would be
  // left out and the new frame would miss the change.
  FramePostFrameMenuUpdate();
  EXPECT_TRUE(PeekMessage(&msg, frame, kFrameMenuUpdate, kFrameMenuUpdate, kPeekRemove))
      << "the new frame hears of the change";
  FrameClearFrameMenuUpdate();
}

TEST_F(Frame, TheDatabasesHelpLocationOpensOnlyAddressesAndDocuments) {
  const std::string folder = ::testing::TempDir();
  const std::string document = folder + "/help.html";
  const std::string program = folder + "/help.sh";
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // looked up.
  std::ofstream(document) << "<p>help</p>";
  std::ofstream(program) << "#!/bin/sh\n";
  ::chmod(program.c_str(), 0755);
  std::vector<std::string> opened;
  InstallShellOpener([&](const std::string&, const std::string& target) {
    opened.push_back(target);
    return true;
  });
  // Addresses pass by their scheme, in upper or lower case, without a look at the disk. Anything
  // else must be an existing file that is not a program: the script fails through its execute
  // permission, and the folder, the missing file and the other schemes fail too.
  const struct {
    std::string location;
    bool opens;
  } rows[] = {{"https://example.org/help", true},
              {"HTTP://example.org/", true},
              {document, true},
              {program, false},
              {folder + "/missing.html", false},
              {"file:///bin/sh", false},
              {"javascript:alert(1)", false},
              {folder, false}};
  for (const auto& row : rows) {
    opened.clear();
    // Widens character by character, which is right for these plain ASCII names.
    automation.helpLocation = std::u16string(row.location.begin(), row.location.end());
    SendMessage(frame, kMsgCommand, 40139, 0);
    EXPECT_EQ(opened.size(), row.opens ? 1u : 0u) << row.location;
  }
  help_test::RecordingViewer help;
  // A location of this form names a help point, not an address: 12 is padded to three digits and
  // becomes the topic 012.htm.
  automation.helpLocation = u"#12";
  SendMessage(frame, kMsgCommand, 40139, 0);
  EXPECT_EQ(parts.count("ShowHelpPointsPage"), 1);
  ASSERT_EQ(help.requests.size(), 1u);
  EXPECT_EQ(help.requests[0].topic, "html\\Points\\012.htm");
  // The opener refers to a local vector, so it is taken out before that vector ends.
  InstallShellOpener({});
}

}  // namespace
}  // namespace norvane
