#include "Client/Program/Source/windows/ButtonsWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/serverlink/RecordTestSupport.h"
#include "Client/Program/Source/windows/ComboWindow.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/OptionFieldTestSupport.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::windows::edit_test {
namespace {

// A recorder that records: the statements as written.
class StatementsRecorder final : public MacroRecorder {
 public:
  int notRecording() override { return 0; }
  void appendText(const char* text) override { pending += text; }
  void appendNumber(std::int32_t number) override { pending += std::to_string(number); }
  void endStatement(int) override {
    statements.push_back(pending);
    pending.clear();
  }
  std::string pending;
  std::vector<std::string> statements;
};

// The statements that set options, in order.
std::vector<std::string> OptionStatements(const StatementsRecorder& recorder) {
  std::vector<std::string> options;
  for (const std::string& s : recorder.statements) {
    if (s.rfind("SetOption", 0) == 0) options.push_back(s);
  }
  return options;
}

class TheOptionWindow : public EditingAnOptionField {
 protected:
  void SetUp() override {
    EditingAnOptionField::SetUp();
    previousMaker_ = formats::InstallOptionWindowMaker(nullptr);
    InstallButtonsWindows();
  }
  void TearDown() override {
    formats::InstallOptionWindowMaker(previousMaker_);
    EditingAnOptionField::TearDown();
  }
  // Editing with the field's value, the option window made on entering it.
  WindowHandle enter(const std::string& value) {
    // The record's data are here before editing starts on the option
    // field, which makes its window.
    RECHDR* record = current();
    server_->dispatch(wire::BuildRecordDataReply(
        {record->recordCopy->convId(),
         {{kOptionField, recordtest::stored(value)}, {kOptionTextField, recordtest::stored("")}}}));
    ui_test::Pump();
    edit();
    EXPECT_EQ(PerWindow::goToField(data, kOptionField, true), 1);
    const WindowHandle window = GetDlgItem(data->hFront, kOptionField);
    EXPECT_NE(window, 0u);
    (void)TakeRecordedBeeps();
    return window;
  }
  // The line height of the window's font: options of a list layout lie
  // that far apart.
  // The rows of the options: the window lays them out in the field's font
  // set, the record window's here.
  int lineHeight() { return data->fontSet()->words[kWordLineHeight]; }
  static LParam point(int x, int y) { return LParam((y << 16) | x); }

  StatementsRecorder recorder_;
  ScopedNeighbour<MacroRecorder> installed_{&recorder_};
  formats::OptionWindowMaker previousMaker_ = nullptr;
};

TEST_F(TheOptionWindow, AClickOnACheckBoxTogglesItsValueAndTellsTheWindow) {
  useOptions(formats::kOptionCheckBoxes, "A B C", formats::kOptionsList);
  const WindowHandle window = enter("A");
  const int h = lineHeight();
  const std::int32_t changes = data->edit.changeCount;
  SendMessage(window, kMsgLButtonDown, 0, point(2, 2 * h + 1));
  EXPECT_EQ(fieldText(),
            "A\x03"
            "C");
  EXPECT_GT(data->edit.changeCount, changes) << "the window heard of the change";
  EXPECT_EQ(OptionStatements(recorder_), std::vector<std::string>{"SetOption 2,True"});
  SendMessage(window, kMsgLButtonDown, 0, point(2, 1));
  EXPECT_EQ(fieldText(), "C");
  EXPECT_EQ(OptionStatements(recorder_).back(), "SetOption 0,False");
  // The blank toggles the focused option, the one clicked last.
  SendMessage(window, kMsgChar, ' ', 0);
  EXPECT_EQ(fieldText(),
            "C\x03"
            "A");
  EXPECT_TRUE(TakeRecordedBeeps().empty());
  // A click beside every option beeps.
  SendMessage(window, kMsgLButtonDown, 0, point(2, 5 * h));
  EXPECT_EQ(TakeRecordedBeeps().size(), 1u);
}

TEST_F(TheOptionWindow, ArrowKeysChooseOptionButtonsAndStopAtTheLast) {
  useOptions(formats::kOptionRadioButtons, "Y=Yes N=No M=Maybe", formats::kOptionsList);
  const WindowHandle window = enter("N");
  SendMessage(window, kMsgKeyDown, 0x28, 0);  // down: the next row of one column
  EXPECT_EQ(fieldText(), "M");
  EXPECT_EQ(OptionStatements(recorder_), std::vector<std::string>{"SetOption 2"});
  SendMessage(window, kMsgKeyDown, 0x27, 0);  // right on the last: nothing
  EXPECT_EQ(fieldText(), "M");
  EXPECT_EQ(OptionStatements(recorder_).size(), 1u);
  SendMessage(window, kMsgKeyDown, 0x25, 0);
  EXPECT_EQ(fieldText(), "N");
}

TEST_F(TheOptionWindow, ADropDownListOffersTheLabelsAndStoresTheChosenCode) {
  useOptions(formats::kOptionComboBox, "Y=Yes N=Not_now M", formats::kOptionsPacked);
  const WindowHandle window = enter("N");
  const WindowHandle list = GetDlgItem(window, kComboListId);
  ASSERT_NE(list, 0u) << "the drop-down list inside the field's window";
  ASSERT_EQ(SendMessage(list, kCbGetCount, 0, 0), 3);
  char16_t label[32] = {};
  SendMessage(list, kCbGetLbText, 1, reinterpret_cast<LParam>(label));
  EXPECT_EQ(std::u16string(label), u"Not now") << "underscores shown as blanks";
  EXPECT_EQ(SendMessage(list, kCbGetCurSel, 0, 0), 1) << "the field's option selected";

  const std::int32_t changes = data->edit.changeCount;
  SendMessage(list, kCbSetCurSel, 2, 0);
  SendMessage(window, kMsgCommand, (WParam{kCbnSelChange} << 16) | kComboListId,
              static_cast<LParam>(list));
  EXPECT_EQ(fieldText(), "M");
  EXPECT_GT(data->edit.changeCount, changes) << "the window heard of the change";
  EXPECT_EQ(OptionStatements(recorder_), std::vector<std::string>{"SetOption 2"});

  formats::TextGenerator* generator = data->edit.editor.generator;
  const WindowHandle readOnly =
      ComboWindow::Make(&options, data->hFront, 77, Rect{0, 0, 100, 20}, generator, true);
  ASSERT_NE(readOnly, 0u);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(readOnly, kComboListId)));
  DestroyWindow(readOnly);
  const WindowHandle noRecord =
      ComboWindow::Make(&options, data->hFront, 78, Rect{0, 0, 100, 20}, nullptr, false);
  ASSERT_NE(noRecord, 0u);
  EXPECT_EQ(SendMessage(GetDlgItem(noRecord, kComboListId), kCbGetCurSel, 0, 0), -1)
      << "without a record nothing is chosen";
  DestroyWindow(noRecord);
}

// What a drop-down list passes to its record window.
std::vector<std::pair<std::uint32_t, WParam>> g_recordHeard;
WindowProc g_recordOwnProc = nullptr;
LResult HearRecordWindow(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if ((message == kMsgKeyDown && wParam == 0x09) ||
      (message == kMsgCommand && wParam == kCommandGoToFieldIn)) {
    g_recordHeard.emplace_back(message, message == kMsgCommand ? WParam(lParam) : wParam);
    return 0;
  }
  return CallWindowProc(g_recordOwnProc, window, message, wParam, lParam);
}

TEST_F(TheOptionWindow, ADropDownListPassesTabOnAndTakingTheFocusGoesToItsField) {
  useOptions(formats::kOptionComboBox, "Y=Yes N=No", formats::kOptionsPacked);
  const WindowHandle window = enter("N");
  const WindowHandle list = GetDlgItem(window, kComboListId);
  ASSERT_NE(list, 0u);
  ASSERT_EQ(GetParent(GetParent(window)), data->window);
  g_recordHeard.clear();
  g_recordOwnProc = SetWindowProc(data->window, &HearRecordWindow);
  SendMessage(list, kMsgKeyDown, 0x09, 0);
  SendMessage(window, kMsgCommand, (WParam{kCbnSetFocus} << 16) | kComboListId,
              static_cast<LParam>(list));
  ui_test::Pump();
  SetWindowProc(data->window, g_recordOwnProc);
  const std::vector<std::pair<std::uint32_t, WParam>> expected = {
      {kMsgKeyDown, 0x09}, {kMsgCommand, static_cast<WParam>(kOptionField)}};
  EXPECT_EQ(g_recordHeard, expected);
  EXPECT_EQ(SendMessage(list, kCbGetCurSel, 0, 0), 1) << "the list kept its choice";
}

TEST_F(TheOptionWindow, AReadOnlyWindowBeepsAndChangesNothing) {
  useOptions(formats::kOptionCheckBoxes, "A B C", formats::kOptionsList);
  (void)enter("A");
  formats::TextGenerator* generator = data->edit.editor.generator;
  const WindowHandle readOnly =
      ButtonsWindow::Make(&options, data->hFront, 77, Rect{0, 0, 100, 100}, generator, true);
  ASSERT_NE(readOnly, 0u);
  SendMessage(readOnly, kMsgLButtonDown, 0, point(2, 1));
  EXPECT_EQ(TakeRecordedBeeps().size(), 1u);
  EXPECT_EQ(fieldText(), "A");
  DestroyWindow(readOnly);
}

}  // namespace
}  // namespace norvane::windows::edit_test
