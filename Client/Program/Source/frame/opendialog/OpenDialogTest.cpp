/*
 * Tests the Open dialog from its small helpers up to whole runs of the sheet. Dialogs here are
 * modal, so most tests first queue a Script of steps, each a condition to wait for and an action
 * to take, and then call OpenDialog::run or AcceptChosenFile, which return once the steps have
 * closed the dialog. What the user chose comes out as an OpenFileRequest caught by
 * KeptOpenRequests, while message boxes are recorded and answered instead of shown. Settings, the
 * recent list, the samples folder and g_fake outlive a single test, so tests set what they depend
 * on and mostly restore it afterwards. The server tests swap in a scripted server, except one that
 * goes through a real tcp-front process.
 */
#include "Client/Program/Source/frame/opendialog/OpenDialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "Client/Program/Source/frame/FrameTestSupport.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/MacroTrustLevels.h"
#include "Client/Program/Source/frame/RecentLists.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/opendialog/ServerPage.h"
#include "Client/Program/Source/seams/FileOpenRequest.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/TcpFrontTestSupport.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/PropertySheets.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;

// The rows fix the grammar: the scheme may be left out but must otherwise be lower case, either
// slash works, and leading blanks are dropped. Two separators must follow the scheme, so
// "norvane:/a" is 5, no server address at all. An empty component is malformed rather than
// ignored: "//a//b" and "//a/" both give 1, while "//a/b/c" is 4 because further components belong
// to the path.
TEST(ServerAddress, IsClassifiedByItsSeparatorsAndComponents) {
  const struct {
    const char* text;
    int kind;
  } rows[] = {
      {"norvane://a", 3}, {"norvane:\\\\a/b", 4},
      {"//a//b", 1},      {"", 2},
      {"NORVANE://a", 5}, {"c:/x", 5},
      {"  //a/b/c", 4},   {"//a/", 1},
      {"norvane:/a", 5},  {"\\\\host", 3},
      {"   ", 2},
  };
  for (const auto& row : rows) EXPECT_EQ(ClassifyServerAddress(row.text), row.kind) << row.text;
}

// The prefix has to end at a "/": "/opt/norvane/SamplesOld/cards.fil" begins with the folder's
// name yet lies outside it, and a backslash in that place does not count as a separator. The
// folder itself is not inside itself, with or without its final "/".
TEST(SamplesPath, IsAPathInsideTheSamplesFolderWithItsCaseAsItIs) {
  SetSamplesFolder("/opt/norvane/Samples");
  const struct {
    const char* path;
    bool inside;
  } rows[] = {
      {"/opt/norvane/Samples/cards.fil", true},   {"/opt/norvane/Samples/more/cards.fil", true},
      {"/opt/norvane/Samples/", false},           {"/opt/norvane/Samples", false},
      {"/opt/norvane/samples/cards.fil", false},  {"/opt/norvane/SamplesOld/cards.fil", false},
      {"/opt/norvane/Samples\\cards.fil", false}, {"", false},
  };
  for (const auto& row : rows) EXPECT_EQ(IsSamplesPath(row.path), row.inside) << row.path;
  // The folder is kept outside the test, so leaving it set would change which folder later tests
  // see.
  SetSamplesFolder("");
}

// The names are placed so that two of them, rows 1 and 2, begin with the same letter in different
// case, which lets the rows check stepping between matches, wrapping and case in one list.
TEST(RecentlyUsedKeys, StopAtTheEndsAndFindNamesRoundFromTheSelection) {
  const std::vector<std::u16string> names = {u"alpha", u"Beta", u"bravo", u"charlie", u"2024"};
  const struct {
    int current;
    std::uint32_t key;
    bool shift;
    int target;
  } rows[] = {
      {0, kVkUp, false, 0},    {-1, kVkUp, false, 4},  {2, kVkUp, false, 1}, {4, kVkDown, false, 4},
      {-1, kVkDown, false, 0}, {1, kVkDown, false, 2}, {-1, 'B', false, 1},  {1, 'B', false, 2},
      {2, 'B', false, 1},      {0, 'b', false, 1},     {1, 'B', true, 2},    {-1, 'B', true, 2},
      {3, 'C', false, 3},      {0, '2', false, 4},     {0, 'Z', false, -1},
  };
  // Some rows worked through: Shift+B from row 1 goes back over 0, wraps to 4 and 3 and stops at
  // 2. 'C' from row 3 goes all the way round and comes back to 3, so a lone match keeps its
  // selection instead of giving -1. 'Z' matches nothing and gives -1.
  for (const auto& row : rows) {
    EXPECT_EQ(RecentKeyTarget(names, row.current, row.key, row.shift), row.target)
        << row.current << " " << row.key << " " << row.shift;
  }
  // With no names, Down has no first row to go to and must give -1 rather than 0.
  EXPECT_EQ(RecentKeyTarget({}, -1, kVkDown, false), -1);
}

// The frame's door for open requests, making them as the frame does (with
// a use of the server) but keeping them for the test to take.
class KeptOpenRequests final : public FileOpenServices {
 public:
  // Owns only what is still queued. A request taken through posted() has left the deque and must
  // be deleted by the test that took it, otherwise it would leak or be deleted twice.
  ~KeptOpenRequests() override {
    for (OpenFileRequest* request : kept) delete request;
  }
  bool postOpenRequest(const std::string& name, std::uint32_t flags, IRServer* server) override {
    auto* request = new OpenFileRequest();
    request->flags = flags;
    request->names.push_back(name);
    if (server != nullptr) {
      // The request holds a reference of its own on the server, so the server outlives the dialog
      // that looked it up. A test that takes such a request gives the reference back with
      // unlinkAndRelease before it deletes the request.
      server->addRefTraced(nullptr, "KeptOpenRequests");
      request->server = server;
    }
    kept.push_back(request);
    return true;
  }
  // Oldest request at the front, so tests see requests in the order they were made.
  std::deque<OpenFileRequest*> kept;
};

// Gives each test a frame window, a temporary folder and a clean record of message boxes. Open
// requests and boxes are diverted for as long as the fixture lives, so a test can check both what
// was opened and what the user was told.
class OpenDialogFiles : public ::testing::Test {
 protected:
  // The order matters: the UI thread and the language loaders are ready before the frame window is
  // made, and the frame is made before it is entered in Startup().
  void SetUp() override {
    ui_test::EnsureUiThread();
    InstallUiLanguageLoaders();
    // A writable array rather than a string literal, because mkdtemp replaces the X's in place
    // with the name it created.
    char pattern[] = "/tmp/open-dialog.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    frame_ = ui_test::MakeMdiTestFrame().frame;
    Startup().frameWindow = frame_;
    // From here a message box goes to recordBox, which returns at once, so a refusal cannot hold
    // up a test waiting for someone to press OK.
    InstallUiMessageBoxes(nullptr, &recordBox);
    // The texts are in a static that survives from one test to the next; without this, counts such
    // as "exactly one box" would include earlier tests.
    boxes().clear();
  }
  // Undoes SetUp before the folder goes: the box hook is removed, then the window, and last the
  // folder with everything the test put in it, so tests need not delete their own files.
  void TearDown() override {
    InstallUiMessageBoxes(nullptr, nullptr);
    DestroyWindow(frame_);
    std::filesystem::remove_all(folder_);
  }
  // Creates or truncates a file in the test's folder and returns its full path. The stream is a
  // temporary, so it is flushed and closed before the return and the file can be read at once.
  // Sub-folders in the name must exist already, since a stream does not create them and a failure
  // to open is not reported here.
  std::string file(const std::string& name, const std::string& text = "x") {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // The oldest open request the frame was asked for, taken; null when none
  // was.
  OpenFileRequest* posted() {
    // The caller owns what it gets. Because null stands for "nothing was asked", `delete posted()`
    // is valid whether or not there was a request.
    if (opens_.kept.empty()) return nullptr;
    OpenFileRequest* request = opens_.kept.front();
    opens_.kept.pop_front();
    return request;
  }
  // Static because recordBox is installed as a plain function pointer and has no fixture object to
  // reach; the function-local vector is the one place both sides can find.
  static std::vector<std::u16string>& boxes() {
    static std::vector<std::u16string> texts;
    return texts;
  }
  static int recordBox(WindowHandle, std::uint32_t, const char16_t* text, const char16_t*,
                       std::uint32_t) {
    // A null text is recorded as an empty string, since building a u16string from a null pointer
    // is undefined behaviour. The box still counts as shown.
    boxes().push_back(text != nullptr ? text : u"");
    // Every box is answered with OK, so these tests cannot reach code that depends on some other
    // answer.
    return kIdOk;
  }

  std::string folder_;
  WindowHandle frame_ = 0;
  frame_test::Installed installed_;
  KeptOpenRequests opens_;
  // Declared after opens_ because it holds its address: members are destroyed in reverse order, so
  // this one goes first and the frame's door never refers to a queue that is already gone.
  ScopedNeighbour<FileOpenServices> opensInstalled_{&opens_};
};

// The rows cover how a target may be written: percent escapes are decoded ("my%20cards.fil" finds
// "my cards.fil"), a bare path is taken as well as a file URL, and the ".desktop" ending is
// matched whatever its case. An Exec line refuses the entry even though its link is good, as do a
// missing target, a web address, a cut-off escape ("%2") and keys under another group.
TEST_F(OpenDialogFiles, DesktopEntriesOpenTheirLocalTargetOnly) {
  const std::string target = file("my cards.fil");
  const struct {
    const char* name;
    std::string text;
    ShortcutResult result;
  } rows[] = {
      {"link.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + folder_ + "/my%20cards.fil\n",
       ShortcutResult::kResolved},
      {"LINK.DESKTOP", "[Desktop Entry]\nType=Link\nURL=" + target + "\n",
       ShortcutResult::kResolved},
      {"app.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + target + "\nExec=run --x\n",
       ShortcutResult::kRefused},
      {"gone.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + folder_ + "/gone.fil\n",
       ShortcutResult::kRefused},
      {"web.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org/a.fil\n",
       ShortcutResult::kRefused},
      {"broken.desktop", "[Desktop Entry]\nType=Link\nURL=file:///a%2\n", ShortcutResult::kRefused},
      {"other.desktop", "[Other]\nType=Link\nURL=" + target + "\n", ShortcutResult::kRefused},
      {"plain.fil", "x", ShortcutResult::kNotShortcut},
  };
  for (const auto& row : rows) {
    // A marker that no row expects as a target. It shows that the output string is written only on
    // kResolved, and that both refusals and ordinary files leave the caller's string alone.
    std::string resolved = "unchanged";
    EXPECT_EQ(ResolveShortcut(file(row.name, row.text), &resolved), row.result) << row.name;
    const std::string wanted = row.result == ShortcutResult::kResolved ? target : "unchanged";
    EXPECT_EQ(resolved, wanted) << row.name;
  }
}

// Follows a choice from the file page's check to the posted request. The kind decides the flags:
// Open posts 0 and New posts kCreateWhenMissing, and in both cases the request carries exactly one
// name.
TEST_F(OpenDialogFiles, AnAcceptedNameIsPostedToTheFrameWithItsCreateFlag) {
  const std::string fil = file("cards.fil");
  ASSERT_TRUE(AcceptChosenFile(frame_, kOpenDialogOpen, fil));
  OpenFileRequest* request = posted();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->flags, 0u);
  EXPECT_EQ(request->names, std::vector<std::string>{fil});
  delete request;

  // A new database beside a format file of the same name is still made.
  const std::string fmt = file("new.fmt");
  ASSERT_TRUE(AcceptChosenFile(frame_, kOpenDialogNew, fmt));
  request = posted();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->flags, OpenFileRequest::kCreateWhenMissing);
  EXPECT_EQ(request->names, std::vector<std::string>{fmt});
  delete request;
  // Both acceptances so far were silent; an existing "new.fmt" on its own raises no warning
  // because there is no "new.fil" next to it.
  EXPECT_TRUE(boxes().empty());

  // A shortcut opens its target; one that runs a command is refused.
  const std::string link =
      file("link.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + fil + "\n");
  ASSERT_TRUE(AcceptChosenFile(frame_, kOpenDialogOpen, link));
  request = posted();
  ASSERT_NE(request, nullptr);
  // The request names the link's target, not the ".desktop" file, so the frame never has to deal
  // with shortcuts itself.
  EXPECT_EQ(request->names, std::vector<std::string>{fil});
  delete request;
  const std::string command =
      file("cmd.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + fil + "\nExec=x\n");
  EXPECT_FALSE(AcceptChosenFile(frame_, kOpenDialogOpen, command));
  EXPECT_EQ(posted(), nullptr);
}

// The choice here is "taken.fmt", yet what refuses it is "taken.fil": for a new database the check
// looks at the database file that would belong to the chosen name. Compare "new.fmt" in the test
// before, which is accepted because it has no such neighbour.
TEST_F(OpenDialogFiles, ANewDatabaseMayNotTakeTheNameOfOneThatExists) {
  file("taken.fil");
  const std::string fmt = file("taken.fmt");
  EXPECT_FALSE(AcceptChosenFile(frame_, kOpenDialogNew, fmt));
  EXPECT_EQ(posted(), nullptr);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_NE(boxes()[0].find(u"already exists"), std::u16string::npos);
  // Opening it is another matter.
  EXPECT_TRUE(AcceptChosenFile(frame_, kOpenDialogOpen, folder_ + "/taken.fil"));
  // Takes the request the Open just made and frees it, so nothing is left queued.
  delete posted();
}

// AcceptChosenFile returns true on all three ways out, because each settles the choice and the
// outer dialog may close. Only "Open a new window" goes on to post a request; Cancel counts as
// settled too.
TEST_F(OpenDialogFiles, ADatabaseAlreadyShownOffersItsWindows) {
  const std::string fil = file("shown.fil");
  // Makes the fake automation report this path as shown in a window, which is what brings up the
  // "File Already Open" dialog.
  installed_.automation.shownDatabase = fil;
  const struct {
    const char* name;
    int button;      // pressed in the dialog
    bool newWindow;  // "Open a new window" chosen first
    bool posted;     // an open request follows
  } rows[] = {
      {"Switch", kIdOk, false, false},
      {"Open a new window", kIdOk, true, true},
      {"Cancel", kIdCancel, false, false},
  };
  for (const auto& row : rows) {
    std::u16string shownName;
    // Queued before AcceptChosenFile is called, since that call does not return until a button in
    // the inner dialog has been pressed.
    Script script({{[] { return TopWindow(u"File Already Open") != 0; },
                    [&] {
                      const WindowHandle dialog = TopWindow(u"File Already Open");
                      shownName = GetDlgItemText(dialog, 1036);
                      if (row.newWindow) {
                        // The check marks are set by message instead of by a click, so both
                        // choices are put in their state explicitly: 1032 off, then 1034 on.
                        SendDlgItemMessage(dialog, 1032, kBmSetCheck, 0, 0);
                        SendDlgItemMessage(dialog, 1034, kBmSetCheck, 1, 0);
                      }
                      Press(dialog, row.button);
                    }}});
    // The counter runs on across the rows, so each row compares with its own starting value. It
    // goes up by exactly one whichever way the dialog is left.
    const int activatedBefore = installed_.automation.activations;
    EXPECT_TRUE(AcceptChosenFile(frame_, kOpenDialogOpen, fil)) << row.name;
    EXPECT_TRUE(script.finished()) << row.name;
    EXPECT_EQ(installed_.automation.activations, activatedBefore + 1) << row.name;
    EXPECT_EQ(shownName, Utf8ToUtf16(fil)) << row.name;
    OpenFileRequest* request = posted();
    EXPECT_EQ(request != nullptr, row.posted) << row.name;
    delete request;
  }
}

// Recent Databases... opens the sheet on Recently Used: OK without a
// choice keeps it, OK with one opens that database and leaves the
// remembered folder alone; the page's Remove drops its entry.
TEST_F(OpenDialogFiles, RecentlyUsedOpensTheChosenEntryAndRefusesOkWithoutOne) {
  // The recent list is shared by the whole program; emptying it first makes the counts below
  // depend on the two files added here alone.
  for (char letter : RecentFiles().order()) RecentFiles().remove(letter);
  const std::string first = file("first.fil");
  const std::string second = file("second.fil");
  RecentFiles().add(first.c_str());
  RecentFiles().add(second.c_str());
  // A known folder is stored beforehand so the end of the test can show that opening a recent
  // entry did not replace it.
  ASSERT_EQ(WriteSettingsText("Open", "Directory", folder_.c_str()), 0);
  // Looked up afresh each time rather than kept, because neither the sheet nor its list exists
  // until OpenDialog::run is under way.
  const auto listOf = [] {
    return GetDlgItem(dialogtest::CurrentPage(TopWindow(u"Open Database")), 1322);
  };
  // A row's data is the letter under which its entry is stored in RecentFiles(), so the path is
  // found through that letter and not from the row's position or its text.
  const auto pathOf = [](WindowHandle list, int item) {
    ListViewItem read;
    read.mask = kLvifParam;
    read.item = item;
    SendMessage(list, kLvmGetItem, 0, reinterpret_cast<LParam>(&read));
    return RecentFiles().value(static_cast<char>(read.data));
  };
  LResult rows = -1;
  std::string chosen, removed;
  bool keptAfterEmptyOk = false;
  Script script({{[&] { return listOf() != 0; },
                  [&] {
                    rows = SendMessage(listOf(), kLvmGetItemCount, 0, 0);
                    // Sent, not posted, so the sheet has already dealt with this OK when the next
                    // step runs; that is why the next step's condition can simply be true.
                    SendMessage(TopWindow(u"Open Database"), kPsmPressButton, kPsbtnOk, 0);
                  }},
                 {[] { return true; },
                  [&] {
                    keptAfterEmptyOk = TopWindow(u"Open Database") != 0;
                    // The second row removed, the first chosen.
                    const WindowHandle list = listOf();
                    ListViewItem select;
                    select.state = select.stateMask = kLvisSelected;
                    // Read before Remove is pressed, as the row cannot be asked afterwards. Both
                    // paths are recorded from the rows themselves, so the test does not assume
                    // whether the newer entry is listed first.
                    removed = pathOf(list, 1);
                    SendMessage(list, kLvmSetItemState, 1, reinterpret_cast<LParam>(&select));
                    Press(dialogtest::CurrentPage(TopWindow(u"Open Database")), 1021);
                    chosen = pathOf(list, 0);
                    SendMessage(list, kLvmSetItemState, 0, reinterpret_cast<LParam>(&select));
                    SendMessage(TopWindow(u"Open Database"), kPsmPressButton, kPsbtnOk, 0);
                  }}});
  EXPECT_TRUE(OpenDialog::run(frame_, kOpenDialogRecent));
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(rows, 2);
  EXPECT_TRUE(keptAfterEmptyOk);
  OpenFileRequest* request = posted();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->flags, 0u);
  EXPECT_EQ(request->names, std::vector<std::string>{chosen});
  delete request;
  // One of the two entries is left, and it is not the removed one: Remove took out the selected
  // entry and opening the other did not add a duplicate.
  EXPECT_EQ(RecentFiles().order().size(), 1u);
  EXPECT_NE(RecentFiles().value(RecentFiles().order()[0]), removed);
  std::string directory;
  (void)ReadSettingsText("Open", "Directory", &directory);
  EXPECT_EQ(directory, folder_);
}

// The keys reach the list: Up with nothing selected takes the last row, a
// letter the row whose name begins with it.
TEST_F(OpenDialogFiles, RecentlyUsedTakesItsOwnKeys) {
  for (char letter : RecentFiles().order()) RecentFiles().remove(letter);
  RecentFiles().add(file("first.fil").c_str());
  RecentFiles().add(file("second.fil").c_str());
  const auto listOf = [] {
    return GetDlgItem(dialogtest::CurrentPage(TopWindow(u"Open Database")), 1322);
  };
  // Returns the first selected of the two rows, or -1 for none. The bound of 2 matches the two
  // entries added above, which the test checks separately through `rows`.
  const auto selected = [](WindowHandle list) {
    for (int i = 0; i < 2; ++i) {
      if (SendMessage(list, kLvmGetItemState, static_cast<WParam>(i), kLvisSelected) != 0) {
        return i;
      }
    }
    return -1;
  };
  // Starts at -2, a value selected() cannot return, so a step that never ran is told apart from a
  // key that selected nothing.
  int afterUp = -2, afterLetter = -2, rows = 0;
  std::u16string letterName;
  Script script({{[&] { return listOf() != 0; },
                  [&] {
                    const WindowHandle list = listOf();
                    rows = static_cast<int>(SendMessage(list, kLvmGetItemCount, 0, 0));
                    SendMessage(list, kMsgKeyDown, kVkUp, 0);
                    afterUp = selected(list);
                    // Sent with row 1 already selected. If that row is "second.fil" the search
                    // goes round and comes back to it; if it is "first.fil" the search moves on.
                    // The outcome is the same in either order, so the check is on the name and not
                    // on a row number.
                    SendMessage(list, kMsgKeyDown, 'S', 0);
                    afterLetter = selected(list);
                    char16_t text[64] = {};
                    ListViewItem read;
                    read.text = text;
                    read.textMax = 64;
                    SendMessage(list, kLvmGetItemText, static_cast<WParam>(afterLetter),
                                reinterpret_cast<LParam>(&read));
                    letterName = text;
                    SendMessage(TopWindow(u"Open Database"), kPsmPressButton, kPsbtnCancel, 0);
                  }}});
  EXPECT_FALSE(OpenDialog::run(frame_, kOpenDialogRecent));
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(afterUp, 1);
  ASSERT_GE(afterLetter, 0);
  EXPECT_EQ(letterName.substr(0, 1), u"s");
}

// The rows are the page's to draw: the name, the location after the mark
// of a local file or of a server's, the order right-aligned on the button
// face; the selected row on the highlight.
TEST_F(OpenDialogFiles, RecentlyUsedRowsShowTheirLocationMarkAndOrder) {
  for (char letter : RecentFiles().order()) RecentFiles().remove(letter);
  RecentFiles().add(file("local.fil").c_str());
  RecentFiles().add("norvane://server/remote");
  // Everything read while the sheet is open is collected here, because the sheet and its list are
  // gone once run returns and the expectations come after that.
  struct Drawn {
    std::vector<std::u16string> texts;
    std::vector<int> lefts;
    ColorRef mark[2] = {};  // the middle of the mark of each row
    ColorRef order = 0;     // the order column's face
    ColorRef selected = 0;  // the selected row's ground
    int orderRight = 0, rowHeight = 0, listWidth = 0, orderInk = -1;
    std::vector<std::string> locations;
  } drawn;
  Script script(
      {{[] { return GetDlgItem(dialogtest::CurrentPage(TopWindow(u"Open Database")), 1322) != 0; },
        [&] {
          const WindowHandle page = dialogtest::CurrentPage(TopWindow(u"Open Database"));
          const WindowHandle list = GetDlgItem(page, 1322);
          const int width0 = static_cast<int>(SendMessage(list, kLvmGetColumnWidth, 0, 0));
          const int width1 = static_cast<int>(SendMessage(list, kLvmGetColumnWidth, 1, 0));
          const int width2 = static_cast<int>(SendMessage(list, kLvmGetColumnWidth, 2, 0));
          drawn.listWidth = width0 + width1 + width2;
          // The page is asked for its row height in the way an owner-drawn list asks its parent.
          // The drawing below uses fixed rows of 20 pixels instead, so its sample points do not
          // depend on the answer.
          MeasureItemInfo measure;
          measure.controlType = kOdtListView;
          SendMessage(page, kMsgMeasureItem, 1322, reinterpret_cast<LParam>(&measure));
          drawn.rowHeight = measure.height;
          // Forty pixels high: two rows of 20, row 0 at y 0 to 20 and row 1 at y 20 to 40. This
          // surface keeps both its pixels and a list of the calls made on it, and the test reads
          // both.
          const DcHandle dc = CreateRecordingDc(drawn.listWidth, 40, 96);
          for (int row = 0; row < 2; ++row) {
            DrawItemInfo info;
            info.controlType = kOdtListView;
            info.controlId = 1322;
            info.itemId = static_cast<uint32_t>(row);
            info.itemAction = kOdaDrawEntire;
            // Only row 1 is drawn selected, which leaves row 0 to show the ordinary colours and
            // row 1 the highlight.
            info.itemState = row == 1 ? kOdsSelected : 0;
            info.dc = dc;
            info.area = Rect{0, 20 * row, drawn.listWidth, 20 * row + 20};
            SendMessage(page, kMsgDrawItem, 1322, reinterpret_cast<LParam>(&info));
            // Ten pixels into the second column and halfway down the row: y is 10 for row 0 and 30
            // for row 1.
            drawn.mark[row] = GetPixel(dc, width0 + 2 + 8, 20 * row + 10);
            ListViewItem read;
            read.mask = kLvifParam;
            read.item = row;
            SendMessage(list, kLvmGetItem, 0, reinterpret_cast<LParam>(&read));
            drawn.locations.push_back(RecentFiles().value(static_cast<char>(read.data)));
          }
          // One pixel into the third column, near the top of row 0, where the face shows and not
          // the right-aligned text.
          drawn.order = GetPixel(dc, width0 + width1 + 1, 2);
          // One pixel in and two down from the top of row 1 (y 20), at the edge of the cell, to
          // catch the ground of the selected row.
          drawn.selected = GetPixel(dc, 1, 22);
          // "DrawText left top text" for each cell.
          for (const std::string& call : RecordedCalls(dc)) {
            // Calls of other kinds are skipped. For a call such as "DrawText 4 2 my cards", left
            // points at "4", top at "2", and the text is everything after the space that follows
            // top, so names containing spaces stay whole.
            if (call.rfind("DrawText ", 0) != 0) continue;
            const size_t left = call.find(' ') + 1;
            const size_t top = call.find(' ', left) + 1;
            drawn.lefts.push_back(std::stoi(call.substr(left)));
            drawn.texts.push_back(Utf8ToUtf16(call.substr(call.find(' ', top) + 1)));
          }
          drawn.orderRight = width0 + width1 + width2;
          // The order's ink in the first row, from the column's left.
          drawn.orderInk = -1;
          // Scans column by column from the left of the order column and stops at the first pixel
          // in the text colour. The inner break ends only the current column; the test of orderInk
          // in the loop condition ends the search. If no ink is found it stays -1 and the
          // right-alignment check fails.
          for (int px = width0 + width1; px < drawn.orderRight && drawn.orderInk < 0; ++px) {
            for (int py = 2; py < 18; ++py) {
              if (GetPixel(dc, px, py) == GetSysColor(kColorWindowText)) {
                drawn.orderInk = px;
                break;
              }
            }
          }
          DeleteDC(dc);
          SendMessage(TopWindow(u"Open Database"), kPsmPressButton, kPsbtnCancel, 0);
        }}});
  EXPECT_FALSE(OpenDialog::run(frame_, kOpenDialogRecent));
  // An assertion, because the vectors are indexed below and would be empty if the step had not
  // run.
  ASSERT_TRUE(script.finished());
  EXPECT_GT(drawn.rowHeight, 8);
  // Two rows of three cells: name, location and order.
  ASSERT_EQ(drawn.texts.size(), 6u);
  ASSERT_EQ(drawn.locations.size(), 2u);
  // Finds which row is the local file from its path, since the order of the list is not assumed: a
  // server's location begins with "norvane:".
  const int local = drawn.locations[0].rfind("norvane:", 0) == 0 ? 1 : 0;
  EXPECT_NE(drawn.mark[local], drawn.mark[1 - local]) << "a local file's mark is not a server's";
  EXPECT_EQ(drawn.order, GetSysColor(kColorBtnFace));
  EXPECT_EQ(drawn.selected, GetSysColor(kColorHighlight));
  // The leftmost ink has to lie within 30 pixels of the right edge; left-aligned text in a wider
  // column would start well before that.
  EXPECT_GT(drawn.orderInk, drawn.orderRight - 30) << "the order stands at the right";
  EXPECT_GE(drawn.lefts[1], drawn.lefts[0] + 16) << "the location after its mark";
}

namespace fs = std::filesystem;

// Copies of a sample: never over a file that exists, always writable, and a
// format file brings its macro folder's "*.qvs" entries, sub-folders too,
// and its help file.
TEST_F(OpenDialogFiles, CopiesNeverOverwriteAndBringTheMacroFolderAndHelp) {
  const std::string from = file("sample.fmt", "format");
  // The source is made read-only so that the check for a writable copy means something: a copy
  // that simply kept the source's permissions would fail it.
  fs::permissions(from, fs::perms::owner_read | fs::perms::group_read);
  // Here "inner.qvs" is a folder whose name ends like a macro file. It is copied with its
  // contents, whereas "plain" is left behind although it holds a "*.qvs" file, so the ending
  // decides at each level.
  fs::create_directories(folder_ + "/sample.fil.qvs/inner.qvs");
  file("sample.fil.qvs/one.qvs", "1");
  file("sample.fil.qvs/notes.txt", "n");
  file("sample.fil.qvs/inner.qvs/two.qvs", "2");
  fs::create_directories(folder_ + "/sample.fil.qvs/plain");
  file("sample.fil.qvs/plain/three.qvs", "3");
  file("sample.pdf", "help");

  std::string error;
  // Each extra takes the new base name: "sample.fil.qvs" becomes "copy.fil.qvs" and "sample.pdf"
  // becomes "copy.pdf".
  ASSERT_TRUE(CopyFormatFile(from, folder_ + "/copy.fmt", &error)) << error;
  EXPECT_NE(fs::status(folder_ + "/copy.fmt").permissions() & fs::perms::owner_write,
            fs::perms::none);
  const struct {
    const char* name;
    bool copied;
  } rows[] = {
      {"copy.fil.qvs/one.qvs", true},
      {"copy.fil.qvs/inner.qvs/two.qvs", true},
      {"copy.fil.qvs/notes.txt", false},
      {"copy.fil.qvs/plain", false},
      {"copy.pdf", true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(fs::exists(folder_ + "/" + row.name), row.copied) << row.name;

  const std::string taken = file("taken.fmt", "mine");
  // The target's old text is read back afterwards: a refusal must leave the existing file whole,
  // not truncated, and must give a reason.
  EXPECT_FALSE(CopyNewFile(from, taken, &error));
  EXPECT_FALSE(error.empty());
  std::ifstream kept(taken);
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "mine");
  // A format file without a macro folder copies alone.
  ASSERT_TRUE(CopyFormatFile(file("lone.fmt"), folder_ + "/lone2.fmt", &error)) << error;
  EXPECT_FALSE(fs::exists(folder_ + "/lone2.fil.qvs"));
  EXPECT_FALSE(fs::exists(folder_ + "/lone2.pdf"));
}

// The Samples page opens a sample, or copies it under a new name asked
// until it is free, and opens the copy.
TEST_F(OpenDialogFiles, SamplesOpenOrCopyTheChosenSample) {
  const std::string samples = folder_ + "/Samples";
  fs::create_directories(samples);
  file("Samples/Addresses.fil", "records");
  file("Samples/Addresses.fmt", "format");
  file("Samples/Books.fil", "records");
  file("Samples/Books.fmt", "format");
  fs::create_directories(samples + "/Books.fil.qvs");
  file("Samples/Books.fil.qvs/a.qvs", "macro");
  // The samples are read-only, so the copying actions have to work from files they could not write
  // to.
  for (const char* name : {"Books.fil", "Books.fmt"}) {
    fs::permissions(samples + "/" + name, fs::perms::owner_read);
  }
  SetSamplesFolder(samples);
  fs::create_directories(folder_ + "/out");
  file("out/busy.fmt");
  file("out/used.fil");
  const struct {
    int action;
    const char* taken;    // chosen first, refused with its message
    const char* newName;  // chosen then
    const char* message;  // the start of the refusal
    const char* posted;   // the name opened
    std::uint32_t flags;
    bool databaseCopied;
  } rows[] = {
      {0, nullptr, nullptr, nullptr, "Samples/Books.fil", 0, false},
      {1, "out/busy.fmt", "out/empty", "A format file", "out/empty.fmt",
       OpenFileRequest::kCreateWhenMissing, false},
      {2, "out/used.fmt", "out/whole.fmt", "A database file", "out/whole.fil", 0, true},
  };
  for (const auto& row : rows) {
    boxes().clear();
    ASSERT_EQ(WriteSettingsText("Open", "Page", "Samples"), 0);
    ASSERT_EQ(WriteSettingsText("Open", "Directory", folder_.c_str()), 0);
    std::u16string firstSample;
    WindowHandle embedded = 0;  // My Computer's, when it counts as running
    const auto sheet = [] { return TopWindow(u"Open Database"); };
    // Built up as a vector because the number of steps varies: opening a sample needs one, copying
    // needs two more for the file dialog.
    std::vector<Script::Step> steps;
    steps.push_back(
        {[&] { return GetDlgItem(dialogtest::CurrentPage(sheet()), 1314) != 0; },
         [&] {
           const WindowHandle page = dialogtest::CurrentPage(sheet());
           char16_t text[64] = {};
           SendDlgItemMessage(page, 1024, kLbGetText, 0, reinterpret_cast<LParam>(text));
           firstSample = text;
           // Row 1 is "Books", the sample with the macro folder; row 0, "Addresses", is only read
           // to check that the list shows names without their extension.
           SendDlgItemMessage(page, 1024, kLbSetCurSel, 1, 0);
           SendDlgItemMessage(page, 1314, kCbSetCurSel, static_cast<WParam>(row.action), 0);
           // Posted: the copy's name is asked in a loop of its own.
           PostLocalMessage(sheet(), kPsmPressButton, kPsbtnOk, 0);
         }});
    if (row.taken != nullptr) {
      for (const char* name : {row.taken, row.newName}) {
        // The number of message boxes recorded so far tells the two askings apart. The first name
        // is given when there has been none, the second only after the refusal has been recorded,
        // so the same dialog is not answered twice.
        const std::size_t wanted = name == row.taken ? 0 : 1;
        // `wanted` is captured by value, as is `name` in the action, because both loop variables
        // are gone by the time the script runs these steps.
        steps.push_back({[&, wanted] {
                           return RunningFileDialog() != 0 && RunningFileDialog() != embedded &&
                                  boxes().size() == wanted;
                         },
                         [this, name] {
                           FileDialogChoose({Utf8ToUtf16(folder_ + "/" + name)});
                           FileDialogPress(kIdOk);
                         }});
      }
    }
    Script script(std::move(steps));
    EXPECT_TRUE(OpenDialog::run(frame_, kOpenDialogOpen)) << row.action;
    EXPECT_TRUE(script.finished()) << row.action;
    EXPECT_EQ(firstSample, u"Addresses");
    OpenFileRequest* request = posted();
    ASSERT_NE(request, nullptr) << row.action;
    EXPECT_EQ(request->names, std::vector<std::string>{folder_ + "/" + row.posted}) << row.action;
    EXPECT_EQ(request->flags, row.flags) << row.action;
    delete request;
    std::string page, directory;
    (void)ReadSettingsText("Open", "Page", &page);
    (void)ReadSettingsText("Open", "Directory", &directory);
    EXPECT_EQ(page, "Samples");
    // Opening a sample in place says nothing and leaves the remembered folder alone. The copying
    // actions end up remembering "out", the folder the copy was made in.
    if (row.taken == nullptr) {
      EXPECT_TRUE(boxes().empty());
      EXPECT_EQ(directory, folder_);
      continue;
    }
    ASSERT_EQ(boxes().size(), 1u) << row.action;
    EXPECT_EQ(boxes()[0].rfind(Utf8ToUtf16(row.message), 0), 0u) << row.action;
    EXPECT_EQ(directory, folder_ + "/out");
    // Cuts the four characters of the extension, so "out/empty.fmt" and "out/whole.fil" give bases
    // from which the names of the neighbouring files can be formed.
    const std::string base =
        folder_ + "/" + std::string(row.posted).substr(0, std::string(row.posted).size() - 4);
    EXPECT_TRUE(fs::exists(base + ".fmt")) << row.action;
    EXPECT_TRUE(fs::exists(base + ".fil.qvs/a.qvs")) << row.action;
    // This is what separates the two copying actions: copying the format alone must not leave a
    // database file behind.
    EXPECT_EQ(fs::exists(base + ".fil"), row.databaseCopied) << row.action;
  }
  SetSamplesFolder("");
}

// The page shown first: the one remembered, Recently Used for its own
// kind, My Computer for a page the kind lacks; on closing, the page shown
// last is remembered unless it was Recently Used.
TEST_F(OpenDialogFiles, TheRememberedPageIsShownFirstAndWrittenBack) {
  fs::create_directories(folder_ + "/Samples");
  file("Samples/Addresses.fil");
  SetSamplesFolder(folder_ + "/Samples");
  const struct {
    const char* remembered;
    int kind;
    int control;  // one the first page has
    const char* after;
  } rows[] = {
      {"Samples", kOpenDialogOpen, 1314, "Samples"},
      {"Samples", kOpenDialogRecent, 1322, "Samples"},
      {"Samples", kOpenDialogNew, 0, "My Computer"},
      {"Server", kOpenDialogOpen, 1026, "Server"},
      {"Server", kOpenDialogNew, 1026, "Server"},
      {"My Computer", kOpenDialogOpen, 0, "My Computer"},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(WriteSettingsText("Open", "Page", row.remembered), 0);
    const std::u16string caption =
        row.kind == kOpenDialogNew ? u"Create New Database" : u"Open Database";
    bool onIt = false;
    Script script({{[&] { return dialogtest::CurrentPage(TopWindow(caption)) != 0; },
                    [&] {
                      const WindowHandle sheet = TopWindow(caption);
                      const WindowHandle page = dialogtest::CurrentPage(sheet);
                      // My Computer has no control of its own to look for here, so 0 stands for it
                      // and it is recognised by lacking the controls that mark Samples, Recently
                      // Used and Server.
                      onIt = row.control != 0
                                 ? GetDlgItem(page, row.control) != 0
                                 : GetDlgItem(page, 1314) == 0 && GetDlgItem(page, 1322) == 0 &&
                                       GetDlgItem(page, 1026) == 0;
                      SendMessage(sheet, kPsmPressButton, kPsbtnCancel, 0);
                    }}});
    EXPECT_FALSE(OpenDialog::run(frame_, row.kind));
    EXPECT_TRUE(script.finished()) << row.remembered << row.kind;
    EXPECT_TRUE(onIt) << row.remembered << row.kind;
    std::string page;
    (void)ReadSettingsText("Open", "Page", &page);
    EXPECT_EQ(page, row.after) << row.remembered << row.kind;
    delete posted();
  }
  SetSamplesFolder("");
}

// The server's words are passed in every row but appear only after a failure, on a second line
// indented by two blanks. A pending phase shows just its own text, and a finished sign-on shows
// none.
TEST(ServerStatus, NamesThePhaseAndAFailureWithTheServersWords) {
  const struct {
    std::uint32_t status;
    const char* text;
  } rows[] = {
      {MakeStatus(0, kPhaseLookup, kStatePending), "Looking up server name..."},
      {MakeStatus(0, kPhaseConnect, kStatePending), "Connecting to server..."},
      {MakeStatus(0, kPhaseSecure, kStatePending), "Making the connection secure"},
      {MakeStatus(0, kPhaseSignOn, kStatePending), "Signing on to server..."},
      {MakeStatus(7, kPhaseLookup, kStateFailed), "Cannot find server name:\r\n  why"},
      {MakeStatus(7, kPhaseConnect, kStateFailed), "Cannot connect to server:\r\n  why"},
      {MakeStatus(7, kPhaseSignOn, kStateFailed), "Cannot sign on to server:\r\n  why"},
      {MakeStatus(7, kPhaseSecure, kStateFailed),
       "Cannot set up secure connection to server:\r\n  why"},
      {MakeStatus(7, kPhaseConnected, kStateFailed), "Lost connection to the server:\r\n  why"},
      {MakeStatus(0, kPhaseSignOn, kStateDone), ""},
  };
  for (const auto& row : rows) EXPECT_EQ(ServerStatusText(row.status, "why"), row.text);
  // The whole stays within 512 bytes and ends on a whole character.
  std::string long_;
  // 400 characters of two bytes make 800 bytes, well over the limit. The opening "Cannot find
  // server name:\r\n  " takes 28 bytes, so whole characters end at even lengths and a plain cut at
  // 511 would split one. A last byte of a9 shows that the final character is complete.
  for (int i = 0; i < 400; ++i) long_ += "\xc3\xa9";
  const std::string text = ServerStatusText(MakeStatus(7, kPhaseLookup, kStateFailed), long_);
  EXPECT_LT(text.size(), 512u);
  EXPECT_EQ(text.back(), '\xa9');
}

// The server the Server page's lookups get (null: none can be opened), and
// the names they asked for.
struct FakeServers {
  linktest::QueueServer* server = nullptr;
  std::vector<std::string> asked;
};
// Global because openFakeServer is installed as a plain function pointer and cannot carry a
// fixture. ServerPageTest resets it before and after each test.
FakeServers g_fake;

// Takes the place of the real opener and follows its contract as the page uses it: the result goes
// to out, which is null on failure, and the status callback is attached before returning.
HRESULT openFakeServer(IRServer** out, const char* address, ServerCallbackNode** node,
                       ServerCallback function, void* user) {
  // Recorded before the outcome is known, so failed lookups appear in the list as well.
  g_fake.asked.push_back(address);
  *out = nullptr;
  if (g_fake.server == nullptr) {
    // Without a server the callback hears of the failure before the error is returned, since the
    // status line is fed by the callback.
    if (function != nullptr) function(user, 0xF20003);
    return E_FAIL;
  }
  // This reference is for the caller. The one from QueueServer::create stays with the test and is
  // released in TearDown or by the test itself.
  g_fake.server->addRef();
  g_fake.server->addStatusCallback(node, function, user);
  *out = g_fake.server;
  return S_OK;
}

// Adds a scripted server to the fixture and makes the sheet start on the Server page, with no
// servers saved from earlier runs.
class ServerPageTest : public OpenDialogFiles {
 protected:
  // The base goes first because it makes the frame and the folder; the settings for the Server
  // page are written on top of that.
  void SetUp() override {
    OpenDialogFiles::SetUp();
    SetServerOpener(openFakeServer);
    g_fake = FakeServers();
    (void)registry::DeleteTree(registry::kCurrentUser, std::string(kProgramKeyPath) + "\\Servers");
    ASSERT_EQ(WriteSettingsText("Open", "Page", "Server"), 0);
  }
  // The opener is taken away first so that no further lookup can reach g_fake. Then the test's own
  // reference is released, and clearing the struct leaves no stale pointer for the next test.
  // Tests that release the server themselves reset g_fake too, which keeps this from releasing it
  // twice.
  void TearDown() override {
    SetServerOpener(nullptr);
    if (g_fake.server != nullptr) g_fake.server->release();
    g_fake = FakeServers();
    OpenDialogFiles::TearDown();
  }
  // Returns the current page only if it has control 1026, otherwise 0, so it serves both as a
  // handle and as the condition that the Server page is showing.
  static WindowHandle page(const std::u16string& caption = u"Open Database") {
    const WindowHandle shown = dialogtest::CurrentPage(TopWindow(caption));
    return GetDlgItem(shown, 1026) != 0 ? shown : 0;
  }
  // Sends the page the notification a control would send, so a button's handler has run by the
  // time this returns.
  static void command(WindowHandle window, int id, std::uint32_t code = kBnClicked) {
    SendMessage(window, kMsgCommand, MakeWParam(id, code), 0);
  }
  // The request of that number the page sent last, or an empty message.
  static linktest::Message sentLast(std::uint16_t number) {
    // Later matches replace earlier ones, and requests with other numbers are dropped on the way.
    // The messages are taken from the server, so a step stores the result within its condition
    // instead of asking again in its action. g_fake.server must be set.
    linktest::Message found;
    for (const linktest::Message& m : g_fake.server->takeSent()) {
      if (linktest::numberOf(m) == number) found = m;
    }
    return found;
  }
  static std::vector<std::u16string> databases(WindowHandle window) {
    std::vector<std::u16string> names;
    const WindowHandle box = GetDlgItem(window, 1024);
    const auto count = static_cast<int>(SendMessage(box, kCbGetCount, 0, 0));
    for (int i = 0; i < count; ++i) {
      char16_t text[64] = {};
      SendMessage(box, kCbGetLbText, static_cast<WParam>(i), reinterpret_cast<LParam>(text));
      names.push_back(text);
    }
    return names;
  }
};

// The databases of the looked-up server (not those with '_'), the chosen
// one's description; OK refused without a database, then the address and
// the server posted, the safety level stored and the servers saved.
TEST_F(ServerPageTest, ListsTheServersDatabasesAndOpensTheChosenOne) {
  g_fake.server = linktest::QueueServer::create();
  g_fake.server->signOn(19);
  linktest::Message listRequest;
  // Starts at 9, which is not one of the values expected of the request, so the later check for 0
  // also proves that the field was read.
  std::uint32_t listFlag = 9;
  std::vector<std::u16string> listed;
  std::u16string description, status;
  bool refusedWithoutName = false;
  WindowHandle shown = 0;
  Script script({
      {[&] { return (shown = page()) != 0; },
       [&] {
         SetDlgItemText(shown, 1027, u"alpha");
         command(shown, 1020);  // Add to list
         command(shown, 1022);  // View
       }},
      {[&] { return !(listRequest = sentLast(wire::C_REQFILELIST)).empty(); },
       [&] {
         const std::uint32_t to = linktest::at14(listRequest);
         listFlag = getLe32(listRequest.data() + 18);
         // The length is given because the names are separated by zero bytes, at which a plain
         // conversion would stop: 6 for "cards", 8 for "_system" and 7 for "garage", each with its
         // zero, make 21.
         const std::string names("cards\0_system\0garage\0", 21);
         g_fake.server->dispatch(
             wire::BuildNameListReply(to, std::vector<std::uint8_t>(names.begin(), names.end())));
         // The names and the end marker are separate replies to the same request; both go to the
         // address taken from it.
         g_fake.server->dispatch(linktest::replyTo(to, wire::S_END));
       }},
      {[&] { return !(listRequest = sentLast(wire::C_REQFILEDESC)).empty(); },
       [&] {
         // The script has chosen no database at this point: the page asks for a description on its
         // own once the list is complete.
         g_fake.server->dispatch(
             wire::BuildFinalStringReply(linktest::at14(listRequest), "Cards of the library"));
       }},
      {[&] { return !GetDlgItemText(shown, 1023).empty(); },
       [&] {
         listed = databases(shown);
         description = GetDlgItemText(shown, 1023);
         status = GetDlgItemText(shown, 1025);
         // Blanks alone count as no name. The OK is sent, so whether the page is still there can
         // be checked straight after it.
         SetDlgItemText(shown, 1024, u"  ");
         SendMessage(TopWindow(u"Open Database"), kPsmPressButton, kPsbtnOk, 0);
         refusedWithoutName = page() == shown;
         SetDlgItemText(shown, 1024, u" garage ");
         SelectLevel(shown, 1124, kTrustHighlyTrusted);
         SendMessage(TopWindow(u"Open Database"), kPsmPressButton, kPsbtnOk, 0);
       }},
  });
  EXPECT_TRUE(OpenDialog::run(frame_, kOpenDialogOpen));
  EXPECT_TRUE(script.finished());
  // One entry only: adding the server to the list and then viewing it leads to a single lookup.
  EXPECT_EQ(g_fake.asked, std::vector<std::string>{"alpha"});
  EXPECT_EQ(listFlag, 0u);
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"cards", u"garage"}));
  EXPECT_EQ(description, u"Cards of the library");
  EXPECT_EQ(status, u"Test server");
  EXPECT_TRUE(refusedWithoutName);
  OpenFileRequest* request = posted();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->names, std::vector<std::string>{"norvane://alpha/garage"});
  EXPECT_EQ(request->flags, 0u);
  EXPECT_EQ(request->server, g_fake.server);
  // Gives back the reference the request held before the request is deleted.
  IRServer::unlinkAndRelease(request->server, nullptr, "test");
  delete request;
  EXPECT_EQ(DatabaseLevel("alpha", "garage"), kTrustHighlyTrusted);
  std::string saved;
  EXPECT_EQ(registry::ReadString(registry::kCurrentUser, std::string(kProgramKeyPath) + "\\Servers",
                                 "1", &saved),
            registry::kSuccess);
  EXPECT_EQ(saved, "alpha");
  std::string page;
  (void)ReadSettingsText("Open", "Page", &page);
  EXPECT_EQ(page, "Server");
}

// The real engine behind tcp-front on loopback: the page signs on to it and
// lists nothing (the engine offers no list of its files); the name typed is
// posted with the server, over which the database opens.
TEST_F(OpenDialogFiles, TheServerPageReachesTheEngineThroughTcpFrontAndOpensATypedName) {
  const std::string base = formattest::WriteSampleForEngine();
  remotetest::TcpFrontProcess front({});
  // Port 0 means the process is not listening, and nothing after this could succeed.
  ASSERT_NE(front.port(), 0);
  ASSERT_EQ(WriteSettingsText("Open", "Page", "Server"), 0);
  (void)registry::DeleteTree(registry::kCurrentUser, std::string(kProgramKeyPath) + "\\Servers");
  const std::string address = front.address();
  // A server's databases are named as the engine sees them: relative to
  // its folder, which is this test's (tcp-front starts the engine here).
  const std::string path = std::filesystem::relative(base + ".fil").string();
  std::u16string status;
  int listed = -1;
  WindowHandle shown = 0;
  auto page = [] {
    const WindowHandle current = dialogtest::CurrentPage(TopWindow(u"Open Database"));
    return GetDlgItem(current, 1026) != 0 ? current : 0;
  };
  Script script({
      {[&] { return (shown = page()) != 0; },
       [&] {
         SetDlgItemText(shown, 1027, Utf8ToUtf16(address));
         SendMessage(shown, kMsgCommand, MakeWParam(1020, kBnClicked), 0);  // Add to list
         SendMessage(shown, kMsgCommand, MakeWParam(1022, kBnClicked), 0);  // View
       }},
      {[&] {
         // Refreshed at every check, so that if the wait fails the last status line seen is still
         // there for the failure message below.
         status = GetDlgItemText(shown, 1025);
         return status.find(u"Norvane") != std::u16string::npos;
       },
       [&] {
         listed = static_cast<int>(SendMessage(GetDlgItem(shown, 1024), kCbGetCount, 0, 0));
         SetDlgItemText(shown, 1024, Utf8ToUtf16(path));
         SendMessage(TopWindow(u"Open Database"), kPsmPressButton, kPsbtnOk, 0);
       }},
  });
  EXPECT_TRUE(OpenDialog::run(frame_, kOpenDialogOpen));
  EXPECT_TRUE(script.finished()) << Utf16ToUtf8(status);
  EXPECT_EQ(listed, 0) << "the engine lists no files";
  OpenFileRequest* request = posted();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->names, std::vector<std::string>{"norvane://" + address + "/" + path});
  ASSERT_NE(request->server, nullptr);
  DatabaseKey key;
  ROpenDataFile* file = nullptr;
  // Opens the typed name over the very server the dialog handed on, showing that the connection is
  // still signed on and usable after the sheet has closed.
  ASSERT_EQ(ROpenDataFile::openOnServer(&file, request->server, path.c_str(), 0, 0, nullptr, key,
                                        nullptr),
            kStatusOk);
  // Waits for any state from done upwards so that it does not depend on success; the next line
  // then insists on done itself and prints the status if it was something else.
  remotetest::pumpUntil([&] { return StatusState(file->status()) >= kStateDone; });
  EXPECT_EQ(StatusState(file->status()), kStateDone) << std::hex << file->status();
  // The file was opened over the server, so it is released before the request's reference to that
  // server.
  file->Release();
  IRServer::unlinkAndRelease(request->server, nullptr, "test");
  delete request;
  remotetest::closeAll(nullptr);
}

// A new database on a server below level 12 cannot be made there: the page
// says so instead of listing; from level 12 the list asks for databases
// that can be made.
TEST_F(ServerPageTest, ANewDatabaseNeedsAServerThatCanMakeOne) {
  const struct {
    std::uint32_t level;
    bool refused;
  } rows[] = {{11, true}, {12, false}};
  for (const auto& row : rows) {
    g_fake.server = linktest::QueueServer::create();
    g_fake.server->signOn(row.level);
    bool boxShown = true, textShown = false;
    std::uint32_t listFlag = 9;
    WindowHandle shown = 0;
    const std::u16string caption = u"Create New Database";
    Script script({
        {[&] { return (shown = page(caption)) != 0; },
         [&] {
           SetDlgItemText(shown, 1027, u"alpha");
           command(shown, 1022);
         }},
        {[&] { return IsWindowEnabled(GetDlgItem(shown, 1125)) && !g_fake.asked.empty(); },
         [&] {
           boxShown = IsWindowVisible(GetDlgItem(shown, 1024));
           textShown = IsWindowVisible(GetDlgItem(shown, 1221));
           const linktest::Message list = sentLast(wire::C_REQFILELIST);
           if (!list.empty()) listFlag = getLe32(list.data() + 18);
           SendMessage(TopWindow(caption), kPsmPressButton, kPsbtnCancel, 0);
         }},
    });
    EXPECT_FALSE(OpenDialog::run(frame_, kOpenDialogNew));
    EXPECT_TRUE(script.finished()) << row.level;
    EXPECT_EQ(boxShown, !row.refused) << row.level;
    EXPECT_EQ(textShown, row.refused) << row.level;
    EXPECT_EQ(listFlag, row.refused ? 9u : 1u) << row.level;
    // Each row makes a server of its own, so it is released and forgotten here; TearDown then
    // finds a null pointer and has nothing left to release.
    g_fake.server->release();
    g_fake = FakeServers();
  }
}

// Manage file list: a server above level 15 has its file list administered
// (the password dialogue first; cancelled here), then the page lists again;
// one at level 15 or below cannot be administered.
TEST_F(ServerPageTest, ManageFileListAdministersALaterServerAndListsItsDatabasesAgain) {
  const struct {
    std::uint32_t level;
    bool administered;
  } rows[] = {{15, false}, {19, true}};
  for (const auto& row : rows) {
    g_fake.server = linktest::QueueServer::create();
    g_fake.server->signOn(row.level);
    boxes().clear();
    bool asked = false, listedAgain = false;
    WindowHandle shown = 0;
    Script script({
        {[&] { return (shown = page()) != 0; },
         [&] {
           SetDlgItemText(shown, 1027, u"alpha");
           command(shown, 1022);
         }},
        {[&] { return IsWindowEnabled(GetDlgItem(shown, 1125)) && !g_fake.asked.empty(); },
         [&] {
           (void)g_fake.server->takeSent();
           // Posted: the administration runs a dialogue of its own.
           PostLocalMessage(shown, kMsgCommand, MakeWParam(1125, kBnClicked), 0);
         }},
        {[&] { return row.administered ? TopWindow(u"Norvane") != 0 : !boxes().empty(); },
         [&] {
           // For the refused server the test ends here by closing the sheet. The last step's
           // condition can never hold for that row, which is why finished() is checked only when
           // the server is administered.
           if (!row.administered) {
             SendMessage(TopWindow(u"Open Database"), kPsmPressButton, kPsbtnCancel, 0);
             return;
           }
           asked = true;
           SendMessage(TopWindow(u"Norvane"), kMsgCommand, MakeWParam(kIdCancel, kBnClicked), 0);
         }},
        {[&] { return row.administered && !sentLast(wire::C_REQFILELIST).empty(); },
         [&] {
           listedAgain = true;
           SendMessage(TopWindow(u"Open Database"), kPsmPressButton, kPsbtnCancel, 0);
         }},
    });
    EXPECT_FALSE(OpenDialog::run(frame_, kOpenDialogOpen));
    if (row.administered) {
      EXPECT_TRUE(script.finished());
      EXPECT_TRUE(asked) << "the administration's password dialogue";
      EXPECT_TRUE(listedAgain);
      EXPECT_TRUE(boxes().empty());
    } else {
      EXPECT_EQ(boxes(),
                std::vector<std::u16string>{u"This server cannot be remotely administered."});
    }
    g_fake.server->release();
    g_fake = FakeServers();
  }
}

// A server that cannot be found shows why, in red, and the page goes on:
// the next server is looked up and listed.
TEST_F(ServerPageTest, AFailedLookupIsShownInRedAndThePageStaysUsable) {
  g_fake.server = linktest::QueueServer::create();
  // Kept apart because g_fake.server is replaced by a second server midway. TearDown releases
  // whichever is current, so the first has to be released by the test.
  linktest::QueueServer* first = g_fake.server;
  std::u16string failure, after;
  ColorRef failedColour = 0, laterColour = 0;
  WindowHandle shown = 0;
  // Finds the colour the way painting does: the page is sent the colour message for the status
  // line and leaves its choice in the device context, which is read before being released.
  const auto statusColour = [&] {
    const WindowHandle line = GetDlgItem(shown, 1025);
    const DcHandle dc = GetDC(line);
    SendMessage(shown, kMsgCtlColorStatic, static_cast<WParam>(dc), static_cast<LParam>(line));
    const ColorRef colour = GetTextColor(dc);
    ReleaseDC(line, dc);
    return colour;
  };
  Script script({
      {[&] { return (shown = page()) != 0; },
       [&] {
         SetDlgItemText(shown, 1027, u"nowhere");
         command(shown, 1022);
         // The status reaches the page through the callback registered at the lookup and is shown
         // at once, so text and colour can be read on the next lines with no wait.
         first->setStatus(MakeStatus(11001, kPhaseLookup, kStateFailed));
         failure = GetDlgItemText(shown, 1025);
         failedColour = statusColour();
         g_fake.server = linktest::QueueServer::create();
         // Signed on before the second lookup, so this server is ready as soon as the page gets
         // it.
         g_fake.server->signOn(19);
         SetDlgItemText(shown, 1027, u"beta");
         command(shown, 1022);
       }},
      {[&] { return !sentLast(wire::C_REQFILELIST).empty(); },
       [&] {
         after = GetDlgItemText(shown, 1025);
         laterColour = statusColour();
         SendMessage(TopWindow(u"Open Database"), kPsmPressButton, kPsbtnCancel, 0);
       }},
  });
  EXPECT_FALSE(OpenDialog::run(frame_, kOpenDialogOpen));
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(failure.rfind(u"Cannot find server name:\r\n  ", 0), 0u) << Utf16ToUtf8(failure);
  EXPECT_EQ(failedColour, Rgb(255, 0, 0));
  EXPECT_EQ(after, u"Test server");
  EXPECT_NE(laterColour, Rgb(255, 0, 0));
  EXPECT_EQ(g_fake.asked, (std::vector<std::string>{"nowhere", "beta"}));
  first->release();
  EXPECT_EQ(posted(), nullptr);
}

// Shown first after the Server page, the file page takes an empty OK that
// neither opens nor closes.
TEST_F(ServerPageTest, MyComputerAfterTheServerPageTakesAnEmptyOkAndStays) {
  (void)file("cards.fil");
  ASSERT_EQ(WriteSettingsText("Open", "Directory", folder_.c_str()), 0);
  bool stayed = false;
  const auto sheet = [] { return TopWindow(u"Open Database"); };
  Script script({
      {[&] { return page() != 0; }, [&] { SendMessage(sheet(), kPsmSetCurSel, 0, 0); }},
      {[&] { return sheet() != 0 && page() == 0; },
       [&] {
         // Whatever the OK did has been done by now.
         PostLocalMessage(sheet(), kMsgNull, 0, 0);
       }},
      {[&] { return true; },
       [&] {
         // Both parts are needed: the sheet has not closed, and it has not gone back to the Server
         // page.
         stayed = sheet() != 0 && page() == 0;
         SendMessage(sheet(), kPsmPressButton, kPsbtnCancel, 0);
       }},
  });
  EXPECT_FALSE(OpenDialog::run(frame_, kOpenDialogOpen));
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(stayed);
  EXPECT_EQ(posted(), nullptr);
  EXPECT_TRUE(boxes().empty());
  std::string remembered;
  (void)ReadSettingsText("Open", "Page", &remembered);
  // The page was reached by turning to it and the sheet was cancelled, yet it replaces the
  // "Server" stored in SetUp.
  EXPECT_EQ(remembered, "My Computer");
}

// A sample's description is asked of the local engine for its database
// file and shown beside the list.
TEST_F(ServerPageTest, ASamplesDescriptionComesFromTheLocalEngine) {
  fs::create_directories(folder_ + "/Samples");
  file("Samples/Addresses.fil");
  SetSamplesFolder(folder_ + "/Samples");
  ASSERT_EQ(WriteSettingsText("Open", "Page", "Samples"), 0);
  g_fake.server = linktest::QueueServer::create();
  g_fake.server->signOn(19);
  linktest::Message asked;
  std::u16string shown;
  const auto samples = [] { return dialogtest::CurrentPage(TopWindow(u"Open Database")); };
  Script script({
      {[&] { return GetDlgItem(samples(), 1314) != 0; },
       [&] {
         SendDlgItemMessage(samples(), 1024, kLbSetCurSel, 0, 0);
         // Setting the selection by message does not tell the parent, so the change notification
         // that makes the page ask for a description is sent by hand.
         command(samples(), 1024, kLbnSelChange);
       }},
      {[&] { return !(asked = sentLast(wire::C_REQFILEDESC)).empty(); },
       [&] {
         g_fake.server->dispatch(
             wire::BuildFinalStringReply(linktest::at14(asked), "Friends and family"));
       }},
      {[&] { return !GetDlgItemText(samples(), 1023).empty(); },
       [&] {
         shown = GetDlgItemText(samples(), 1023);
         SendMessage(TopWindow(u"Open Database"), kPsmPressButton, kPsbtnCancel, 0);
       }},
  });
  EXPECT_FALSE(OpenDialog::run(frame_, kOpenDialogOpen));
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(g_fake.asked, std::vector<std::string>{""});
  // The request is searched as raw bytes for the full path, which checks that the ".fil" file is
  // named without depending on where in the message it stands.
  EXPECT_NE(std::string(asked.begin(), asked.end()).find(folder_ + "/Samples/Addresses.fil"),
            std::string::npos);
  EXPECT_EQ(shown, u"Friends and family");
  SetSamplesFolder("");
}

}  // namespace
}  // namespace norvane
