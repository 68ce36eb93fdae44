/*
 * Drives a live record window through its commands and checks what changes: the current record,
 * the selection levels, the tag markers, the links between windows and the questions put to the
 * user. The fixture shows four records on one level, and the tests act on it by command messages
 * or by direct calls, pumping queued messages before they look. Questions and macro statements go
 * to recording doubles, so a test can compare them exactly. Further windows are entered in two
 * parallel lists, one of handles and one of window data. The teardown relies on those lists to
 * drop levels, destroy windows and release references, in that order.
 */
#include "Client/Program/Source/windows/RecordWindowCommands.h"

#include <gtest/gtest.h>

#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/LevelTestSupport.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/dialogs/SearchCommandHandler.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/services/text/SharedText.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/CommandState.h"
#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Client/Program/Source/windows/RelationalUpdate.h"
#include "Client/Program/Source/windows/SelectionLevel.h"
#include "Client/Program/Source/windows/WindowListCommands.h"
#include "Platform/com/Bstr.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWidgets.h"

namespace norvane::windows {
namespace {

// The statements recorded, each one whole.
class StatementRecorder : public Recording<MacroRecorder> {
 public:
  // Zero stands for "recording is on", so the code under test goes on to send its statements here.
  int notRecording() override { return 0; }
  void appendText(const char* text) override { pending += text; }
  void appendQuoted(const char16_t* text) override {
    pending += '"';
    // Each UTF-16 unit is cut down to one char, which is exact only for ASCII text such as the
    // window title "Other".
    for (const char16_t* c = text; *c != 0; ++c) pending += static_cast<char>(*c);
    pending += '"';
  }
  // A statement arrives in pieces through appendText and appendQuoted; this call closes it.
  // Clearing pending keeps the next statement from starting with the text of this one.
  void endStatement(int) override {
    statements.push_back(pending);
    pending.clear();
  }
  std::string pending;
  std::vector<std::string> statements;
};

// The questions asked, answered with answer.
class AskingParts : public RecordWindowCommandParts {
 public:
  // Only the text and caption ids are kept, in the order asked; the window and the box style are
  // dropped. The reply is whatever answer holds at that moment, so a test may change it between
  // two commands.
  int ask(WindowHandle, std::uint32_t text, std::uint32_t caption, std::uint32_t) override {
    asked.push_back({text, caption});
    return answer;
  }
  struct Asked {
    std::uint32_t text, caption;
    bool operator==(const Asked&) const = default;
  };
  std::vector<Asked> asked;
  int answer = kIdOk;
};

// The message box hooks are plain functions without an object of their own, so the texts have to
// be collected in a global. A test that reads it clears it first.
std::vector<std::u16string> g_boxes;
int RecordBox(WindowHandle, std::uint32_t, const char*, const char*, std::uint32_t) { return 0; }
int RecordBoxW(WindowHandle, std::uint32_t, const char16_t* text, const char16_t*, std::uint32_t) {
  g_boxes.emplace_back(text);
  return kIdOk;
}

// Fails with E_FAIL from both start and status, so it can be handed over as finished without ever
// being run. The source, description and error text are fixed, which lets a test compare the whole
// message built from them.
class FailedCommand : public Command {
 public:
  HRESULT start() override { return static_cast<HRESULT>(0x80004005); }
  HRESULT status() override { return static_cast<HRESULT>(0x80004005); }
  void source(BSTR* out) override { *out = SysAllocString(u"Import"); }
  SharedText* description() override { return SharedText::create(u"Cards from a file"); }
  std::uint32_t errorText(BSTR* out) override {
    *out = SysAllocString(u"The file is damaged.");
    return 0;
  }
};

// Joins the open-database fixture with a record window, so both halves have to be set up and torn
// down by hand here. The tests count on the starting state: records 10, 20, 30 and 40 with 10
// current, the title "Cards" and a plain format.
class RecordWindowCommands : public selection::testing_support::OpenDatabaseTest,
                             public windows_test::TestRecordWindow {
 protected:
  void SetUp() override {
    OpenDatabaseTest::SetUp();
    ASSERT_TRUE(makeRecordWindow());
    SetFrameMainWindow(frame);
    RegisterCommandRanges();
    // The earlier parts are kept so that TearDown can put them back; parts is a member and must
    // not stay installed after the fixture is gone.
    previousParts_ = InstallRecordWindowCommandParts(&parts);
    // Positions count from zero: moveTo(0) is record 10 and moveTo(3) is record 40.
    show({10, 20, 30, 40});
    // Each window holds a use of its level, as the links expect.
    Level::addRef(level);
    SetWindowText(window, u"Cards");
    giveFormat(data, new Format());
  }
  // Levels are taken off while the windows still exist, then the windows are destroyed and the
  // queue is pumped, so late messages still find their window data. Only then are the references
  // in otherData_ released. The base fixture goes last because the levels come from it.
  void TearDown() override {
    for (PerWindow* other : otherData_) selection::SetCurrentLevel(other, nullptr);
    selection::SetCurrentLevel(data, nullptr);
    for (WindowHandle other : others_) DestroyWindow(other);
    ui_test::Pump();
    for (PerWindow* other : otherData_) other->release();
    InstallRecordWindowCommandParts(previousParts_);
    UnregisterCommandRanges();
    SetFrameMainWindow(0);
    destroyRecordWindow();
    OpenDatabaseTest::TearDown();
  }
  // Takes over the caller's reference: the release drops the one from creation and leaves the
  // window holding the format. A caller must not release the format again.
  static void giveFormat(PerWindow* to, norvane::Format* format) {
    to->setFormat(format);
    format->release();
  }
  // Makes a second window on the same level as the first. The reference from create() stays in
  // otherData_ until TearDown, so the pointer remains usable even after a test destroys the
  // window.
  PerWindow* addWindow(const char16_t* title) {
    PerWindow* other = PerWindow::create();
    const WindowHandle made = makeSiblingWindow(other);
    SetWindowText(made, title);
    others_.push_back(made);
    otherData_.push_back(other);
    // The pointer is set directly, so the use that the window holds has to be added by hand.
    other->currentLevel = Level::addRef(level);
    giveFormat(other, new Format());
    // Makes the fixture's own window the active one again after a sibling has been added.
    SendMessage(GetParent(window), kMsgMdiActivate, window, 0);
    return other;
  }
  // Finds the menu id that stands for a window within one block of ids, by asking for each id from
  // first to first + kWindowListIdCount - 1. It gives 0 when the block does not list the window,
  // so callers check for 0 before they use the id.
  std::uint32_t listId(std::uint32_t first, WindowHandle of) {
    const auto* list = FindWindowListForId(first);
    for (std::uint32_t id = first; id < first + kWindowListIdCount; ++id) {
      if (FindWindowForListItem(list, id) == of) return id;
    }
    return 0;
  }
  // Sends the command as a menu would and then pumps, so that work the command has only posted is
  // done before the test looks at the result.
  LResult command(std::uint32_t id) {
    const LResult result = SendMessage(window, kMsgCommand, id, 0);
    ui_test::Pump();
    return result;
  }
  // Gives the record number and not the position: after moveTo(2) this is 30.
  std::int32_t current() { return PerWindow::getCurrentRecordNumber(data); }

  AskingParts parts;
  RecordWindowServicesImpl services_;
  // Declared after services_, so it is destroyed first and the services are uninstalled while they
  // still exist.
  ScopedNeighbour<RecordWindowServices> installed_{&services_};
  std::vector<WindowHandle> others_;
  std::vector<PerWindow*> otherData_;

 private:
  RecordWindowCommandParts* previousParts_ = nullptr;
};

// Undo exchanges the current record with undoMoveRecord. From record 30 with 10 remembered, the
// first undo goes to 10 and remembers 30, and the second goes back to 30.
TEST_F(RecordWindowCommands, UndoLastMoveTwiceReturnsAndARecordThatLeftTheSelectionIsForgotten) {
  data->moveTo(2);
  data->undoMoveRecord = 10;
  ASSERT_EQ(current(), 30);
  command(kCommandUndoMove);
  EXPECT_EQ(current(), 10);
  EXPECT_EQ(data->undoMoveRecord, 30) << "the undo undoes itself";
  command(kCommandUndoMove);
  EXPECT_EQ(current(), 30) << "twice: back where it was";
  EXPECT_TRUE(parts.asked.empty());

  // Record 99 is not among 10 to 40, so the window cannot go there: it stays on 30, shows one
  // message and sets undoMoveRecord to -1. The second command id is used here, so both ids are
  // covered.
  data->undoMoveRecord = 99;
  command(kCommandUndoMoveToo);
  EXPECT_EQ(current(), 30);
  EXPECT_EQ(data->undoMoveRecord, -1) << "forgotten";
  EXPECT_EQ(parts.asked, (std::vector<AskingParts::Asked>{{4112, 4114}}));
}

// Both windows share one database and stand on record 20. The command goes to one of them only,
// and the test reads the marker in the slot of the other.
TEST_F(RecordWindowCommands, ATagSetInOneWindowChangesTheMarkerInEveryWindowOfItsDatabase) {
  LFCB* database = openDatabase();
  data->setDatabase(database);
  PerWindow* other = addWindow(u"Other");
  other->setDatabase(database);
  data->moveTo(1);
  other->moveTo(1);
  // The other window needs a filled page, as its marker is read from a slot and a record has a
  // slot only once it is laid out.
  PerWindow::fillPage(other);
  ASSERT_EQ(PerWindow::getCurrentRecordNumber(other), 20);
  const int slot = PerWindow::findSlotByRecord(other, 20);
  // 0xFFFF is the answer for a record that has no slot; using it as an index would read outside
  // the page.
  ASSERT_NE(slot, 0xFFFF);
  ASSERT_EQ(other->slot(slot)->flags & kSlotTagBits, 0u);
  command(kCommandTagBlack);
  EXPECT_EQ(tagsOf(database, ROpenDataFile::kTagBlack), std::vector<std::uint32_t>{20});
  EXPECT_EQ(other->slot(slot)->flags & kSlotTagBits, 1u) << "the other window's marker";
  command(kCommandTagBlack);
  EXPECT_TRUE(tagsOf(database, ROpenDataFile::kTagBlack).empty()) << "tagged again: untagged";
  EXPECT_EQ(other->slot(slot)->flags & kSlotTagBits, 0u);
  other->setDatabase(nullptr);
  data->setDatabase(nullptr);
}

// The same menu item works as a switch: the first use links the two windows and the second takes
// the link away. Each use records a statement whose last argument is 1 for linking and 0 for
// unlinking.
TEST_F(RecordWindowCommands, SameSelectionOnALinkedWindowUnlinksItAndGiveFormatRefusesAnEditor) {
  StatementRecorder recorder;
  ScopedNeighbour<MacroRecorder> recording(&recorder);
  PerWindow* other = addWindow(u"Other");
  const std::uint32_t same = listId(kSameSelectionFirst, other->window);
  ASSERT_NE(same, 0u);
  EXPECT_EQ(CheckWindowListCommand(same, data), 0);
  command(same);
  EXPECT_TRUE(norvane::PerWindow::sameRingKey(data, 2, other));
  EXPECT_EQ(CheckWindowListCommand(same, data), kLinkAlreadySame) << "shown checked";
  command(same);
  EXPECT_FALSE(norvane::PerWindow::sameRingKey(data, 2, other));
  std::vector<std::string> links;
  for (const std::string& statement : recorder.statements) {
    // rfind with position 0 matches only at the start of the statement. Other statements recorded
    // along the way are passed over, so the comparison covers the link statements alone.
    if (statement.rfind("SetSameAs", 0) == 0) links.push_back(statement);
  }
  EXPECT_EQ(links, (std::vector<std::string>{"SetSameAs \"Other\",1", "SetSameAs \"Other\",0"}));

  // A format that only displays records (it shows no field) is not given
  // to a window that edits.
  giveFormat(data, formats::Format::create(nullptr, u"list"));
  const std::uint32_t give = listId(kGiveFormatFirst, other->window);
  EXPECT_EQ(CheckWindowListCommand(give, data), 0);
  // Only the edit flag of the target changes between the two checks, so the refusal comes from the
  // display-only format meeting an editing window and not from the format by itself.
  other->layoutFlags |= kLayoutEditMode;
  EXPECT_EQ(CheckWindowListCommand(give, data), kLinkDisplayOnlyToEditing);
  // The format pointer is compared, so even an equal copy put in its place would fail the check.
  const norvane::Format* before = other->format;
  command(give);
  EXPECT_EQ(other->format, before) << "a refused link changes nothing";
  other->layoutFlags &= ~kLayoutEditMode;
}

// Asks for the state of a command with different rights and with a different window editing.
// Nothing is run: each row sets up the case, reads the state and takes the case back.
TEST_F(RecordWindowCommands, FormatCommandsNeedFormatRightsAndWaitWhileAnotherWindowEdits) {
  class FormatRightsFile : public FormatFile {
   public:
    std::uint32_t getRights() override { return rights; }
    std::uint32_t rights = 0;
  };
  auto* file = new FormatRightsFile();
  data->setFormatFile(file);
  // The window's reference keeps the file alive from here on. The rows write to file->rights
  // through the bare pointer, which therefore holds only until setFormatFile(nullptr) at the end.
  file->release();
  LFCB* database = openDatabase();
  data->setDatabase(database);
  PerWindow* other = addWindow(u"Other");
  other->setDatabase(database);
  // This window gets no database, so its editing must not hold back commands for the database the
  // other two share.
  PerWindow* elsewhere = addWindow(u"Elsewhere");
  enum Editing { kNone, kOther, kElsewhere };
  struct Row {
    const char* name;
    std::uint32_t rights;
    Editing editing;
    std::uint32_t id;
    std::uint32_t expected;
  };
  constexpr std::uint32_t kRefused = kStateUnavailable | kReasonUnauthorised;
  constexpr std::uint32_t kWaits = kStateUnavailable | kReasonRecordBeingEdited;
  // For command 851, 0x0FFF sets every bit below 0x1000 and is refused, while 0x1000 or 0x2000
  // alone is enough. Commands 853 and 885 are enabled with rights of 0, so only editing holds them
  // back. Command 851 stays enabled while the other window edits, but 1318 has to wait.
  const Row rows[] = {
      {"New format without the format rights", 0x0FFF, kNone, 851, kRefused},
      {"New format with one of them", 0x1000, kNone, 851, kStateEnabled},
      {"New format while the other window edits", 0x2000, kOther, 851, kStateEnabled},
      {"Duplicate format without the rights", 0x0FFF, kNone, 1318, kRefused},
      {"Duplicate format while the other window edits", 0x3000, kOther, 1318, kWaits},
      {"Edit format while the other window edits", 0, kOther, 853, kWaits},
      {"Edit format while a window on another database edits", 0, kElsewhere, 853, kStateEnabled},
      {"User profile while the other window edits", 0, kOther, 885, kWaits},
      {"User profile", 0, kNone, 885, kStateEnabled},
  };
  for (const Row& row : rows) {
    file->rights = row.rights;
    PerWindow* editing = row.editing == kOther       ? other
                         : row.editing == kElsewhere ? elsewhere
                                                     : nullptr;
    // The flag is raised for one query only and lowered below, so a row never sees the editing
    // state of the row before it.
    if (editing != nullptr) editing->layoutFlags |= kLayoutEditMode;
    EXPECT_EQ(GetCommandState(row.id, window), row.expected) << row.name;
    if (editing != nullptr) editing->layoutFlags &= ~kLayoutEditMode;
  }
  data->setFormatFile(nullptr);
}

// Fetch and give work in opposite directions. Fetch brings this window to the other's record, here
// 40; give sends the other window to this one's record, here 10.
TEST_F(RecordWindowCommands, FetchBrowsePositionMovesThisWindowToTheOthersRecord) {
  PerWindow* other = addWindow(u"Other");
  other->moveTo(3);
  const std::uint32_t fetch = listId(kFetchBrowsePositionFirst, other->window);
  ASSERT_NE(fetch, 0u);
  command(fetch);
  EXPECT_EQ(current(), 40);
  // Given to a window that edits: refused, nothing moves.
  data->moveTo(0);
  const std::uint32_t give = listId(kGiveBrowsePositionFirst, other->window);
  other->layoutFlags |= kLayoutEditMode;
  EXPECT_EQ(CheckWindowListCommand(give, data), kLinkTargetEditing);
  command(give);
  EXPECT_EQ(PerWindow::getCurrentRecordNumber(other), 40);
  other->layoutFlags &= ~kLayoutEditMode;
  // The same id that was refused works as soon as the other window stops editing, so the refusal
  // left nothing behind.
  command(give);
  EXPECT_EQ(PerWindow::getCurrentRecordNumber(other), 10);
}

// Modes 3 and -1 are invalid even though the window name is good, and an unknown title has an
// error of its own. The state read back is the mode last set, so going from 2 to 1 replaces the
// link.
TEST_F(RecordWindowCommands, TheObjectModelsSameAsFormsCheckModeNameAndDatabase) {
  PerWindow* other = addWindow(u"Other");
  EXPECT_EQ(SetSameAs(data, u"Other", 3), E_INVALIDARG);
  EXPECT_EQ(SetSameAs(data, u"Other", -1), E_INVALIDARG);
  EXPECT_EQ(SetSameAs(data, u"Nowhere", 1), kHresultNoSuchWindow);
  // "Cards" is the title of the window itself. Naming it succeeds but makes no link, as the state
  // of 0 on the next line shows.
  EXPECT_EQ(SetSameAs(data, u"Cards", 2), S_OK) << "the window itself";
  EXPECT_EQ(SameAsState(data, other), 0);
  EXPECT_EQ(SetSameAs(data, u"Other", 2), S_OK);
  EXPECT_EQ(SameAsState(data, other), 2);
  EXPECT_EQ(SetSameAs(data, u"Other", 1), S_OK) << "leaves the browse position";
  EXPECT_EQ(SameAsState(data, other), 1);

  LFCB* database = openDatabase();
  // Only the other window gets a database, so the two no longer match and a mode that worked a
  // moment ago is refused.
  other->setDatabase(database);
  EXPECT_EQ(SetSameAs(data, u"Other", 1), kHresultOtherDatabase);
  other->setDatabase(nullptr);
}

TEST_F(RecordWindowCommands,
       NewWindowCopiesFormatFontSetAndLevelAndAMinimisedOneOpensAtTheDefault) {
  data->moveTo(2);
  // The new window is found by comparing the child windows before and after, as the command does
  // not hand back a handle.
  const std::vector<WindowHandle> before = GetChildWindows(GetParent(window));
  command(kCommandNewWindow);
  std::vector<WindowHandle> made;
  for (WindowHandle child : GetChildWindows(GetParent(window))) {
    if (std::find(before.begin(), before.end(), child) == before.end()) made.push_back(child);
  }
  ASSERT_EQ(made.size(), 1u);
  PerWindow* copy = PerWindow::fromWindow(made[0]);
  ASSERT_NE(copy, nullptr);
  others_.push_back(copy->window);
  // TearDown releases each entry of otherData_ once. A window that did not come from addWindow
  // brings no reference for that, so one is added here, and likewise for the other copies below.
  copy->addRef();
  otherData_.push_back(copy);
  EXPECT_EQ(copy->format, data->format);
  EXPECT_EQ(copy->fontSet(), data->fontSet());
  ASSERT_NE(copy->currentLevel, nullptr);
  // The copy has the same four records and stands on record 30 as well, but its level is a
  // separate object, so a later search in one window leaves the other alone.
  EXPECT_NE(copy->currentLevel, data->currentLevel) << "a level of its own";
  EXPECT_EQ(SelectionCount(copy), 4);
  EXPECT_EQ(PerWindow::getCurrentRecordNumber(copy), 30);
  EXPECT_EQ((copy->viewFlags & kViewNotInitialised), 0u);
  EXPECT_EQ(GetWindowText(copy->window), u"Cards #2");

  // The size is 300 by 200, but only the left and top edges are compared afterwards.
  Rect wanted{150, 120, 450, 320};
  const WindowHandle placed = OpenNewWindow(data, &wanted);
  ASSERT_NE(placed, 0u);
  PerWindow* placedData = PerWindow::fromWindow(placed);
  others_.push_back(placed);
  placedData->addRef();
  otherData_.push_back(placedData);
  Rect at;
  GetChildRect(placed, &at);
  EXPECT_EQ(at.left, 150);
  EXPECT_EQ(at.top, 120);

  SendMessage(window, kMsgSysCommand, kScMinimize, 0);
  const WindowHandle fromMinimised = OpenNewWindow(data, &wanted);
  // Restored before the assertion, because a failed ASSERT ends the test at once and would leave
  // the window minimised.
  SendMessage(window, kMsgSysCommand, kScRestore, 0);
  ASSERT_NE(fromMinimised, 0u);
  PerWindow* minimisedCopy = PerWindow::fromWindow(fromMinimised);
  others_.push_back(fromMinimised);
  minimisedCopy->addRef();
  otherData_.push_back(minimisedCopy);
  GetChildRect(fromMinimised, &at);
  EXPECT_FALSE(at.left == 150 && at.top == 120) << "the default position";
}

// A drag with Ctrl held must copy the window instead of moving it. Qt really moves the frame
// during the drag, so the test checks both that the original is back in its place and that the
// copy stands at the dropped position.
TEST_F(RecordWindowCommands, CtrlDragOfTheTitleBarLeavesTheWindowAndOpensTheCopyWhereItWasPut) {
  ui_test::Pump();
  auto* frameWidget = qobject_cast<QMdiSubWindow*>(WidgetOfWindow(window)->parentWidget());
  ASSERT_NE(frameWidget, nullptr);
  Rect before;
  GetChildRect(window, &before);
  const std::vector<WindowHandle> children = GetChildWindows(GetParent(window));
  const QRect inner = frameWidget->widget()->geometry();
  // The content begins at inner.top() within the frame, so half of that height lies in the title
  // bar. With a content top of 24 the point is at y = 13, and the 30 pixels to the right keep it
  // off the left edge.
  const QPoint titleBar(inner.left() + 30, inner.top() / 2 + 1);
  // Ctrl is noted in the platform layer's own key state as well as passed with the mouse events.
  // It is taken back after the drag, or later code would still see the key held.
  NoteKeyState(kVkControl, true);
  QTest::mousePress(frameWidget, Qt::LeftButton, Qt::ControlModifier, titleBar);
  bool released = false;
  // The move and the release run from a timer, so whatever the press has queued is handled first,
  // as it would be with a real drag.
  QTimer::singleShot(20, frameWidget, [&] {
    frameWidget->move(frameWidget->pos() + QPoint(40, 30));  // Qt's drag
    QTest::mouseRelease(frameWidget, Qt::LeftButton, Qt::ControlModifier, titleBar);
    released = true;
  });
  // Waits for at most 1000 rounds of 5 ms, about five seconds. If the release never comes, the
  // checks below fail instead of the test hanging.
  for (int i = 0; i < 1000 && !released; ++i) QTest::qWait(5);
  ui_test::Pump();
  NoteKeyState(kVkControl, false);

  Rect after;
  GetChildRect(window, &after);
  EXPECT_EQ(after, before) << "the window stays where it was";
  std::vector<WindowHandle> made;
  for (WindowHandle child : GetChildWindows(GetParent(window))) {
    if (std::find(children.begin(), children.end(), child) == children.end()) made.push_back(child);
  }
  ASSERT_EQ(made.size(), 1u) << "one copy";
  PerWindow* copy = PerWindow::fromWindow(made[0]);
  ASSERT_NE(copy, nullptr);
  others_.push_back(made[0]);
  copy->addRef();
  otherData_.push_back(copy);
  Rect at;
  GetChildRect(made[0], &at);
  EXPECT_EQ(at.left, before.left + 40);
  EXPECT_EQ(at.top, before.top + 30);
  EXPECT_EQ(data->placementAction, kPlacementNone);
}

// Cancel leaves extraTextOnly off and OK turns it on, with the same question asked both times.
// With idFieldShown at 0 the command is not available, so the count of questions stays at two.
TEST_F(RecordWindowCommands, F3AsksFirstAndOnOkRunsExtraText) {
  data->idFieldShown = 1;
  parts.answer = kIdCancel;
  command(kCommandF3);
  EXPECT_FALSE(data->extraTextOnly);
  parts.answer = kIdOk;
  command(kCommandF3);
  EXPECT_TRUE(data->extraTextOnly);
  EXPECT_EQ(parts.asked, (std::vector<AskingParts::Asked>{{6697, 4200}, {6697, 4200}}));
  data->idFieldShown = 0;
  command(kCommandF3);
  EXPECT_EQ(parts.asked.size(), 2u) << "not available without extra text: not asked";
}

TEST_F(RecordWindowCommands, AFailedCommandShowsSourceDescriptionAndErrorAndClosesAWindowNotReady) {
  // The hooks are global, so they are removed again at the end of the test. Only the wide version
  // records; the narrow one just returns 0.
  InstallUiMessageBoxes(RecordBox, RecordBoxW);
  g_boxes.clear();
  auto* failed = new FailedCommand();
  WindowCommandDone(data, failed);
  ASSERT_EQ(g_boxes.size(), 1u);
  // The message is built as source, " - ", description, an empty line and then the error text.
  EXPECT_EQ(g_boxes[0], u"Import - Cards from a file\r\n\r\nThe file is damaged.");
  EXPECT_TRUE(IsWindowVisible(window));
  // The same failed command is reported again, now for a window that has not finished opening. The
  // user sees the message, and then the window is closed because it has nothing to show.
  data->viewFlags |= kViewNotInitialised;
  WindowCommandDone(data, failed);
  EXPECT_FALSE(IsWindowVisible(window)) << "closed after the message";
  data->viewFlags &= ~kViewNotInitialised;
  failed->Release();
  InstallUiMessageBoxes(nullptr, nullptr);
}

TEST_F(RecordWindowCommands, AnIdInNoBlockOrForAWindowThatHasGoneDoesNothing) {
  PerWindow* other = addWindow(u"Other");
  // The id has to be looked up while the window still exists; once the window is destroyed the
  // list could no longer supply it.
  const std::uint32_t give = listId(kGiveBrowsePositionFirst, other->window);
  ASSERT_NE(give, 0u);
  other->moveTo(3);
  DestroyWindow(other->window);
  ui_test::Pump();
  EXPECT_EQ(SendMessage(window, kMsgCommand, give, 0), 0);
  EXPECT_EQ(SendMessage(window, kMsgCommand, 7000, 0), 0);
  // The other window stood on record 40 and this one on 10, so a stale id that still moved
  // something would show here.
  EXPECT_EQ(current(), 10);
}

// Levels 1 to 3 above the window's own (level 0), each made by a search;
// the top one's newest search follows the other window when relational.
struct LevelStack {
  // These are bare pointers without a use of their own. Level 0 is the fixture's level; the others
  // live only as long as the window's current level holds them through its parents.
  Level* levels[4] = {};
};

TEST_F(RecordWindowCommands, UndoingLevelsGoesDownTheParentsAndAsksBeforeBreakingARelationalLink) {
  LFCB* database = openDatabase();
  data->setDatabase(database);
  PerWindow* other = addWindow(u"Towns");
  // Each call puts a fresh stack of four levels on the window, with remembered records 10, 20 and
  // 30 for levels 1 to 3. When relational is set, only level 3 carries the link, so one question
  // at most is due on the way down.
  auto build = [&](bool relational) {
    LevelStack stack;
    stack.levels[0] = level;
    for (int n = 1; n <= 3; ++n) {
      stack.levels[n] = selection::testing_support::MakeLevel({10, 20}, stack.levels[n - 1]);
      stack.levels[n]->rememberedRecord = 10 * n;
      auto* entry = new selection::HistoryEntry();
      if (relational && n == 3) {
        entry->spec.conditions[0].flags = kConditionRelational;
        entry->spec.otherWindow = other->window;
        entry->spec.options = kRelationRecalculate;
      }
      Level::addHistory(stack.levels[n], entry);
    }
    selection::SetCurrentLevel(data, stack.levels[3]);
    // The window holds the top level by now and each level holds its parent, so the uses from
    // MakeLevel can go.
    for (int n = 1; n <= 3; ++n) Level::release(stack.levels[n]);
    return stack;
  };
  auto number = [&] { return data->currentLevel->number; };

  build(false);
  // The highest level is 3, so 5 is out of range. Asking for 3 itself succeeds and changes
  // nothing.
  EXPECT_EQ(SetSelectionLevel(data, 5, false), E_INVALIDARG);
  EXPECT_EQ(SetSelectionLevel(data, 3, false), S_OK);
  EXPECT_EQ(number(), 3);
  command(733);
  EXPECT_EQ(number(), 2) << "Undo one level";
  // A negative number counts down from the current level. From level 2, -10 would lead below the
  // bottom, so it stops at 0.
  EXPECT_EQ(SetSelectionLevel(data, -10, false), S_OK);
  EXPECT_EQ(number(), 0) << "not below the bottom level";
  EXPECT_TRUE(parts.asked.empty());

  // A live link on top: Cancel stops where the undo got (nowhere).
  build(true);
  parts.answer = kIdCancel;
  // Cancelling is not an error: the result is still S_OK, and the level number tells the caller
  // that nothing was undone.
  EXPECT_EQ(SetSelectionLevel(data, -1, false), S_OK);
  EXPECT_EQ(number(), 3);
  EXPECT_EQ(parts.asked, (std::vector<AskingParts::Asked>{{4672, 4671}}));
  // OK goes on; only the level with the link asks. The levels passed over
  // forget their records, the one reached keeps its own.
  parts.answer = kIdOk;
  parts.asked.clear();
  LevelStack stack = build(true);
  // Level 2 is held here so that what the undo left in it can be read.
  Level::addRef(stack.levels[2]);
  // Going from level 3 to 1 leaves levels 3 and 2. Level 3 asks because of its link and level 2
  // has none, so one question is recorded. Level 2 forgets its record and holds -1, while level 1
  // keeps 10.
  EXPECT_EQ(SetSelectionLevel(data, 1, false), S_OK);
  EXPECT_EQ(number(), 1);
  EXPECT_EQ(parts.asked.size(), 1u);
  EXPECT_EQ(stack.levels[1]->rememberedRecord, 10);
  EXPECT_EQ(stack.levels[2]->rememberedRecord, -1);
  Level::release(stack.levels[2]);

  // Without confirmation, or with the setting off, nothing is asked.
  parts.asked.clear();
  build(true);
  // The third argument skips the question, so the link is broken without asking even though answer
  // and the setting would allow one.
  EXPECT_EQ(SetSelectionLevel(data, 2, true), S_OK);
  EXPECT_EQ(number(), 2);
  build(true);
  SetUserInterfaceSetting(kConfirmRelationalUndoSetting, 0);
  command(733);
  SetUserInterfaceSetting(kConfirmRelationalUndoSetting, 1);
  EXPECT_EQ(number(), 2);
  EXPECT_TRUE(parts.asked.empty());
  // Nor while a macro runs.
  class PlayingMacro : public Recording<ScriptingServices> {
   public:
    MacroContext context;
    // A context that is not null means a macro is running, and a macro must not be stopped by a
    // question.
    MacroContext* currentMacroContext() override { return &context; }
  } macro;
  {
    // The scope ends the playing state before the checks and before the macro object goes away.
    ScopedNeighbour<ScriptingServices> playing(&macro);
    build(true);
    command(733);
  }
  EXPECT_EQ(number(), 2);
  EXPECT_TRUE(parts.asked.empty());
  data->setDatabase(nullptr);
}

TEST_F(RecordWindowCommands, AMergeItemIncludesTheChosenWindowsRecordsAsANewLevel) {
  // The merge runs as a search command, so its handler has to be registered before the menu item
  // is used.
  selection::RegisterSearchCommandHandler();
  LFCB* database = openDatabase();
  data->setDatabase(database);
  PerWindow* other = addWindow(u"Towns");
  other->setDatabase(database);
  Level* theirs = selection::testing_support::MakeLevel({50, 60});
  selection::SetCurrentLevel(other, theirs);
  Level::release(theirs);
  const std::uint32_t id = listId(kMergeFirst, other->window);
  ASSERT_NE(id, 0u) << "the Merge block lists the other window";
  EXPECT_EQ(CheckWindowListCommand(id, data), 0);
  RunWindowListCommand(id, data);
  ui_test::Pump();
  // The finished command leaves its list.
  EXPECT_EQ(FrameCommandList().current(), nullptr);
  // Merging 50 and 60 into 10 to 40 gives six records on a new level 1; the level the window had
  // before stays below it.
  ASSERT_NE(data->currentLevel, level);
  EXPECT_EQ(data->currentLevel->number, 1);
  EXPECT_EQ(selection::testing_support::RecordsOf(data->currentLevel->bitmap),
            (std::vector<std::uint32_t>{10, 20, 30, 40, 50, 60}));
  selection::SetCurrentLevel(other, level);
  other->setDatabase(nullptr);
  data->setDatabase(nullptr);
}

// An update recomputes a level only if the window it reads has been marked, an update is pending
// and no fixed search lies above it. The three parts below cover the update that runs, the one not
// pending and the one blocked.
TEST_F(RecordWindowCommands, TheRelationalUpdateRecomputesALevelThatReadsAChangedWindow) {
  PerWindow* other = addWindow(u"Towns");
  Level* theirs = selection::testing_support::MakeLevel({20, 40});
  selection::SetCurrentLevel(other, theirs);
  Level::release(theirs);
  // This window's level 1 took the other's selection; level 2 on top of it
  // was changed by a fixed search, which blocks recomputing below it.
  Level* made = selection::testing_support::MakeLevel({10}, level);
  auto* entry = new selection::HistoryEntry();
  entry->command = 1701 + 80;
  entry->spec.conditions[0].flags = kConditionFromWindow;
  entry->spec.otherWindow = other->window;
  // This option marks the entry as one that follows the other window. The entry put on the top
  // level later leaves it out, which makes that one fixed.
  entry->spec.options = kRelationRecalculate;
  Level::addHistory(made, entry);
  selection::SetCurrentLevel(data, made);
  Level::release(made);

  // The other window's level was recomputed: this one follows it.
  other->relationalMarks = kRelationalLevelRecomputed;
  other->relationalUpdatePending = true;
  RelationalUpdate();
  EXPECT_EQ(selection::testing_support::RecordsOf(made->bitmap),
            (std::vector<std::uint32_t>{20, 40}));
  EXPECT_EQ(other->relationalMarks, 0u) << "the marks go when the update ends";
  EXPECT_EQ(made->flags & 0x07u, 0x01u);

  // Nothing pending: nothing runs.
  Level* changed = selection::testing_support::MakeLevel({30});
  selection::SetCurrentLevel(other, changed);
  Level::release(changed);
  other->relationalMarks = kRelationalLevelRecomputed;
  RelationalUpdate();
  EXPECT_EQ(selection::testing_support::RecordsOf(made->bitmap),
            (std::vector<std::uint32_t>{20, 40}));

  // A fixed search on the window's top level blocks the levels below it.
  Level* top = selection::testing_support::MakeLevel({40}, made);
  auto* fixed = new selection::HistoryEntry();
  fixed->command = 1701 + 80;
  fixed->spec.conditions[0].flags = kConditionFromWindow;
  fixed->spec.otherWindow = other->window;
  Level::addHistory(top, fixed);
  selection::SetCurrentLevel(data, top);
  Level::release(top);
  // Now an update is pending and the other window holds {30}, yet the level below the fixed search
  // must keep {20, 40}.
  other->relationalUpdatePending = true;
  RelationalUpdate();
  EXPECT_EQ(selection::testing_support::RecordsOf(made->bitmap),
            (std::vector<std::uint32_t>{20, 40}));
  other->relationalMarks = 0;
}

// The message result is the record pointer itself, and it carries a use that the receiver must
// release. Position 2 gives record number 30.
TEST_F(RecordWindowCommands, InBrowseModeTheWindowGivesItsCurrentRecordWithAUse) {
  LFCB* database = openDatabase();
  data->setDatabase(database);
  data->moveTo(2);
  auto* record = reinterpret_cast<RECHDR*>(SendMessage(window, kRecordCurrentRecord, 0, 0));
  ASSERT_NE(record, nullptr) << "a relational search reads the record the window shows";
  EXPECT_EQ(record->recordNumber, 30);
  RECHDR::release(record);
  data->setDatabase(nullptr);
}

}  // namespace
}  // namespace norvane::windows
