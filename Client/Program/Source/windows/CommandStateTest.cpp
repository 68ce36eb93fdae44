#include "Client/Program/Source/windows/CommandState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/commands/CommandList.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/RecordSaving.h"
#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Client/Program/Source/windows/WindowListCommands.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane::windows {
namespace {

// Both answers come from recorderState, so they cannot contradict each other: 0 is idle, and with
// 1 or 2 notRecording() gives 0 while state() still tells the two apart.
class StateRecorder : public Recording<MacroRecorder> {
 public:
  int state() override { return recorderState; }
  int notRecording() override { return recorderState == 0 ? 1 : 0; }
  int recorderState = 0;
};

// A format file whose rights the case chooses. It starts with every bit set, so a case that does
// not touch rights is not refused for want of them.
class RightsFile : public FormatFile {
 public:
  std::int32_t currentProfile() override { return 0; }
  std::uint32_t getRights() override { return rights; }
  std::uint32_t rights = 0xFFFFFFFF;
};

// Answers COMMAND_PENDING from start(), so the command counts as still running after it has been
// added to a list.
class RunningCommand : public Command {
 public:
  HRESULT start() override { return COMMAND_PENDING; }
};

// One record window, `window` with its data in `data`, is the window whose command states are
// asked. Further windows come from addWindow(), and TearDown takes them down before the first one.
class CommandStates : public ::testing::Test, public windows_test::TestRecordWindow {
 protected:
  void SetUp() override {
    // A failed ASSERT leaves SetUp at once and the test body is then skipped, so the cases can use
    // window, data and level without checking them.
    ASSERT_TRUE(makeRecordWindow());
    SetFrameMainWindow(frame);
    RegisterCommandRanges();
    show({1, 2, 3});
    giveFormat(data);
  }
  void TearDown() override {
    // The other windows share the first one's level without a use of it.
    for (PerWindow* other : otherData_) other->currentLevel = nullptr;
    for (WindowHandle other : others_) DestroyWindow(other);
    others_.clear();
    ui_test::Pump();
    // The references are dropped only after the windows are destroyed and the pump has run, so the
    // data is still held while the last messages are handled.
    for (PerWindow* other : otherData_) other->release();
    otherData_.clear();
    UnregisterCommandRanges();
    SetFrameMainWindow(0);
    destroyRecordWindow();
  }
  // Another record window in the same MDI client, on the same (null)
  // database, sharing the first one's level.
  PerWindow* addWindow() {
    // The new object is given to a sibling window and also kept in otherData_, whose reference
    // TearDown releases. The level is shared by plain assignment, without taking a reference,
    // which is why TearDown clears the pointer first.
    PerWindow* other = PerWindow::create();
    const WindowHandle made = makeSiblingWindow(other);
    others_.push_back(made);
    otherData_.push_back(other);
    other->currentLevel = level;
    giveFormat(other);
    // Activates the first window again, so that it stays the active one however many siblings a
    // case adds.
    SendMessage(GetParent(window), kMsgMdiActivate, window, 0);
    return other;
  }
  // The id of the window's item in a block's submenu.
  std::uint32_t listId(std::uint32_t first, WindowHandle of) {
    // Tries the block's ids in turn, from first to first + kWindowListIdCount - 1, and asks which
    // window each stands for. The result is 0 both when the id belongs to no list and when the
    // window has no item, so callers check for 0 before using it.
    for (std::uint32_t id = first; id < first + kWindowListIdCount; ++id) {
      const auto* list = FindWindowListForId(id);
      if (list == nullptr) return 0;
      if (FindWindowForListItem(list, id) == of) return id;
    }
    return 0;
  }
  std::uint32_t state(std::uint32_t id) { return GetCommandState(id, window); }
  static void giveFormat(PerWindow* to) {
    // The creator's reference is released once the window has the format, which leaves the window
    // as its holder.
    auto* format = new Format();
    to->setFormat(format);
    format->release();
  }

  RecordWindowServicesImpl services_;
  // Declared after services_, which it points to: members are destroyed in reverse order, so the
  // installation ends before the object goes.
  ScopedNeighbour<RecordWindowServices> installed_{&services_};
  // Every extra window to destroy, in the order made. A window that is not a record window is
  // added here alone, so the two vectors need not match index by index.
  std::vector<WindowHandle> others_;
  std::vector<PerWindow*> otherData_;
};

TEST_F(CommandStates, WithOneWindowTheWindowCommandsAndTheGiveAndFetchBlocksGiveReasonNine) {
  // 163 and 155 are Cascade and Tile; the other four are the first ids of their blocks.
  for (std::uint32_t id : {163u, 155u, kGiveAppearanceFirst, kFetchAppearanceFirst,
                           kGiveFormatFirst, kFetchFormatFirst}) {
    EXPECT_EQ(state(id), kStateUnavailable | kReasonOnlyWindow) << id;
  }
  // One more window is enough to lift the reason, although nothing about the first window has
  // changed.
  addWindow();
  EXPECT_EQ(state(163), kStateEnabled);
  EXPECT_EQ(state(155), kStateEnabled);
}

TEST_F(CommandStates, RecordingGreysWhatCannotBeRecordedAndACommandInTheWindowGreysEverything) {
  StateRecorder recorder;
  ScopedNeighbour<MacroRecorder> installed(&recorder);
  // Window > New Window is in the list of commands a recording refuses as
  // 161; its other id, 151, is not.
  EXPECT_EQ(state(161), kStateEnabled) << "not recording";
  // State 1 refuses both 161 and 815. In state 2 the first is available again while 865 is still
  // refused, so some commands depend on the exact state and others on notRecording() alone.
  recorder.recorderState = 1;
  EXPECT_EQ(state(161), kStateUnavailable | kReasonRecording);
  EXPECT_EQ(state(815), kStateUnavailable | kReasonRecording);
  recorder.recorderState = 2;
  EXPECT_EQ(state(161), kStateEnabled) << "paused";
  EXPECT_EQ(state(865), kStateUnavailable | kReasonRecording) << "any state but idle";
  // Back to idle, so that a recording cannot be the reason for what follows.
  recorder.recorderState = 0;

  CommandList commands;
  auto* running = new RunningCommand();
  commands.add(running);
  // The window only points to this local list, so the pointer has to be cleared before the test
  // returns. The ids below cover commands of quite different kinds, and all of them get the same
  // reason while the command runs.
  data->commandList = &commands;
  for (std::uint32_t id : {151u, 751u, 765u, 1700u, 0xF020u, 40124u, 893u}) {
    EXPECT_EQ(state(id), kStateUnavailable | kReasonWaitingForServer) << id;
  }
  data->commandList = nullptr;
  running->Release();
  // Without the list 151 is available again: the state is worked out at each call and not
  // remembered.
  EXPECT_EQ(state(151), kStateEnabled);
}

TEST_F(CommandStates, WhileAMacroWaitsOnlyWindowPlacementAndTheMacroCommandsAreAvailable) {
  // Stands for a macro that is waiting on the frame thread; nothing else in the window changes
  // between the two loops below.
  class WaitingMacro : public Recording<ScriptingServices> {
   public:
    bool macroWaitsOnFrameThread() override { return true; }
  };
  WaitingMacro scripting;
  ScopedNeighbour<ScriptingServices> installed(&scripting);
  for (std::uint32_t id : {151u, 751u, 163u, 0xE020u}) {
    EXPECT_EQ(state(id), kStateUnavailable | kReasonMacroRunning) << id;
  }
  // The exceptions are picked by exact id: 0xE010 stays available while 0xE020 above is refused,
  // and 0xF020 is open here although a running command greys it.
  for (std::uint32_t id : {0xF020u, 0xF060u, 0xE010u, 9012u, 9014u}) {
    EXPECT_EQ(state(id), kStateEnabled) << id;
  }
}

TEST_F(CommandStates, ARightsTableCommandNeedsOneOfItsBits) {
  auto* file = new RightsFile();
  data->setFormatFile(file);
  // The window's reference keeps the file alive from here on, so `file` may be used until
  // setFormatFile(nullptr) at the end of the test.
  file->release();
  struct Row {
    const char* name;
    std::uint32_t rights;
    std::uint32_t id;
    bool refused;
  };
  // A mask such as ~0x10u grants everything except that one bit, while a plain 0x10 grants nothing
  // else. Command 813 accepts either bit of 0x5: rights of 0x4 are enough, and only ~0x5u, which
  // lacks both 0x1 and 0x4, is refused.
  const Row rows[] = {
      {"Delete record without 0x10", ~0x10u, 811, true},
      {"Batch Delete without 0x20", ~0x20u, 816, true},
      {"Delete record with 0x10 alone", 0x10, 811, false},
      {"Edit record with 0x4 of its 0x5", 0x4, 813, false},
      {"Edit record with neither", ~0x5u, 813, true},
  };
  for (const Row& row : rows) {
    file->rights = row.rights;
    const std::uint32_t got = state(row.id);
    if (row.refused) {
      EXPECT_EQ(got, kStateUnavailable | kReasonUnauthorised) << row.name;
    } else {
      // Only the rights reason is ruled out here. The command may still be unavailable for another
      // reason, such as the window not being in edit mode, so the test does not expect
      // kStateEnabled.
      EXPECT_NE(got, kStateUnavailable | kReasonUnauthorised) << row.name;
    }
  }
  data->setFormatFile(nullptr);
}

TEST_F(CommandStates, BatchEditsValidationAndTheFormatsNameGiveTheirReasons) {
  auto* file = new RightsFile();
  data->setFormatFile(file);
  file->release();
  PerWindow* other = addWindow();
  // The condition a row sets up before asking. kOtherInBatch puts the sibling window into a batch
  // edit and leaves the asked window browsing.
  enum Mode { kBrowse, kEdit, kBatch, kOtherInBatch, kValidationOff };
  struct Row {
    const char* name;
    Mode mode;
    std::uint32_t id;
    std::uint32_t expected;
  };
  const Row rows[] = {
      {"Change Format in a batch edit", kBatch, 601, kStateUnavailable | kReasonNotInBatch},
      {"Change Format in edit mode", kEdit, 601, kStateEnabled},
      {"Record Macro while another window runs a batch", kOtherInBatch, 9002,
       kStateUnavailable | kReasonBatchActive},
      {"Record Macro in browse mode", kBrowse, 9002, kStateEnabled},
      {"Pick outside edit mode", kBrowse, 864, 0x5000 | kReasonNotThisField},
      {"Validate with validation off", kValidationOff, 865, 0x5000 | kReasonValidationOff},
      {"Validate in edit mode without rules", kEdit, 866, 0x5000 | kReasonNoValidationRules},
      {"Also Select on a level no search made", kBrowse, 1702,
       kStateUnavailable | kReasonLastNotSelect},
  };
  for (const Row& row : rows) {
    // Set afresh for each row, so the setting of a validation-off row does not reach the next one.
    SetDisableValidation(row.mode == kValidationOff ? 1 : 0);
    // Picks the window to put into an edit: the sibling for kOtherInBatch, none for kBrowse,
    // otherwise the first. kValidationOff also lands on the first window, so the condition below
    // leaves it out and that row runs outside edit mode.
    PerWindow* editing = row.mode == kOtherInBatch ? other : row.mode == kBrowse ? nullptr : data;
    if (editing != nullptr && row.mode != kValidationOff) {
      editing->layoutFlags |= kLayoutEditMode;
      // Edit mode needs both the layout flag and a kind; kBatch and kOtherInBatch both end up as
      // kEditBatch.
      editing->edit.kind = row.mode == kEdit ? kEditRecord : kEditBatch;
    }
    EXPECT_EQ(state(row.id), row.expected) << row.name;
    // Resets both windows whichever was changed, so each row starts from browse mode.
    for (PerWindow* w : {data, other}) {
      w->layoutFlags &= ~kLayoutEditMode;
      w->edit.kind = 0;
    }
  }
  SetDisableValidation(0);
  // A level a search made has that search: the Also commands widen it.
  level->history = new selection::HistoryEntry();
  EXPECT_NE(state(1702), kStateUnavailable | kReasonLastNotSelect);
  // The level outlives this block and belongs to the fixture, so the chain is released and the
  // pointer cleared to leave no trace of the search.
  selection::HistoryEntry::releaseChain(level->history);
  level->history = nullptr;

  // The native format has no name: it cannot be deleted and gives the
  // database no help; a named one in another window of the database stays.
  EXPECT_EQ(state(854), kStateUnavailable | kReasonNativeFormat);
  EXPECT_EQ(state(40139), kStateUnavailable | 6);
  auto* named = new windows_test::NamedFormat("Cards");
  // Only the first window gets the named format. The sibling still has its unnamed one, so the
  // format is in use once and 854 is available; giving the sibling the same object below turns
  // that into kReasonFormatInUse.
  data->setFormat(named);
  EXPECT_EQ(state(854), kStateEnabled);
  EXPECT_EQ(state(40139), kStateEnabled);
  other->setFormat(named);
  // Both windows hold the format by now, so `named` stays usable until they are given other
  // formats.
  named->release();
  EXPECT_EQ(state(854), kStateUnavailable | kReasonFormatInUse);
  // Undo Deletion only once this window has deleted a format.
  EXPECT_EQ(state(855), kStateUnavailable | kReasonNothingDeleted);
  data->deletedFormat = named;
  EXPECT_EQ(state(855), kStateEnabled);
  // Cleared before the named format is replaced in both windows, so the field does not go on
  // pointing to a format that neither of them holds.
  data->deletedFormat = nullptr;
  giveFormat(other);
  giveFormat(data);
  data->setFormatFile(nullptr);
}

// A global because the lookup is a plain function and has no object to carry the row's value.
std::uint32_t g_mappedSave = 0;
// Only the Save Record action is mapped; any other gets 0, which stands for no mapping. With 751
// here, Save Record's key takes the state of 751, and with 0 it takes that of kCommandSaveRecord.
std::uint32_t MappedSave(int action) { return action == kSaveActionSaveRecord ? g_mappedSave : 0; }

TEST_F(CommandStates, TheSaveKeysTakeTheStateOfWhatTheToolbarsSaveButtonsCarry) {
  // The earlier lookup is kept and installed again at the end, since the override applies beyond
  // this test.
  const CommandOverrides::Lookup previous = CommandOverrides::install(MappedSave);
  struct Row {
    const char* name;
    std::uint32_t mapped;
    bool editing;
    std::uint32_t key;
    std::uint32_t sameAs;
  };
  // In the third row the button carries the key's own id. The key must then fall back to Save
  // Record's state and not be looked up through itself again.
  const Row rows[] = {
      {"Save Record's key outside edit mode", 0, false, kCommandSaveRecordKey, kCommandSaveRecord},
      {"Save as New's key outside edit mode", 0, false, kCommandSaveAsNewKey, kCommandSaveAsNew},
      {"a button that carries its own key", kCommandSaveRecordKey, false, kCommandSaveRecordKey,
       kCommandSaveRecord},
      {"a button that carries Tag", 751, false, kCommandSaveRecordKey, 751},
      {"Save Record's key in edit mode", 0, true, kCommandSaveRecordKey, kCommandSaveRecord},
  };
  for (const Row& row : rows) {
    g_mappedSave = row.mapped;
    if (row.editing) data->layoutFlags |= kLayoutEditMode;
    // Compares two live states instead of a constant, so the row holds whatever the mapped
    // command's state happens to be. The check after the loop names one exact value, so that two
    // equally wrong answers do not pass unnoticed.
    EXPECT_EQ(state(row.key), state(row.sameAs)) << row.name;
    data->layoutFlags &= ~kLayoutEditMode;
  }
  EXPECT_EQ(state(kCommandSaveRecordKey), kStateUnavailable | kReasonNotEditing)
      << "Save Record needs edit mode";
  CommandOverrides::install(previous);
  g_mappedSave = 0;
}

TEST_F(CommandStates, WindowPickingNeedsAMouse) {
  // A second window, so that being the only one cannot be the reason given.
  addWindow();
  SetMouseButtonCount(0);
  for (std::uint32_t id : {941u, 943u, 949u, 1003u}) {
    EXPECT_EQ(state(id), kStateUnavailable | kReasonNeedsMouse) << id;
  }
  // 1004 directly follows the picking command 1003, which shows that the rule does not spill over
  // to the next id.
  EXPECT_NE(state(1004), kStateUnavailable | kReasonNeedsMouse) << "not a picking command";
  // A count of -1 lifts the no-mouse condition again, here and for the tests that follow.
  SetMouseButtonCount(-1);
  for (std::uint32_t id : {941u, 943u, 949u, 1003u}) {
    EXPECT_NE(state(id), kStateUnavailable | kReasonNeedsMouse) << id;
  }
}

TEST_F(CommandStates, AGiveSelectionItemForAWindowInEditModeGivesThirtySix) {
  PerWindow* other = addWindow();
  // Item ids follow the walk over the windows, so the id is looked up and not assumed.
  const std::uint32_t id = listId(kGiveSelectionFirst, other->window);
  ASSERT_NE(id, 0u) << "the other window is listed";
  EXPECT_EQ(state(id), kStateEnabled | kStateUnchecked);
  // The edit mode that counts here is that of the window the item names; the asking window stays
  // in browse mode throughout.
  other->layoutFlags |= kLayoutEditMode;
  EXPECT_EQ(state(id), kStateUnavailable | kStateUnchecked | kReasonWhileEditing);
  other->layoutFlags &= ~kLayoutEditMode;
  MenuHandle menu = CreatePopupMenu();
  // The block's first id marks the place of the list: UpdateMenuStates replaces this one item with
  // an item for each listed window. With two windows open and the asking one left out, one item
  // remains.
  AppendMenuW(menu, kMfString, kGiveSelectionFirst, u"(windows)");
  UpdateMenuStates(window, menu, 0, false);
  ASSERT_EQ(GetMenuItemCount(menu), 1) << "a window does not list itself";
  EXPECT_EQ(GetMenuItemID(menu, 0), static_cast<int>(id));
  DestroyMenu(menu);
  // The block's 99th id, far beyond the two windows open here.
  EXPECT_EQ(RunWindowListCommand(kGiveSelectionFirst + 98, data), 0)
      << "an id whose window is not there does nothing";
  EXPECT_EQ(RunWindowListCommand(7000, data), 0) << "an id in no block";
}

TEST_F(CommandStates, ExtraTextIsCheckedWithItsFirstTextOnlyWhileTheBackPaneFillsTheWindow) {
  struct Row {
    const char* name;
    std::uint16_t idField;
    bool extraOnly;
    std::int32_t splitY;
    std::uint32_t expected;
  };
  // Without extra text the answer is the same reason whatever else is set. With it, extraTextOnly
  // decides: false gives 0x9800 for either splitY, true gives 0xA400, and a splitY of -1 kept
  // beside it adds 1 to make 0xA401.
  const Row rows[] = {
      {"no extra text", 0, false, 0, 0x5800 | kReasonNoExtraText},
      {"front pane only", 1, false, 0, 0x9800},
      {"split", 1, false, -1, 0x9800},
      {"back pane fills the window", 1, true, 0, 0xA400},
      {"back pane alone, split kept", 1, true, -1, 0xA401},
  };
  for (const Row& row : rows) {
    data->idFieldShown = row.idField;
    data->extraTextOnly = row.extraOnly;
    data->splitY = row.splitY;
    EXPECT_EQ(state(509), row.expected) << row.name;
    // 40124 is the second id of the same command and must follow 509 in each row.
    EXPECT_EQ(state(40124), row.expected) << row.name << " (F3)";
  }
}

TEST_F(CommandStates, ReducedMenusLoseUnavailableItemsAndKeepNoDoubledSeparators) {
  // With one window, Cascade and Tile are unavailable; New Window is not.
  const auto makeMenu = [] {
    // Built anew for each half, because UpdateMenuStates changes the menu it is given.
    MenuHandle menu = CreatePopupMenu();
    AppendMenuW(menu, kMfString, 151, u"New Window");
    AppendMenuW(menu, kMfSeparator, 0, u"");
    AppendMenuW(menu, kMfString, 163, u"Cascade");
    AppendMenuW(menu, kMfSeparator, 0, u"");
    AppendMenuW(menu, kMfString, 155, u"Tile");
    AppendMenuW(menu, kMfSeparator, 0, u"");
    return menu;
  };
  MenuHandle full = makeMenu();
  // Six entries go in. The greyed items stay, so the two inner separators still part something,
  // and only the trailing one is removed, leaving five.
  UpdateMenuStates(window, full, 0, false);
  EXPECT_EQ(GetMenuItemCount(full), 5) << "the last separator goes";
  EXPECT_EQ(GetMenuState(full, 163, kMfByCommand) & kMfGrayed, kMfGrayed);
  EXPECT_EQ(GetMenuState(full, 151, kMfByCommand) & kMfGrayed, 0u);
  DestroyMenu(full);

  SetReducedMenuMode(true);
  MenuHandle reduced = makeMenu();
  UpdateMenuStates(window, reduced, 0, false);
  // Switched off before the first ASSERT, so a failure there cannot leave the reduced mode on for
  // other tests. Once Cascade and Tile are gone, all three separators have nothing to part, and
  // New Window alone is left.
  SetReducedMenuMode(false);
  ASSERT_EQ(GetMenuItemCount(reduced), 1);
  EXPECT_EQ(GetMenuItemID(reduced, 0), 151);
  DestroyMenu(reduced);
}

// A designer window's stand-in: Undo disabled with its text, Delete left
// to the frame's rules.
LResult FakeDesignerProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kChildCommandState) return wParam == 1101 ? 0x4842 : 0;
  if (message == kChildCommandText && wParam == 1101) {
    std::u16string text = u"&Undo Deletion";
    std::copy(text.begin(), text.end(), reinterpret_cast<char16_t*>(lParam));
    return 0;
  }
  // Everything else, including a text request for another id, goes to the default procedure, as an
  // MDI child window must do.
  return DefMDIChildProc(window, message, wParam, lParam);
}

TEST_F(CommandStates, AFormatDesignerAnswersForItsOwnCommandsAndNamesItsUndo) {
  RegisterClassOnce(WindowClass{"FakeDesigner", FakeDesignerProc, 1, 6});
  MdiCreateStruct create{};
  create.className = "FakeDesigner";
  create.title = "Designer";
  create.cx = 200;
  create.cy = 100;
  const auto designer = static_cast<WindowHandle>(
      SendMessage(GetParent(window), kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
  ASSERT_NE(designer, 0u);
  // Only the handle is kept, for TearDown to destroy: this window has no PerWindow.
  others_.push_back(designer);
  EXPECT_EQ(GetCommandState(1101, designer), kStateEnabled);  // not yet marked: the frame's rule
  // The mark is what makes GetCommandState ask the window itself. The same id gave kStateEnabled
  // just before and now gives the window's own 0x4842, while 1105, answered with 0, still gets the
  // frame's state.
  SetWindowWord(designer, kRecordMarkWord, 2);
  EXPECT_EQ(GetCommandState(1101, designer), 0x4842u);
  EXPECT_EQ(GetCommandState(1105, designer), kStateEnabled);

  MenuHandle menu = CreatePopupMenu();
  AppendMenuW(menu, kMfString, 1101, u"&Undo");
  UpdateMenuStates(designer, menu, 0, false);
  MenuItemInfo info;
  info.mask = kMiimString;
  // The third argument makes 0 a position and not a command id.
  ASSERT_TRUE(GetMenuItemInfoW(menu, 0, true, &info));
  EXPECT_EQ(info.text, u"&Undo Deletion");
  EXPECT_EQ(GetMenuState(menu, 1101, kMfByCommand) & kMfGrayed, kMfGrayed);
  DestroyMenu(menu);
}

TEST_F(CommandStates, AWindowListHoldsAtMostNinetyNineWindowsWithTitlesCutAndAmpersandsShown) {
  SetWindowText(window, u"first");
  const std::u16string longTitle = u"A&B " + std::u16string(60, u'x');
  // Makes 101 windows in all, more than a block has ids for.
  for (int i = 0; i < 100; ++i) addWindow();
  // The title has 4 + 60 = 64 characters, so it has to be cut to fit the limit of 50.
  SetWindowText(others_.front(), longTitle.c_str());
  MenuHandle menu = CreatePopupMenu();
  AppendMenuW(menu, kMfString, kFetchFormatFirst, u"(windows)");
  UpdateMenuStates(window, menu, 0, false);
  // The walk gives 99 ids, the first to the active window, which is not listed.
  EXPECT_EQ(GetMenuItemCount(menu), 98);
  bool found = false;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    MenuItemInfo info;
    info.mask = kMiimString;
    ASSERT_TRUE(GetMenuItemInfoW(menu, static_cast<std::uint32_t>(i), true, &info));
    EXPECT_LE(info.text.size(), 50u);
    // The ampersand comes out as a plus sign; left in a menu text it would mark a mnemonic and not
    // be shown. The search from position 0 only matches at the start of the text.
    if (info.text.rfind(u"A+B x", 0) == 0) {
      found = true;
      EXPECT_EQ(info.text.size(), 50u);
    }
  }
  // Without this the test would pass even if the long title were missing from the list.
  EXPECT_TRUE(found);
  DestroyMenu(menu);
}

}  // namespace
}  // namespace norvane::windows
