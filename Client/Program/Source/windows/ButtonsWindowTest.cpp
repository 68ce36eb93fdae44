/*
 * Drives the windows of option fields, check boxes, option buttons and drop-down lists, by sending
 * them the messages a user's mouse and keys would cause. The fixture installs the makers of these
 * windows and a recorder of macro statements; enter() then loads a record, starts editing and goes
 * to the option field, which makes the window under test. The tests compare the field's text, the
 * recorded statements, the beeps and the change count. Some tests also make a second window
 * straight over the same field data, to try read-only use, a missing record or another font set,
 * and destroy it themselves.
 */
#include "Client/Program/Source/windows/ButtonsWindow.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/serverlink/RecordTestSupport.h"
#include "Client/Program/Source/windows/ComboWindow.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/OptionFieldTestSupport.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"

namespace norvane::windows::edit_test {
namespace {

// A recorder that records: the statements as written.
class StatementsRecorder final : public MacroRecorder {
 public:
  // Zero means that a recording is running; code that asks before it writes would record nothing
  // on any other answer.
  int notRecording() override { return 0; }
  // One statement arrives in pieces: "SetOption 2,True" is gathered here until endStatement moves
  // it to the list as one string.
  void appendText(const char* text) override { pending += text; }
  void appendNumber(std::int32_t number) override { pending += std::to_string(number); }
  // Emptying pending matters as much as storing it, since the next statement would otherwise begin
  // with the text of this one.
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
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Statements of other kinds are dropped and cannot upset the comparisons.
    if (s.rfind("SetOption", 0) == 0) options.push_back(s);
  }
  return options;
}

// Keeps the installed window maker and recorder to the life of one test. A test first calls
// useOptions to describe the field, then enter() to get its window, since the window is laid out
// from those options.
class TheOptionWindow : public EditingAnOptionField {
 protected:
  void SetUp() override {
    EditingAnOptionField::SetUp();
    // Installing null is the way to learn the maker in force, which TearDown puts back;
    // InstallButtonsWindows then sets the one under test.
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
    // The reply gives both fields a value, the text field an empty one, so that editing starts on
    // a complete record.
    server_->dispatch(wire::BuildRecordDataReply(
        {record->recordCopy->convId(),
         {{kOptionField, recordtest::stored(value)}, {kOptionTextField, recordtest::stored("")}}}));
    ui_test::Pump();
    edit();
    EXPECT_EQ(PerWindow::goToField(data, kOptionField, true), 1);
    // The window's control id is the field number, which is how it is found among the front pane's
    // children.
    const WindowHandle window = GetDlgItem(data->hFront, kOptionField);
    // The beeps heard so far are then thrown away, so that a test counts only those it causes
    // itself.
    EXPECT_NE(window, 0u);
    (void)TakeRecordedBeeps();
    return window;
  }
  // The line height of the window's font: options of a list layout lie
  // that far apart.
  // The rows of the options: the window lays them out in the field's font
  // set, the record window's here.
  int lineHeight() { return data->fontSet()->words[kWordLineHeight]; }
  // Packs a mouse position as the messages carry it, y in the high 16 bits and x in the low:
  // point(2, 41) is 41 * 65536 + 2 = 2686978. An x outside 0 to 65535 would spoil y.
  static LParam point(int x, int y) { return LParam((y << 16) | x); }

  // Declared before installed_, so that it is built first and destroyed last, and the installed
  // pointer does not outlive its recorder.
  StatementsRecorder recorder_;
  ScopedNeighbour<MacroRecorder> installed_{&recorder_};
  formats::OptionWindowMaker previousMaker_ = nullptr;
};

// Check boxes keep several values in one field, joined by \x03, and each click adds or removes one
// of them.
TEST_F(TheOptionWindow, AClickOnACheckBoxTogglesItsValueAndTellsTheWindow) {
  useOptions(formats::kOptionCheckBoxes, "A B C", formats::kOptionsList);
  const WindowHandle window = enter("A");
  const int h = lineHeight();
  const std::int32_t changes = data->edit.changeCount;
  // Row 2 begins at 2 * h, so one pixel below that hits the third option, "C", whatever the font's
  // height.
  SendMessage(window, kMsgLButtonDown, 0, point(2, 2 * h + 1));
  // The literal is split because C is a hexadecimal digit: written together, "\x03C" would be read
  // as the single character 0x3C.
  EXPECT_EQ(fieldText(),
            "A\x03"
            "C");
  EXPECT_GT(data->edit.changeCount, changes) << "the window heard of the change";
  EXPECT_EQ(OptionStatements(recorder_), std::vector<std::string>{"SetOption 2,True"});
  // One pixel into row 0 hits "A", which is set, so the click removes it together with the
  // separator.
  SendMessage(window, kMsgLButtonDown, 0, point(2, 1));
  EXPECT_EQ(fieldText(), "C");
  EXPECT_EQ(OptionStatements(recorder_).back(), "SetOption 0,False");
  // The blank toggles the focused option, the one clicked last.
  SendMessage(window, kMsgChar, ' ', 0);
  // "A" comes back behind "C": a newly set value goes to the end and is not sorted into the order
  // of the options.
  EXPECT_EQ(fieldText(),
            "C\x03"
            "A");
  EXPECT_TRUE(TakeRecordedBeeps().empty());
  // A click beside every option beeps.
  SendMessage(window, kMsgLButtonDown, 0, point(2, 5 * h));
  // The three options fill rows 0 to 2, so row 5 lies below them all. The one beep also shows that
  // the earlier clicks and the blank made none.
  EXPECT_EQ(TakeRecordedBeeps().size(), 1u);
}

// Option buttons hold one value, so a move replaces the text and the statement names only the
// option's index, without a True or False.
TEST_F(TheOptionWindow, ArrowKeysChooseOptionButtonsAndStopAtTheLast) {
  useOptions(formats::kOptionRadioButtons, "Y=Yes N=No M=Maybe", formats::kOptionsList);
  // The focus starts on the field's value "N", index 1, so one step down reaches index 2, "M".
  const WindowHandle window = enter("N");
  SendMessage(window, kMsgKeyDown, 0x28, 0);  // down: the next row of one column
  EXPECT_EQ(fieldText(), "M");
  EXPECT_EQ(OptionStatements(recorder_), std::vector<std::string>{"SetOption 2"});
  SendMessage(window, kMsgKeyDown, 0x27, 0);  // right on the last: nothing
  EXPECT_EQ(fieldText(), "M");
  // A key that cannot move must not write the value again either, or a macro would gain a needless
  // statement.
  EXPECT_EQ(OptionStatements(recorder_).size(), 1u);
  // Left goes back from index 2 to index 1, so the refused step did not shift the focus past the
  // end.
  SendMessage(window, kMsgKeyDown, 0x25, 0);
  EXPECT_EQ(fieldText(), "N");
}

// The list shows labels while the field stores codes: "N=Not_now" appears as "Not now" and is
// stored as "N". "M" has no label of its own and stands for both.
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
  // Setting the selection from a program sends no notification, so the next call sends the one
  // that a user's choice would cause: the code in the high word, the list's id in the low word.
  SendMessage(list, kCbSetCurSel, 2, 0);
  SendMessage(window, kMsgCommand, (WParam{kCbnSelChange} << 16) | kComboListId,
              static_cast<LParam>(list));
  EXPECT_EQ(fieldText(), "M");
  EXPECT_GT(data->edit.changeCount, changes) << "the window heard of the change";
  EXPECT_EQ(OptionStatements(recorder_), std::vector<std::string>{"SetOption 2"});

  formats::TextGenerator* generator = data->edit.editor.generator;
  // The id 77 keeps this window apart from the field's own, which has the field number as its id
  // in the same parent.
  const WindowHandle readOnly =
      ComboWindow::Make(&options, data->hFront, 77, Rect{0, 0, 100, 20}, generator, true);
  ASSERT_NE(readOnly, 0u);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(readOnly, kComboListId)));
  DestroyWindow(readOnly);
  const WindowHandle noRecord =
      ComboWindow::Make(&options, data->hFront, 78, Rect{0, 0, 100, 20}, nullptr, false);
  ASSERT_NE(noRecord, 0u);
  // -1 is the answer of a combo box without a selection.
  EXPECT_EQ(SendMessage(GetDlgItem(noRecord, kComboListId), kCbGetCurSel, 0, 0), -1)
      << "without a record nothing is chosen";
  DestroyWindow(noRecord);
}

// What a drop-down list passes to its record window.
std::vector<std::pair<std::uint32_t, WParam>> g_recordHeard;
// Must be set before the listener gets its first message, since whatever the listener does not
// keep goes on to this procedure.
WindowProc g_recordOwnProc = nullptr;
// Stands in front of the record window's procedure and notes the Tab key and the command to go to
// a field. Both are answered here and not passed on, so that the record window does not act on
// them during the test.
LResult HearRecordWindow(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if ((message == kMsgKeyDown && wParam == 0x09) ||
      (message == kMsgCommand && wParam == kCommandGoToFieldIn)) {
    // The command carries the field in lParam, the key its code in wParam; both are stored in the
    // same place so that one list can be compared.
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
  // The listener is put on the window two levels up, so the test first makes sure that this is the
  // record window.
  ASSERT_EQ(GetParent(GetParent(window)), data->window);
  g_recordHeard.clear();
  g_recordOwnProc = SetWindowProc(data->window, &HearRecordWindow);
  SendMessage(list, kMsgKeyDown, 0x09, 0);
  SendMessage(window, kMsgCommand, (WParam{kCbnSetFocus} << 16) | kComboListId,
              static_cast<LParam>(list));
  // Pumping before the procedure is put back lets posted messages reach the listener as well as
  // sent ones.
  ui_test::Pump();
  SetWindowProc(data->window, g_recordOwnProc);
  const std::vector<std::pair<std::uint32_t, WParam>> expected = {
      {kMsgKeyDown, 0x09}, {kMsgCommand, static_cast<WParam>(kOptionField)}};
  // The comparison covers the order and the number of messages too, so a Tab passed on twice would
  // fail.
  EXPECT_EQ(g_recordHeard, expected);
  EXPECT_EQ(SendMessage(list, kCbGetCurSel, 0, 0), 1) << "the list kept its choice";
}

// The click falls on "A", which is set: a window that could write would clear it, so the unchanged
// text shows that the change was refused.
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

// The drop-down list's colours and font are those of the field's style
// (here the record window's set, 1 for a field of one value), its field one
// field line high inside a frame that the window moves over.
TEST_F(TheOptionWindow, ADropDownListTakesTheFieldsStyleAndSitsOverTheField) {
  useOptions(formats::kOptionComboBox, "Y=Yes N=No", formats::kOptionsPacked);
  (void)enter("N");
  // Gives style 1 of a set a text colour, a background and a matching brush. The brush belongs to
  // the test, which deletes it at the end.
  const auto styled = [](FontSet* set, ColorRef text, ColorRef back) {
    set->description.textColours[1] = text;
    set->description.backgrounds[1] = back;
    set->words[kWordBrushes + 1] = static_cast<std::int32_t>(CreateSolidBrush(back));
  };
  // The two sets get different colours, so that each answer tells which set the window is using.
  styled(data->fontSet(), Rgb(200, 0, 120), Rgb(0, 160, 80));
  formats_test::TestFace other;
  styled(&other.set, Rgb(0, 0, 200), Rgb(250, 220, 0));

  formats::TextGenerator* generator = data->edit.editor.generator;
  const Rect place{40, 30, 140, 50};
  const WindowHandle window =
      ComboWindow::Make(&options, data->hFront, 77, place, generator, false);
  ASSERT_NE(window, 0u);
  const WindowHandle list = GetDlgItem(window, kComboListId);
  Rect listRect;
  GetWindowRect(list, &listRect);
  // The place is 140 - 40 = 100 wide, and the list adds the width of a scroll bar to it.
  EXPECT_EQ(listRect.right - listRect.left, 100 + GetSystemMetrics(kSmCxVScroll));
  EXPECT_EQ(listRect.bottom - listRect.top, 20 + 6) << "the field's height and the frame";
  Rect moved;
  GetChildRect(window, &moved);
  // The window begins at 40 - 3 = 37 and 30 - 3 = 27, so that the frame lies outside the place and
  // the text stays over the field.
  EXPECT_EQ(moved, (Rect{37, 27, 37 + listRect.right - listRect.left,
                         27 + listRect.bottom - listRect.top}))
      << "three border widths up and left, as large as the list";

  // Asks for colours as a control does before it draws: the brush is the result, while the text
  // colour is left in the device context and must be read before that is released.
  const auto answer = [&](std::uint32_t message, ColorRef* text) {
    const DcHandle dc = GetDC(window);
    const LResult brush =
        SendMessage(list, message, static_cast<WParam>(dc), static_cast<LParam>(list));
    *text = GetTextColor(dc);
    ReleaseDC(window, dc);
    return static_cast<GdiHandle>(brush);
  };
  // The field and the dropped-down list ask with different messages, and both must get the style's
  // colours.
  for (const std::uint32_t message : {kMsgCtlColorEdit, kMsgCtlColorListBox}) {
    SCOPED_TRACE(message);
    ColorRef text = 0;
    EXPECT_EQ(answer(message, &text), static_cast<GdiHandle>(data->fontSet()->words[1]));
    EXPECT_EQ(text, Rgb(200, 0, 120));
  }
  // What shows: the field in the style's background.
  ui_test::Pump();
  // Converted to a format without transparency, so that pixels can be compared with qRgb directly.
  const QImage shown = WidgetOfWindow(list)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int filled = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) filled += shown.pixel(x, y) == qRgb(0, 160, 80);
  }
  // More than a third of the picture must be background; the frame, arrow and text take up the
  // rest. Of 120 by 26 pixels, 3120 in all, that is more than 1040.
  EXPECT_GT(filled * 3, shown.width() * shown.height());

  // A new base set: the colours and the font of its style from then on.
  SendMessage(window, kRecordSetFontSet, 1, reinterpret_cast<LParam>(&other.set));
  ColorRef text = 0;
  EXPECT_EQ(answer(kMsgCtlColorEdit, &text), static_cast<GdiHandle>(other.set.words[1]));
  EXPECT_EQ(text, Rgb(0, 0, 200));
  const DcHandle dc = GetDC(window);
  EXPECT_EQ(static_cast<GdiHandle>(SendMessage(list, kMsgGetFont, 0, 0)),
            FontSet::getFont(&other.set, dc, 1, nullptr));
  ReleaseDC(window, dc);
  DestroyWindow(window);
  EXPECT_EQ(other.set.refCount, 1) << "the window's use of the set is given back";
  // The brushes go only after the window, which answers with their handles; the zero keeps a dead
  // handle out of the set.
  for (FontSet* set : {data->fontSet(), &other.set}) {
    DeleteObject(static_cast<GdiHandle>(set->words[kWordBrushes + 1]));
    set->words[kWordBrushes + 1] = 0;
  }
}

// Style 1 gives the background and index 2 the text colour for a field of several values. Indexes
// 1 and 2 hold different text colours, so a mix-up would show.
TEST_F(TheOptionWindow, AMultiValuedFieldsDropDownListHasTheIndexedTextOnTheNormalBackground) {
  (void)enter("N");
  formats_test::FileRef multiValued{formats::FormatFile::create()};
  const std::uint8_t attributes[] = {0x80, 0x80, 0x82, 0x80};
  const char names[] = "Notes\0Photo\0Name\0Town\0";
  // The size leaves out the terminator that the compiler adds: the four names with their own zeros
  // take 22 bytes of 23.
  const Bytes fields = WrittenBlob([&](BlobWriter* w) {
    WriteFieldTableItem(w, 1, format_file_blob::kNewFormatFileFlags, attributes, 4,
                        reinterpret_cast<const std::uint8_t*>(names), sizeof names - 1);
  });
  ASSERT_EQ(formats::ReadFormatFileBlob(fields.data(), fields.size(), multiValued.get()),
            kStatusOk);
  // Built over the format file made here and not the fixture's, because the field's attributes
  // decide which text colour is used.
  formats::OptionListControl control(formats::kOptionComboBox, multiValued.get(), kOptionField);
  const std::string list = "Y=Yes N=No";
  ASSERT_TRUE(control.parse(reinterpret_cast<const std::uint8_t*>(list.data()), list.size()));
  FontSet* set = data->fontSet();
  set->description.textColours[1] = Rgb(1, 2, 3);
  set->description.textColours[2] = Rgb(200, 0, 120);
  set->description.backgrounds[1] = Rgb(0, 160, 80);
  set->words[kWordBrushes + 1] = static_cast<std::int32_t>(CreateSolidBrush(Rgb(0, 160, 80)));

  const WindowHandle window = ComboWindow::Make(&control, data->hFront, 77, Rect{0, 0, 100, 20},
                                                data->edit.editor.generator, false);
  ASSERT_NE(window, 0u);
  const WindowHandle list1683 = GetDlgItem(window, kComboListId);
  const DcHandle dc = GetDC(window);
  EXPECT_EQ(
      static_cast<GdiHandle>(SendMessage(list1683, kMsgCtlColorListBox, static_cast<WParam>(dc),
                                         static_cast<LParam>(list1683))),
      static_cast<GdiHandle>(set->words[kWordBrushes + 1]));
  EXPECT_EQ(GetTextColor(dc), Rgb(200, 0, 120));
  EXPECT_EQ(GetBkColor(dc), Rgb(0, 160, 80));
  ReleaseDC(window, dc);
  // The window was given a pointer to the local control, so it has to go before the test returns.
  DestroyWindow(window);
  DeleteObject(static_cast<GdiHandle>(set->words[kWordBrushes + 1]));
  set->words[kWordBrushes + 1] = 0;
}

// Follows the reference counts of both sets through a change of base set and the end of the
// window.
TEST_F(TheOptionWindow, AnOptionWindowTakesTheFieldsSetOverANewBaseSet) {
  useOptions(formats::kOptionRadioButtons, "Y=Yes N=No", formats::kOptionsPacked);
  const WindowHandle window = enter("N");
  // Counted while the window is open, so it includes the window's own use, which must be gone
  // after the change.
  const std::int32_t ownUses = data->fontSet()->refCount;
  formats_test::TestFace other;
  SendMessage(window, kRecordSetFontSet, 1, reinterpret_cast<LParam>(&other.set));
  // One use is the test face's own and the second is the window's.
  EXPECT_EQ(other.set.refCount, 2) << "the window holds the new set";
  EXPECT_EQ(data->fontSet()->refCount, ownUses - 1) << "and has given the old one back";
  DestroyWindow(window);
  EXPECT_EQ(other.set.refCount, 1);
}

}  // namespace
}  // namespace norvane::windows::edit_test
