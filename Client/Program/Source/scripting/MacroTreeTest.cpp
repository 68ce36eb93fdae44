// The macro tree over real macro folders (general and workspace) and the
// dialogs on it, driven as a user drives them: deleting a folder, renaming,
// the Play tab's button, the remembered tab and macro, Play's macro
// command, and Save Macro's name rules.

#include "Client/Program/Source/scripting/MacroTree.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QTimer>
#include <fstream>
#include <functional>

#include "Client/Program/Source/scripting/RealMacroCommand.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/MacroListRequests.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/MacroMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Platform/core/ForkedChildForTests.h"
#include "Platform/core/Window.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/TreeView.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::scripting {
namespace {

// The tests build macro folders on disk, point the registry's shared folder to them, and put a
// tree control in a host window whose procedure hands label edits and list arrivals to the
// MacroTree in g_hostTree. Tests of the tree call it directly and then compare its items with the
// files or with its lists. Tests of a dialog queue a zero-delay timer first, because the run call
// blocks; inside the dialog's loop the timer's code finds the window by caption, works its
// controls and presses the button that ends it. The database tests also play the server, sending
// the list reply the tree has asked for.
std::string g_workspace;
// Given to the frame hooks by address, with no object to carry the path, so it reads the global
// that SetUp fills for the running test.
std::string workspaceFolder() { return g_workspace; }

// True for a file or a folder. lstat looks at the entry itself and does not follow a link.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A window holding a tree control, whose label edits end in the tree.
MacroTree* g_hostTree = nullptr;
// While g_hostTree is null, as during window creation and after teardown, both branches are passed
// over and the default procedure answers.
LResult hostProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == MacroTree::listArrivedMessage() && g_hostTree != nullptr) {
    // A wParam of 1 refills the tree; other values are swallowed without a fill.
    if (wParam == 1) g_hostTree->fill();
    return 0;
  }
  if (message == kMsgNotify && g_hostTree != nullptr) {
    const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
    if (header->code == kTvnEndLabelEdit) {
      // The wider structure may be read only once the code is known to be an end of a label edit;
      // other notifications carry different data after the header.
      const auto* info = reinterpret_cast<const NmTreeViewDispInfo*>(lParam);
      // The result goes back to the control: 1 keeps the typed label, 0 restores the old one. A
      // cancelled edit arrives with null text.
      return g_hostTree->labelEditEnded(info->item.item, info->item.text) ? 1 : 0;
    }
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Fixture with two file locations. General holds Hello, Tools/Count and Tools/Deep/Inner; the
// workspace holds Local. A name therefore exists in one location only, which lets a test tell from
// the location found which list was searched.
class MacroTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    general_ = testing_env::makeTempFolder("general");
    g_workspace = testing_env::makeTempFolder("workspace");
    ASSERT_EQ(SetRegistryString("Shared Macro Directory", "", general_.c_str(), nullptr),
              registry::kSuccess);
    MacroFrameHooks hooks;
    hooks.workspaceMacroFolder = &workspaceFolder;
    InstallMacroFrameHooks(hooks);
    // Drops the last macro an earlier test in this process may have read, so that the next use
    // goes to the registry again.
    ForgetLastMacro();
    write(general_, "Hello.qvs", "' Description: Says hello\r\nMsgBox 1");
    // On disk a folder carries the .qvs ending just as a macro file does; the tree shows it as
    // "Tools".
    folder(general_, "Tools.qvs");
    write(general_, "Tools.qvs/Count.qvs", "x = 1");
    folder(general_, "Tools.qvs/Deep.qvs");
    write(general_, "Tools.qvs/Deep.qvs/Inner.qvs", "x = 2");
    write(g_workspace, "Local.qvs", "x = 3");
    watchdog_.setSingleShot(true);
    // The way out of a message loop whose dialog stays open, for example when an ASSERT returns
    // from a timer's lambda before the closing button is pressed.
    QObject::connect(&watchdog_, &QTimer::timeout, [] { PostQuitMessage(9); });
    watchdog_.start(20000);
  }
  void TearDown() override {
    InstallMacroFrameHooks(MacroFrameHooks{});
    // tree_ is a member and outlives this call, so messages sent while the window goes down still
    // reach a live tree; the global pointer is cleared afterwards.
    if (host_ != 0) DestroyWindow(host_);
    g_hostTree = nullptr;
  }

  // Binary mode keeps "\r\n" byte for byte. The stream is a temporary and closes at the end of the
  // statement, so the file is complete on return.
  static void write(const std::string& root, const std::string& name, const std::string& text) {
    std::ofstream(root + "/" + name, std::ios::binary) << text;
  }
  // mkdir makes one level, so a parent must be made before its child: "Tools.qvs" before
  // "Tools.qvs/Deep.qvs".
  static void folder(const std::string& root, const std::string& name) {
    ASSERT_EQ(::mkdir((root + "/" + name).c_str(), 0700), 0);
  }

  // The Manage view of the tree in a window of its own.
  MacroTree& hostedTree() {
    // Static because gtest makes a new fixture object for each test while the window class belongs
    // to the process.
    static bool registered = false;
    if (!registered) {
      RegisterClassOnce(WindowClass{"MacroTreeTestHost", &hostProc, 0});
      registered = true;
    }
    host_ = CreateWindowEx(0, "MacroTreeTestHost", "host", kWsOverlapped, 0, 0, 300, 300, 0, 0,
                           nullptr);
    const WindowHandle treeWindow = CreateWindowEx(0, "SysTreeView32", "", kWsChild | kWsVisible, 0,
                                                   0, 280, 280, host_, 0, nullptr);
    MacroTree::Options options;
    // Gives a top node to each location instead of the single "All macros" root that default
    // options produce.
    options.allLocations = true;
    tree_ = std::make_unique<MacroTree>(nullptr, options);
    // Set before attach, so that messages reaching the host from the first fill onward find their
    // tree.
    g_hostTree = tree_.get();
    tree_->attach(host_, treeWindow);
    return *tree_;
  }

  std::string general_;
  WindowHandle host_ = 0;
  std::unique_ptr<MacroTree> tree_;
  QTimer watchdog_;
};

// Presses the button of every box with that caption while alive; counts them.
class BoxAnswerer {
 public:
  // Polls every 5 ms, since the call that opens the box blocks the test until it is answered. The
  // caption is kept as a pointer and must outlive the object, as a string literal does. Destroying
  // the object ends the polling.
  BoxAnswerer(const char* caption, int button) {
    QObject::connect(&timer_, &QTimer::timeout, [this, caption, button] {
      const WindowHandle box = FindWindow("#32770", caption);
      // A box may still be there at the next tick, so the one answered last is skipped and not
      // counted twice.
      if (box == 0 || box == last_) return;
      last_ = box;
      ++count_;
      // Posted, not sent: the box handles the press in its own message loop after this callback
      // has returned.
      PostLocalMessage(box, kMsgCommand, MakeWParam(static_cast<std::uint32_t>(button), 0), 0);
    });
    timer_.start(5);
  }
  int count() const { return count_; }

 private:
  QTimer timer_;
  WindowHandle last_ = 0;
  int count_ = 0;
};

// Gives one level in display order, without grandchildren. With kTreeRoot as parent the result is
// the top nodes.
std::vector<std::u16string> childTexts(WindowHandle tree, TreeItemHandle parent) {
  std::vector<std::u16string> texts;
  for (auto item = static_cast<TreeItemHandle>(
           SendMessage(tree, kTvmGetNextItem, kTvgnChild, static_cast<LParam>(parent)));
       item != 0; item = static_cast<TreeItemHandle>(
                      SendMessage(tree, kTvmGetNextItem, kTvgnNext, static_cast<LParam>(item)))) {
    texts.push_back(TreeItemText(tree, item));
  }
  return texts;
}

TEST_F(MacroTreeTest, TheManageViewShowsEachLocationWithItsFoldersAndMacros) {
  MacroTree& tree = hostedTree();
  const WindowHandle window = tree.treeWindow();
  // Without a format file there are no database nodes.
  EXPECT_EQ(childTexts(window, kTreeRoot),
            (std::vector<std::u16string>{u"This workspace", u"General"}));
  // The search ignores case, while pathOf gives the spelling on disk: "tools/DEEP" comes back as
  // "Tools/Deep".
  const TreeItemHandle deep = tree.find(kPlayGeneral, u"tools/DEEP", true);
  ASSERT_NE(deep, 0u);
  EXPECT_EQ(tree.pathOf(deep), u"Tools/Deep");
  EXPECT_EQ(childTexts(window, deep), (std::vector<std::u16string>{u"Inner"}));
  // -2 searches every node in order; a macro is not found as a folder.
  EXPECT_EQ(tree.locationOf(tree.find(kPlayAny, u"Local", false)), kPlayWorkspace);
  // Hello is a macro in General, so it fails here on the folder flag and in the next line on the
  // location.
  EXPECT_EQ(tree.find(kPlayAny, u"Hello", true), 0u);
  EXPECT_EQ(tree.find(kPlayWorkspace, u"Hello", false), 0u);
}

TEST_F(MacroTreeTest, DeletingAFolderRemovesEverythingInItAfterOneConfirmation) {
  MacroTree& tree = hostedTree();
  const TreeItemHandle tools = tree.find(kPlayGeneral, u"Tools", true);
  ASSERT_NE(tools, 0u);
  // Tools holds Count, Deep and Deep/Inner, yet one box covers them all; a question for a nested
  // folder would raise the count to 2.
  BoxAnswerer yes("Delete Macro", kIdYes);
  EXPECT_EQ(tree.deleteItem(tools, host_), S_OK);
  EXPECT_EQ(yes.count(), 1);
  EXPECT_FALSE(exists(general_ + "/Tools.qvs"));
  EXPECT_TRUE(exists(general_ + "/Hello.qvs"));
  EXPECT_EQ(tree.find(kPlayGeneral, u"Tools", true), 0u);
  // The list behind the tree must forget the entries too, not just the items and the files. List
  // names are narrow strings, unlike the tree's paths.
  EXPECT_EQ(tree.findListItem(kPlayGeneral, "Tools/Deep/Inner", false), nullptr);
  EXPECT_NE(tree.findListItem(kPlayGeneral, "Hello", false), nullptr);
}

TEST_F(MacroTreeTest, AFolderDeleteThatIsNotConfirmedKeepsItAndAMacroGoesAtOnce) {
  MacroTree& tree = hostedTree();
  {
    // The inner scope ends this answerer before the next one starts; both watch the same caption,
    // and a surviving one would go on pressing No.
    BoxAnswerer no("Delete Macro", kIdNo);
    EXPECT_EQ(tree.deleteItem(tree.find(kPlayGeneral, u"Tools", true), host_), S_FALSE);
    EXPECT_EQ(no.count(), 1);
  }
  EXPECT_TRUE(exists(general_ + "/Tools.qvs/Deep.qvs/Inner.qvs"));
  // Waits for a box that should not come. Without it an unexpected question would have no one to
  // answer it.
  BoxAnswerer any("Delete Macro", kIdYes);
  EXPECT_EQ(tree.deleteItem(tree.find(kPlayGeneral, u"Tools/Count", false), host_), S_OK);
  EXPECT_EQ(any.count(), 0) << "a macro is deleted without asking";
  EXPECT_FALSE(exists(general_ + "/Tools.qvs/Count.qvs"));
}

TEST_F(MacroTreeTest, RenamingToAnInvalidNameKeepsTheOldNameAndAValidOneRenamesTheFile) {
  MacroTree& tree = hostedTree();
  const WindowHandle window = tree.treeWindow();
  struct Case {
    std::u16string label;
    bool kept;
  };
  // The valid name stands last because the rejected cases check that Hello.qvs is still on disk.
  // "Tools" is refused although well formed: a folder beside Hello already has that name.
  const Case cases[] = {{u"", false},      {u" Lead", false},    {u"Trail ", false},
                        {u"..up", false},  {u"bad*star", false}, {u"Tools", false},
                        {u"Renamed", true}};
  for (const Case& c : cases) {
    // Takes Hello while it exists, else Renamed, so the loop does not depend on whether an earlier
    // case has renamed the macro.
    const TreeItemHandle item = tree.find(kPlayGeneral, u"Hello", false) != 0
                                    ? tree.find(kPlayGeneral, u"Hello", false)
                                    : tree.find(kPlayGeneral, u"Renamed", false);
    ASSERT_NE(item, 0u);
    SendMessage(window, kTvmSelectItem, kTvgnCaret, static_cast<LParam>(item));
    // Called by hand, because hostProc answers selection notifications with 0 and does not pass
    // them to the tree.
    tree.selectionChanged(item, false);
    ASSERT_TRUE(tree.beginRename());
    ASSERT_TRUE(SetTreeLabelEditText(window, c.label));
    // A wParam of 0 accepts the text. The control notifies hostProc within this call, so
    // labelEditEnded has decided by the time the label is read below.
    SendMessage(window, kTvmEndEditLabelNow, 0, 0);
    const std::u16string now = TreeItemText(window, item);
    if (c.kept) {
      EXPECT_EQ(now, c.label);
      EXPECT_TRUE(exists(general_ + "/Renamed.qvs"));
      EXPECT_FALSE(exists(general_ + "/Hello.qvs"));
    } else {
      EXPECT_EQ(now, u"Hello") << Utf16ToUtf8(c.label);
      EXPECT_TRUE(exists(general_ + "/Hello.qvs"));
    }
  }
}

TEST_F(MacroTreeTest, ANewFolderIsMadeOnlyUnderAValidName) {
  MacroTree& tree = hostedTree();
  const WindowHandle window = tree.treeWindow();
  const TreeItemHandle tools = tree.find(kPlayGeneral, u"Tools", true);
  SendMessage(window, kTvmSelectItem, kTvgnCaret, static_cast<LParam>(tools));
  ASSERT_NE(tree.beginNewFolder(), 0u);
  SetTreeLabelEditText(window, u"bad*");
  SendMessage(window, kTvmEndEditLabelNow, 0, 0);
  // The refused name takes the provisional item with it: Tools is back to its two children and no
  // unnamed entry is left.
  EXPECT_EQ(childTexts(window, tools), (std::vector<std::u16string>{u"Count", u"Deep"}));

  // Chosen again because beginNewFolder moves the selection to its new child, which the refused
  // name has removed.
  SendMessage(window, kTvmSelectItem, kTvgnCaret, static_cast<LParam>(tools));
  ASSERT_NE(tree.beginNewFolder(), 0u);
  SetTreeLabelEditText(window, u"Fresh");
  SendMessage(window, kTvmEndEditLabelNow, 0, 0);
  EXPECT_TRUE(exists(general_ + "/Tools.qvs/Fresh.qvs"));
  EXPECT_NE(tree.find(kPlayGeneral, u"Tools/Fresh", true), 0u);
}

// The pages of the Macros dialog that runs now.
WindowHandle macrosPage(int buttonId) {
  // Both pages are children of one sheet, and a page is known by a control the other lacks. The
  // result is 0 when the dialog is not running or no page has the button.
  const WindowHandle sheet = FindWindow("#32770", "Macros");
  if (sheet == 0) return 0;
  for (WindowHandle child : GetChildWindows(sheet)) {
    if (GetDlgItem(child, buttonId) != 0) return child;
  }
  return 0;
}

// This id and kEditButton tell the Play and Manage pages apart in macrosPage. kNameBox serves the
// Play page, Select Macro and Save Macro alike.
constexpr int kPlayButton = 1331;
constexpr int kEditButton = 1330;
constexpr int kNameBox = 1010;

TEST_F(MacroTreeTest, PlayIsEnabledOnlyForANameThatExistsAndYieldsItsMacroCommand) {
  bool checked = false;
  // Queued before RunMacrosDialog, which blocks; its message loop then runs the lambda. Capturing
  // locals by reference holds because they outlive that call.
  QTimer::singleShot(0, [&] {
    const WindowHandle page = macrosPage(kPlayButton);
    ASSERT_NE(page, 0u);
    const WindowHandle play = GetDlgItem(page, kPlayButton);
    struct Typed {
      const char16_t* name;
      bool enabled;
    };
    // "local" matches the workspace's Local whatever the case, and "Tools" fails as a folder. Text
    // after a comma is parameters, so "Tools/Count,with parameters" is looked up as "Tools/Count".
    // The file path enables the button although no list holds it.
    for (const Typed& t :
         {Typed{u"", false}, Typed{u"NoSuchMacro", false}, Typed{u"Hello", true},
          Typed{u"local", true}, Typed{u"Tools", false},
          Typed{u"Tools/Count,with parameters", true}, Typed{u"/some/file/path.qvs", true}}) {
      SetDlgItemText(page, kNameBox, t.name);
      EXPECT_EQ(IsWindowEnabled(play), t.enabled) << Utf16ToUtf8(t.name);
    }
    SetDlgItemText(page, kNameBox, u"Tools/Count,with parameters");
    // An ASSERT in the lambda leaves just the lambda, so this flag proves that the checks ran to
    // their end.
    checked = true;
    SendMessage(page, kMsgCommand, kPlayButton, 0);
  });
  Command* command = nullptr;
  EXPECT_EQ(RunMacrosDialog(0, kMacrosDialogPlay, nullptr, &command), S_OK);
  EXPECT_TRUE(checked);
  ASSERT_NE(command, nullptr);
  auto* macro = dynamic_cast<RealMacroCommand*>(command);
  ASSERT_NE(macro, nullptr);
  EXPECT_EQ(macro->name(), "Tools/Count");
  EXPECT_EQ(macro->parameters(), u"with parameters");
  // A typed name carries no location, hence kPlayAny; a macro chosen in the tree gives the
  // location of its list.
  EXPECT_EQ(macro->location(), kPlayAny);
  // The caller owns the reference that the dialog handed out.
  command->Release();
}

TEST_F(MacroTreeTest, CancelYieldsNoCommand) {
  QTimer::singleShot(0, [] {
    const WindowHandle sheet = FindWindow("#32770", "Macros");
    SendMessage(sheet, kMsgCommand, kIdCancel, 0);
  });
  Command* command = nullptr;
  EXPECT_EQ(RunMacrosDialog(0, kMacrosDialogManage, nullptr, &command), S_FALSE);
  EXPECT_EQ(command, nullptr);
}

TEST_F(MacroTreeTest, TheTabAndTheLastMacroAreRememberedForTheNextRun) {
  // Play a macro chosen in the tree, then leave the dialog on Manage.
  QTimer::singleShot(0, [] {
    const WindowHandle page = macrosPage(kPlayButton);
    ASSERT_NE(page, 0u);
    const WindowHandle treeWindow = GetDlgItem(page, 1118);
    // The Play tab shows one root with the macros of all locations below it, so Hello is among the
    // root's direct children.
    const auto root =
        static_cast<TreeItemHandle>(SendMessage(treeWindow, kTvmGetNextItem, kTvgnRoot, 0));
    TreeItemHandle hello = 0;
    for (auto item = static_cast<TreeItemHandle>(
             SendMessage(treeWindow, kTvmGetNextItem, kTvgnChild, static_cast<LParam>(root)));
         item != 0; item = static_cast<TreeItemHandle>(SendMessage(
                        treeWindow, kTvmGetNextItem, kTvgnNext, static_cast<LParam>(item)))) {
      if (TreeItemText(treeWindow, item) == u"Hello") hello = item;
    }
    ASSERT_NE(hello, 0u);
    SendMessage(treeWindow, kTvmSelectItem, kTvgnCaret, static_cast<LParam>(hello));
    // Choosing an item fills the name box through the dialog's own handling; nothing is typed
    // here.
    EXPECT_EQ(GetDlgItemText(page, kNameBox), u"Hello");
    SendMessage(page, kMsgCommand, kPlayButton, 0);
  });
  Command* command = nullptr;
  ASSERT_EQ(RunMacrosDialog(0, kMacrosDialogPlay, nullptr, &command), S_OK);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(dynamic_cast<RealMacroCommand*>(command)->location(), kPlayGeneral);
  command->Release();
  // This second run ends with Cancel on the Manage tab, so the page is remembered even when no
  // macro is played.
  QTimer::singleShot(
      0, [] { SendMessage(FindWindow("#32770", "Macros"), kMsgCommand, kIdCancel, 0); });
  ASSERT_EQ(RunMacrosDialog(0, kMacrosDialogManage, nullptr, &command), S_FALSE);

  // Another process reads what this one wrote.
  platform::testing::ForkedChild reader([](platform::testing::ForkedChild&) {
    // The forked child inherits the parent's memory, including the last macro already read.
    // Without this call the check could pass on that copy and prove nothing about the registry.
    ForgetLastMacro();
    // Not a location used here, so a call that leaves the variable untouched fails the comparison.
    int location = -9;
    std::u16string name;
    LastMacro(&location, &name);
    // Page 1 is Manage. The default of 0 makes a missing value fail.
    const bool page = GetRegistryDword("User Interface", "Last Macro Page", 0) == 1;
    return name == u"Hello" && location == kPlayGeneral && page ? 0 : 1;
  });
  EXPECT_EQ(reader.waitForExit(), 0);

  // The next run (as after a restart) opens on Manage with Hello chosen.
  ForgetLastMacro();
  bool seen = false;
  QTimer::singleShot(0, [&seen] {
    // Both pages exist at once, so finding one does not tell which tab is open; visibility does.
    const WindowHandle manage = macrosPage(kEditButton);
    const WindowHandle play = macrosPage(kPlayButton);
    ASSERT_NE(manage, 0u);
    EXPECT_TRUE(IsWindowVisible(manage));
    EXPECT_FALSE(IsWindowVisible(play));
    const WindowHandle treeWindow = GetDlgItem(manage, 1118);
    const auto selected =
        static_cast<TreeItemHandle>(SendMessage(treeWindow, kTvmGetNextItem, kTvgnCaret, 0));
    EXPECT_EQ(TreeItemText(treeWindow, selected), u"Hello");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(manage, kEditButton)));
    seen = true;
    SendMessage(FindWindow("#32770", "Macros"), kMsgCommand, kIdCancel, 0);
  });
  EXPECT_EQ(RunMacrosDialog(0, kMacrosDialogLastTab, nullptr, &command), S_FALSE);
  EXPECT_TRUE(seen);
}

TEST_F(MacroTreeTest, SelectMacroGivesTheNameTypedOrTheMacroChosenInTheTree) {
  struct Case {
    const char16_t* typed;  // null: the tree's Tools/Count chosen
    int location;
    const char16_t* name;
  };
  for (const Case& c :
       {Case{u"Hello", kPlayAny, u"Hello"}, Case{nullptr, kPlayGeneral, u"Tools/Count"}}) {
    // Starts with no location preference and no name, which is why the button is disabled at
    // first.
    std::unique_ptr<MacroSelectDialog> dialog = MakeMacroSelectDialog(nullptr, kPlayAny, u"");
    QTimer::singleShot(0, [&c] {
      const WindowHandle page = FindWindow("#32770", "Select Macro");
      ASSERT_NE(page, 0u);
      const WindowHandle select = GetDlgItem(page, 1332);
      EXPECT_FALSE(IsWindowEnabled(select)) << "nothing chosen yet";
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 143))) << "no database to limit to";
      if (c.typed != nullptr) {
        SetDlgItemText(page, kNameBox, c.typed);
      } else {
        const WindowHandle treeWindow = GetDlgItem(page, 1118);
        auto item =
            static_cast<TreeItemHandle>(SendMessage(treeWindow, kTvmGetNextItem, kTvgnRoot, 0));
        // Goes down one level per part: first child, then siblings until the text matches. For
        // Tools/Count it finds Tools under the root, then Count under Tools.
        for (const char16_t* part : {u"Tools", u"Count"}) {
          item = static_cast<TreeItemHandle>(
              SendMessage(treeWindow, kTvmGetNextItem, kTvgnChild, static_cast<LParam>(item)));
          while (item != 0 && TreeItemText(treeWindow, item) != part) {
            item = static_cast<TreeItemHandle>(
                SendMessage(treeWindow, kTvmGetNextItem, kTvgnNext, static_cast<LParam>(item)));
          }
        }
        ASSERT_NE(item, 0u);
        SendMessage(treeWindow, kTvmSelectItem, kTvgnCaret, static_cast<LParam>(item));
      }
      EXPECT_TRUE(IsWindowEnabled(select));
      SendMessage(page, kMsgCommand, 1332, 0);
    });
    // The button pressed has the id 1332, but run reports kIdOk for a choice made.
    ASSERT_EQ(dialog->run(0), kIdOk);
    int location = -9;
    std::u16string name;
    dialog->getSelection(&location, &name);
    EXPECT_EQ(location, c.location);
    EXPECT_EQ(name, c.name);
  }
}

TEST_F(MacroTreeTest, TheManageTabsContextMenuOfAMacroOffersItsCommandsAndRenameEditsTheLabel) {
  std::vector<std::vector<int>> shown;
  // Stands in for the user at the popup: it notes the ids offered, in menu order, and returns the
  // command to run.
  InstallPopupMenuChooser([&shown](MenuHandle popup, int, int) -> uint32_t {
    std::vector<int> ids;
    for (int i = 0; i < GetMenuItemCount(popup); ++i) ids.push_back(GetMenuItemID(popup, i));
    shown.push_back(ids);
    return 40104;  // Rename
  });
  bool editing = false;
  QTimer::singleShot(0, [&editing] {
    const WindowHandle manage = macrosPage(kEditButton);
    ASSERT_NE(manage, 0u);
    const WindowHandle treeWindow = GetDlgItem(manage, 1118);
    // Manage has several top nodes and kTvgnRoot gives the first of them, so the siblings are
    // walked until General.
    auto node = static_cast<TreeItemHandle>(SendMessage(treeWindow, kTvmGetNextItem, kTvgnRoot, 0));
    while (node != 0 && TreeItemText(treeWindow, node) != u"General") {
      node = static_cast<TreeItemHandle>(
          SendMessage(treeWindow, kTvmGetNextItem, kTvgnNext, static_cast<LParam>(node)));
    }
    auto item = static_cast<TreeItemHandle>(
        SendMessage(treeWindow, kTvmGetNextItem, kTvgnChild, static_cast<LParam>(node)));
    while (item != 0 && TreeItemText(treeWindow, item) != u"Hello") {
      item = static_cast<TreeItemHandle>(
          SendMessage(treeWindow, kTvmGetNextItem, kTvgnNext, static_cast<LParam>(item)));
    }
    ASSERT_NE(item, 0u);
    // Asks for the context menu directly, with the item in lParam, so no mouse position is needed.
    SendMessage(manage, MacroTree::menuPopupMessage(), 0, static_cast<LParam>(item));
    // Null because the text is not wanted; the result tells whether a label edit is open.
    editing = TreeLabelEditText(treeWindow, nullptr);
    // A wParam of 1 cancels the edit, so Hello keeps its name before the dialog is closed.
    SendMessage(treeWindow, kTvmEndEditLabelNow, 1, 0);
    SendMessage(FindWindow("#32770", "Macros"), kMsgCommand, kIdCancel, 0);
  });
  Command* command = nullptr;
  EXPECT_EQ(RunMacrosDialog(0, kMacrosDialogManage, nullptr, &command), S_FALSE);
  // The chooser is global and refers to the local "shown"; left in place, it would be called after
  // that vector is gone.
  InstallPopupMenuChooser(nullptr);
  EXPECT_EQ(shown, (std::vector<std::vector<int>>{{1331, 40103, 1330, 40104, 1013}}));
  EXPECT_TRUE(editing);
}

TEST_F(MacroTreeTest, SaveMacroNamesDropBlanksAndReadUnderscoresAsBlanks) {
  struct Case {
    const char16_t* typed;
    const char16_t* saved;
  };
  // Underscores become blanks before the outer blanks are dropped: "  _a_b_ " turns into "   a b
  // " and then "a b". In the other order the outer underscores would leave blanks behind. "___" is
  // all blanks and ends up empty.
  for (const Case& c : {Case{u"My_Test ", u"My Test"}, Case{u"  _a_b_ ", u"a b"}, Case{u"___", u""},
                        Case{u"Plain", u"Plain"}}) {
    EXPECT_EQ(SaveMacroName(c.typed), c.saved) << Utf16ToUtf8(c.typed);
  }
}

TEST_F(MacroTreeTest, SaveMacroAsksAboutAnExistingNameAndNoLeavesItOpen) {
  int boxes = 0;
  bool stillOpen = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&boxes] {
    const WindowHandle box = FindWindow("#32770", "Norvane");
    if (box == 0) return;
    ++boxes;
    // The first box is the question about the existing name and gets No; the later one reports the
    // invalid name and gets OK.
    PostLocalMessage(box, kMsgCommand, boxes == 1 ? kIdNo : kIdOk, 0);
  });
  answer.start(5);
  QTimer::singleShot(0, [&] {
    const WindowHandle dialog = FindWindow("#32770", "Save Macro");
    ASSERT_NE(dialog, 0u);
    // Into the General node.
    const WindowHandle treeWindow = GetDlgItem(dialog, 1118);
    auto node = static_cast<TreeItemHandle>(SendMessage(treeWindow, kTvmGetNextItem, kTvgnRoot, 0));
    while (node != 0 && TreeItemText(treeWindow, node) != u"General") {
      node = static_cast<TreeItemHandle>(
          SendMessage(treeWindow, kTvmGetNextItem, kTvgnNext, static_cast<LParam>(node)));
    }
    ASSERT_NE(node, 0u);
    SendMessage(treeWindow, kTvmSelectItem, kTvgnCaret, static_cast<LParam>(node));
    // An existing name: asked, and No keeps the dialog.
    SetDlgItemText(dialog, kNameBox, u"Hello");
    // Sent, so the call returns after the question has been shown and answered by the timer; boxes
    // is then 1.
    SendMessage(dialog, kMsgCommand, 1044, 0);
    stillOpen = IsWindow(dialog) && boxes == 1;
    // An invalid name: told, and the dialog stays.
    SetDlgItemText(dialog, kNameBox, u"bad*name");
    SendMessage(dialog, kMsgCommand, 1044, 0);
    EXPECT_TRUE(IsWindow(dialog));
    // Saved as "My Test", which does not exist yet, so no box appears and the dialog closes.
    SetDlgItemText(dialog, kNameBox, u"My_Test ");
    SendMessage(dialog, kMsgCommand, 1044, 0);
  });
  int where = kPlayAny;
  std::u16string name;
  EXPECT_EQ(RunSaveMacroDialogButton(0, where, name), 1044);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(boxes, 2);
  EXPECT_EQ(name, u"My Test");
  EXPECT_EQ(where, kPlayGeneral);
}

// A format file of a database on the queued server, whose user may
// change its macros.
class ServedFormatFile final : public FormatFile {
 public:
  // Wraps the conversation without taking it over, so the conversation must outlive this object.
  explicit ServedFormatFile(RFORMATFILE* conversation) : conversation_(conversation) {}
  RFORMATFILE* conversation() override { return conversation_; }
  // This right is what lets mayChange(kPlayDatabase) be true in the tests below.
  std::uint32_t getRights() override { return kRightManageDatabaseMacros; }
  int macroTrustLevel() override { return 3; }

 private:
  RFORMATFILE* conversation_;
};

// Fixture for a tree with one database and the General folder. Both come to hold a macro named
// Report, which lets the tests show which location wins.
class MacroTreeDatabaseTest : public formattest::QueuedFormatFile {
 protected:
  void SetUp() override {
    // Comes first because the base makes the conversation that ServedFormatFile wraps further
    // down.
    QueuedFormatFile::SetUp();
    ui_test::EnsureUiThread();
    general_ = testing_env::makeTempFolder("general");
    ASSERT_EQ(SetRegistryString("Shared Macro Directory", "", general_.c_str(), nullptr),
              registry::kSuccess);
    std::ofstream(general_ + "/Report.qvs") << "x = 1";
    static bool registered = false;
    if (!registered) {
      RegisterClassOnce(WindowClass{"MacroTreeDatabaseHost", &hostProc, 0});
      registered = true;
    }
    host_ = CreateWindowEx(0, "MacroTreeDatabaseHost", "host", kWsOverlapped, 0, 0, 300, 300, 0, 0,
                           nullptr);
    tree_ = CreateWindowEx(0, "SysTreeView32", "", kWsChild, 0, 0, 280, 280, host_, 0, nullptr);
    file_ = new ServedFormatFile(QueuedFormatFile::file_);
  }
  void TearDown() override {
    // Cleared before the window goes: the tree is a local of the test body and is already
    // destroyed here, so a late message must not reach it.
    g_hostTree = nullptr;
    DestroyWindow(host_);
    // Released before the base tears down the conversation it points to.
    file_->release();
    QueuedFormatFile::TearDown();
  }
  // The database's list as the server sends it, and the posts handled.
  void serveList(const std::vector<std::string>& entries) {
    // The request exists once attach has asked for the list, so a test must attach its tree before
    // serving.
    RListMacros* request = QueuedFormatFile::file_->macroListRequest(0);
    ASSERT_NE(request, nullptr);
    // Names go out as one block, each closed by a zero byte: "Report" and "Clean" give 7 + 6 = 13
    // bytes.
    std::vector<std::uint8_t> bytes;
    for (const std::string& entry : entries) {
      bytes.insert(bytes.end(), entry.begin(), entry.end());
      bytes.push_back(0);
    }
    server_->dispatch(wire::BuildNameListReply(request->convId(), bytes));
    // The names alone do not finish the request; the end status goes to the same conversation
    // after them.
    server_->dispatch(linktest::replyTo(request->convId(), wire::S_END));
    // The arrival is posted to the host, so the messages must be run before the tree shows the new
    // names.
    ui_test::Pump();
  }

  std::string general_;
  WindowHandle host_ = 0;
  WindowHandle tree_ = 0;
  // Hides the base's file_ of the same name, which is why the base's conversation is reached as
  // QueuedFormatFile::file_.
  ServedFormatFile* file_ = nullptr;
};

TEST_F(MacroTreeDatabaseTest, TheDatabasesListArrivesFromTheServerAndFillsItsNode) {
  MacroTree::Options options;
  options.allLocations = true;
  MacroTree tree(file_, options);
  g_hostTree = &tree;
  tree.attach(host_, tree_);
  bool asked = false;
  for (const linktest::Message& message : sent()) {
    asked = asked || linktest::numberOf(message) == wire::C_MACRO_LIST;
  }
  EXPECT_TRUE(asked) << "attaching the tree asks for the database's macros";
  EXPECT_EQ(tree.find(kPlayDatabase, u"Report", false), 0u);
  // An entry ending in "/" opens a folder and a lone "/" closes it, so Clean becomes Admin/Clean
  // while Report stays at the top.
  serveList({"Report", "Admin/", "Clean", "/"});
  EXPECT_NE(tree.find(kPlayDatabase, u"Report", false), 0u);
  EXPECT_NE(tree.find(kPlayDatabase, u"admin/clean", false), 0u);
  EXPECT_TRUE(tree.isFolder(tree.find(kPlayDatabase, u"Admin", true)));
  EXPECT_TRUE(tree.mayChange(kPlayDatabase));
  // A name in the database and in General is found first in the database.
  int foundAt = -9;
  EXPECT_NE(tree.findListItem(kPlayAny, "Report", false, &foundAt), nullptr);
  EXPECT_EQ(foundAt, kPlayDatabase);
  // Compares pointers: both searches must give the same list entry, not just an equal name.
  EXPECT_EQ(tree.findListItem(kPlayAnyDatabase, "Report", false),
            tree.findListItem(kPlayDatabase, "Report", false));
}

TEST_F(MacroTreeDatabaseTest, TheSingleRootViewShowsANameOnceWithTheLocationOfItsFirstList) {
  // Default options merge the locations under one root, where the same name from two lists could
  // appear twice.
  MacroTree tree(file_, MacroTree::Options{});
  g_hostTree = &tree;
  tree.attach(host_, tree_);
  serveList({"Report", "Only Here"});
  const TreeItemHandle report = tree.find(kPlayAny, u"Report", false);
  ASSERT_NE(report, 0u);
  EXPECT_EQ(tree.locationOf(report), kPlayDatabase);
  // Report is in the database and in General; the count of 1 shows that the later list added no
  // second item.
  std::size_t reports = 0;
  const auto root = static_cast<TreeItemHandle>(SendMessage(tree_, kTvmGetNextItem, kTvgnRoot, 0));
  for (auto item = static_cast<TreeItemHandle>(
           SendMessage(tree_, kTvmGetNextItem, kTvgnChild, static_cast<LParam>(root)));
       item != 0; item = static_cast<TreeItemHandle>(
                      SendMessage(tree_, kTvmGetNextItem, kTvgnNext, static_cast<LParam>(item)))) {
    if (TreeItemText(tree_, item) == u"Report") ++reports;
  }
  EXPECT_EQ(reports, 1u);
  EXPECT_EQ(TreeItemText(tree_, root), u"All macros");
}

}  // namespace
}  // namespace norvane::scripting
