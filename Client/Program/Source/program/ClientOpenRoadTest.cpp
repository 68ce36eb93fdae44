// The Open road of the client as InstallClient wires it, on the real
// engine, end to end: a database that the engine probe loads from three
// rows opens through the Open command into a record window, is laid out by
// the pane layout and paints through the recording device; the browse keys
// move through its records; text typed into a field in edit mode shows in
// the record copy and on the face, and Undo takes it back. A recent database deleted since it was
// used fails its open once, with the engine's reason.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/InternalOpenFile.h"
#include "Client/Program/Source/frame/RecentLists.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Client/Program/Source/frame/WorkspaceSaveRestore.h"
#include "Client/Program/Source/frame/Yarv.h"
#include "Client/Program/Source/frame/status/StatusTestSupport.h"
#include "Client/Program/Source/frame/status/StatusTools.h"
#include "Client/Program/Source/frame/status/StatusWindow.h"
#include "Client/Program/Source/frame/toolbar/FormatSetMaker.h"
#include "Client/Program/Source/frame/toolbar/Toolbar.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/pictures/ImageWindowItem.h"
#include "Client/Program/Source/program/ClientOpenRoadTestSupport.h"
#include "Client/Program/Source/program/ClientWiring.h"
#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/ControlClasses.h"
#include "Client/Program/Source/ui/FormatPicker.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/ChangeFormatDialog.h"
#include "Client/Program/Source/windows/CommandState.h"
#include "Client/Program/Source/windows/EditCommands.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/FieldTextCells.h"
#include "Client/Program/Source/windows/RecordWindowCommands.h"
#include "Client/Program/Source/windows/RecordWindowProc.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Client/Program/Source/windows/WindowListCommands.h"
#include "Platform/core/LiveObjects.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/ControlTestSupport.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// The rows of the sample: a heading row of field names, then three cards.
constexpr const char* kRows =
    "title,colour,notes\nred car,red,fast\nblue van,blue,slow\ngreen bus,green,loud\n";
const char* const kFieldNames[] = {"title", "colour", "notes"};
// Each field's item of the card layout is this many columns wide.
constexpr int kItemColumns = 60;
const char* const kCards[3][3] = {
    {"red car", "red", "fast"}, {"blue van", "blue", "slow"}, {"green bus", "green", "loud"}};

// The record windows of the frame, topmost first.
std::vector<PerWindow*> RecordWindowsNow() {
  std::vector<PerWindow*> out;
  for (WindowHandle child : TopLevelMdiChildren()) {
    if (PerWindow* data = PerWindow::fromWindow(child)) out.push_back(data);
  }
  return out;
}

class ClientOpenRoad : public ClientOnSample {
 protected:
  const char* rows() const override { return kRows; }

  // Paints until the front pane has drawn every text of a card: the
  // engine's header and fields arrive when they do, and each arrival asks
  // for another paint.
  void paintCard(PerWindow* window, int card) {
    paint();
    EXPECT_TRUE(PumpUntil([&] {
      UpdateRecordWindows(frame_, TheFrame().mdiClient);
      RecordedText seen;
      for (const char* text : kCards[card]) {
        if (!drawn(window, text, &seen)) return false;
      }
      return true;
    })) << "card "
        << card << " was never drawn whole";
  }
  // The first text the front pane drew (since the last clear) that reads
  // text; false when none did.
  bool drawn(PerWindow* window, const std::string& text, RecordedText* out) {
    const std::u16string wanted(text.begin(), text.end());
    for (const RecordedText& t : RecordedWindowTexts(window->hFront)) {
      if (t.text != wanted) continue;
      *out = t;
      return true;
    }
    return false;
  }
  // The card in the slot: each field's label at its item's first cell
  // (field n's item is line n - 1 of the card layout, column 0) and the
  // field's text behind it on the same baseline, inside the item's cells;
  // x in cells of the face's nominal width, baselines at line x line
  // height + ascent, from the slot's top left.
  void expectCard(PerWindow* window, int slot, int card) {
    const formats::FaceMetrics face = formats::FaceMetricsOf(window->fontSet());
    Rect at;
    PerWindow::slotRect(window, slot, false, &at);
    for (int line = 0; line < 3; ++line) {
      SCOPED_TRACE(kFieldNames[line]);
      RecordedText label;
      ASSERT_TRUE(drawn(window, std::string(kFieldNames[line]) + ": ", &label));
      EXPECT_EQ(label.at.x, at.left);
      EXPECT_EQ(label.at.y, at.top + line * face.lineHeight + face.ascent);
      RecordedText text;
      ASSERT_TRUE(drawn(window, kCards[card][line], &text));
      EXPECT_GT(text.at.x, label.at.x);
      EXPECT_LT(text.at.x, at.left + kItemColumns * face.cellWidth);
      EXPECT_EQ(text.at.y, label.at.y);
    }
  }
  // A second level of the first and last card, the middle card tagged and
  // the window on the second card of the level; the three record numbers.
  void searchAndTag(PerWindow* window, std::vector<std::uint32_t>* records) {
    Level* base = window->currentLevel;
    ASSERT_EQ(base->number, 0);
    records->assign(3, 0);
    ASSERT_EQ(Scan::getRecordNumbers(base->records, 0, 3, records->data()), kStatusOk);
    Level* level = Level::create();
    BMCB* chosen = BMCB::create();
    for (std::uint32_t r : {(*records)[0], (*records)[2]}) {
      int state = 1;
      ASSERT_EQ(BMCB::setBit(chosen, r, &state), kStatusOk);
    }
    Level::setBitmap(level, chosen);
    level->recordCount = static_cast<std::int32_t>(Scan::attach(level->records, nullptr, chosen));
    BMCB::release(chosen);
    Level::setParent(level, base);
    level->number = 1;
    SendMessage(window->window, kRecordLevelChanged, 0, reinterpret_cast<LParam>(level));
    Level::release(level);
    window->database->conversation->tagCursor(workFile_, ROpenDataFile::kBothTagColours);
    ROpenDataFile::TagChange tag;
    tag.record = (*records)[1];
    tag.addWhenAbsent = true;
    tag.keepWhenPresent = true;
    ASSERT_EQ(ROpenDataFile::setTag(window->database->conversation, tag), kStatusOk);
    window->moveTo(1);
  }
  // Closes every record window and waits until the database is closed.
  void closeWindows() {
    for (PerWindow* window : RecordWindowsNow())
      SendMessage(TheFrame().mdiClient, kMsgMdiDestroy, window->window, 0);
    paint();
    ASSERT_TRUE(RecordWindowsNow().empty());
    EXPECT_TRUE(PumpUntil([] { return !LSERVER::anyReferenced(); }, 5000))
        << "the database stays open";
  }
  // Restores the workspace and waits until its count of windows has opened.
  std::vector<PerWindow*> restore(std::size_t count) {
    EXPECT_EQ(RestoreWorkspace(), 0);
    std::vector<PerWindow*> windows;
    EXPECT_TRUE(PumpUntil([&] {
      UpdateRecordWindows(frame_, TheFrame().mdiClient);
      windows = RecordWindowsNow();
      if (windows.size() != count) return false;
      for (PerWindow* w : windows) {
        if ((w->getState() & kPerWindowOpening) != 0) return false;
      }
      return true;
    })) << "the windows did not all open";
    return windows;
  }
  static std::vector<std::uint8_t> generationOf(PerWindow* window) {
    const std::uint8_t* generation = window->database->conversation->generation();
    return {generation, generation + 20};
  }
  void press(PerWindow* window, std::int32_t key, bool control) {
    NoteKeyState(kVkControl, control);
    SendMessage(window->window, kMsgKeyDown, static_cast<WParam>(key), 0);
    NoteKeyState(kVkControl, false);
  }
};

TEST_F(ClientOpenRoad, OpensThroughTheOpenRoadPaintsTheFirstCardAndPagesThroughTheRest) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->getRecordCount(), 3);
  ASSERT_NE(window->format, nullptr);
  EXPECT_NE(window->faceWidth, 0) << "the face metrics come from the card layout";
  EXPECT_TRUE(IsWindowVisible(window->hFront));
  paintCard(window, 0);
  EXPECT_GE(window->slotCount(), 3) << "the maximised window pages several cards";
  expectCard(window, 0, 0);

  // Sized so that one face fits, the page holds one record.
  SendMessage(window->window, kMsgSysCommand, kScRestore, 0);
  Rect client;
  GetClientRect(window->window, &client);
  Rect outer;
  GetWindowRect(window->window, &outer);
  const int frameHeight = outer.height() - client.height();
  MoveWindow(window->window, 0, 0, window->faceWidth + 40, window->faceHeight + 8 + frameHeight,
             true);
  paint();
  ASSERT_EQ(window->slotCount(), 1);
  ClearWindowRecording(window->hFront);

  press(window, kVkNext, false);
  paintCard(window, 1);
  EXPECT_EQ(window->browsePosition, 1);
  expectCard(window, 0, 1);
  RecordedText first;
  EXPECT_FALSE(drawn(window, kCards[0][0], &first)) << "the page shows the second card alone";
  ClearWindowRecording(window->hFront);

  press(window, kVkEnd, true);
  paintCard(window, 2);
  EXPECT_EQ(window->browsePosition, 2);
  expectCard(window, 0, 2);
}

TEST_F(ClientOpenRoad, TheStatusLineShowsTheLevelAndWhereTheWindowStands) {
  FrameAutomation automation;
  ScopedNeighbour<AutomationServices> installed(&automation);
  automation.setStatusListener(&TheStatusWindowListener());
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  paintCard(window, 0);
  const WindowHandle status = TheFrame().statusWindow;
  const WindowHandle browse = TheBrowseTool().window;
  ASSERT_NE(browse, 0u);
  const auto shows = [&](std::u16string_view record) {
    return PumpUntil([&] {
      ClearWindowRecording(browse);
      InvalidateRect(browse, nullptr, true);
      UpdateWindow(browse);
      return status_test::Drew(browse, record) && status_test::Drew(browse, u"of 3");
    });
  };
  EXPECT_TRUE(shows(u"Record 1"));
  ClearWindowRecording(status);
  InvalidateRect(status, nullptr, true);
  UpdateWindow(status);
  EXPECT_TRUE(status_test::Drew(status, u"Level 1"));
  press(window, kVkEnd, true);
  paintCard(window, 2);
  EXPECT_TRUE(shows(u"Record 3"));
  automation.setStatusListener(nullptr);
}

TEST_F(ClientOpenRoad, TheBarAndTheToolbarFollowTheWindowFromNoDatabaseToBrowsingToEditing) {
  // As the interactive client: layouts hold their sets, and the frame,
  // started, follows the active window.
  InstallFormatSetMaker();
  FrameAutomation automation;
  ScopedNeighbour<AutomationServices> installed(&automation);
  Startup().readyFlag = true;
  const auto barIs = [&](MenuHandle menu) {
    return PumpUntil([&] { return GetMenu(frame_) == menu; });
  };
  const auto toolbarShows = [&](ToolbarSet* set) {
    return set != nullptr && PumpUntil([&] {
             return CurrentToolbarSet() == set && FrameToolbar().list() == &set->effectiveList();
           });
  };
  EXPECT_TRUE(barIs(TheFrame().menuNoDatabase));
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  paintCard(window, 0);
  EXPECT_TRUE(barIs(TheFrame().menuDatabase));
  // The layout's own sets, below its format file's.
  ToolbarSet* viewing = window->format->toolbarSet(ToolbarSetKind::kViewingToolbar);
  ASSERT_NE(viewing, nullptr);
  EXPECT_EQ(viewing->level(), kSetLevelFormat);
  EXPECT_EQ(viewing->parent()->level(), kSetLevelDatabase);
  EXPECT_TRUE(toolbarShows(viewing));
  int shown = 0;
  for (WindowHandle button : GetChildWindows(FrameToolbar().window()))
    if (GetDlgCtrlID(button) < kMoreButtonId && IsWindowVisible(button)) ++shown;
  EXPECT_EQ(shown, 22) << "the viewing buttons";
  // A click on Select posts its command to the frame.
  const WindowHandle select = FrameToolbar().buttonOfCommand(1701);
  ASSERT_NE(select, 0u);
  SendMessage(FrameToolbar().window(), kMsgCommand, static_cast<WParam>(GetDlgCtrlID(select)), 0);
  Msg posted;
  ASSERT_TRUE(PeekMessage(&posted, frame_, kMsgCommand, kMsgCommand, kPeekRemove));
  EXPECT_EQ(posted.wParam, 1701u);

  Command* edit = CreateEditRecordCommand(window, kCommandEditRecord);
  ASSERT_NE(edit, nullptr);
  (void)edit->run();
  EXPECT_TRUE(PumpUntil([&] { return edit->completed(); }));
  edit->Release();
  ASSERT_TRUE(window->inEditMode());
  EXPECT_TRUE(barIs(TheFrame().menuEditing));
  EXPECT_TRUE(toolbarShows(window->format->toolbarSet(ToolbarSetKind::kEditingToolbar)));
  PerWindow::leaveEditMode(window);
  EXPECT_TRUE(barIs(TheFrame().menuDatabase));
  EXPECT_TRUE(toolbarShows(viewing));
  Startup().readyFlag = false;
  RemoveFormatSetMaker();
}

TEST_F(ClientOpenRoad, TextTypedIntoAFieldShowsInTheRecordCopyAndOnTheFaceAndUndoTakesItBack) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  paintCard(window, 0);
  // Edit record, as the command runs it: the engine's edit lock first.
  Command* edit813 = CreateEditRecordCommand(window, kCommandEditRecord);
  ASSERT_NE(edit813, nullptr);
  (void)edit813->run();
  EXPECT_TRUE(PumpUntil([&] { return edit813->completed(); }));
  EXPECT_EQ(edit813->status(), S_OK);
  edit813->Release();
  ASSERT_TRUE(window->inEditMode());
  EditState& edit = window->edit;
  ASSERT_EQ(edit.editor.field, 1) << "the caret starts in the first field";
  ASSERT_EQ(edit.caretPosition, 0);
  ASSERT_EQ(edit.flags & kEditFieldFixed, 0u);
  const auto recordCopyText = [&] {
    std::vector<TextCell> cells;
    EXPECT_TRUE(ReadFieldCells(edit.editor.generator, 1, &cells));
    std::string text;
    for (TextCell c : cells) text.push_back(IsSeparatorChar(CellChar(c)) ? ' ' : char(CellChar(c)));
    return text;
  };
  ClearWindowRecording(window->hFront);

  for (char c : std::string("abc")) SendMessage(window->window, kMsgChar, WParam(c), 1);
  EXPECT_EQ(recordCopyText(), "abcred car");
  RRecord* copy = edit.recordCopy->record();
  AttributedText* value = nullptr;
  ASSERT_EQ(copy->findFieldValue(&value, 1), kStatusOk) << "the record copy holds the edit";
  EXPECT_EQ(value->untouched(), 0) << "and saves it";
  RecordedText typed;
  EXPECT_TRUE(PumpUntil([&] {
    paint();
    return drawn(window, "abcred car", &typed);
  })) << "the face shows the typed text before the old";

  ClearWindowRecording(window->hFront);
  SendMessage(window->window, kMsgCommand, kCommandUndo, 0);
  EXPECT_EQ(recordCopyText(), "red car");
  RecordedText stored;
  EXPECT_TRUE(PumpUntil([&] {
    paint();
    return drawn(window, "red car", &stored);
  })) << "Undo shows the stored text again";
  PerWindow::leaveEditMode(window);
}

TEST_F(ClientOpenRoad, NewWindowShowsTheSameRecordsSharesTheirTagsAndFetchesTheOthersPosition) {
  PerWindow* first = open();
  ASSERT_NE(first, nullptr);
  paintCard(first, 0);
  // The commands go to the frame as a menu's do, and reach the active
  // record window.
  const auto menuCommand = [&](std::uint32_t id) {
    SendMessage(frame_, kMsgCommand, id, 0);
    ui_test::Pump();
  };

  ASSERT_EQ(GetCommandState(kCommandNewWindow, first->window) & kStateUnavailable, 0u);
  menuCommand(kCommandNewWindow);
  PerWindow* second = nullptr;
  for (WindowHandle child : TopLevelMdiChildren()) {
    if (PerWindow* data = PerWindow::fromWindow(child); data != nullptr && data != first)
      second = data;
  }
  ASSERT_NE(second, nullptr) << "Window > New Window opened no window";
  EXPECT_EQ(TheFrame().activeChild, second->window) << "the copy is the active window";
  EXPECT_EQ(second->database, first->database);
  EXPECT_EQ(second->format, first->format);
  EXPECT_EQ(second->getRecordCount(), 3);
  EXPECT_NE(second->currentLevel, first->currentLevel) << "the copy has a level of its own";
  EXPECT_EQ(second->viewFlags & kViewNotInitialised, 0u);
  paintCard(second, 0);
  expectCard(second, 0, 0);

  // Tag/untag record in the copy: the first window's slot of that record
  // paints the marker too, and its Tag item is checked.
  const std::int32_t record = PerWindow::getCurrentRecordNumber(second);
  ASSERT_EQ(PerWindow::getCurrentRecordNumber(first), record);
  ASSERT_EQ(GetCommandState(kCommandTagBlack, first->window), 0x9000u) << "untagged at first";
  menuCommand(kCommandTagBlack);
  EXPECT_TRUE(PumpUntil([&] {
    paint();
    return (first->slot(0)->paintedMarks & 1) != 0;
  })) << "the first window does not show the tag set in the copy";
  EXPECT_EQ(second->slot(0)->paintedMarks & 1, 1u);
  EXPECT_EQ(GetCommandState(kCommandTagBlack, first->window), 0xA000u);

  // The copy goes to the last card; the first window, active again,
  // fetches its browse position from Window > Fetch > Browse position.
  press(second, kVkEnd, true);
  paintCard(second, 2);
  SendMessage(TheFrame().mdiClient, kMsgMdiActivate, first->window, 0);
  ui_test::Pump();
  ASSERT_EQ(TheFrame().activeChild, first->window);
  const WindowListDescriptor* fetch = FindWindowListForId(kFetchBrowsePositionFirst);
  ASSERT_NE(fetch, nullptr);
  std::uint32_t item = 0;
  for (std::uint32_t id = kFetchBrowsePositionFirst;
       id < kFetchBrowsePositionFirst + kWindowListIdCount; ++id) {
    if (FindWindowForListItem(fetch, id) == second->window) item = id;
  }
  ASSERT_NE(item, 0u) << "the copy is not listed under Fetch > Browse position";
  EXPECT_EQ(GetCommandState(item, first->window) & kStateUnavailable, 0u);
  menuCommand(item);
  paint();
  EXPECT_EQ(first->browsePosition, 2);
  EXPECT_EQ(PerWindow::getCurrentRecordNumber(first), PerWindow::getCurrentRecordNumber(second));
  EXPECT_EQ(second->browsePosition, 2) << "the copy stays where it was";
}

TEST_F(ClientOpenRoad, ChangeFormatListsTheFormatsOfTheDatabase) {
  ASSERT_EQ(RegisterToolkitControlClasses(), 1);  // as the interactive client does
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  std::vector<std::u16string> names;
  std::u16string status = u"(not seen)";
  const auto listed = [] {
    const WindowHandle picker =
        GetDlgItem(dialogtest::TopWindow(u"Change Format"), kChangeFormatPicker);
    return picker != 0 &&
           GetDlgItemText(picker, kPickerStatusItem) != u"Listing existing formats...";
  };
  dialogtest::Script script(
      {{[&] { return dialogtest::TopWindow(u"Change Format") != 0 && listed(); },
        [&] {
          const WindowHandle box = dialogtest::TopWindow(u"Change Format");
          const WindowHandle picker = GetDlgItem(box, kChangeFormatPicker);
          status = GetDlgItemText(picker, kPickerStatusItem);
          names = ui_test::ComboBoxItems(GetDlgItem(picker, kPickerComboItem));
          dialogtest::Press(box, kIdCancel);
        }}});
  Command* command = nullptr;
  EXPECT_EQ(FindCommandHandler(kCommandChangeFormat)
                ->execute(window->window, kCommandChangeFormat, &command),
            S_FALSE);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(status, u"") << "the listing finished and cleared its line";
  EXPECT_EQ(names, std::vector<std::u16string>{u"((native))"});
}

TEST_F(ClientOpenRoad, ARecentDatabaseDeletedSinceTellsOnceThatItIsNotFound) {
  const std::string file = folder_ + "/cards.fil";
  RecentFiles().add(file.c_str());
  ASSERT_EQ(std::remove(file.c_str()), 0);

  // The frame's part of the Application object opens files, as in the
  // program.
  FrameAutomation automation;
  ScopedNeighbour<AutomationServices> installed(&automation);
  uitest::RecordingBoxes boxes;
  // File > 1, the first recent database not open in a window: the open
  // starts, and the engine's answer fails it.
  SendMessage(frame_, kMsgCommand, kFirstRecentMenuId, 0);
  EXPECT_TRUE(PumpUntil([&] { return !boxes.boxes().empty(); }));
  ui_test::Pump();
  ASSERT_EQ(boxes.boxes().size(), 1u);
  const uitest::RecordedBox& box = boxes.boxes()[0];
  EXPECT_EQ(Utf16ToUtf8(box.textW), "Norvane cannot open this database file (file not found).");
  EXPECT_EQ(Utf16ToUtf8(box.captionW), "Norvane");
  EXPECT_EQ(box.style & kMbIconMask, kMbIconHand);
  EXPECT_TRUE(TopLevelMdiChildren().empty()) << "the record window goes with the failure";
  // The main loop's idle pass lets the finished command go.
  EXPECT_EQ(FrameCommandList().current(), nullptr);
}

TEST_F(ClientOpenRoad, AWorkspaceBringsBackBothWindowsWithTheSearchedOnesLevelTagsAndPosition) {
  TheWorkspacePaths().setFileName((folder_ + "/saved.qvw").c_str());
  PerWindow* searched = open();
  ASSERT_NE(searched, nullptr);
  paintCard(searched, 0);
  std::vector<std::uint32_t> records;
  ASSERT_NO_FATAL_FAILURE(searchAndTag(searched, &records));
  PerWindow* other = open();
  ASSERT_NE(other, nullptr);
  paintCard(other, 0);
  SaveWorkspace();
  ASSERT_NO_FATAL_FAILURE(closeWindows());

  const std::vector<PerWindow*> windows = restore(2);
  ASSERT_EQ(windows.size(), 2u);
  // The stack as it was: the window opened last on top, active.
  PerWindow* top = windows[0];
  PerWindow* restored = windows[1];
  EXPECT_EQ(TheFrame().activeChild, top->window);
  EXPECT_EQ(GetWindowText(top->window), u"cards #2");
  EXPECT_EQ(GetWindowText(restored->window), u"cards");
  EXPECT_EQ(GetDlgCtrlID(restored->window), 2001);
  EXPECT_EQ(GetDlgCtrlID(top->window), 2002);
  EXPECT_EQ(top->currentLevel->number, 0);
  EXPECT_EQ(top->getRecordCount(), 3);
  ASSERT_EQ(restored->currentLevel->number, 1);
  EXPECT_EQ(restored->getRecordCount(), 2);
  EXPECT_EQ(restored->currentLevel->parent->number, 0);
  EXPECT_EQ(restored->currentLevel->parent->recordCount, 3);
  EXPECT_EQ(restored->browsePosition, 1);
  EXPECT_EQ(ROpenDataFile::countTagged(restored->database->conversation, ROpenDataFile::kTagBlack),
            1u);
  EXPECT_EQ(restored->database->conversation->isTagged(records[1], ROpenDataFile::kTagBlack), 1);
  // The frame's loop drops the finished opens, which ends the restore.
  EXPECT_EQ(FrameCommandList().current(), nullptr);
}

// A database made again at the same path since the save is another
// database, although its records have the same numbers: the saved window
// opens on it with all its records, on the first, with none of the old
// database's level, tags or position.
TEST_F(ClientOpenRoad, AWorkspaceOnADatabaseMadeAgainSinceBringsBackNoneOfTheOldSelections) {
  TheWorkspacePaths().setFileName((folder_ + "/saved.qvw").c_str());
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  paintCard(window, 0);
  const std::vector<std::uint8_t> saved = generationOf(window);
  EXPECT_NE(saved, std::vector<std::uint8_t>(20, 0)) << "a new database has an identity";
  std::vector<std::uint32_t> records;
  ASSERT_NO_FATAL_FAILURE(searchAndTag(window, &records));
  SaveWorkspace();
  ASSERT_NO_FATAL_FAILURE(closeWindows());
  for (const char* extension : {".fil", ".fmt"})
    ASSERT_EQ(std::remove((folder_ + "/cards" + extension).c_str()), 0) << extension;
  ASSERT_NO_FATAL_FAILURE(loadSample());

  const std::vector<PerWindow*> windows = restore(1);
  ASSERT_EQ(windows.size(), 1u);
  PerWindow* restored = windows[0];
  EXPECT_NE(generationOf(restored), saved);
  EXPECT_NE(generationOf(restored), std::vector<std::uint8_t>(20, 0));
  ASSERT_EQ(restored->currentLevel->number, 0);
  ASSERT_EQ(restored->getRecordCount(), 3);
  std::vector<std::uint32_t> again(3);
  ASSERT_EQ(Scan::getRecordNumbers(restored->currentLevel->records, 0, 3, again.data()), kStatusOk);
  EXPECT_EQ(again, records) << "the records have the numbers the old ones had";
  EXPECT_EQ(restored->browsePosition, 0);
  EXPECT_EQ(ROpenDataFile::countTagged(restored->database->conversation, ROpenDataFile::kTagBlack),
            0u);
  EXPECT_EQ(restored->database->conversation->isTagged(records[1], ROpenDataFile::kTagBlack), 0);
  EXPECT_TRUE(PumpUntil([] { return FrameCommandList().current() == nullptr; }));
}

// The workspace keeps what the user changed of a window's look and the
// picture viewer: a window shown in a font set of its own comes back in
// it, and the viewer comes back at its place with its zoom and thumbnails.
TEST_F(ClientOpenRoad, AWorkspaceBringsBackAWindowsOwnFontSetAndThePictureViewer) {
  TheWorkspacePaths().setFileName((folder_ + "/saved.qvw").c_str());
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  paintCard(window, 0);
  EXPECT_EQ(window->ownFontSet(), nullptr);
  FontSetDescription look = DefaultFontSetDescription();
  look.fonts[kStyleNormal].height = -19;
  look.textColours[kStyleNormal] = 0x204080;
  FontSet* own = CreateFontSet(0, look, false);
  window->takeOwnFontSet(own);
  FontSet::release(own);
  ASSERT_NE(window->ownFontSet(), nullptr);

  const WindowHandle viewer = ui_test::MakeMdiTestFrame(nullptr, 300, 200).frame;
  SetImageWindow(viewer);
  ASSERT_TRUE(SetWindowPos(viewer, kHwndTop, 30, 40, 360, 260, kSwpNoZOrder | kSwpNoActivate));
  Rect viewerRect;
  ASSERT_TRUE(GetWindowRect(viewer, &viewerRect));
  ImageWindowSettings& settings = TheImageWindowSettings();
  settings.zoom.fitMode = kFitWidth;
  settings.thumbnailSize = 3;
  settings.stripShown = false;

  SaveWorkspace();
  for (PerWindow* shown : RecordWindowsNow())
    SendMessage(TheFrame().mdiClient, kMsgMdiDestroy, shown->window, 0);
  paint();
  ASSERT_TRUE(RecordWindowsNow().empty());
  settings = ImageWindowSettings();
  ASSERT_TRUE(SetWindowPos(viewer, kHwndTop, 0, 0, 100, 100, kSwpNoZOrder | kSwpNoActivate));

  ASSERT_EQ(RestoreWorkspace(), 0);
  std::vector<PerWindow*> windows;
  EXPECT_TRUE(PumpUntil([&] {
    UpdateRecordWindows(frame_, TheFrame().mdiClient);
    windows = RecordWindowsNow();
    return windows.size() == 1 && (windows[0]->getState() & kPerWindowOpening) == 0;
  })) << "the window did not come back";
  ASSERT_EQ(windows.size(), 1u);
  FontSet* back = windows[0]->ownFontSet();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(windows[0]->fontSet(), back);
  EXPECT_TRUE(FontSetDescriptionsEqual(back->description, look));
  EXPECT_EQ(settings.zoom.fitMode, kFitWidth);
  EXPECT_EQ(settings.thumbnailSize, 3);
  EXPECT_FALSE(settings.stripShown);
  Rect placed;
  ASSERT_TRUE(GetWindowRect(viewer, &placed));
  EXPECT_EQ(placed, viewerRect);
  SetImageWindow(0);
  DestroyWindow(viewer);
  settings = ImageWindowSettings();
  EXPECT_TRUE(PumpUntil([] { return FrameCommandList().current() == nullptr; }));
}

}  // namespace
}  // namespace norvane::windows
