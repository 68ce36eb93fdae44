#include "Client/Program/Source/designer/StatusLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/CanvasWindow.h"
#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/designer/FieldListItems.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Platform/ui/ComboListHeight.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

// What the frame's own status line and a canvas stand-in were sent.
struct Received {
  uint32_t message;
  WParam wParam;
  LParam lParam;
};
// Separate from the g_line of the code under test, which is local to its own source file. SetUp
// empties both lists, so each test sees only its own messages.
std::vector<Received> g_line;
std::vector<Received> g_canvas;

// While an editor is attached this is the replaced procedure, so it sees just what statusLineProc
// passes on.
LResult LineProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kStatusDesignerOwns || message == kStatusPositionPane)
    g_line.push_back({message, wParam, lParam});
  return DefWindowProc(window, message, wParam, lParam);
}
LResult CanvasProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kCanvasPlaceField) g_canvas.push_back({message, wParam, lParam});
  return DefWindowProc(window, message, wParam, lParam);
}

class StatusLineTest : public test::DesignerTest {
 protected:
  void SetUp() override {
    test::DesignerTest::SetUp();
    RegisterClassOnce(WindowClass{"StatusTestFrame", &DefWindowProc, 1});
    RegisterClassOnce(WindowClass{"StatusTestLine", &LineProc, 1});
    RegisterClassOnce(WindowClass{"StatusTestCanvas", &CanvasProc, 1});
    frame_ = CreateWindowEx(0, "StatusTestFrame", "", kWsOverlapped | kWsVisible, 0, 0, 1024, 768,
                            0, 0, nullptr);
    // The control id is what lets AttachStatusLine find this window through the frame.
    line_ = CreateWindowEx(0, "StatusTestLine", "", kWsChild | kWsVisible, 0, 740, 1024, 24, frame_,
                           kStatusLineItem, nullptr);
    canvas_ =
        CreateWindowEx(0, "StatusTestCanvas", "", kWsChild, 0, 0, 400, 300, frame_, 7, nullptr);
    SetFrameMainWindow(frame_);
    g_line.clear();
    g_canvas.clear();
  }
  void TearDown() override {
    // Detached while the frame is still registered and its windows exist, so the procedure is
    // given back and no editor stays attached for the next test.
    AttachStatusLine(nullptr);
    SetFrameMainWindow(0);
    DestroyWindow(frame_);
  }
  static void pump() {
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
  }
  intptr_t lineProc() const { return GetWindowLongPtr(line_, kGwlpWndProc); }

  uitest::LibraryStrings strings_;
  WindowHandle frame_ = 0;
  WindowHandle line_ = 0;
  WindowHandle canvas_ = 0;
};

TEST_F(StatusLineTest, TwoDesignersPassTheLineAcrossAndTheLastDetachGivesItBack) {
  const intptr_t own = lineProc();
  FormatEditor second;
  AttachStatusLine(&editor_);
  // The ownership message is sent but the position pane is posted, so only one record would be
  // there without this.
  pump();
  ASSERT_EQ(g_line.size(), 2u);
  EXPECT_EQ(g_line[0].message, kStatusDesignerOwns);
  EXPECT_EQ(g_line[0].wParam, 1u);
  EXPECT_EQ(g_line[1].message, kStatusPositionPane);
  EXPECT_NE(g_line[1].lParam, 0);
  EXPECT_NE(lineProc(), own);
  EXPECT_NE(FieldChooser(), 0u);

  g_line.clear();
  // Goes from one editor straight to the other, with no detach between them.
  AttachStatusLine(&second);
  pump();
  EXPECT_TRUE(g_line.empty()) << "the frame's line is not told in between";
  EXPECT_NE(lineProc(), own);
  EXPECT_EQ(AttachedStatusEditor(), &second);

  AttachStatusLine(nullptr);
  // No pump is needed here: on detach both messages are sent, not posted.
  EXPECT_EQ(lineProc(), own);
  ASSERT_EQ(g_line.size(), 2u);
  EXPECT_EQ(g_line[0].message, kStatusDesignerOwns);
  EXPECT_EQ(g_line[0].wParam, 0u);
  EXPECT_EQ(g_line[1].message, kStatusPositionPane);
  EXPECT_EQ(g_line[1].lParam, 0);
  EXPECT_EQ(AttachedStatusEditor(), nullptr);

  // Without the frame's line nothing is attached.
  SetFrameMainWindow(0);
  AttachStatusLine(&editor_);
  EXPECT_EQ(AttachedStatusEditor(), nullptr);
}

TEST_F(StatusLineTest, TheSelectionPaneSaysWhatIsSelected) {
  // Cells are left, top, right, bottom, with the last two exclusive. {3, 1, 4, 6} is 1 wide and 5
  // high, so a line reads as length 5; {0, 0, 4, 3} is 4 wide and 3 high and reads "3 × 4".
  const struct {
    int kind;
    CellRect cells;
    const char16_t* text;
  } cases[] = {
      {kKindLine, {3, 1, 4, 6}, u"Line/box length = 5"},
      {kKindLine, {0, 0, 4, 3}, u"Line/box size = 3 × 4"},
      {kKindField, {0, 0, 10, 1}, u"Field length = 10"},
      {kKindText, {0, 0, 6, 1}, u"Text"},
      {kKindMerge, {0, 0, 8, 2}, u"Merge block size = 2 × 8"},
  };
  for (const auto& c : cases) {
    // A fresh editor for each case, so the one object is the whole selection.
    FormatEditor editor;
    FEDObject* object = CreateLinkedObject(&editor, c.kind);
    object->position = c.cells;
    object->flags |= kObjectSelected;
    EXPECT_EQ(SelectionPaneText(&editor), c.text);
  }
  EXPECT_EQ(SelectionPaneText(&editor_), u"Field ") << "nothing selected";
  for (int i = 0; i < 3; ++i) place(kKindText, {0, i, 4, i + 1})->flags |= kObjectSelected;
  EXPECT_EQ(SelectionPaneText(&editor_), u"3 items selected");
}

TEST_F(StatusLineTest, RowsAreLabelledByTheirBand) {
  // These values put H on rows -3 and -2, h on -1, the body on 0 to 6, f on 7 and F on 8 and 9.
  // The cases take the edges of the bands and one row beyond each end of the page.
  editor_.pageHeadingRows = 2;
  editor_.continuationHeadingRows = 1;
  editor_.pageTop = -3;
  editor_.continuationFootingRows = 1;
  editor_.pageFootingRows = 2;
  editor_.pageBottom = 10;
  const struct {
    int32_t row;
    const char16_t* label;
  } cases[] = {{-4, u""}, {-3, u"H1"}, {-2, u"H2"}, {-1, u"h1"}, {0, u"1"},
               {6, u"7"}, {7, u"f1"},  {8, u"F1"},  {9, u"F2"},  {10, u""}};
  for (const auto& c : cases) EXPECT_EQ(RowLabel(&editor_, c.row), c.label) << c.row;
}

TEST_F(StatusLineTest, TheChooserListsEveryFieldSelectsAPlacedOneAndInsertsAnOther) {
  editor_.canvasWindow = canvas_;
  FEDField* placed = namedField(1, "TITLE", {0, 0, 8, 1});
  placed->fieldOrder = 2;
  FEDField* hidden = namedField(2, "AUTHOR", {0, 0, 8, 1});
  // Marked deleted, so it is not live: the chooser must still list it, but choosing it has to go
  // through the canvas. Its lower order puts it ahead of the placed field although it was made
  // later.
  hidden->flags |= kObjectDeleted | kObjectFileFieldOnly;
  hidden->fieldOrder = 1;
  AttachStatusLine(&editor_);
  const WindowHandle chooser = FieldChooser();
  // The entries are the new field at 0, AUTHOR at 1 and TITLE at 2; the indexes below rely on
  // this.
  ASSERT_EQ(SendMessage(chooser, kCbGetCount, 0, 0), 3);
  EXPECT_EQ(SendMessage(chooser, kCbGetItemData, 0, 0), 0) << "a new field first";
  EXPECT_EQ(SendMessage(chooser, kCbGetItemData, 1, 0), reinterpret_cast<LResult>(hidden))
      << "by field order";

  // The chooser follows the selection when the line is painted; with
  // nothing selected it is empty, not on the new field.
  pump();
  EXPECT_EQ(SendMessage(chooser, kCbGetCurSel, 0, 0), kCbErr);
  placed->flags |= kObjectSelected;
  UpdateCurrentObject(&editor_);
  pump();
  EXPECT_EQ(SendMessage(chooser, kCbGetCurSel, 0, 0), 2);
  placed->flags &= ~kObjectSelected;
  UpdateCurrentObject(&editor_);

  // No pump between choosing and applying: nothing is selected now, so a repaint would clear the
  // chosen entry first.
  SendMessage(chooser, kCbSetCurSel, 2, 0);
  ApplyChooserChoice();
  EXPECT_TRUE(placed->isSelected());
  EXPECT_EQ(editor_.currentObject, placed);
  // A field already on the canvas is selected directly, with no request to place it.
  EXPECT_TRUE(g_canvas.empty());

  SendMessage(chooser, kCbSetCurSel, 1, 0);
  // Neither AUTHOR nor the new field is live, so each choice sends the canvas one request, with
  // the field's pointer or 0.
  ApplyChooserChoice();
  SendMessage(chooser, kCbSetCurSel, 0, 0);
  ApplyChooserChoice();
  ASSERT_EQ(g_canvas.size(), 2u);
  EXPECT_EQ(g_canvas[0].lParam, reinterpret_cast<LParam>(hidden));
  EXPECT_EQ(g_canvas[1].lParam, 0) << "a new field";

  // An alternative format adds no field.
  AttachStatusLine(nullptr);
  // Changed while detached; attaching again refills the list, now without the entry for a new
  // field.
  editor_.formatName = u"Summary";
  AttachStatusLine(&editor_);
  EXPECT_EQ(SendMessage(FieldChooser(), kCbGetCount, 0, 0), 2);
  EXPECT_EQ(SendMessage(FieldChooser(), kCbGetItemData, 0, 0), reinterpret_cast<LResult>(hidden));
}

TEST_F(StatusLineTest, TheChoosersListIsAsTallAsItsFieldsUpToAQuarterOfTheScreen) {
  const int quarter = GetSystemMetrics(kSmCyScreen) / 4;
  // The named format keeps the new-field entry out, so the list holds exactly the two fields made
  // here.
  editor_.formatName = u"Summary";
  namedField(1, "TITLE", {0, 0, 8, 1});
  namedField(2, "AUTHOR", {0, 0, 8, 1});
  AttachStatusLine(&editor_);
  const int two = ComboDroppedHeight(FieldChooser());
  // More than the items alone, because the closed box and two borders are added.
  EXPECT_GT(two, 2 * FieldListItemHeight());
  EXPECT_LT(two, quarter);

  // Brings the list to 60 entries, enough to meet the limit. The chooser does not follow the
  // editor by itself, hence the refill.
  for (int16_t n = 3; n <= 60; ++n) field(n);
  RefillFieldChooser(&editor_);
  EXPECT_EQ(ComboDroppedHeight(FieldChooser()), quarter);
  // Shown by hand, as nothing has been pumped yet and so no paint has made the chooser visible.
  ShowWindow(FieldChooser(), kSwShow);
  SendMessage(FieldChooser(), kCbShowDropDown, 1, 0);
  pump();
  Rect dropped;
  ASSERT_EQ(
      SendMessage(FieldChooser(), kCbGetDroppedControlRect, 0, reinterpret_cast<LParam>(&dropped)),
      1);
  SendMessage(FieldChooser(), kCbShowDropDown, 0, 0);
  pump();
  // The rectangle is the one reported while the list was open. It must stay within the limit and
  // still exceed the height for two fields.
  EXPECT_LE(dropped.height(), quarter);
  EXPECT_GT(dropped.height(), two);
}

TEST(FieldListItemsTest, ItemsShowTheirMarksLettersNamesAndDescriptionsByTheListsOptions) {
  FormatEditor editor;
  FEDField a(&editor);
  a.identifier = 27;
  FEDField past(&editor);
  past.identifier = 60;
  past.flags |= kObjectDeleted;
  FEDField first(&editor);
  first.identifier = 1;
  uitest::LibraryStrings strings;
  // The first three members are the input, the rest the expected result. Identifier 1 gives [A],
  // 27 gives [a] and 60 no letter at all. A null field reads as extra text or as the new field,
  // depending on extraText.
  struct Case {
    const FEDField* field;
    unsigned options;
    bool extraText;
    bool tick;
    bool grey;
    std::u16string letter;
    std::u16string name;
  };
  const Case cases[] = {
      {&a, kFieldListLetters, false, false, false, u"[a]", u""},
      {&past, kFieldListLetters, false, false, false, u"", u""},
      {&first, kFieldListLetters | kFieldListTicks, false, true, false, u"[A]", u""},
      {&a, 0, false, false, false, u"", u""},
      {&past, kFieldListTicks | kFieldListGreyUnplaced, false, false, true, u"", u""},
      {nullptr, kFieldListLetters, true, false, false, u"[*]", u"**"},
      {nullptr, kFieldListLetters | kFieldListGreyUnplaced, false, false, true, u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.field != nullptr ? c.field->identifier : -1) << " options " << c.options);
    const FieldListItemText item = DescribeFieldListItem(c.field, c.options, c.extraText);
    EXPECT_EQ(item.tick, c.tick);
    EXPECT_EQ(item.grey, c.grey);
    EXPECT_EQ(item.letter, c.letter);
    EXPECT_EQ(item.name, c.name);
  }
  EXPECT_EQ(DescribeFieldListItem(nullptr, 0, false).description, u"Add a new field");
  EXPECT_EQ(DescribeFieldListItem(nullptr, 0, true).description, u"Extra Text");
}

}  // namespace
}  // namespace norvane::designer
