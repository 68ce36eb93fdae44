/*
 * Checks the workspace save and restore by writing real workspace files into temporary folders and
 * reading them back. The first fixture covers the frame's side: the exit save, the password lock,
 * button sets and the history item. The second runs window opens to their end with fake record
 * windows, either through a single ThawWindowCommand or through a whole RestoreWorkspace. Many
 * tests write items by hand with a Freezer, which lets them store data that a save would not
 * produce. Workspace paths, button sets and the password lock are process-wide, so the fixtures
 * reset what they change.
 */
#include "Client/Program/Source/frame/WorkspaceSaveRestore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FormatServiceObjects.h"
#include "Client/Program/Source/formats/FormatWorkspaceRecords.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameTestSupport.h"
#include "Client/Program/Source/frame/OpenTestSupport.h"
#include "Client/Program/Source/frame/RecordWindowTestFake.h"
#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Client/Program/Source/frame/WorkspaceSettingsTestSupport.h"
#include "Client/Program/Source/frame/toolbar/ToolbarItem.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/frame/workspace/Freezer.h"
#include "Client/Program/Source/frame/workspace/SelectionItems.h"
#include "Client/Program/Source/frame/workspace/Thawer.h"
#include "Client/Program/Source/seams/HistoryServices.h"
#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/services/files/WorkspaceItems.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/TextBuffer.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/ShellOpen.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using frame_test::ReadWholeFileText;

// Gives a test a named workspace file that does not exist yet, fresh workspace paths and an
// unlocked workspace.
class WorkspaceSaveRestoreTest : public frame_test::WorkspaceSettingsTest {
 protected:
  void SetUp() override {
    WorkspaceSettingsTest::SetUp();
    // The lock outlives a test, and with it set SaveWorkspace would return without writing. It is
    // therefore lifted both before and after a test.
    workspace::testing::UnlockWorkspace();
    path_ = root_ + "/saved.qvw";
    TheWorkspacePaths() = WorkspacePaths();
    TheWorkspacePaths().setFileName(path_.c_str());
  }
  void TearDown() override {
    workspace::testing::UnlockWorkspace();
    for (bool macroMenu : {false, true}) {
      // The standard sets belong to the process, so the workspace's own lists are emptied for the
      // tests that follow.
      for (int mode : {4, 1, 2}) StandardToolbarSets(mode, macroMenu)->workspace.setOwnList({});
    }
    WorkspaceSettingsTest::TearDown();
  }
  // The types of the saved workspace's items in directory order.
  std::vector<std::uint32_t> savedTypes() {
    // Reads the directory back with a separate reader, so the result shows what is on disk and not
    // what the save believed it wrote.
    workspace::Thawer thawer;
    EXPECT_EQ(thawer.read(path_.c_str()), kStatusOk);
    std::vector<std::uint32_t> types;
    for (const auto& entry : thawer.items()) types.push_back(entry.type);
    return types;
  }

  // The tests put paths of their own in the process's.
  frame_test::KeptWorkspacePaths processPaths_;
  frame_test::Installed installed_;
  std::string path_;
};

TEST_F(WorkspaceSaveRestoreTest, ShiftHeldAtExitLeavesTheWorkspaceFileUntouched) {
  // Text that is no workspace makes any write visible, as a save would replace it.
  std::ofstream(path_) << "not touched";
  installed_.steps.shift = true;
  SaveOnExit();
  EXPECT_EQ(ReadWholeFileText(path_), "not touched");
  // The same call without Shift does write, which shows that the first one was stopped by the key
  // and not by something else.
  installed_.steps.shift = false;
  SaveOnExit();
  EXPECT_NE(ReadWholeFileText(path_), "not touched");
  EXPECT_FALSE(savedTypes().empty());
}

TEST_F(WorkspaceSaveRestoreTest, AfterARefusedPasswordClosingWritesNothing) {
  // The password is set before the save, so the file can be opened only by someone who gives it.
  TheWorkspacePaths().setPassword("a secret");
  SaveWorkspace();
  const std::string saved = ReadWholeFileText(path_);
  ASSERT_FALSE(saved.empty());
  // The next run knows no password and cannot ask for one.
  TheWorkspacePaths() = WorkspacePaths();
  // Fresh paths carry no password, only the file's name, as in a newly started client.
  TheWorkspacePaths().setFileName(path_.c_str());
  EXPECT_EQ(RestoreWorkspace(), StatusCode(workspace::kStatusWorkspacePasswordRefused));
  // The refused restore has locked the workspace, so this save must return before it opens the
  // file. Otherwise a file without the user's windows would take the place of the protected one.
  SaveWorkspace();
  EXPECT_EQ(ReadWholeFileText(path_), saved);
}

TEST_F(WorkspaceSaveRestoreTest, TheSixButtonSetsAreSavedByModeAndOnlyKnownModesComeBack) {
  ToolbarItemList list;
  // A built-in list serves as sample content; what matters is that it is not empty, so its return
  // can be told from an empty set.
  LoadBuiltInToolbarList(1, false, &list);
  ASSERT_FALSE(list.empty());
  StandardToolbarSets(1, false)->workspace.setOwnList(list);
  SaveWorkspace();
  std::vector<std::uint32_t> sets;
  for (std::uint32_t type : savedTypes()) {
    if (type == workspace::kItemToolbarSet || type == workspace::kItemMacroMenuSet)
      sets.push_back(type);
  }
  // Three toolbar sets and three macro menu sets are expected although only one has a list of its
  // own, because a set is written even when its list is empty.
  EXPECT_EQ(sets, (std::vector<std::uint32_t>{1005, 1005, 1005, 1006, 1006, 1006}));
  {
    workspace::Thawer thawer;
    ASSERT_EQ(thawer.read(path_.c_str()), kStatusOk);
    std::vector<std::uint32_t> modes;
    std::vector<std::uint8_t> data;
    for (const auto& entry : thawer.items()) {
      if (entry.type != workspace::kItemToolbarSet && entry.type != workspace::kItemMacroMenuSet)
        continue;
      ASSERT_TRUE(thawer.readWholeItem(entry.id, &data));
      ASSERT_GE(data.size(), 4u);
      modes.push_back(getLe32(data.data()));
    }
    // The sets are saved by mode 4, 1, 2, and mode 4 is stored as 0.
    EXPECT_EQ(modes, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2}));
  }

  // A workspace whose sets name an unknown mode or are too short.
  TextBuffer stored;
  // The list is taken as bytes before the sets are cleared below. After that, a list found in a
  // set can only have come from the restore.
  StandardToolbarSets(1, false)->workspace.writeOwnList(&stored);
  StandardToolbarSets(1, false)->workspace.setOwnList({});
  StandardToolbarSets(2, false)->workspace.setOwnList({});
  {
    workspace::Freezer freezer;
    ASSERT_TRUE(freezer.open(path_.c_str(), nullptr));
    // Writes one toolbar set item by hand: mode word, then the stored list, cut to at most the
    // given length. SIZE_MAX cuts nothing, and 3 leaves less than the mode word needs.
    const auto writeSet = [&](std::uintptr_t identity, std::uint32_t mode, std::size_t cut) {
      std::vector<std::uint8_t> item(4);
      putLe32(item.data(), mode);
      item.insert(item.end(), stored.data(), stored.data() + stored.length());
      item.resize(std::min(item.size(), cut));
      std::int32_t id = 0;
      // The identities differ from call to call, so the three sets become three items and do not
      // overwrite one another.
      ASSERT_EQ(freezer.itemFor(workspace::kItemToolbarSet, identity, &id), 0);
      ASSERT_EQ(freezer.writeItem(id, item.data(), static_cast<std::uint32_t>(item.size())), 0);
    };
    writeSet(10, 6, SIZE_MAX);  // no such mode
    writeSet(11, 2, 3);         // too short for its mode word
    writeSet(12, 1, SIZE_MAX);
    ASSERT_TRUE(freezer.close());
  }
  ASSERT_EQ(RestoreWorkspace(), 0);
  // The good item comes after the two bad ones, so its list also shows that a refused item does
  // not end the restore.
  EXPECT_EQ(StandardToolbarSets(1, false)->workspace.ownList().count(), list.count());
  // The item for mode 2 was cut to three bytes, so the set must stay as empty as it was made
  // above.
  EXPECT_TRUE(StandardToolbarSets(2, false)->workspace.ownList().empty());
}

// The history window as the record windows' library answers for it: it
// writes its item and hears which item the restore gives back.
class ItemHistory final : public HistoryServices {
 public:
  std::int32_t freezeWindow(WorkspaceItemWriter* writer) override {
    std::int32_t id = 0;
    // A repeated save with a new Freezer gives the window a new item, since identities hold within
    // one file being written.
    if (writer->itemFor(workspace::kItemHistoryWindow, 1, &id) != 0) return -1;
    const std::uint8_t data[12] = {1, 0, 2, 0, 3, 0, 4, 0, 1, 0, 0, 0};
    return writer->writeItem(id, data, sizeof data) == 0 ? id : -1;
  }
  void thawWindow(WorkspaceItemReader*, std::int32_t itemId) override { thawed.push_back(itemId); }
  // Collects the ids in the order of the calls, so a test can see both which item was handed over
  // and how often.
  std::vector<std::int32_t> thawed;
};

TEST_F(WorkspaceSaveRestoreTest, TheHistoryWindowsItemFollowsTheButtonSetsAndComesBackToIt) {
  // Without a history window nothing is written for it.
  SaveWorkspace();
  std::vector<std::uint32_t> types = savedTypes();
  // The count is taken before the fake is installed, so it covers the save with no history window
  // there.
  EXPECT_EQ(std::count(types.begin(), types.end(), workspace::kItemHistoryWindow), 0);

  ItemHistory history;
  // From here to the end of the test the save and the restore reach the fake instead of the
  // service used before.
  ScopedNeighbour<HistoryServices> installed(&history);
  SaveWorkspace();
  types = savedTypes();
  const auto at = std::find(types.begin(), types.end(), workspace::kItemHistoryWindow);
  ASSERT_NE(at, types.end());
  // Checked before the item in front is looked at, since there is none in front of the first.
  ASSERT_NE(at, types.begin());
  // No picture viewer writes an item in this test, so the history item follows the last macro menu
  // set directly.
  EXPECT_EQ(*(at - 1), workspace::kItemMacroMenuSet);
  std::int32_t id = 0;
  {
    workspace::Thawer thawer;
    ASSERT_EQ(thawer.read(path_.c_str()), kStatusOk);
    for (const auto& entry : thawer.items())
      if (entry.type == workspace::kItemHistoryWindow) id = entry.id;
  }
  ASSERT_EQ(RestoreWorkspace(), 0);
  // Equality with a list of one id means that thawWindow was called exactly once, and with the
  // item found in the file.
  EXPECT_EQ(history.thawed, std::vector<std::int32_t>{id});
}

// The picture viewer as the pictures library answers for it: it writes
// its item of 32 bytes.
class ItemPictures final : public PictureServices {
 public:
  std::int32_t freezePictureViewer(WorkspaceItemWriter* writer) override {
    std::int32_t id = 0;
    if (writer->itemFor(1003, 1, &id) != 0) return -1;
    // The first byte is 3 and the other 31 are zero. The tests look only at the item's place in
    // the file, not at its contents.
    const std::uint8_t data[32] = {3};
    return writer->writeItem(id, data, sizeof data) == 0 ? id : -1;
  }
};

// A window's format file (by name) and its format "Main", written as
// items 1 and 2 of the workspace being saved.
void WriteWindowFormatItems(workspace::Freezer* freezer, const std::string& formatFile) {
  // Must be the first writer on a new Freezer, because the ids it gets have to be 1 and 2.
  formats::FormatFileRecord file;
  file.name = formatFile;
  const std::vector<std::uint8_t> fileBytes = formats::BuildFormatFileRecord(file);
  std::int32_t fileId = 0, formatId = 0;
  ASSERT_EQ(freezer->newItem(formats::kItemFormatFile, &fileId), 0);
  ASSERT_EQ(
      freezer->writeItem(fileId, fileBytes.data(), static_cast<std::uint32_t>(fileBytes.size())),
      0);
  formats::FormatRecord format;
  // The format names its file by item id, so the file's item has to exist first.
  format.formatFileRecord = fileId;
  format.name = "Main";
  const std::vector<std::uint8_t> formatBytes = formats::BuildFormatRecord(format);
  ASSERT_EQ(freezer->newItem(formats::kItemFormat, &formatId), 0);
  ASSERT_EQ(freezer->writeItem(formatId, formatBytes.data(),
                               static_cast<std::uint32_t>(formatBytes.size())),
            0);
  // CardsWindowItem has these two ids written into it. If the numbering ever changed, these checks
  // would fail here instead of as an open that cannot find its format.
  ASSERT_EQ(fileId, 1);
  ASSERT_EQ(formatId, 2);
}

// A window item "cards" on those two items.
workspace::WindowItem CardsWindowItem() {
  workspace::WindowItem item;
  item.formatFile = 1;
  item.format = 2;
  item.caption = "cards";
  return item;
}

// A workspace of those two items alone.
void WriteFormatsWorkspace(const std::string& path, const std::string& formatFile) {
  // The Freezer must be closed before the file is read again, and a null digest leaves the
  // workspace without a password.
  workspace::Freezer freezer;
  ASSERT_TRUE(freezer.open(path.c_str(), nullptr));
  WriteWindowFormatItems(&freezer, formatFile);
  ASSERT_TRUE(freezer.close());
}

TEST_F(WorkspaceSaveRestoreTest, AWindowWhoseFormatFileHasGoneOpensNoWindow) {
  const std::string present = root_ + "/present.fil";
  // The content is of no interest, since prerun asks only whether the file has a time.
  std::ofstream(present) << "x";
  // Runs prerun alone, outside a restore. The command then adds no use to one, and its release
  // leaves no restore to finish.
  const auto prerunOf = [&](const std::string& formatFile) {
    WriteFormatsWorkspace(path_, formatFile);
    workspace::Thawer thawer;
    EXPECT_EQ(thawer.read(path_.c_str()), kStatusOk);
    auto* command = new ThawWindowCommand(CardsWindowItem(), &thawer);
    command->perWindow = nullptr;
    const HRESULT result = command->prerun();
    // Released while the reader it points to is still alive.
    command->Release();
    return result;
  };
  // The two cases differ only in whether the file exists, so the different results can be put down
  // to that check.
  EXPECT_EQ(prerunOf(root_ + "/gone.fil"), E_FAIL);
  // A file that is there goes on to the open (which, without a record
  // window to make, fails otherwise).
  EXPECT_NE(prerunOf(present), E_FAIL);
}

// A restored window opens through the open road of any window; once open
// it shows its saved position (the last record for one past the end) and,
// with "RelationalUpdateOnStart", is marked for a relational update.
class ThawedWindowRoad : public opentest::OpenRoad {
 protected:
  void SetUp() override {
    OpenRoad::SetUp();
    folder_ = testing_env::makeTempFolder("thawed");
    formatFile_ = folder_ + "/cards";
    // The format file has to exist on disk, or the prerun of a restored window would end in
    // E_FAIL.
    std::ofstream(formatFile_) << "x";
    path_ = folder_ + "/saved.qvw";
    workspace::testing::UnlockWorkspace();
  }
  void TearDown() override {
    // The setting belongs to the process, and one of the tests switches it on.
    SetRelationalUpdateOnStart(0);
    OpenRoad::TearDown();
  }
  // The window alone saved into the workspace, then closed.
  void saveAndClose(OpenCommand* opened) {
    {
      workspace::Freezer freezer;
      ASSERT_TRUE(freezer.open(path_.c_str(), nullptr));
      // Called directly and not through SaveWorkspace, so the file holds the window's item and the
      // items it refers to, without settings or button sets.
      FreezeWindow(opened->recordWindow(), &freezer, 0);
      ASSERT_TRUE(freezer.close());
    }
    // The window is closed after the file is complete, so what comes back later can only come from
    // the items.
    DestroyWindow(opened->recordWindow());
  }
  // The window of the item opened again to its end; null when it failed.
  opentest::FakePerWindow* thawOpen(const workspace::WindowItem& item, workspace::Thawer* thawer,
                                    opentest::TestSink* sink) {
    auto* command = new ThawWindowCommand(item, thawer);
    // Kept in the fixture's list as well.
    commands_.push_back(command);
    // Does by hand what the restore's first pass does for a window item: gives the command its
    // window object and its owner before prerun.
    command->perWindow = recordWindows_.createPerWindow();
    command->owner = frame_;
    command->setSink(sink);
    if (command->prerun() != S_OK) return nullptr;
    (void)command->run();
    // Waits for the open to end, because onSuccess reads further items through the reader. The
    // caller's reader must therefore live at least until this returns.
    if (!finish({command})) return nullptr;
    return windowOf(command);
  }
  std::string folder_, formatFile_, path_;
  frame_test::KeptWorkspacePaths processPaths_;
};

TEST_F(ThawedWindowRoad, TheOpenWindowTakesItsPositionAndTheUpdateMark) {
  WriteFormatsWorkspace(path_, formatFile_);
  const struct {
    std::uint32_t updateOnStart;
    std::int32_t saved;
    bool marked;
    // The position expected after the open. The third row asks for 100 among 37 records, which are
    // numbered from 0, and must end at 36.
    std::int32_t shown;
  } cases[] = {
      {0, 5, false, 5}, {1, 5, true, 5}, {0, 100, false, 36},  // 37 records
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.saved);
    // Set before the open runs, since onSuccess asks for the setting when it finishes the window.
    SetRelationalUpdateOnStart(row.updateOnStart);
    workspace::Thawer thawer;
    ASSERT_EQ(thawer.read(path_.c_str()), kStatusOk);
    workspace::WindowItem item = CardsWindowItem();
    // The position is put into the item in memory, so one workspace file serves the three rows.
    item.browsePosition = row.saved;
    auto* command = new ThawWindowCommand(item, &thawer);
    commands_.push_back(command);
    command->perWindow = recordWindows_.createPerWindow();
    command->owner = frame_;
    opentest::TestSink sink(false);
    command->setSink(&sink);
    ASSERT_EQ(command->prerun(), S_OK);
    (void)command->run();
    // Position and mark are set when the open succeeds, so neither can be tested before it has
    // ended.
    ASSERT_TRUE(finish({command}));
    EXPECT_EQ(command->status(), S_OK);
    auto* window = windowOf(command);
    EXPECT_EQ(window->relationalUpdatePending, row.marked);
    EXPECT_EQ(window->shownPosition, row.shown);
    // The window goes before the next row starts, so the rows do not see one another's windows.
    DestroyWindow(command->recordWindow());
  }
}

// Four windows come back from one workspace: one and two saved in one
// ring of linked browse positions, those two and three in one ring of
// linked selections, four on its own; one had its first option bit.
TEST_F(ThawedWindowRoad, RestoredWindowsJoinTheirSavedRingsAgain) {
  // No profile to ask for: the opens run on their own.
  profileCount_ = 0;
  defaultProfile_ = -1;
  {
    workspace::Freezer freezer;
    ASSERT_TRUE(freezer.open(path_.c_str(), nullptr));
    WriteWindowFormatItems(&freezer, formatFile_);
    std::int32_t ids[4] = {};
    // The ids are allocated before the items are written, as SaveWorkspace does, because the first
    // window already refers to the second. The identities from 100 up stand in place of window
    // handles.
    for (std::uintptr_t n = 0; n < 4; ++n)
      ASSERT_EQ(freezer.itemFor(workspace::kItemWindow, 100 + n, &ids[n]), 0);
    const struct {
      const char* caption;
      int ring2, ring3;  // the next window's index, -1 none
      std::uint32_t flags;
    } windows[] = {
        {"one", 1, 1, workspace::kWindowFirstOption},
        {"two", 2, 0, 0},
        {"three", 0, -1, 0},
        {"four", -1, -1, 0},
    };
    // The links in the table make ring 2 run from one to two to three and back to one, while ring
    // 3 joins one and two. Window four has no links.
    for (int n = 0; n < 4; ++n) {
      workspace::WindowItem item = CardsWindowItem();
      item.caption = windows[n].caption;
      item.childNumber = static_cast<std::uint16_t>(n);
      item.zOrder = static_cast<std::uint16_t>(n);
      item.flags = windows[n].flags;
      // An index of -1 becomes item id 0, which the restore reads as no next window.
      item.ring2 = windows[n].ring2 < 0 ? 0 : ids[windows[n].ring2];
      item.ring3 = windows[n].ring3 < 0 ? 0 : ids[windows[n].ring3];
      item.placement.showCommand = kSwShowNormal;
      item.placement.normalPosition = Rect{10 * n, 10 * n, 300 + 10 * n, 200 + 10 * n};
      const std::vector<std::uint8_t> data = workspace::BuildWindowItem(item);
      ASSERT_EQ(freezer.writeItem(ids[n], data.data(), static_cast<std::uint32_t>(data.size())), 0);
    }
    ASSERT_TRUE(freezer.close());
  }
  TheWorkspacePaths() = WorkspacePaths();
  TheWorkspacePaths().setFileName(path_.c_str());
  // The rings and child ids are set before this returns, while the opens may still be running.
  ASSERT_EQ(RestoreWorkspace(), 0);
  // The restored windows are new ones, so the captions saved with them are the way to tell them
  // apart.
  std::map<std::u16string, PerWindow*> byCaption;
  for (WindowHandle child : GetChildWindows(FindMdiClient(frame_))) {
    if (PerWindow* window = GetPerWindow(child)) byCaption[GetWindowText(child)] = window;
  }
  ASSERT_EQ(byCaption.size(), 4u);
  PerWindow* one = byCaption[u"one"];
  PerWindow* two = byCaption[u"two"];
  PerWindow* three = byCaption[u"three"];
  PerWindow* four = byCaption[u"four"];
  EXPECT_TRUE(PerWindow::sameRingKey(one, 3, two));
  // Three shares ring 2 with one but not ring 3, so the groups of the two rings must be kept
  // apart.
  EXPECT_FALSE(PerWindow::sameRingKey(three, 3, one));
  EXPECT_TRUE(PerWindow::sameRingKey(one, 2, two));
  // One and three are both linked to two, so this and the line before it show that the whole ring
  // came together and not just one pair.
  EXPECT_TRUE(PerWindow::sameRingKey(two, 2, three));
  EXPECT_FALSE(PerWindow::sameRingKey(four, 2, one));
  EXPECT_FALSE(PerWindow::sameRingKey(four, 3, one));
  // The option bits are set when an open succeeds, so the messages are pumped until none of the
  // four windows is opening any more.
  ASSERT_TRUE(linktest::PumpUntil([&] {
    for (const auto& [caption, window] : byCaption) {
      (void)caption;
      if ((window->getState() & kPerWindowOpening) != 0) return false;
    }
    return true;
  }));
  // One was saved with its first option flag and two without, so the bit must follow the item and
  // not be set for all.
  EXPECT_EQ(one->getOptions() & 1, 1);
  EXPECT_EQ(two->getOptions() & 1, 0);
  for (const auto& [caption, window] : byCaption) {
    (void)caption;
    DestroyWindow(window->getWindow());
  }
  // The frame's list lets the finished opens go.
  EXPECT_TRUE(linktest::PumpUntil([] { return FrameCommandList().current() == nullptr; }));
}

// Three windows saved with gaps in their child numbers: the top one
// maximised, one below it minimised. They come back numbered from 2001 in
// their saved order, the top one active and maximised, the minimised one
// minimised; a frame item of another length than 28 bytes moves nothing.
TEST_F(ThawedWindowRoad, RestoredWindowsCloseUpTheirIdsAndKeepTheirShowStates) {
  profileCount_ = 0;
  defaultProfile_ = -1;
  WindowPlacement framePlacement;
  // Kept to compare with at the end, as the frame must not have moved.
  ASSERT_TRUE(GetWindowPlacement(frame_, &framePlacement));
  {
    workspace::Freezer freezer;
    ASSERT_TRUE(freezer.open(path_.c_str(), nullptr));
    WriteWindowFormatItems(&freezer, formatFile_);
    WindowPlacement moved = framePlacement;
    // A place clearly different from the present one, so a frame item wrongly accepted would show.
    moved.normalPosition = Rect{5, 5, 205, 155};
    std::uint8_t record[workspace::kPlacementRecordBytes];
    workspace::WritePlacementRecord(moved, record);
    std::int32_t frameId = 0;
    ASSERT_EQ(freezer.newItem(workspace::kItemFrame, &frameId), 0);
    // One byte less than a placement record: 27 instead of 28. The restore compares the length
    // exactly and must skip the item.
    ASSERT_EQ(freezer.writeItem(frameId, record, sizeof record - 1), 0);
    const struct {
      const char* caption;
      // The numbers 9, 5 and 0 run against the stack order and leave gaps, so ids given by z-order
      // would differ from ids given by saved number.
      std::uint16_t number;
      int show;
    } windows[] = {
        {"top", 9, kSwShowMaximized}, {"low", 5, kSwShowMinimized}, {"bottom", 0, kSwShowNormal}};
    std::int32_t ids[3] = {};
    for (std::uintptr_t n = 0; n < 3; ++n)
      ASSERT_EQ(freezer.itemFor(workspace::kItemWindow, 100 + n, &ids[n]), 0);
    for (int n = 0; n < 3; ++n) {
      workspace::WindowItem item = CardsWindowItem();
      item.caption = windows[n].caption;
      item.childNumber = windows[n].number;
      item.zOrder = static_cast<std::uint16_t>(n);
      item.placement.showCommand = static_cast<std::uint32_t>(windows[n].show);
      item.placement.normalPosition = Rect{20 * n, 20 * n, 300 + 20 * n, 200 + 20 * n};
      const std::vector<std::uint8_t> data = workspace::BuildWindowItem(item);
      ASSERT_EQ(freezer.writeItem(ids[n], data.data(), static_cast<std::uint32_t>(data.size())), 0);
    }
    ASSERT_TRUE(freezer.close());
  }
  TheWorkspacePaths() = WorkspacePaths();
  TheWorkspacePaths().setFileName(path_.c_str());
  ASSERT_EQ(RestoreWorkspace(), 0);
  const WindowHandle client = FindMdiClient(frame_);
  std::map<std::u16string, WindowHandle> byCaption;
  for (WindowHandle child : GetChildWindows(client)) {
    if (GetPerWindow(child) != nullptr) byCaption[GetWindowText(child)] = child;
  }
  ASSERT_EQ(byCaption.size(), 3u);
  // The saved numbers 0, 5 and 9 keep their order and close up to 2001, 2002 and 2003.
  EXPECT_EQ(GetDlgCtrlID(byCaption[u"bottom"]), 2001);
  EXPECT_EQ(GetDlgCtrlID(byCaption[u"low"]), 2002);
  EXPECT_EQ(GetDlgCtrlID(byCaption[u"top"]), 2003);
  std::int32_t maximised = 0;
  const auto active = static_cast<WindowHandle>(
      SendMessage(client, kMsgMdiGetActive, 0, reinterpret_cast<LParam>(&maximised)));
  EXPECT_EQ(active, byCaption[u"top"]);
  // The window's open is told never to maximise, so this state must come from the end of the
  // second pass, which maximises the activated window.
  EXPECT_NE(maximised, 0);
  WindowPlacement low;
  ASSERT_TRUE(GetWindowPlacement(byCaption[u"low"], &low));
  // The restore asks for minimised without activation, and the placement reports plain minimised
  // afterwards.
  EXPECT_EQ(low.showCommand, static_cast<std::uint32_t>(kSwShowMinimized));
  WindowPlacement frameNow;
  ASSERT_TRUE(GetWindowPlacement(frame_, &frameNow));
  EXPECT_EQ(frameNow.normalPosition, framePlacement.normalPosition) << "a short frame item";
  for (const auto& [caption, window] : byCaption) {
    (void)caption;
    PerWindow* data = GetPerWindow(window);
    // Each open is waited for before a window is destroyed, so none ends on a window that has
    // gone.
    ASSERT_TRUE(linktest::PumpUntil([&] { return (data->getState() & kPerWindowOpening) == 0; }));
  }
  for (const auto& [caption, window] : byCaption) {
    (void)caption;
    DestroyWindow(window);
  }
  EXPECT_TRUE(linktest::PumpUntil([] { return FrameCommandList().current() == nullptr; }));
  TheWorkspacePaths() = WorkspacePaths();
}

// Printer settings a window was given for itself are saved before its
// item, which names them, and come back with the printer's name alone;
// when they cannot be read back the window keeps none.
TEST_F(ThawedWindowRoad, AWindowsOwnPrinterSettingsComeBackWithIt) {
  formats::FormatServiceObjects formatServices;
  // Saving and reading printer settings goes through the format services, so working ones are
  // installed for this test.
  ScopedNeighbour<FormatServices> installed(&formatServices);
  // The window saves its format file by its full name.
  std::ofstream(formatFile_ + ".fmt") << "x";
  opentest::TestSink sink(false);
  OpenCommand* opened = open(formatFile_.c_str(), &sink);
  ASSERT_TRUE(finish({opened}));
  PrintSpecification settings;
  // The part from the comma on is there to be dropped: the restore must keep "Office" alone.
  settings.printerName = "Office, on lp0";
  settings.copiesPerRecord = 3;
  windowOf(opened)->setOwnPrintSettings(settings);
  saveAndClose(opened);
  workspace::Thawer thawer;
  ASSERT_EQ(thawer.read(path_.c_str()), kStatusOk);
  // The ids are found by item type and start at 0, so an item missing from the file fails the
  // checks that follow.
  std::int32_t settingsId = 0, windowId = 0, formatFileId = 0;
  for (const auto& entry : thawer.items()) {
    if (entry.type == workspace::kItemPrintSpecification) settingsId = entry.id;
    if (entry.type == workspace::kItemWindow) windowId = entry.id;
    if (entry.type == formats::kItemFormatFile) formatFileId = entry.id;
  }
  ASSERT_NE(settingsId, 0);
  ASSERT_NE(windowId, 0);
  // Ids rise in the order of allocation, so a smaller id means that the settings' item was made
  // before the window's.
  EXPECT_LT(settingsId, windowId) << "the settings are written first";
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(thawer.readWholeItem(windowId, &data));
  workspace::WindowItem saved;
  ASSERT_TRUE(
      workspace::ParseWindowItem(data.data(), static_cast<std::uint32_t>(data.size()), &saved));
  // The caption is the part of the item that varies in length, and the rest takes 81 bytes.
  EXPECT_EQ(data.size(), saved.caption.size() + 81);
  EXPECT_NE(saved.flags & workspace::kWindowOwnPrintSpecification, 0u);
  EXPECT_EQ(saved.printSpecification, settingsId);

  const struct {
    const char* what;
    std::int32_t item;
    bool kept;
  } cases[] = {{"the settings' item", settingsId, true},
               {"an item that holds none", formatFileId, false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    workspace::WindowItem item = saved;
    // Only the reference changes between the rows. The second one points to the format file's
    // item, which exists and can be read but holds no printer settings.
    item.printSpecification = row.item;
    opentest::FakePerWindow* window = thawOpen(item, &thawer, &sink);
    ASSERT_NE(window, nullptr);
    const PrintSpecification* back = window->ownPrintSettings();
    // The flag for own settings is set in both rows, so in the second the failed reading is what
    // leaves the window without any.
    ASSERT_EQ(back != nullptr, row.kept);
    if (back != nullptr) {
      EXPECT_EQ(back->printerName, "Office");
      // The number of copies shows that the rest of the settings survives the shortening of the
      // printer's name.
      EXPECT_EQ(back->copiesPerRecord, 3);
    }
    DestroyWindow(window->getWindow());
  }
}

// A window shown in a font set of its own saves that set as an item the
// window's item names, and its two pane measurements in the item; the
// restored window takes both back. A window on its format's fonts names
// no set.
TEST_F(ThawedWindowRoad, AWindowsOwnFontSetAndPaneMeasurementsComeBackWithIt) {
  std::ofstream(formatFile_ + ".fmt") << "x";
  opentest::TestSink sink(false);
  // The second round goes through the same steps without a set, so a set id or option bit that
  // appeared regardless would be noticed.
  for (const bool withOwnSet : {true, false}) {
    SCOPED_TRACE(withOwnSet);
    OpenCommand* opened = open(formatFile_.c_str(), &sink);
    ASSERT_TRUE(finish({opened}));
    FontSetDescription look = DefaultFontSetDescription();
    // Values unlike the defaults, so a restored window that fell back on the default look would
    // not compare equal.
    look.fonts[kStyleNormal].height = -17;
    look.textColours[kStyleNormal] = 0x123456;
    if (withOwnSet) {
      FontSet* own = CreateFontSet(0, look, false);
      windowOf(opened)->takeOwnFontSet(own);
      // The window has taken the set, and the test gives up the reference it got from creating it,
      // just as onSuccess does after the restore.
      FontSet::release(own);
    }
    // Two different values, so measurements that changed places would be caught.
    windowOf(opened)->panes[0] = 140;
    windowOf(opened)->panes[1] = 1;
    saveAndClose(opened);
    workspace::Thawer thawer;
    ASSERT_EQ(thawer.read(path_.c_str()), kStatusOk);
    std::int32_t setId = 0, windowId = 0;
    for (const auto& entry : thawer.items()) {
      if (entry.type == kItemFontSet) setId = entry.id;
      if (entry.type == workspace::kItemWindow) windowId = entry.id;
    }
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(thawer.readWholeItem(windowId, &data));
    workspace::WindowItem saved;
    ASSERT_TRUE(
        workspace::ParseWindowItem(data.data(), static_cast<std::uint32_t>(data.size()), &saved));
    EXPECT_EQ(saved.pane1, 140);
    EXPECT_EQ(saved.pane2, 1);
    // Holds in both rounds: without an own set no such item is found, setId stays 0, and the
    // window item must name 0 too.
    EXPECT_EQ(saved.fontSet, setId);
    EXPECT_EQ((saved.flags & workspace::kWindowOwnFontSet) != 0, withOwnSet);
    EXPECT_EQ(setId != 0, withOwnSet);

    opentest::FakePerWindow* back = thawOpen(saved, &thawer, &sink);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->panes[0], 140);
    EXPECT_EQ(back->panes[1], 1);
    // This option bit is not saved as such but rebuilt from the own font set flag when the open
    // succeeds.
    EXPECT_EQ((back->getOptions() & 2) != 0, withOwnSet);
    ASSERT_EQ(back->ownSet != nullptr, withOwnSet);
    if (back->ownSet != nullptr) {
      // Compared by description, since the restored set is a new object.
      EXPECT_TRUE(FontSetDescriptionsEqual(back->ownSet->description, look));
    }
    DestroyWindow(back->getWindow());
  }
}

// This computer's shortcuts kept in memory.
class MemoryShortcutStore final : public ComputerShortcutStore {
 public:
  std::vector<std::uint8_t> read() override { return records; }
  void write(const std::vector<std::uint8_t>& written) override { records = written; }
  std::vector<std::uint8_t> records;
};

// The frame's items, the viewer's and the history window's come before
// the windows, whose items are numbered from the top of the stack down.
TEST_F(ThawedWindowRoad, TheSaveWritesTheFrameItsSetsTheViewerTheHistoryThenTheWindowsTopFirst) {
  std::ofstream(formatFile_ + ".fmt") << "x";
  BuiltInKeyboardMap builtIn;
  MemoryShortcutStore store;
  // With this map alive, the save finds the computer's shortcuts and writes the keyboard item,
  // 1004 in the order below.
  ComputerKeyboardMap computer(&builtIn, &store);
  ItemHistory history;
  ScopedNeighbour<HistoryServices> historyInstalled(&history);
  ItemPictures pictures;
  ScopedNeighbour<PictureServices> picturesInstalled(&pictures);
  opentest::TestSink sink(false);
  OpenCommand* bottom = open(formatFile_.c_str(), &sink);
  ASSERT_TRUE(finish({bottom}));
  // Opened second and therefore on top of the stack, so the save must meet it first.
  OpenCommand* top = open(formatFile_.c_str(), &sink);
  ASSERT_TRUE(finish({top}));
  // Both windows show the same format file, so they are given captions that tell them apart in the
  // saved items.
  SetWindowText(bottom->recordWindow(), u"bottom");
  SetWindowText(top->recordWindow(), u"top");
  TheWorkspacePaths() = WorkspacePaths();
  TheWorkspacePaths().setFileName(path_.c_str());
  TheWorkspacePaths().setTitle("Ordered");
  SaveWorkspace();
  // The windows are closed only after the save, and the checks below work on the file alone.
  for (OpenCommand* opened : {bottom, top}) DestroyWindow(opened->recordWindow());

  workspace::Thawer thawer;
  ASSERT_EQ(thawer.read(path_.c_str()), kStatusOk);
  ASSERT_FALSE(thawer.items().empty());
  EXPECT_GE(thawer.items().front().type, 995u) << "the workspace settings come first";
  EXPECT_LE(thawer.items().front().type, 998u);
  std::vector<std::uint32_t> order;
  std::vector<std::string> captions;
  for (const auto& entry : thawer.items()) {
    const std::uint32_t type = entry.type;
    // Picks out the history item and the types from 1000 to 1006. The settings' items and those
    // for formats and databases are left out, as their number is not the subject here.
    if (type == workspace::kItemHistoryWindow || (type >= 1000 && type <= 1006))
      order.push_back(type);
    if (type != workspace::kItemWindow) continue;
    std::vector<std::uint8_t> data;
    workspace::WindowItem item;
    ASSERT_TRUE(thawer.readWholeItem(entry.id, &data));
    ASSERT_TRUE(
        workspace::ParseWindowItem(data.data(), static_cast<std::uint32_t>(data.size()), &item));
    // Caption and saved z-order are joined, so one comparison covers both the order of the items
    // and the number stored in them.
    captions.push_back(item.caption + "@" + std::to_string(item.zOrder));
  }
  // Read in order: the frame, the shortcuts, three toolbar sets, three macro menu sets, the
  // picture viewer, the history window and the two record windows.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1001, 1004, 1005, 1005, 1005, 1006, 1006, 1006, 1003,
                                               999, 1000, 1000}));
  EXPECT_EQ(captions, (std::vector<std::string>{"top@0", "bottom@1"}));
  TheWorkspacePaths() = WorkspacePaths();
}

}  // namespace
}  // namespace norvane
