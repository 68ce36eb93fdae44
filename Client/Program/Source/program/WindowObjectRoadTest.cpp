// The Window automation object and the Windows collection on the real
// engine: a database that the engine probe loads from three rows opens
// through the Open command into a record window, whose Window object then
// numbers, finds, moves and types as programs and macros see it.

#include <gtest/gtest.h>

#include <QPageSize>

#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/automation/AutomationServices.h"
#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/frame/DatabaseCommand.h"
#include "Client/Program/Source/frame/OpenCommand.h"
#include "Client/Program/Source/program/ClientOpenRoadTestSupport.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/search/FieldSpec.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/windows/EditCommands.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/FieldTextCells.h"
#include "Client/Program/Source/windows/SWindow.h"
#include "Client/Program/Source/windows/SWindows.h"
#include "Client/Program/Source/windows/WindowCommandContext.h"
#include "Client/Program/Source/windows/WindowListCommands.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/EventHandles.h"
#include "Platform/com/Variant.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/Printing.h"

namespace norvane::windows {
namespace {

// The tests lean on these exact rows. Three records make 1 to 3 the valid positions, the first
// title makes edited text start as "red|car", and the titles sort in descending order as red car,
// green bus, blue van. A changed or added row means changed expectations further down.
constexpr const char* kThreeCards =
    "title,colour,notes\nred car,red,fast\nblue van,blue,slow\ngreen bus,green,loud\n";

// These numbers go to SWindow::Command, whose second argument is a repeat count. The editing test
// relies on their different rules: paste is refused outside edit mode, copy is accepted while
// browsing, and left moves the caret once per repeat.
constexpr std::int32_t kCmdLeft = 37;
constexpr std::int32_t kCmdCopy = 1000;
constexpr std::int32_t kCmdPaste = 1002;

// A VT_I4 variant owns no memory, so the result can be passed as a temporary or dropped without
// VariantClear, unlike the one Words makes.
VARIANT Number(std::int32_t n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}

// A text variant the caller clears.
VARIANT Words(const char16_t* text) {
  VARIANT v;
  VariantInit(&v);
  // The VT_BSTR tag is what makes VariantClear free the string allocated below, so the tag and the
  // pointer have to be set together.
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

// Fixture for the tests below: it supplies the rows of the sample database and two helpers.
// objectOf reaches the automation object of a record window, and editedText reads back what
// editing calls did to the record. Many tests start with open() and then objectOf; those on bare
// data use PerWindow::create instead and have no window at all.
class WindowObjectRoad : public ClientOnSample {
 protected:
  const char* rows() const override { return kThreeCards; }

  // The window's Window object, found the way the seam finds it.
  SWindow* objectOf(PerWindow* window) {
    // The object is looked up by handle, through the window's own data and through the automation
    // seam, and the three must agree on one instance. The callers use the returned pointer without
    // releasing it, so it must not outlive the window's data.
    SWindow* object = SWindowFromHwnd(window->window);
    EXPECT_EQ(object, &window->windowObject());
    EXPECT_EQ(Automation().windowFromHandle(window->window),
              static_cast<::norvane::SWindow*>(object));
    return object;
  }
  // googletest builds a new fixture object for each test, so this member is set up and torn down
  // once per test.
  ScopedNeighbour<AutomationServices> objectModel_{&ObjectModel()};

  // The first field of the record being edited, separators read as blanks.
  static std::string editedText(PerWindow* window) {
    // Reads field 1, the title in the sample. A cell whose character counts as a separator becomes
    // '|', so the title "red car" comes back as "red|car" and a lost or doubled separator shows in
    // a comparison.
    std::vector<TextCell> cells;
    EXPECT_TRUE(ReadFieldCells(window->edit.editor.generator, 1, &cells));
    std::string text;
    for (TextCell c : cells) {
      // The cast keeps one byte per character, so the result is exact for ASCII text, which is
      // what the tests that call this type.
      text.push_back(IsSeparatorChar(CellChar(c)) ? '|' : static_cast<char>(CellChar(c)));
    }
    return text;
  }
};

TEST_F(WindowObjectRoad, OnlyARecordWindowOfThisClientHasAWindowObject) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(objectOf(window), nullptr);
  const WindowHandle plain =
      CreateWindowEx(0, "Static", "not a record window", 0, 0, 0, 10, 10, frame_, 0, nullptr);
  ASSERT_NE(plain, 0u);
  // Handles that must not be taken for record windows: none, the frame, the MDI client, a window
  // belonging to the record window itself, an ordinary control, and a number that was never handed
  // out by this test. Both lookups have to answer null for them and not fail on the last.
  const WindowHandle others[] = {0,
                                 frame_,
                                 TheFrame().mdiClient,
                                 window->hFront,
                                 plain,
                                 static_cast<WindowHandle>(0x7FFF1234)};
  for (WindowHandle other : others) {
    SCOPED_TRACE(other);
    EXPECT_EQ(SWindowFromHwnd(other), nullptr);
    EXPECT_EQ(Automation().windowFromHandle(other), nullptr);
  }
  DestroyWindow(plain);
}

TEST_F(WindowObjectRoad, TheWindowIsNumberedAndFoundByNumberAndByTitle) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SWindow* object = objectOf(window);
  ASSERT_NE(object, nullptr);
  std::int32_t index = 0;
  ASSERT_EQ(object->get_Index(&index), S_OK);
  EXPECT_EQ(index, 1) << "the MDI client's first child";

  // The number comes from a "#n" that ends the title. "cards #12" gives 12, while a title without
  // the mark, one with #0, and one whose "#7" stands before other words each give 1.
  const struct {
    const char16_t* title;
    std::int32_t number;
  } titles[] = {{u"cards #3", 3},
                {u"cards", 1},
                {u"cards #0", 1},
                {u"cards #12", 12},
                {u"a #7 well before the end", 1}};
  for (const auto& t : titles) {
    SetWindowText(window->window, std::u16string_view(t.title));
    // Starting from -1, which no row expects, shows up a getter that reports success without
    // writing its result.
    std::int32_t number = -1;
    ASSERT_EQ(object->get_WindowNumber(&number), S_OK);
    EXPECT_EQ(number, t.number) << std::string(
        t.title, t.title + std::char_traits<char16_t>::length(t.title));
  }

  SetWindowText(window->window, std::u16string_view(u"Cards of Colour"));
  // create hands the test a reference of its own, which the Release further down gives back.
  SWindows* all = SWindows::create(0);
  std::int32_t count = 0;
  ASSERT_EQ(all->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  // Numeric indexes count from 1, so 0 fails just as 99 does. Text that reads as a number works as
  // that number. Other text has to match the whole title without regard to case: "cards OF colour"
  // is found, but neither the shorter "Cards of" nor a longer title is.
  const struct {
    VARIANT index;
    HRESULT result;
  } items[] = {{Number(1), S_OK},
               {Number(0), kHresultNoWindowNamed},
               {Number(99), kHresultNoWindowNamed},
               {Words(u"1"), S_OK},
               {Words(u"cards OF colour"), S_OK},
               {Words(u"Cards of"), kHresultNoWindowNamed},
               {Words(u"Cards of Colour and more"), kHresultNoWindowNamed}};
  for (const auto& item : items) {
    // The pointer starts as a deliberately bad value, so the null check in the failure branch
    // passes only if get_Item itself clears its out parameter.
    automation::Window* found = reinterpret_cast<automation::Window*>(1);
    // This copies the struct but not the string behind it. The VariantClear at the end of the loop
    // therefore frees the text that the table entry still points to, so an entry must not be used
    // again after its turn.
    VARIANT index = item.index;
    EXPECT_EQ(all->get_Item(index, &found), item.result);
    if (item.result == S_OK) {
      EXPECT_EQ(found, object->face());
      if (found != nullptr) found->Release();
    } else {
      EXPECT_EQ(found, nullptr);
    }
    VariantClear(&index);
  }
  automation::Window* byName = nullptr;
  EXPECT_EQ(WindowByName(all, u"CARDS of colour", &byName), S_OK);
  EXPECT_EQ(byName, object->face());
  if (byName != nullptr) byName->Release();
  // A null name is reported as E_OUTOFMEMORY, not as a window that was not found, so callers can
  // tell the two apart.
  EXPECT_EQ(WindowByName(all, nullptr, &byName), E_OUTOFMEMORY);
  all->Release();

  // A macro-context value that names no live context counts as none.
  SWindows* forMacro = SWindows::create(0x5EED);
  automation::Window* found = nullptr;
  EXPECT_EQ(forMacro->get_Item(Number(1), &found), S_OK);
  if (found != nullptr) found->Release();
  forMacro->Release();
}

TEST_F(WindowObjectRoad, ActivateWithANameActivatesThatWindow) {
  PerWindow* alpha = open();
  ASSERT_NE(alpha, nullptr);
  SetWindowText(alpha->window, std::u16string_view(u"Alpha"));
  PerWindow* beta = nullptr;
  // Opens the same file a second time, so there are two record windows to choose between. The call
  // returns no window here, which is why the loop below has to search for it.
  ASSERT_EQ(FrameInternalOpenFile(frame_, 0, (folder_ + "/cards.fil").c_str(), nullptr, nullptr,
                                  nullptr, nullptr, nullptr),
            S_OK);
  // fromWindow may give null for a child that holds no record data, so such children are passed
  // over. With two record windows open, the one that is not alpha must be beta.
  for (WindowHandle child : TopLevelMdiChildren()) {
    PerWindow* data = PerWindow::fromWindow(child);
    if (data != nullptr && data != alpha) beta = data;
  }
  ASSERT_NE(beta, nullptr);
  SetWindowText(beta->window, std::u16string_view(u"Beta"));
  paint();
  const auto active = [&] {
    return static_cast<WindowHandle>(SendMessage(TheFrame().mdiClient, kMsgMdiGetActive, 0, 0));
  };
  SWindow* object = objectOf(alpha);
  ASSERT_NE(object, nullptr);
  // A null name means the object's own window. Beta was opened after alpha, so alpha has to be
  // brought forward for the next check to hold.
  ASSERT_EQ(object->Activate(nullptr), S_OK);
  EXPECT_EQ(active(), alpha->window);
  Text name(u"BETA");
  // The call goes through alpha's object but names beta, in a different case from its title. The
  // name decides which window is activated, not the object it is called on.
  ASSERT_EQ(object->Activate(name), S_OK);
  EXPECT_EQ(active(), beta->window) << "the named window, not this one";
  Text nobody(u"Gamma");
  // A name that matches nothing must fail without side effects, so beta is still expected to be
  // active afterwards.
  EXPECT_EQ(object->Activate(nobody), kHresultNoWindowNamed);
  EXPECT_EQ(active(), beta->window);
}

TEST_F(WindowObjectRoad, ADatabasesCollectionLosesItsWindowsWhenTheDatabaseIsOpenedAgain) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  // This collection is tied to one database object and is deliberately kept across the close
  // below, to show that it stays usable when the windows it listed are gone.
  SWindows* ofDatabase = SWindows::createForDatabase(window->database, 0);
  std::int32_t count = 0;
  ASSERT_EQ(ofDatabase->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  automation::Window* first = nullptr;
  EXPECT_EQ(ofDatabase->get_Item(Number(1), &first), S_OK);
  EXPECT_EQ(first, window->windowObject().face());
  if (first != nullptr) first->Release();

  SendMessage(window->window, kMsgClose, 0, 0);
  paint();
  PerWindow* again = open();
  ASSERT_NE(again, nullptr);
  // The same file is open again, but the collection compares database objects, not file names. It
  // therefore stays empty, while one made for the new database counts one window.
  ASSERT_EQ(ofDatabase->get_Count(&count), S_OK);
  EXPECT_EQ(count, 0) << "the database opened again is another";
  automation::Window* none = nullptr;
  EXPECT_EQ(ofDatabase->get_Item(Number(1), &none), kHresultNoWindowNamed);
  ofDatabase->Release();
  SWindows* ofNew = SWindows::createForDatabase(again->database, 0);
  ASSERT_EQ(ofNew->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  ofNew->Release();
}

TEST_F(WindowObjectRoad, MovesStayInsideTheSelectionAndNothingMovesWhileADialogIsUp) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SWindow* object = objectOf(window);
  ASSERT_NE(object, nullptr);
  paint();
  // Positions in the automation interface count from 1, while browsePosition counts from 0. With
  // three records, 1 to 3 are accepted and 0 and 4 lie outside; position 3 is browsePosition 2.
  EXPECT_EQ(object->put_RecordPosition(0), kHresultBeyondSelection);
  EXPECT_EQ(object->put_RecordPosition(4), kHresultBeyondSelection);
  ASSERT_EQ(object->put_RecordPosition(3), S_OK);
  std::int32_t position = 0;
  ASSERT_EQ(object->get_RecordPosition(&position), S_OK);
  EXPECT_EQ(position, 3);
  VARIANT_BOOL moved = VARIANT_FALSE;
  // From position 3, a step of -2 ends at browsePosition 2 - 2 = 0 and reports a move. One more
  // step back still returns S_OK but sets moved to false, so callers must read the flag and not
  // just the result.
  ASSERT_EQ(object->NextRecord(-2, 0, &moved), S_OK);
  EXPECT_EQ(moved, VARIANT_TRUE);
  EXPECT_EQ(window->browsePosition, 0);
  ASSERT_EQ(object->NextRecord(-1, 0, &moved), S_OK);
  EXPECT_EQ(moved, VARIANT_FALSE) << "already at the first record";
  EXPECT_EQ(object->NextRecord(1, 2, &moved), E_INVALIDARG);
  // Going to the last record matters for the block below: browsePosition is now 2, so a backward
  // move that slipped through while a dialog is up would show as a different position.
  ASSERT_EQ(object->lastRecord(0), S_OK);
  EXPECT_EQ(window->browsePosition, 2);
  EXPECT_EQ(object->firstRecord(3), E_INVALIDARG);
  EXPECT_EQ(object->put_StepBrowseMode(VARIANT_TRUE), E_INVALIDARG);
  EXPECT_EQ(object->put_StepBrowseMode(VARIANT_FALSE), S_OK);

  // A message box of the client is up (two help contexts pushed).
  PushHelpContext(1);
  PushHelpContext(2);
  ASSERT_NE(IsModalUiActive(), 0);
  Text caption(u"changed");
  VARIANT_BOOL ignored = VARIANT_FALSE;
  // A braced list is evaluated from left to right, so these calls run in order while both help
  // contexts are pushed. The results are kept and compared after the pops. Several arguments, such
  // as position 1, would be valid at other times, so the refusal must come from the dialog.
  const HRESULT refused[] = {object->put_Visible(VARIANT_FALSE),
                             object->put_WindowState(2),
                             object->put_Left(5),
                             object->put_Top(5),
                             object->put_Width(50),
                             object->put_Height(50),
                             object->put_Caption(caption),
                             object->put_Name(caption),
                             object->Close(0),
                             object->ActivateX(0, nullptr),
                             object->put_RecordPosition(1),
                             object->NextRecord(-1, 0, &ignored),
                             object->firstRecord(0),
                             object->lastRecord(0),
                             object->GoToRecord(Number(1)),
                             object->put_ExtraText(0),
                             object->put_StepBrowseMode(VARIANT_FALSE),
                             object->put_SelectionLevel(1)};
  // One pop for each push above. Without them the client would still count as showing a dialog in
  // whatever runs next.
  PopHelpContext();
  PopHelpContext();
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    EXPECT_EQ(refused[i], kHresultModalUiActive) << "member " << i;
  }
  EXPECT_EQ(window->browsePosition, 2) << "nothing moved";
  EXPECT_TRUE(IsWindow(window->window)) << "nor closed";
  EXPECT_TRUE(IsWindowVisible(window->window));
  EXPECT_NE(GetWindowText(window->window), u"changed");
}

TEST_F(WindowObjectRoad, EditingMembersTypeLineBreaksOnceAndRefuseOutsideEditMode) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SWindow* object = objectOf(window);
  ASSERT_NE(object, nullptr);
  paint();
  // The argument says which state the caller needs: VARIANT_TRUE asks for edit mode, VARIANT_FALSE
  // for browsing. Each wrong state has its own error, kHresultNotEditing here and
  // kHresultEditingNow after edit mode is entered.
  EXPECT_EQ(object->CheckEditing(VARIANT_TRUE), kHresultNotEditing);
  EXPECT_EQ(object->CheckEditing(VARIANT_FALSE), S_OK);
  EXPECT_EQ(object->Command(kCmdPaste, 1), kHresultNotEditing);
  EXPECT_EQ(object->Command(kCmdCopy, 1), S_OK) << "copying is allowed while browsing";
  VARIANT typed = Words(u"x");
  EXPECT_EQ(object->TypeText(typed), kHresultNotEditing);
  VariantClear(&typed);

  enterEditMode(window);
  EXPECT_EQ(object->CheckEditing(VARIANT_FALSE), kHresultEditingNow);
  EXPECT_EQ(object->CheckEditing(VARIANT_TRUE), S_OK);
  // Record moves are refused during editing, so a program cannot leave a half-edited record by
  // moving away from it.
  EXPECT_EQ(object->put_RecordPosition(2), kHresultEditingNow);
  VARIANT_BOOL moved = VARIANT_FALSE;
  EXPECT_EQ(object->NextRecord(1, 0, &moved), kHresultEditingNow);
  // The sample's fields take a single line: each line break typed is
  // refused with a beep, and the text around it goes in.
  const std::string before = editedText(window);
  // A \r\n or \n\r pair counts as one line break, and a lone \r or \n as one each. In "\r\r\n" the
  // first \r stands alone and the rest is a pair, which makes two breaks and two beeps, with no
  // text typed.
  const struct {
    const char16_t* text;
    const char* typed;
    std::size_t lineBreaks;
  } texts[] = {{u"a\r\nb", "ab", 1},
               {u"c\n\rd", "cd", 1},
               {u"e\nf\rg", "efg", 2},
               {u"\r\r\n", "", 2},
               {u"", "", 0}};
  std::string sofar;
  // The beeps recorded so far are dropped at the start of each round, so the count checked below
  // belongs to this text alone.
  for (const auto& t : texts) {
    (void)TakeRecordedBeeps();
    typed = Words(t.text);
    ASSERT_EQ(object->TypeText(typed), S_OK);
    VariantClear(&typed);
    EXPECT_EQ(TakeRecordedBeeps().size(), t.lineBreaks) << t.typed;
    // Each text goes in at the caret, after the earlier ones and before the original title. The
    // field thus starts with "ab", then "abcd", then "abcdefg", and stays so for the last two
    // texts, which add nothing.
    sofar += t.typed;
    EXPECT_EQ(editedText(window), sofar + before);
  }

  const std::int32_t caret = window->edit.caretPosition;
  ASSERT_EQ(object->Command(kCmdLeft, 2), S_OK);
  EXPECT_EQ(window->edit.caretPosition, caret - 2) << "the key repeated";
  EXPECT_EQ(object->Command(9999, 1), E_INVALIDARG);
  EXPECT_FALSE(object->typingControl());
  PerWindow::leaveEditMode(window);
  EXPECT_EQ(object->CheckEditing(VARIANT_TRUE), kHresultNotEditing);
}

// Data without a window: nothing to move through.
TEST_F(WindowObjectRoad, AnEmptySelectionTakesPositionOneAndRefusesEveryOther) {
  // The window object is part of this data and is reached by reference, so it works without any
  // window on the screen but must not be used after data->release().
  PerWindow* data = PerWindow::create();
  ASSERT_NE(data, nullptr);
  SWindow& object = data->windowObject();
  std::int32_t position = 0;
  ASSERT_EQ(object.get_RecordPosition(&position), S_OK);
  // With no records the position still reads as 1, and 1 is the one value that can be written
  // back. A program that saves and restores the position therefore gets no error on an empty
  // selection.
  EXPECT_EQ(position, 1);
  EXPECT_EQ(object.put_RecordPosition(1), S_OK);
  EXPECT_EQ(object.put_RecordPosition(0), kHresultBeyondSelection);
  EXPECT_EQ(object.put_RecordPosition(2), kHresultBeyondSelection);
  VARIANT_BOOL visible = VARIANT_TRUE;
  ASSERT_EQ(object.get_Visible(&visible), S_OK);
  EXPECT_EQ(visible, VARIANT_FALSE);
  std::int32_t z = 0;
  // Visibility has a sensible answer without a window, namely false, but a place in the window
  // order does not, so this getter fails.
  EXPECT_EQ(object.get_ZOrder(&z), E_FAIL);
  data->release();
}

std::u16string DescriptionOf(IErrorInfo* info) {
  BSTR text = nullptr;
  EXPECT_EQ(info->GetDescription(&text), S_OK);
  // SysStringLen gives 0 for a null BSTR, so a missing description becomes an empty string. The
  // caller keeps its reference to info.
  std::u16string description(text != nullptr ? text : u"", SysStringLen(text));
  SysFreeString(text);
  return description;
}

std::int32_t WindowCount(SWindows* windows) {
  // The -1 matters in the PumpUntil conditions: a failed count cannot be mistaken for an expected
  // one.
  std::int32_t count = -1;
  EXPECT_EQ(windows->get_Count(&count), S_OK);
  return count;
}

TEST_F(WindowObjectRoad, OpenFileHandsTheWindowOverAtOnceOrOnceTheOpenHasStarted) {
  SWindows* all = SWindows::create(0);
  const std::u16string path = Utf8ToUtf16(folder_ + "/cards.fil");
  Text file(path.c_str());
  // The two ways of opening. With kOpenAsynchronous the event is already set when the call returns
  // and there is no context. With 0 a context comes back, and its result is read once the event is
  // set.
  const struct {
    std::int32_t options;
    bool eventAtOnce;
    bool context;
  } opens[] = {{static_cast<std::int32_t>(kOpenAsynchronous), true, false}, {0, false, true}};
  std::int32_t expected = 0;
  for (const auto& o : opens) {
    SCOPED_TRACE(o.options);
    EventHandle event = 0;
    // A new event for each round, so the signal of the first open cannot satisfy the wait of the
    // second.
    ASSERT_EQ(CreateEventHandle(true, false, &event), S_OK);
    automation::Window* opened = nullptr;
    automation::ICommandContext* context = nullptr;
    const HRESULT hr =
        all->InternalOpenFile(0, file, o.options, nullptr, nullptr, nullptr, nullptr, -1, &opened,
                              static_cast<std::int32_t>(event), &context);
    EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(context != nullptr, o.context);
    // Checked before any pumping, so the event can only have been set during the call itself.
    if (o.eventAtOnce) {
      EXPECT_TRUE(EventOfHandle(event)->isSet());
    }
    EXPECT_TRUE(PumpUntil([&] { return EventOfHandle(event)->isSet(); }));
    if (context != nullptr) {
      EXPECT_EQ(context->get_Result(), S_OK);
      context->Release();
    }
    // Releasing opened gives up a reference but does not close the window, so the windows add up:
    // 1 after the first round, 2 after the second.
    ++expected;
    EXPECT_TRUE(PumpUntil([&] { return WindowCount(all) == expected; }));
    // The window is handed over before its records are there, so the count is polled until all
    // three rows have arrived.
    std::int32_t records = 0;
    EXPECT_TRUE(
        PumpUntil([&] { return opened->get_RecordCount(&records) == S_OK && records == 3; }));
    opened->Release();
    EXPECT_EQ(CloseHandle(event), S_OK);
  }

  // A file that is not there: the open starts, and its failure and text
  // come through the context once the event is set.
  const std::u16string missing = Utf8ToUtf16(folder_ + "/missing.fil");
  Text absent(missing.c_str());
  EventHandle event = 0;
  ASSERT_EQ(CreateEventHandle(true, false, &event), S_OK);
  automation::Window* opened = nullptr;
  automation::ICommandContext* context = nullptr;
  const HRESULT hr = all->InternalOpenFile(0, absent, 0, nullptr, nullptr, nullptr, nullptr, -1,
                                           &opened, static_cast<std::int32_t>(event), &context);
  // Either course is accepted: the open starts and fails later through its context, or the call
  // fails at once and leaves both out pointers null. In both cases an error description has to be
  // waiting below.
  if (SUCCEEDED(hr)) {
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return EventOfHandle(event)->isSet(); }));
    // Clears this thread's error object first, so that the description read below was put there by
    // get_Result and not by something earlier.
    SetErrorInfo(0, nullptr);
    EXPECT_TRUE(FAILED(context->get_Result()));
    context->Release();
    if (opened != nullptr) {
      opened->Release();
    }
  } else {
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(context, nullptr);
  }
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(DescriptionOf(info).empty());
  info->Release();
  EXPECT_EQ(CloseHandle(event), S_OK);
  paint();
  EXPECT_EQ(WindowCount(all), expected) << "no window of the failed open is left";
  all->Release();
}

TEST_F(WindowObjectRoad, ARecordChangeOnAReadOnlyDatabaseIsRefusedBeforeAnyCommand) {
  // The command is built by hand because the read-only bit has to be in openMode before it runs.
  // The order counts: set the fields, call prerun, then run, and pump until it completes.
  auto* command = new OpenCommand();
  ASSERT_NE(command, nullptr);
  command->perWindow = RecordWindows().createPerWindow();
  command->owner = frame_;
  command->setFileName((folder_ + "/cards.fil").c_str());
  command->openMode |= kDatabaseOpenReadOnly;
  ASSERT_EQ(command->prerun(), S_OK);
  (void)command->run();
  EXPECT_TRUE(PumpUntil([&] { return command->completed(); }));
  EXPECT_EQ(command->status(), S_OK);
  // The window handle is read from the command, so this has to come before the Release on the next
  // line.
  PerWindow* window = PerWindow::fromWindow(command->recordWindow());
  command->Release();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(window->database, nullptr);
  ASSERT_NE(window->database->conversation, nullptr);
  // Makes sure the database really is open read-only; otherwise the refusals below could have some
  // other cause.
  ASSERT_NE(window->database->conversation->flags() & ROpenDataFile::kReadOnly, 0u);
  paint();
  SWindow* object = objectOf(window);
  ASSERT_NE(object, nullptr);
  automation::ICommandContext* context = nullptr;
  // Without a command context these members answer E_UNEXPECTED, as the record command test shows.
  // With one in place, kHresultReadOnly can only come from the check on the database.
  ASSERT_EQ(object->get_CommandContext(0, &context), S_OK);
  EXPECT_EQ(object->AddRecord(), kHresultReadOnly);
  EXPECT_EQ(object->DuplicateRecord(), kHresultReadOnly);
  EXPECT_EQ(object->EditRecord(), kHresultReadOnly);
  EXPECT_EQ(object->commandContext()->runningCommand(), nullptr) << "no command was made";
  EXPECT_FALSE(window->inEditMode());
  context->Release();
}

// A command that ends when told, failing without a text of its own.
class StandingCommand final : public Command {
 public:
  HRESULT start() override { return COMMAND_PENDING; }
  void cancel() override { ++cancels; }
  std::uint32_t errorText(BSTR* out) override {
    *out = nullptr;
    return 0;
  }
  void end(HRESULT status) {
    // The status goes in first, so it is already in place when the command becomes complete.
    setStatus(status);
    complete();
  }
  int cancels = 0;
};

TEST_F(WindowObjectRoad, RecordCommandsRunInTheCommandContextAndSetItsEvent) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SWindow* object = objectOf(window);
  ASSERT_NE(object, nullptr);
  paint();
  // Without a command context the script face has not asked first.
  EXPECT_EQ(object->AddRecord(), E_UNEXPECTED);
  EXPECT_EQ(object->EditRecord(), E_UNEXPECTED);
  EXPECT_EQ(object->DuplicateRecord(), E_UNEXPECTED);
  automation::ICommandContext* context = nullptr;
  EXPECT_EQ(object->get_CommandContext(0x7FFF0001, &context), E_HANDLE) << "no such event";
  EXPECT_EQ(context, nullptr);

  EventHandle event = 0;
  ASSERT_EQ(CreateEventHandle(true, false, &event), S_OK);
  ASSERT_EQ(object->get_CommandContext(static_cast<std::int32_t>(event), &context), S_OK);
  ASSERT_NE(context, nullptr);

  // The profile may neither add nor edit: refused before any command.
  formats::FormatFile* file = FormatFileOf(window);
  ASSERT_NE(file, nullptr);
  // The rights are kept so they can be put back after the refusals. The mask clears the lowest
  // four bits and leaves the others alone: 0x1F would become 0x10. Without the restore, the
  // EditRecord that follows would be refused too.
  const std::uint32_t rights = file->rights();
  file->applyProfileRights(file->profileNumber(), rights & ~0xFu, nullptr, 0);
  EXPECT_EQ(object->AddRecord(), kHresultProfileForbids);
  EXPECT_EQ(object->EditRecord(), kHresultProfileForbids);
  file->applyProfileRights(file->profileNumber(), rights, nullptr, 0);
  EXPECT_FALSE(EventOfHandle(event)->isSet()) << "no command ran";

  // The command may finish during the call or go on afterwards, so both results are accepted. The
  // event is set either way, which makes it the thing to wait for.
  const HRESULT started = object->EditRecord();
  EXPECT_TRUE(started == S_OK || started == COMMAND_PENDING) << std::hex << started;
  EXPECT_TRUE(PumpUntil([&] { return EventOfHandle(event)->isSet(); }));
  EXPECT_EQ(context->get_Result(), S_OK);
  EXPECT_TRUE(window->inEditMode());
  EXPECT_EQ(object->AddRecord(), kHresultEditingNow);
  PerWindow::leaveEditMode(window);

  // A new context replaces the one the window held; each goes with the
  // last reference of its face (the frame's teardown finds any left).
  WindowCommandContext* first = object->commandContext();
  // Counted while the first context is alive. If that is the only one, the count goes to 2 with
  // the replacement, back to 1 when the old face is released and to 0 after the second release,
  // which is the contexts - 1 checked below.
  const std::int64_t contexts = WindowCommandContext::liveCount();
  automation::ICommandContext* replacing = nullptr;
  ASSERT_EQ(object->get_CommandContext(0, &replacing), S_OK);
  EXPECT_NE(object->commandContext(), first);
  WindowCommandContext* second = object->commandContext();
  context->Release();
  EXPECT_EQ(object->commandContext(), second) << "the old face does not take the new context";
  replacing->Release();
  EXPECT_EQ(object->commandContext(), nullptr);
  EXPECT_EQ(WindowCommandContext::liveCount(), contexts - 1) << "both went";
  EXPECT_EQ(object->EditRecord(), E_UNEXPECTED);
  EXPECT_EQ(CloseHandle(event), S_OK);
}

TEST_F(WindowObjectRoad, SequenceAndFormatRunInTheCommandContextAndTheSequenceReadsBack) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SWindow* object = objectOf(window);
  ASSERT_NE(object, nullptr);
  paint();
  // The record numbers of the window's selection, in its order.
  const auto shown = [&] {
    std::vector<std::int32_t> numbers;
    automation::Records* records = nullptr;
    EXPECT_EQ(object->get_Records(&records), S_OK);
    std::int32_t count = 0;
    EXPECT_EQ(records->get_Count(&count), S_OK);
    for (std::int32_t i = 1; i <= count; ++i) {
      automation::Record* record = nullptr;
      // An item that cannot be read is skipped, which leaves the list short, so the size check or
      // the comparison with the expected order catches it.
      if (records->get_Item(i, &record) != S_OK) continue;
      std::int32_t number = 0;
      EXPECT_EQ(record->get_SlotNumber(&number), S_OK);
      numbers.push_back(number);
      record->Release();
    }
    records->Release();
    return numbers;
  };
  // The loaded order is the baseline. The sorted result is compared as a rearrangement of it, so
  // the test does not depend on which slot numbers the records were given.
  const std::vector<std::int32_t> loaded = shown();
  ASSERT_EQ(loaded.size(), 3u);
  Text descending(u"-title");
  EXPECT_EQ(object->SetSequence(descending, 0), E_UNEXPECTED) << "no command context yet";

  TestEvent done;
  automation::ICommandContext* context = nullptr;
  ASSERT_EQ(object->get_CommandContext(done.id(), &context), S_OK);
  Text nowhere(u"+nowhere");
  // The field name is checked before a command is made. The error comes back directly and the
  // event stays unset, so a caller must not wait for it after a refusal.
  EXPECT_EQ(object->SetSequence(nowhere, 0), selection::kHresultUnknownField);
  EXPECT_FALSE(done.isSet()) << "a refused sequence runs nothing";
  const HRESULT sorted = object->SetSequence(descending, 0);
  EXPECT_TRUE(sorted == S_OK || sorted == COMMAND_PENDING) << std::hex << sorted;
  EXPECT_TRUE(PumpUntil([&] { return done.isSet(); }));
  EXPECT_EQ(context->get_Result(), S_OK);
  paint();
  // red car, green bus, blue van
  EXPECT_EQ(shown(), (std::vector<std::int32_t>{loaded[0], loaded[2], loaded[1]}));
  BSTR sequence = nullptr;
  ASSERT_EQ(object->get_Sequence(&sequence), S_OK);
  EXPECT_EQ(Utf16ToUtf8(sequence != nullptr ? sequence : u""), "-title");
  SysFreeString(sequence);
  context->Release();

  // The format the window shows loads again under its own name; a name
  // too long for any format is refused.
  BSTR name = nullptr;
  ASSERT_EQ(object->get_format(&name), S_OK);
  TestEvent loadedAgain;
  // The earlier context was released above, so the variable is free to take a new one, tied to a
  // new event that cannot already be set from the sort.
  ASSERT_EQ(object->get_CommandContext(loadedAgain.id(), &context), S_OK);
  const HRESULT reloaded = object->put_format(name);
  EXPECT_TRUE(reloaded == S_OK || reloaded == COMMAND_PENDING) << std::hex << reloaded;
  EXPECT_TRUE(PumpUntil([&] { return loadedAgain.isSet(); }));
  EXPECT_EQ(context->get_Result(), S_OK);
  BSTR after = nullptr;
  ASSERT_EQ(object->get_format(&after), S_OK);
  EXPECT_EQ(Utf16ToUtf8(after != nullptr ? after : u""), Utf16ToUtf8(name != nullptr ? name : u""));
  SysFreeString(after);
  SysFreeString(name);
  const std::u16string longName(70, u'f');
  Text tooLong(longName.c_str());
  EXPECT_EQ(object->put_format(tooLong), hresultFrom(0x80041202u));
  context->Release();
}

TEST_F(WindowObjectRoad, MostRecentFormatNamesTheFormatBeingLoadedUntilTheLoadEnds) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SWindow* object = objectOf(window);
  ASSERT_NE(object, nullptr);
  const auto mostRecent = [&] {
    BSTR name = nullptr;
    EXPECT_EQ(object->get_MostRecentFormat(&name), S_OK);
    const std::string text = Utf16ToUtf8(name != nullptr ? name : u"");
    SysFreeString(name);
    return text;
  };
  BSTR shownName = nullptr;
  ASSERT_EQ(object->get_format(&shownName), S_OK);
  const std::string shown = Utf16ToUtf8(shownName != nullptr ? shownName : u"");
  SysFreeString(shownName);
  EXPECT_EQ(mostRecent(), shown);

  // A format the file does not hold: named while it is asked for, then
  // the one the window still shows.
  TestEvent ended;
  automation::ICommandContext* context = nullptr;
  ASSERT_EQ(object->get_CommandContext(ended.id(), &context), S_OK);
  Text missing(u"Lend\u00e9ing");
  // The result has to be COMMAND_PENDING here, since the next check reads the name while the load
  // is still under way.
  ASSERT_EQ(object->put_format(missing), COMMAND_PENDING);
  EXPECT_EQ(mostRecent(), "Lend\u00e9ing");
  EXPECT_TRUE(PumpUntil([&] { return ended.isSet(); }));
  EXPECT_TRUE(FAILED(context->get_Result()));
  EXPECT_EQ(mostRecent(), shown);
  context->Release();
}

TEST_F(WindowObjectRoad, ASaveWaitsForTheWindowAndEditingMembersWorkOnTheEditedRecord) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SWindow* object = objectOf(window);
  ASSERT_NE(object, nullptr);
  paint();
  const std::string path = folder_ + "/typed.txt";
  // The stream is a temporary, so it is closed and its text written out by the end of this
  // statement, before anything reads the file.
  std::ofstream(path) << "typed ";
  const std::u16string widePath(path.begin(), path.end());
  Text file(widePath.c_str());
  Text empty(u"");
  VARIANT car = Words(u"car");
  VARIANT bus = Words(u"bus");
  VARIANT_BOOL found = VARIANT_FALSE;
  std::int32_t count = -1;
  automation::INorvaneWaitForSTA* waiter = nullptr;
  TestEvent saved;
  // Outside edit mode none of them has a record to work on.
  EXPECT_EQ(object->performSave(0, saved.id(), &waiter), kHresultNotEditing);
  EXPECT_EQ(object->Find(car, 0, &found), kHresultNotEditing);
  EXPECT_EQ(object->FindNext(&found), kHresultNotEditing);
  EXPECT_EQ(object->ReplaceHere(bus, 0), kHresultNotEditing);
  EXPECT_EQ(object->ReplaceAll(car, bus, 0, &count), kHresultNotEditing);
  EXPECT_EQ(object->TypeTextFromFile(file), kHresultNotEditing);

  enterEditMode(window);
  EXPECT_EQ(object->TypeTextFromFile(empty), E_INVALIDARG) << "no dialog for a program";
  ASSERT_EQ(object->TypeTextFromFile(file), S_OK);
  // The file's "typed " goes in front of the title "red car", and its trailing blank shows as the
  // first '|'.
  EXPECT_EQ(editedText(window), "typed|red|car");
  ASSERT_EQ(object->Find(car, 0, &found), S_OK);
  EXPECT_EQ(found, VARIANT_TRUE);
  // ReplaceHere acts on the match Find has just made, so the two calls belong together: "car"
  // turns into "bus" and the rest of the field stays as it was.
  ASSERT_EQ(object->ReplaceHere(bus, 0), S_OK);
  EXPECT_EQ(editedText(window), "typed|red|bus");
  VARIANT typed = Words(u"typed");
  VARIANT sent = Words(u"sent");
  ASSERT_EQ(object->ReplaceAll(typed, sent, 0, &count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(editedText(window), "sent|red|bus");

  // A missing out pointer is refused before anything is saved. The record is still being edited
  // afterwards, so the real save on the next line can go ahead.
  EXPECT_EQ(object->performSave(0, saved.id(), nullptr), E_POINTER);
  ASSERT_EQ(object->performSave(0, saved.id(), &waiter), COMMAND_PENDING);
  ASSERT_NE(waiter, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return saved.isSet(); }));
  BSTR text = nullptr;
  // The waiter holds the message of the finished save. A null text together with S_OK means there
  // is nothing to report.
  EXPECT_EQ(waiter->get_Text(&text), S_OK);
  EXPECT_EQ(text, nullptr);
  waiter->Release();
  EXPECT_FALSE(window->inEditMode());
  VariantClear(&sent);
  VariantClear(&typed);
  VariantClear(&bus);
  VariantClear(&car);
}

TEST_F(WindowObjectRoad, TheShownRecordCopiesAndAnEmptySelectionHasNoneToCopyOrEdit) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SWindow* object = objectOf(window);
  ASSERT_NE(object, nullptr);
  paint();
  ASSERT_EQ(object->CopyRecordToClipboard(), S_OK);
  BSTR copied = nullptr;
  ASSERT_EQ(automation::SApplication::instance().get_ClipboardText(&copied), S_OK);
  const std::string text = Utf16ToUtf8(copied != nullptr ? copied : u"");
  SysFreeString(copied);
  EXPECT_NE(text.find("red car"), std::string::npos) << text;

  TestEvent selected;
  automation::ICommandContext* context = nullptr;
  ASSERT_EQ(object->get_CommandContext(selected.id(), &context), S_OK);
  // No record has number 99, yet the command succeeds; its result is an empty selection. That is
  // the state the checks at the end need.
  const HRESULT ran = object->SelectRecordNumber(99, -1);
  EXPECT_TRUE(ran == S_OK || ran == COMMAND_PENDING) << std::hex << ran;
  EXPECT_TRUE(PumpUntil([&] { return selected.isSet(); }));
  EXPECT_EQ(context->get_Result(), S_OK);
  paint();
  std::int32_t count = -1;
  ASSERT_EQ(object->get_RecordCount(&count), S_OK);
  ASSERT_EQ(count, 0);
  // The context is still held here, so the refusal comes from the missing record and not from a
  // missing context.
  EXPECT_EQ(object->EditRecord(), kHresultNoCurrentRecord);
  EXPECT_EQ(object->CopyRecordToClipboard(), kHresultNoCurrentRecord);
  context->Release();
}

TEST_F(WindowObjectRoad, SameLinksNameTheirWindowByTitleAndAPrintWritesTheSelection) {
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  SWindow* object = objectOf(window);
  ASSERT_NE(object, nullptr);
  paint();
  BSTR title = nullptr;
  ASSERT_EQ(object->get_Caption(&title), S_OK);
  Text nowhere(u"nowhere");
  std::int32_t same = -1;
  EXPECT_EQ(object->IsSameAs(title, &same), S_OK);
  EXPECT_EQ(same, 2) << "a window is the same as itself";
  EXPECT_EQ(object->IsSameAs(nowhere, &same), kHresultNoSuchWindow);
  EXPECT_EQ(object->SetSameAs(nowhere, 1), kHresultNoSuchWindow);
  EXPECT_EQ(object->SetSameAs(title, 3), E_INVALIDARG);
  EXPECT_EQ(object->SetSameAs(title, 1), S_OK);
  SysFreeString(title);

  automation::INorvaneWaitForSTA* waiter = nullptr;
  TestEvent printed;
  // The range 10 to 5 leaves nothing to print. That counts as success with no waiter, so callers
  // have to check the pointer before they wait on it.
  EXPECT_EQ(object->performPrint(0, nullptr, 10, 5, nullptr, printed.id(), &waiter), S_OK);
  EXPECT_EQ(waiter, nullptr);
  EXPECT_EQ(object->performPrint(0, nullptr, 1, -1, nullptr, 0x7FFF0001, &waiter), E_HANDLE);
  EXPECT_EQ(waiter, nullptr);

  // The selection printed on a printer into a file.
  TestPrinter cards;
  cards.name = "Cards";
  cards.papers = {QPageSize::A4};
  InstallTestPrinters({cards}, "Cards");
  // A failed ASSERT returns from the test at once, so the printers are removed by a destructor,
  // which runs on that path as well.
  struct Removed {
    ~Removed() { RemoveTestPrinters(); }
  } removed;
  const std::string pdf = folder_ + "/printed.pdf";
  // The printer argument is the printer's name, a comma and the output file, which sends the print
  // to that file without asking anyone.
  const std::u16string output = u"Cards," + std::u16string(pdf.begin(), pdf.end());
  Text printer(output.c_str());
  const HRESULT started = object->performPrint(0, nullptr, 1, -1, printer, printed.id(), &waiter);
  ASSERT_EQ(started, COMMAND_PENDING) << std::hex << started;
  ASSERT_NE(waiter, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return printed.isSet(); }));
  BSTR text = nullptr;
  EXPECT_EQ(waiter->get_Text(&text), S_OK);
  SysFreeString(text);
  waiter->Release();
  std::ifstream file(pdf, std::ios::binary);
  // The first four bytes are enough to show that a PDF was written; a missing or empty file leaves
  // the zero bytes and fails the comparison.
  std::string head(4, '\0');
  file.read(head.data(), 4);
  EXPECT_EQ(head, "%PDF");
}

TEST_F(WindowObjectRoad, AFailureWithoutTextGetsTheGeneralOneAndLettingGoCancels) {
  PerWindow* data = PerWindow::create();
  ASSERT_NE(data, nullptr);
  SWindow& object = data->windowObject();

  automation::ICommandContext* context = nullptr;
  ASSERT_EQ(object.get_CommandContext(0, &context), S_OK);
  auto* failing = new StandingCommand();
  object.commandContext()->setRunningCommand(failing);
  EXPECT_EQ(context->get_Result(), COMMAND_PENDING);
  automation::ICommandContext* other = nullptr;
  // While a command is running, the window refuses to replace its context, so the running command
  // keeps the face its caller is waiting on.
  EXPECT_EQ(object.get_CommandContext(0, &other), E_FAIL) << "a command keeps the window busy";
  failing->end(E_FAIL);
  // Emptied so that the text checked below must come from get_Result. The command's own errorText
  // supplies none, which is the case where the general sentence is used.
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(context->get_Result(), E_FAIL);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(DescriptionOf(info), u"An error has occurred but no further information is available.");
  info->Release();
  failing->Release();
  context->Release();

  // Letting go of the only face while the command runs cancels it.
  ASSERT_EQ(object.get_CommandContext(0, &context), S_OK);
  auto* standing = new StandingCommand();
  object.commandContext()->setRunningCommand(standing);
  // The window's context goes with its last face even though the command has not ended: cancel is
  // called once and commandContext() becomes null. The test still holds its own reference to the
  // command, so reading cancels afterwards is valid.
  context->Release();
  EXPECT_EQ(standing->cancels, 1);
  EXPECT_EQ(object.commandContext(), nullptr);
  standing->Release();
  data->release();
}

}  // namespace
}  // namespace norvane::windows
