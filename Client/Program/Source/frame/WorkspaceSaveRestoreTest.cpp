#include "Client/Program/Source/frame/WorkspaceSaveRestore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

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
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/TextBuffer.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using frame_test::ReadWholeFileText;

class WorkspaceSaveRestoreTest : public frame_test::WorkspaceSettingsTest {
 protected:
  void SetUp() override {
    WorkspaceSettingsTest::SetUp();
    workspace::testing::UnlockWorkspace();
    path_ = root_ + "/saved.qvw";
    TheWorkspacePaths() = WorkspacePaths();
    TheWorkspacePaths().setFileName(path_.c_str());
  }
  void TearDown() override {
    workspace::testing::UnlockWorkspace();
    for (bool macroMenu : {false, true}) {
      for (int mode : {4, 1, 2}) StandardToolbarSets(mode, macroMenu)->workspace.setOwnList({});
    }
    WorkspaceSettingsTest::TearDown();
  }
  // The types of the saved workspace's items in directory order.
  std::vector<std::uint32_t> savedTypes() {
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
  std::ofstream(path_) << "not touched";
  installed_.steps.shift = true;
  SaveOnExit();
  EXPECT_EQ(ReadWholeFileText(path_), "not touched");
  installed_.steps.shift = false;
  SaveOnExit();
  EXPECT_NE(ReadWholeFileText(path_), "not touched");
  EXPECT_FALSE(savedTypes().empty());
}

TEST_F(WorkspaceSaveRestoreTest, AfterARefusedPasswordClosingWritesNothing) {
  TheWorkspacePaths().setPassword("a secret");
  SaveWorkspace();
  const std::string saved = ReadWholeFileText(path_);
  ASSERT_FALSE(saved.empty());
  // The next run knows no password and cannot ask for one.
  TheWorkspacePaths() = WorkspacePaths();
  TheWorkspacePaths().setFileName(path_.c_str());
  EXPECT_EQ(RestoreWorkspace(), StatusCode(workspace::kStatusWorkspacePasswordRefused));
  SaveWorkspace();
  EXPECT_EQ(ReadWholeFileText(path_), saved);
}

TEST_F(WorkspaceSaveRestoreTest, TheSixButtonSetsAreSavedByModeAndOnlyKnownModesComeBack) {
  ToolbarItemList list;
  LoadBuiltInToolbarList(1, false, &list);
  ASSERT_FALSE(list.empty());
  StandardToolbarSets(1, false)->workspace.setOwnList(list);
  SaveWorkspace();
  std::vector<std::uint32_t> sets;
  for (std::uint32_t type : savedTypes()) {
    if (type == workspace::kItemToolbarSet || type == workspace::kItemMacroMenuSet)
      sets.push_back(type);
  }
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
    EXPECT_EQ(modes, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2}));
  }

  // A workspace whose sets name an unknown mode or are too short.
  TextBuffer stored;
  StandardToolbarSets(1, false)->workspace.writeOwnList(&stored);
  StandardToolbarSets(1, false)->workspace.setOwnList({});
  StandardToolbarSets(2, false)->workspace.setOwnList({});
  {
    workspace::Freezer freezer;
    ASSERT_TRUE(freezer.open(path_.c_str(), nullptr));
    const auto writeSet = [&](std::uintptr_t identity, std::uint32_t mode, std::size_t cut) {
      std::vector<std::uint8_t> item(4);
      putLe32(item.data(), mode);
      item.insert(item.end(), stored.data(), stored.data() + stored.length());
      item.resize(std::min(item.size(), cut));
      std::int32_t id = 0;
      ASSERT_EQ(freezer.itemFor(workspace::kItemToolbarSet, identity, &id), 0);
      ASSERT_EQ(freezer.writeItem(id, item.data(), static_cast<std::uint32_t>(item.size())), 0);
    };
    writeSet(10, 6, SIZE_MAX);  // no such mode
    writeSet(11, 2, 3);         // too short for its mode word
    writeSet(12, 1, SIZE_MAX);
    ASSERT_TRUE(freezer.close());
  }
  ASSERT_EQ(RestoreWorkspace(), 0);
  EXPECT_EQ(StandardToolbarSets(1, false)->workspace.ownList().count(), list.count());
  EXPECT_TRUE(StandardToolbarSets(2, false)->workspace.ownList().empty());
}

// The history window as the record windows' library answers for it: it
// writes its item and hears which item the restore gives back.
class ItemHistory final : public HistoryServices {
 public:
  std::int32_t freezeWindow(WorkspaceItemWriter* writer) override {
    std::int32_t id = 0;
    if (writer->itemFor(workspace::kItemHistoryWindow, 1, &id) != 0) return -1;
    const std::uint8_t data[12] = {1, 0, 2, 0, 3, 0, 4, 0, 1, 0, 0, 0};
    return writer->writeItem(id, data, sizeof data) == 0 ? id : -1;
  }
  void thawWindow(WorkspaceItemReader*, std::int32_t itemId) override { thawed.push_back(itemId); }
  std::vector<std::int32_t> thawed;
};

TEST_F(WorkspaceSaveRestoreTest, TheHistoryWindowsItemFollowsTheButtonSetsAndComesBackToIt) {
  // Without a history window nothing is written for it.
  SaveWorkspace();
  std::vector<std::uint32_t> types = savedTypes();
  EXPECT_EQ(std::count(types.begin(), types.end(), workspace::kItemHistoryWindow), 0);

  ItemHistory history;
  ScopedNeighbour<HistoryServices> installed(&history);
  SaveWorkspace();
  types = savedTypes();
  const auto at = std::find(types.begin(), types.end(), workspace::kItemHistoryWindow);
  ASSERT_NE(at, types.end());
  ASSERT_NE(at, types.begin());
  EXPECT_EQ(*(at - 1), workspace::kItemMacroMenuSet);
  std::int32_t id = 0;
  {
    workspace::Thawer thawer;
    ASSERT_EQ(thawer.read(path_.c_str()), kStatusOk);
    for (const auto& entry : thawer.items())
      if (entry.type == workspace::kItemHistoryWindow) id = entry.id;
  }
  ASSERT_EQ(RestoreWorkspace(), 0);
  EXPECT_EQ(history.thawed, std::vector<std::int32_t>{id});
}

// A window's format file (by name) and its format "Main", written as
// items 1 and 2 of the workspace being saved.
void WriteWindowFormatItems(workspace::Freezer* freezer, const std::string& formatFile) {
  formats::FormatFileRecord file;
  file.name = formatFile;
  const std::vector<std::uint8_t> fileBytes = formats::BuildFormatFileRecord(file);
  std::int32_t fileId = 0, formatId = 0;
  ASSERT_EQ(freezer->newItem(formats::kItemFormatFile, &fileId), 0);
  ASSERT_EQ(
      freezer->writeItem(fileId, fileBytes.data(), static_cast<std::uint32_t>(fileBytes.size())),
      0);
  formats::FormatRecord format;
  format.formatFileRecord = fileId;
  format.name = "Main";
  const std::vector<std::uint8_t> formatBytes = formats::BuildFormatRecord(format);
  ASSERT_EQ(freezer->newItem(formats::kItemFormat, &formatId), 0);
  ASSERT_EQ(freezer->writeItem(formatId, formatBytes.data(),
                               static_cast<std::uint32_t>(formatBytes.size())),
            0);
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
  workspace::Freezer freezer;
  ASSERT_TRUE(freezer.open(path.c_str(), nullptr));
  WriteWindowFormatItems(&freezer, formatFile);
  ASSERT_TRUE(freezer.close());
}

TEST_F(WorkspaceSaveRestoreTest, AWindowWhoseFormatFileHasGoneOpensNoWindow) {
  const std::string present = root_ + "/present.fil";
  std::ofstream(present) << "x";
  const auto prerunOf = [&](const std::string& formatFile) {
    WriteFormatsWorkspace(path_, formatFile);
    workspace::Thawer thawer;
    EXPECT_EQ(thawer.read(path_.c_str()), kStatusOk);
    auto* command = new ThawWindowCommand(CardsWindowItem(), &thawer);
    command->perWindow = nullptr;
    const HRESULT result = command->prerun();
    command->Release();
    return result;
  };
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
    std::ofstream(formatFile_) << "x";
    path_ = folder_ + "/saved.qvw";
    workspace::testing::UnlockWorkspace();
  }
  void TearDown() override {
    SetRelationalUpdateOnStart(0);
    OpenRoad::TearDown();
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
    std::int32_t shown;
  } cases[] = {
      {0, 5, false, 5}, {1, 5, true, 5}, {0, 100, false, 36},  // 37 records
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.saved);
    SetRelationalUpdateOnStart(row.updateOnStart);
    workspace::Thawer thawer;
    ASSERT_EQ(thawer.read(path_.c_str()), kStatusOk);
    workspace::WindowItem item = CardsWindowItem();
    item.browsePosition = row.saved;
    auto* command = new ThawWindowCommand(item, &thawer);
    commands_.push_back(command);
    command->perWindow = recordWindows_.createPerWindow();
    command->owner = frame_;
    opentest::TestSink sink(false);
    command->setSink(&sink);
    ASSERT_EQ(command->prerun(), S_OK);
    (void)command->run();
    ASSERT_TRUE(finish({command}));
    EXPECT_EQ(command->status(), S_OK);
    auto* window = windowOf(command);
    EXPECT_EQ(window->relationalUpdatePending, row.marked);
    EXPECT_EQ(window->shownPosition, row.shown);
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
    for (int n = 0; n < 4; ++n) {
      workspace::WindowItem item = CardsWindowItem();
      item.caption = windows[n].caption;
      item.childNumber = static_cast<std::uint16_t>(n);
      item.zOrder = static_cast<std::uint16_t>(n);
      item.flags = windows[n].flags;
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
  ASSERT_EQ(RestoreWorkspace(), 0);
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
  EXPECT_FALSE(PerWindow::sameRingKey(three, 3, one));
  EXPECT_TRUE(PerWindow::sameRingKey(one, 2, two));
  EXPECT_TRUE(PerWindow::sameRingKey(two, 2, three));
  EXPECT_FALSE(PerWindow::sameRingKey(four, 2, one));
  EXPECT_FALSE(PerWindow::sameRingKey(four, 3, one));
  ASSERT_TRUE(linktest::PumpUntil([&] {
    for (const auto& [caption, window] : byCaption) {
      (void)caption;
      if ((window->getState() & kPerWindowOpening) != 0) return false;
    }
    return true;
  }));
  EXPECT_EQ(one->getOptions() & 1, 1);
  EXPECT_EQ(two->getOptions() & 1, 0);
  for (const auto& [caption, window] : byCaption) {
    (void)caption;
    DestroyWindow(window->getWindow());
  }
  // The frame's list lets the finished opens go.
  EXPECT_TRUE(linktest::PumpUntil([] { return FrameCommandList().current() == nullptr; }));
}

// Printer settings a window was given for itself are saved before its
// item, which names them, and come back with the printer's name alone;
// when they cannot be read back the window keeps none.
TEST_F(ThawedWindowRoad, AWindowsOwnPrinterSettingsComeBackWithIt) {
  formats::FormatServiceObjects formatServices;
  ScopedNeighbour<FormatServices> installed(&formatServices);
  // The window saves its format file by its full name.
  std::ofstream(formatFile_ + ".fmt") << "x";
  opentest::TestSink sink(false);
  OpenCommand* opened = open(formatFile_.c_str(), &sink);
  ASSERT_TRUE(finish({opened}));
  PrintSpecification settings;
  settings.printerName = "Office, on lp0";
  settings.copiesPerRecord = 3;
  windowOf(opened)->setOwnPrintSettings(settings);
  {
    workspace::Freezer freezer;
    ASSERT_TRUE(freezer.open(path_.c_str(), nullptr));
    FreezeWindow(opened->recordWindow(), &freezer, 0);
    ASSERT_TRUE(freezer.close());
  }
  DestroyWindow(opened->recordWindow());
  workspace::Thawer thawer;
  ASSERT_EQ(thawer.read(path_.c_str()), kStatusOk);
  std::int32_t settingsId = 0, windowId = 0, formatFileId = 0;
  for (const auto& entry : thawer.items()) {
    if (entry.type == workspace::kItemPrintSpecification) settingsId = entry.id;
    if (entry.type == workspace::kItemWindow) windowId = entry.id;
    if (entry.type == formats::kItemFormatFile) formatFileId = entry.id;
  }
  ASSERT_NE(settingsId, 0);
  ASSERT_NE(windowId, 0);
  EXPECT_LT(settingsId, windowId) << "the settings are written first";
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(thawer.readWholeItem(windowId, &data));
  workspace::WindowItem saved;
  ASSERT_TRUE(
      workspace::ParseWindowItem(data.data(), static_cast<std::uint32_t>(data.size()), &saved));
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
    item.printSpecification = row.item;
    auto* command = new ThawWindowCommand(item, &thawer);
    commands_.push_back(command);
    command->perWindow = recordWindows_.createPerWindow();
    command->owner = frame_;
    command->setSink(&sink);
    ASSERT_EQ(command->prerun(), S_OK);
    (void)command->run();
    ASSERT_TRUE(finish({command}));
    const PrintSpecification* back = windowOf(command)->ownPrintSettings();
    ASSERT_EQ(back != nullptr, row.kept);
    if (back != nullptr) {
      EXPECT_EQ(back->printerName, "Office");
      EXPECT_EQ(back->copiesPerRecord, 3);
    }
    DestroyWindow(command->recordWindow());
  }
}

}  // namespace
}  // namespace norvane
