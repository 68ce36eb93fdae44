/*
 * Checks the control field handler against a small window class that logs the messages it
 * receives, and setting options through the window object. The first fixture installs the handler
 * and a lookup that makes windows of that class, then loads a layout with one controlled field and
 * one text field. The cases move between the two with goToField and read the log, the global
 * counters and the control's visibility. What the handler posts shows up only after the message
 * queue has been pumped. The last case uses a separate option field fixture.
 */
#include "Client/Program/Source/windows/ControlFieldFunctions.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/formats/FieldControls.h"
#include "Client/Program/Source/formats/OptionListControl.h"
#include "Client/Program/Source/serverlink/RecordTestSupport.h"
#include "Client/Program/Source/windows/EditRecordTestSupport.h"
#include "Client/Program/Source/windows/OptionFieldTestSupport.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::windows::edit_test {
namespace {

// Also the child id of the control's window, which is how control() finds it.
constexpr int kControlTestField = 2;
constexpr int kControlTestTextField = 3;

// The defaulted comparison lets a test compare a whole log with an expected vector, order
// included. lParam is not noted.
struct ControlSeenMessage {
  std::uint32_t message;
  WParam wParam;
  bool operator==(const ControlSeenMessage&) const = default;
};
// A global because the window procedure has no object of its own; cleared in SetUp and again
// before each step that compares the full log.
std::vector<ControlSeenMessage> g_controlSeen;

// A control window that notes what it is sent and answers keys with 7.
LResult NotingControlProc(WindowHandle window, std::uint32_t message, WParam wParam,
                          LParam lParam) {
  // Only the messages the handler may send are noted. Painting, showing and focus traffic goes to
  // the default procedure, so it cannot upset the exact comparisons.
  switch (message) {
    case kMsgControlFocusShown:
    case kMsgKeyDown:
    case kMsgChar:
    case kMsgLButtonDown:
    case kMsgCommand:
      g_controlSeen.push_back({message, wParam});
      // 7 is a value the handler would not return by itself, so seeing it proves that the
      // control's answer came through.
      return message == kMsgKeyDown ? 7 : 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

// Makes a plain window in place of a real control and remembers how often and with what it was
// asked.
class WindowMakingControl final : public formats::FieldControl {
 public:
  WindowHandle createEditWindow(WindowHandle window, int field, std::intptr_t a, std::intptr_t b,
                                bool readOnly) override {
    (void)b;
    ++made;
    madeReadOnly = readOnly;
    // The first argument carries the address of the rectangle. It is copied, because the caller's
    // variable is gone once the call has returned.
    const Rect& place = *reinterpret_cast<const Rect*>(a);
    placed = place;
    // The field number becomes the child id, so that GetDlgItem on the pane finds this window
    // later.
    return CreateWindowEx(0, "NotingControl", "", kWsChild | kWsVisible, place.left, place.top,
                          place.right - place.left, place.bottom - place.top, window,
                          static_cast<uintptr_t>(field), nullptr);
  }
  int made = 0;
  bool madeReadOnly = false;
  Rect placed;
};
// Shared by all tests because the lookup is a plain function; SetUp assigns a fresh object to
// reset the count.
WindowMakingControl g_windowMakingControl;
formats::FieldControl* TheWindowMakingControl(const formats::Format*,
                                              const formats::LayoutItemData&) {
  return &g_windowMakingControl;
}

// An edit fixture with the noting control in place of a real one. The window class is registered
// by a member, so it exists before SetUp runs.
class EditingAControlField : public EditingARecord {
 protected:
  void SetUp() override {
    EditingARecord::SetUp();
    ASSERT_TRUE(controlClass_.registered());
    g_controlSeen.clear();
    g_windowMakingControl = WindowMakingControl();
    // The lookup and the handler are installed before the layout is loaded, so the new format
    // meets them from the start.
    formats::InstallFieldControlLookup(&TheWindowMakingControl);
    previous_ = InstallFieldFunctions(kFieldKindControl, &TheControlFunctions());
    formats_test::LayoutWriter writer(20, 8);
    writer.controlledField(kControlTestField, 1, 0, 11, 1);
    writer.field(kControlTestTextField, 0, 1, 10, 4);
    empty_.reset(load(writer));
    data->setFormat(empty_.get());
    // IsWindowVisible is true only when the parent windows are visible too, so the record window
    // has to be shown for the later checks to mean anything.
    ShowWindow(window, kSwShow);
    SetFocus(window);
    ui_test::Pump();
  }
  void TearDown() override {
    // The earlier handler and the empty lookup go back in before the base fixture takes the window
    // down.
    InstallFieldFunctions(kFieldKindControl, previous_);
    formats::InstallFieldControlLookup(nullptr);
    EditingARecord::TearDown();
  }
  // Gives 0 until the field has been entered for the first time.
  WindowHandle control() const { return GetDlgItem(data->hFront, kControlTestField); }

  ui_test::ScopedWindowClass controlClass_{WindowClass{"NotingControl", NotingControlProc, 1}};
  FieldFunctions* previous_ = nullptr;
};

TEST_F(EditingAControlField, EnteringMakesTheControlOnTheFieldAndLeavingHidesIt) {
  edit();
  ASSERT_EQ(PerWindow::goToField(data, kControlTestField, true), 1);
  ASSERT_EQ(data->edit.handler, &TheControlFunctions());
  ASSERT_NE(control(), 0u);
  EXPECT_EQ(g_windowMakingControl.made, 1);
  EXPECT_FALSE(g_windowMakingControl.madeReadOnly);
  Rect placed;
  ASSERT_TRUE(GetChildRect(control(), &placed));
  EXPECT_EQ(placed, g_windowMakingControl.placed);
  // Entering subtracts the pane's scroll origin from the editor's rectangle; with the origin at
  // zero the two are equal.
  EXPECT_EQ(placed, data->edit.editor.rect) << "the pane is not scrolled";
  // The order to take the focus is posted, so it reaches the log only once the queue is worked
  // off.
  ui_test::Pump();
  EXPECT_NE(
      std::find(g_controlSeen.begin(), g_controlSeen.end(), ControlSeenMessage{kMsgCommand, 1684}),
      g_controlSeen.end())
      << "told to take the focus";

  // Keys and characters go to the control, whose answer counts.
  g_controlSeen.clear();
  EXPECT_EQ(data->edit.handler->keyDown(data, 39, 0), 7);
  EXPECT_EQ(data->edit.handler->charInput(data, ' ', 0), 0);
  EXPECT_EQ(g_controlSeen, (std::vector<ControlSeenMessage>{{kMsgKeyDown, 39}, {kMsgChar, ' '}}));

  // Leaving: the window has the focus, the control hides; coming back
  // shows the same control again.
  SetFocus(control());
  ASSERT_EQ(PerWindow::goToField(data, kControlTestTextField, true), 1);
  EXPECT_FALSE(IsWindowVisible(control()));
  EXPECT_EQ(GetFocus(), data->window);
  ASSERT_EQ(PerWindow::goToField(data, kControlTestField, true), 1);
  EXPECT_TRUE(IsWindowVisible(control()));
  // Still one after the second visit: the hidden window was reused.
  EXPECT_EQ(g_windowMakingControl.made, 1);
  // The caret's coming and going is the control's focus mark.
  g_controlSeen.clear();
  EXPECT_EQ(data->edit.handler->showCaret(data, false, true), 1);
  EXPECT_EQ(data->edit.handler->closeCaret(data, kControlTestField), 1);
  EXPECT_EQ(g_controlSeen, (std::vector<ControlSeenMessage>{{kMsgControlFocusShown, 1},
                                                            {kMsgControlFocusShown, 0}}));
}

TEST_F(EditingAControlField, TextCommandsAreGreyed) {
  edit();
  ASSERT_EQ(PerWindow::goToField(data, kControlTestField, true), 1);
  FieldFunctions& handler = *data->edit.handler;
  // The last two rows are commands outside the handler's list, for which it answers 0.
  const struct {
    std::uint32_t id;
    std::uint32_t state;
  } rows[] = {{kCommandCut, 0x4055}, {kCommandCopy, 0x4055}, {kCommandPaste, 0x4055}, {820, 0x4055},
              {40115, 0x4055},       {443, 0x4055},          {kCommandSaveRecord, 0}, {5005, 0}};
  for (const auto& row : rows) EXPECT_EQ(handler.commandState(data, row.id), row.state) << row.id;
}

TEST_F(EditingAnOptionField, TheWindowObjectSetsAnOptionOfTheEditedField) {
  // The same call, SetOption(1, VARIANT_TRUE), is made in three situations: before editing, while
  // the field's data are missing, and after they have arrived. Only the last succeeds.
  SWindow& object = data->windowObject();
  EXPECT_EQ(object.SetOption(1, VARIANT_TRUE), kHresultNotEditing);
  RECHDR* record = edit();
  ASSERT_EQ(PerWindow::goToField(data, kOptionField, true), 1);
  EXPECT_EQ(object.SetOption(1, VARIANT_TRUE), E_FAIL) << "the field's data are not here yet";

  // The reply carries the conversation id of the record copy being edited, which ties it to this
  // edit. It brings "Y" for the option field, so the "N" read below can only come from SetOption.
  server_->dispatch(
      wire::BuildRecordDataReply({record->recordCopy->convId(),
                                  {{kOptionField, recordtest::stored("Y")},
                                   {kOptionTextField, recordtest::stored("Leeds")}}}));
  // Taken after the data have arrived, so loading them is not mistaken for a change by the user.
  const std::int32_t changes = data->edit.changeCount;
  EXPECT_EQ(object.SetOption(1, VARIANT_TRUE), S_OK);
  EXPECT_EQ(fieldText(), "N");
  EXPECT_GT(data->edit.changeCount, changes);
  // The generator is put on the option field before the chosen options are read from it.
  data->edit.editor.generator->selectField(kOptionField);
  EXPECT_EQ(formats::ReadChosenOptions(&options, data->edit.editor.generator), 1);
  // Clearing an option is refused and leaves the text at "N".
  EXPECT_EQ(object.SetOption(0, VARIANT_FALSE), E_FAIL) << "option buttons are only chosen";
  EXPECT_EQ(fieldText(), "N");

  // With the text field entered the same object answers for that field: SetOption works on
  // whichever field is being edited.
  ASSERT_EQ(PerWindow::goToField(data, kOptionTextField, true), 1);
  EXPECT_EQ(object.SetOption(0, VARIANT_TRUE), E_INVALIDARG) << "a field without options";
}

}  // namespace
}  // namespace norvane::windows::edit_test
