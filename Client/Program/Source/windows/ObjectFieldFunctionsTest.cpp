/*
 * These tests drive the object field handler directly on a record opened in edit mode, with the
 * caret put into field 3. A fake picture service stands in for the object layer: a test sets what
 * the field holds and what the clipboard offers, and the handler's calls come back as a list of
 * strings. Other effects are read from posted commands, recorded beeps and the record's change
 * count. Key state and paste permissions live outside the fixture, so a test sets them before it
 * calls the handler.
 */
#include "Client/Program/Source/windows/ObjectFieldFunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/windows/EditRecordTestSupport.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordDragDrop.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::windows::edit_test {
namespace {

// The object layer as a test sets it up: whether the field holds an
// object, what the clipboard offers, what a verb answers; the calls it saw.
class FakeFieldObjects final : public PictureServices {
 public:
  std::uint32_t queryObjectPastes() override { return pastes; }
  bool fieldHoldsObject(RECHDR*, int) override { return holds; }
  // Clears holds as well, so the handler sees an empty field if it asks again after the removal.
  HRESULT removeFieldObject(RECHDR*, int field) override {
    calls.push_back("remove " + std::to_string(field));
    holds = false;
    return S_OK;
  }
  HRESULT runObjectVerb(WindowHandle, RECHDR*, int field, int verb, bool readOnly) override {
    // The read-only mark is part of the logged text, so a test expecting "verb 0 of 3" also checks
    // that the verb ran writable.
    calls.push_back("verb " + std::to_string(verb) + " of " + std::to_string(field) +
                    (readOnly ? " read-only" : ""));
    return verbResult;
  }
  HRESULT pasteObject(RECHDR*, int, bool link) override {
    calls.push_back(link ? "paste link" : "paste object");
    holds = true;
    return S_OK;
  }
  // The defaults describe an empty field, a clipboard with nothing to paste and verbs that
  // succeed.
  bool holds = false;
  std::uint32_t pastes = 0;
  HRESULT verbResult = S_OK;
  std::vector<std::string> calls;
};

constexpr int kObjectTestField = 3;

class EditingAnObjectField : public EditingARecord {
 protected:
  // Edit mode has to be entered before the caret can be sent to the object field. Beeps recorded
  // on the way there are thrown away, so each test sees just its own.
  void SetUp() override {
    EditingARecord::SetUp();
    edit();
    ASSERT_EQ(PerWindow::goToField(data, kObjectTestField, true), 1);
    (void)TakeRecordedBeeps();
  }
  void TearDown() override {
    // Control and the paste permissions would otherwise stay set for the next test in the process.
    NoteKeyState(kVkControl, false);
    SetPastePermissions(0);
    EditingARecord::TearDown();
  }
  // The commands posted to the window since the last look.
  std::vector<WParam> postedCommands() {
    std::vector<WParam> ids;
    Msg msg;
    // Both ends of the filter are kMsgCommand, so other messages stay queued. Matches are removed
    // as they are read, so a second call returns only what was posted in between.
    while (PeekMessage(&msg, data->window, kMsgCommand, kMsgCommand, kPeekRemove)) {
      ids.push_back(msg.wParam);
    }
    return ids;
  }

  ObjectFunctions& handler = TheObjectFunctions();
  // Declared before installed_, which takes its address: members are built in this order and
  // destroyed in reverse, so the fake outlives its installation.
  FakeFieldObjects objects_;
  ScopedNeighbour<PictureServices> installed_{&objects_};
};

TEST_F(EditingAnObjectField, ADropFromOutsideEmbedsWhenItCanAndLinksOnlyWhenItCannot) {
  constexpr std::uint32_t kShift = kDragKeyShift;
  constexpr std::uint32_t kCtrl = kDragKeyControl;
  const std::uint32_t both = kPasteObject | kPasteObjectLink;
  // A sourceKind of -1 is a drop from outside the window; otherwise it is the kind of the field
  // dragged from. Only a drop without keys falls back from embedding to linking: with just
  // kPasteObjectLink permitted, no key gives kDropLink, while Shift or Ctrl gives kDropNone.
  // Between object fields the permissions do not count, so those rows pass 0 and still expect a
  // move or a copy.
  const struct {
    const char* name;
    int sourceKind;
    std::uint32_t keys;
    std::uint32_t permissions;
    int effect;
  } rows[] = {
      {"no key: embeds", -1, 0, both, kDropCopy},
      {"no key, only a link possible: links", -1, 0, kPasteObjectLink, kDropLink},
      {"no key, nothing possible", -1, 0, kPasteText, kDropNone},
      {"Shift moves in an embedded object", -1, kShift, both, kDropMove},
      {"Shift without embedding", -1, kShift, kPasteObjectLink, kDropNone},
      {"Ctrl copies", -1, kCtrl, kPasteObject, kDropCopy},
      {"Ctrl without embedding", -1, kCtrl, kPasteObjectLink, kDropNone},
      {"Ctrl+Shift links", -1, kCtrl | kShift, both, kDropLink},
      {"Ctrl+Shift without linking", -1, kCtrl | kShift, kPasteObject, kDropNone},
      {"another object field of the window: moves", kFieldKindObject, 0, 0, kDropMove},
      {"another object field with Ctrl: copies", kFieldKindObject, kCtrl, 0, kDropCopy},
      {"a text field of the window", kFieldKindText, 0, both, kDropNone},
      {"a picture field of the window", kFieldKindPicture, kCtrl, both, kDropNone},
  };
  for (const auto& row : rows) {
    SetPastePermissions(row.permissions);
    EXPECT_EQ(handler.queryDrop(data, row.sourceKind, row.keys), row.effect) << row.name;
  }
}

TEST_F(EditingAnObjectField, CtrlEnterRunsThePrimaryVerbAndPlainEnterIsNotHandled) {
  (void)postedCommands();
  EXPECT_EQ(handler.keyDown(data, kVkReturn, 0), kInputRefused);
  EXPECT_TRUE(postedCommands().empty());
  // Control stays down for the rest of the test, so the later refusal comes from kEditFieldFixed
  // and not from a missing key.
  NoteKeyState(kVkControl, true);
  EXPECT_EQ(handler.keyDown(data, kVkReturn, 0), kInputDone);
  EXPECT_EQ(postedCommands(), std::vector<WParam>{kCommandOpenObject});
  // In a field that cannot change it beeps and posts nothing.
  data->edit.flags |= kEditFieldFixed;
  EXPECT_EQ(handler.keyDown(data, kVkReturn, 0), kInputRefused);
  EXPECT_TRUE(postedCommands().empty());
  EXPECT_EQ(TakeRecordedBeeps(), std::vector<std::uint32_t>{0});
  data->edit.flags &= ~kEditFieldFixed;
  // The command runs verb 0.
  EXPECT_EQ(handler.command(data, kCommandOpenObject), 1);
  EXPECT_EQ(objects_.calls, std::vector<std::string>{"verb 0 of 3"});
}

TEST_F(EditingAnObjectField, DeleteRemovesTheObjectAndBeepsOnAnEmptyField) {
  const std::int32_t changes = data->edit.changeCount;
  // 46 is the virtual key code of Delete. The result is kInputDoneRecord with or without an
  // object, so the beep, the call list and the change count tell the two cases apart.
  EXPECT_EQ(handler.keyDown(data, 46, 0), kInputDoneRecord);
  EXPECT_EQ(TakeRecordedBeeps(), std::vector<std::uint32_t>{0});
  EXPECT_TRUE(objects_.calls.empty());
  EXPECT_EQ(data->edit.changeCount, changes);

  objects_.holds = true;
  EXPECT_EQ(handler.keyDown(data, 46, 0), kInputDoneRecord);
  EXPECT_TRUE(TakeRecordedBeeps().empty());
  EXPECT_EQ(objects_.calls, std::vector<std::string>{"remove 3"});
  EXPECT_GT(data->edit.changeCount, changes);
}

TEST_F(EditingAnObjectField, PasteStatesFollowTheClipboardAndTheField) {
  // The state of Paste varies with the clipboard, the held object and the fixed flag; that of
  // Insert Object differs only in the row with the fixed flag. Command 820 and Convert keep one
  // state through all the rows.
  const struct {
    const char* name;
    std::uint32_t pastes;
    bool holds;
    std::uint32_t fixedFlags;
    std::uint32_t paste;
    std::uint32_t insert;
  } rows[] = {
      {"nothing pasteable", 0, false, 0, 0x481E, 0x8000},
      {"an object pasteable", kPasteObject, false, 0, 0x8400, 0x8000},
      {"a link pasteable into a field holding an object", kPasteObjectLink, true, 0, 0x445C,
       0x8000},
      {"field that cannot change", kPasteObject, false, kEditFieldFixed, 0x5843, 0x4043},
  };
  for (const auto& row : rows) {
    objects_.pastes = row.pastes;
    objects_.holds = row.holds;
    // The flag of the previous row is cleared first, and the other edit flags are kept.
    data->edit.flags = (data->edit.flags & ~kEditFieldFixed) | row.fixedFlags;
    EXPECT_EQ(handler.commandState(data, kCommandPaste), row.paste) << row.name;
    EXPECT_EQ(handler.commandState(data, kCommandInsertObject), row.insert) << row.name;
    EXPECT_EQ(handler.commandState(data, 820), 0x4040u) << row.name;
    EXPECT_EQ(handler.commandState(data, kCommandConvertObject), 0x8000u) << row.name;
  }
  data->edit.flags &= ~kEditFieldFixed;
  // Paste takes the link when only a link is offered.
  objects_.holds = false;
  objects_.pastes = kPasteObjectLink;
  const std::int32_t changes = data->edit.changeCount;
  EXPECT_EQ(handler.command(data, kCommandPaste), 1);
  EXPECT_EQ(objects_.calls, std::vector<std::string>{"paste link"});
  EXPECT_GT(data->edit.changeCount, changes);
}

TEST_F(EditingAnObjectField, ADropOnItselfMovesNothingAndSucceeds) {
  // The selection now lies in the caret's own field, so the move is a drop on itself and answers
  // 1. With selectionField set to 2 the same call answers 0.
  handler.resetSelectionToCaret(data);
  EXPECT_EQ(handler.hasSelection(data), 1);
  EXPECT_EQ(handler.dropHere(data, kDropMove), 1);
  data->edit.selectionField = 2;
  EXPECT_EQ(handler.dropHere(data, kDropMove), 0);
  // Objects are not cut by copySelection.
  objects_.holds = true;
  EXPECT_EQ(handler.copySelection(data, true, true), 0);
  // With neither clipboard nor cut asked for, the call answers 1 while the field holds an object.
  EXPECT_EQ(handler.copySelection(data, false, false), 1);
}

}  // namespace
}  // namespace norvane::windows::edit_test
