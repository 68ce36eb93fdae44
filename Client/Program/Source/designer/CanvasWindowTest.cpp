/*
 * Drives a live canvas window of 20 by 10 cells inside an MDI frame and checks what it does to the
 * editor record, the host, the scroll bars and the pixels. The fixture installs a recording host,
 * builds the windows and empties the queue, so a test starts from a settled canvas. Input goes in
 * by SendMessage, which runs at once; whatever the canvas posts in answer reaches the record or
 * the host when pump() dispatches it. The host and the canvases' process-wide state outlive a
 * window, so they are set up and put back around each test.
 */
#include "Client/Program/Source/designer/CanvasWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/CanvasDrawing.h"
#include "Client/Program/Source/designer/CanvasEditingTestSupport.h"
#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/services/drawing/DrawingResources.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/core/ForkedPeer.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/Caret.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/WindowScrollBars.h"

namespace norvane::designer {
namespace {

using test::DesignerTest;

// Key bits as they stand in the low word of the wheel message's wParam; the high word carries the
// delta.
constexpr uint32_t kShift = 0x0004;
constexpr uint32_t kControl = 0x0008;

LResult TestDesignerProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefMDIChildProc(window, message, wParam, lParam);
}

// A printable area of a size the test sets.
class SizedHost : public RecordingCanvasHost {
 public:
  // Returning true is what gives the canvas an outline size. At 8 x 16 pixels a cell the default
  // 10 by 5 cells make an area of 80 x 80 pixels.
  bool printableSize(FormatEditor*, int32_t* columns, int32_t* rows) override {
    *columns = columns_;
    *rows = rows_;
    return true;
  }
  // 0x8000 means enabled. The one command in disabled_ gets 0x4000, which lacks that bit, and the
  // context menu then shows it grayed.
  uint32_t commandState(FormatEditor*, uint32_t command) override {
    return command == disabled_ ? 0x4000 : 0x8000;
  }
  int32_t columns_ = 10;
  int32_t rows_ = 5;
  uint32_t disabled_ = 0;
};

class CanvasWindowTest : public DesignerTest {
 protected:
  // The host goes in before the canvas exists, so it is there for whatever creation asks of it.
  // The final pump() runs anything still queued, which keeps the later counts of messages and
  // commands to the test's own.
  void SetUp() override {
    DesignerTest::SetUp();
    ResetCanvasState();
    previousHost_ = InstallCanvasHost(&host_);
    RegisterClassOnce(WindowClass{"CanvasTestDesigner", TestDesignerProc, 1});
    frame_ = ui_test::MakeMdiTestFrame();
    makeDesigner();
    // A page of 60 by 40 cells is larger than the 20 by 10 in view, so the origin has room to move
    // both ways.
    editor_.pageLeft = 0;
    editor_.pageTop = 0;
    editor_.pageRight = 60;
    editor_.pageBottom = 40;
    pump();
  }
  // A test may have closed the canvas already, hence the check. The windows are destroyed while
  // host_ is still installed, because the canvas reports its destruction to the current host;
  // host_ is a member, so the previous host must be back before the fixture goes.
  void TearDown() override {
    if (IsWindow(canvas_)) DestroyWindow(canvas_);
    DestroyWindow(frame_.frame);
    InstallCanvasHost(previousHost_);
  }

  // Also called in the middle of a test, after a close has destroyed the designer. A failed ASSERT
  // returns from this helper alone; the calling loop would carry on with the failure recorded.
  void makeDesigner() {
    // 20 columns by 10 rows of 8 x 16 pixels.
    canvas_ = test::MakeTestCanvas(frame_.client, "CanvasTestDesigner", &editor_, &designer_);
    ASSERT_NE(canvas_, 0u);
    ASSERT_EQ(editor_.canvasWindow, canvas_);
  }
  void pump() {
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
  }
  // How many of message wait in the queue, taken out without running.
  int queued(uint32_t message) {
    // The filter leaves other messages in the queue. A message removed here never clears its
    // posted bit in canvasFlags, so the canvas will not post it again until a test sends the
    // message itself.
    int count = 0;
    Msg msg;
    while (PeekMessage(&msg, canvas_, message, message, kPeekRemove)) ++count;
    return count;
  }
  // The cast keeps a negative delta as its 16-bit pattern: -60 travels as 65476 in the high word.
  // A delta must therefore fit a signed 16-bit number.
  void wheel(uint32_t keys, int delta) {
    SendMessage(canvas_, kMsgMouseWheel, MakeWParam(keys, static_cast<uint16_t>(delta)), 0);
  }
  std::vector<uint32_t> commandIds() const {
    std::vector<uint32_t> ids;
    for (const auto& c : host_.commands) ids.push_back(c.id);
    return ids;
  }

  SizedHost host_;
  CanvasHost* previousHost_ = nullptr;
  ui_test::MdiTestFrame frame_;
  WindowHandle designer_ = 0;
  WindowHandle canvas_ = 0;
};

// A positive delta zooms out and a negative one zooms in. Less than a notch sends no command, but
// it is kept with its sign for the next message under the same keys.
TEST_F(CanvasWindowTest, CtrlWheelNotchesZoomAndAChangeOfKeysStartsTheCountAgain) {
  for (int i = 0; i < 3; ++i) wheel(kControl, 120);
  wheel(kControl, -60);
  pump();
  EXPECT_EQ(commandIds(),
            (std::vector<uint32_t>{kCommandZoomOut, kCommandZoomOut, kCommandZoomOut}));
  wheel(kControl, -60);
  pump();
  EXPECT_EQ(commandIds().back(), kCommandZoomIn) << "two half notches back make one";

  // A kept remainder and the largest delta do not wrap round to zooming in.
  host_.commands.clear();
  // 100 sends nothing and is kept; 100 + 32700 = 32800 is 273 notches of 120 with 40 over. In 16
  // bits the sum would wrap to -32736 and zoom in instead, and without the kept 100 there would be
  // 272 commands.
  wheel(kControl, 100);
  wheel(kControl, 32700);
  pump();
  EXPECT_EQ(host_.commands.size(), 273u);
  const std::vector<uint32_t> ids = commandIds();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), kCommandZoomIn), 0);
  host_.commands.clear();

  // Half a notch without keys leaves 60; with Shift the count starts anew:
  // 60 x 5 / 120 = 2 columns (with the 60 kept it would be 3).
  editor_.originColumn = 10;
  editor_.originRow = 10;
  // Releasing Control drops the 40 left over from above. Were it kept, (40 + 60) x 3 / 120 would
  // scroll two rows, not one.
  wheel(0, 60);
  const int32_t row = editor_.originRow;
  EXPECT_EQ(row, 9) << "60 x 3 / 120 = one row up";
  wheel(kShift, 60);
  EXPECT_EQ(editor_.originColumn, 8);
  EXPECT_EQ(editor_.originRow, row);
}

TEST_F(CanvasWindowTest, ASmallWheelDeltaScrollsNothingAndIsKept) {
  editor_.originRow = 10;
  wheel(0, -30);
  EXPECT_EQ(editor_.originRow, 10) << "30 x 3 / 120 = 0 rows";
  wheel(0, -90);
  EXPECT_EQ(editor_.originRow, 13) << "the kept 30 and 90 make a notch: 3 rows down";
  // The setting belongs to no editor, so it lasts until it is set again or ResetCanvasState() runs
  // in the next SetUp.
  SetCanvasWheelLines(1);
  wheel(0, -120);
  EXPECT_EQ(editor_.originRow, 14);
  SetCanvasWheelLines(0);
  wheel(0, -120);
  EXPECT_EQ(editor_.originRow, 17) << "no lines set: 3";
}

TEST_F(CanvasWindowTest, TheBarsAreDisabledForASmallExtentAndFollowTheThumb) {
  editor_.pageRight = 5;
  editor_.pageBottom = 3;
  // The extent has to be brought up to date first, because the bars are worked out from the extent
  // and the visible size it leaves in the editor.
  SendMessage(canvas_, kCanvasUpdateExtent, 0, 0);
  SendMessage(canvas_, kCanvasUpdateScrollBars, 0, 0);
  EXPECT_EQ(editor_.visibleColumns, 20);
  EXPECT_EQ(editor_.visibleRows, 10);
  EXPECT_FALSE(IsScrollBarEnabled(canvas_, kSbHorz));
  EXPECT_FALSE(IsScrollBarEnabled(canvas_, kSbVert));
  EXPECT_NE(editor_.canvasFlags & kCanvasHorizontalDisabled, 0u);
  EXPECT_NE(editor_.canvasFlags & kCanvasVerticalDisabled, 0u);

  FEDObject* far = place(kKindField, {70, 50, 72, 52});
  SendMessage(canvas_, kCanvasUpdateExtent, 0, 0);
  SendMessage(canvas_, kCanvasUpdateScrollBars, 0, 0);
  EXPECT_EQ(editor_.extentRight, 72) << "the extent covers the objects";
  EXPECT_EQ(editor_.extentLeft, -1) << "and the page with a cell around it";
  EXPECT_TRUE(IsScrollBarEnabled(canvas_, kSbHorz));
  EXPECT_EQ(editor_.canvasFlags & kCanvasHorizontalDisabled, 0u);
  int minimum = 0, maximum = 0;
  GetScrollRange(canvas_, kSbHorz, &minimum, &maximum);
  EXPECT_EQ(minimum, -1);
  // The largest origin is the one that puts the extent's right edge at the window's: 72 - 20
  // visible columns = 52. The thumb position 80 below is cut to this value.
  EXPECT_EQ(maximum, 72 - 20);
  // Dragging the thumb scrolls at every step; past the end it stops there.
  for (int position : {5, 17, 30, 80}) {
    SendMessage(canvas_, kMsgHScroll, MakeWParam(kSbThumbTrack, position), 0);
    EXPECT_EQ(editor_.originColumn, std::min(position, 52));
  }
  // The horizontal code serves for the vertical bar too, since page right and page down share one
  // value. Half of the 160-pixel height is 80 pixels, or 5 rows of 16.
  SendMessage(canvas_, kMsgVScroll, MakeWParam(kSbPageRight, 0), 0);
  EXPECT_EQ(editor_.originRow, editor_.extentTop + 160 / (2 * 16)) << "half a page down";
  (void)far;
}

// The steps stop at both ends: zooming out from 50 stays at 50 and zooming in from 200 stays at
// 200.
TEST_F(CanvasWindowTest, ZoomStepsBetweenFiftyAndTwoHundred) {
  struct Case {
    int32_t from, out, in;
  };
  for (const Case& c : {Case{50, 50, 66}, Case{66, 50, 100}, Case{100, 66, 150},
                        Case{150, 100, 200}, Case{200, 150, 200}}) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(ZoomedOut(c.from), c.out);
    EXPECT_EQ(ZoomedIn(c.from), c.in);
  }
  // The cell is 8 x 16 pixels at 100 per cent, so 150 per cent gives 12 x 24.
  SetCanvasZoom(&editor_, 150);
  EXPECT_EQ(editor_.columnWidth, 12);
  EXPECT_EQ(editor_.rowHeight, 24);
}

// The bits kCanvasExtentPosted and kCanvasScrollBarsPosted hold back a second post while the first
// is waiting. Running the message clears its bit, which is why the last request is posted again.
TEST_F(CanvasWindowTest, UpdatesAskedForTwiceBeforeTheyRunRunOnce) {
  pump();
  PostCanvasExtentUpdate(&editor_);
  PostCanvasScrollBarUpdate(&editor_);
  UpdateEditorScale(&editor_);  // asks for both again
  SendMessage(canvas_, kMsgSize, 0, 0);
  EXPECT_EQ(queued(kCanvasUpdateExtent), 1);
  EXPECT_EQ(queued(kCanvasUpdateScrollBars), 1);
  // Taken out unrun, their flags still stand: run them as the loop would.
  SendMessage(canvas_, kCanvasUpdateExtent, 0, 0);
  SendMessage(canvas_, kCanvasUpdateScrollBars, 0, 0);
  pump();
  PostCanvasExtentUpdate(&editor_);
  EXPECT_EQ(queued(kCanvasUpdateExtent), 1) << "once run, it is posted again";
}

TEST_F(CanvasWindowTest, KeepingCellsInViewScrollsTheLeast) {
  SendMessage(canvas_, kCanvasUpdateExtent, 0, 0);
  editor_.originColumn = 0;
  editor_.originRow = 0;
  struct Case {
    const char* name;
    CellRect cells;
    Point origin;
  };
  // The cases run in order, each from the origin the one before left. Right edge 32 - 20 visible
  // columns gives 12; then column 3 lies left of 12 and becomes the origin, while bottom 17 - 10
  // visible rows gives 7.
  const Case cases[] = {
      {"already in view", {2, 2, 5, 3}, {0, 0}},
      {"right of the window", {30, 2, 32, 3}, {12, 0}},
      {"below it and left", {3, 15, 4, 17}, {3, 7}},
      {"back to the left", {1, 1, 2, 2}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeepCellsInView(&editor_, c.cells);
    EXPECT_EQ(editor_.originColumn, c.origin.x);
    EXPECT_EQ(editor_.originRow, c.origin.y);
  }
  // Wider than the window: its top-left corner wins.
  KeepCellsInView(&editor_, {40, 1, 70, 2});
  // Showing the right edge would need column 70 - 20 = 50 and push the left corner out. 40 is no
  // clamped value either: the page with its extra cell ends at 61, so the origin could go to 41.
  EXPECT_EQ(editor_.originColumn, 40);

  // Columns of 12 pixels move two at a time (16 over twice their lowest
  // set bit) until the corner is left of the right edge.
  setMetrics(12, 16, 12);
  // The number of visible columns depends on the cell width, so it must be computed again before
  // cells are kept in view.
  SendMessage(canvas_, kCanvasUpdateExtent, 0, 0);
  editor_.originColumn = 0;
  KeepCellsInView(&editor_, {30, 1, 31, 2});
  // 160 pixels hold 13 whole columns of 12. From origin 16 the cells up to 31 would need 15
  // columns; from 18 they need 13, or 156 pixels.
  EXPECT_EQ(editor_.originColumn, 18);
}

// A result of 1 lets the window close and 0 keeps it open. A view-only format is not asked about
// even when it is marked as changed.
TEST_F(CanvasWindowTest, TheCloseQueryAsksOnlyForChangesItMaySave) {
  struct Case {
    const char* name;
    EditMode mode;
    bool changed;
    int answer;
    LResult result;
    bool asked;
    bool closed;
  };
  const Case cases[] = {
      {"view only", EditMode::kViewOnly, true, kIdCancel, 1, false, true},
      {"unchanged", EditMode::kEdit, false, kIdCancel, 1, false, true},
      {"changed, cancelled", EditMode::kEdit, true, kIdCancel, 0, true, false},
      {"changed, not saved", EditMode::kEdit, true, kIdNo, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that closes destroys the designer and its canvas, so the next one needs new windows;
    // after the cancelled case the old ones are used again.
    if (!IsWindow(designer_)) makeDesigner();
    host_.discards = 0;
    editor_.mode = c.mode;
    editor_.flags = c.changed ? kEditorChangedSinceSave : 0;
    uitest::LibraryStrings strings;
    uitest::RecordingBoxes boxes(c.answer);
    EXPECT_EQ(SendMessage(canvas_, kCanvasCloseQuery, 0, 0), c.result);
    EXPECT_EQ(!boxes.boxes().empty(), c.asked);
    if (c.asked) {
      EXPECT_NE(boxes.boxes()[0].textW.find(u"You have changed this format."),
                std::u16string::npos);
    }
    // The host is told to discard on every close here, including those where nothing was asked.
    EXPECT_EQ(host_.discards, c.closed ? 1 : 0);
    EXPECT_EQ(IsWindow(designer_), !c.closed);
  }
}

TEST_F(CanvasWindowTest, ARightClickSelectsTheObjectAloneAndKeepsThePointForPaste) {
  FEDObject* a = place(kKindField, {1, 1, 4, 2});
  FEDObject* b = place(kKindField, {6, 1, 9, 2});
  SelectDesignerObject(a);
  std::vector<FEDObject*> selectedAtMenu;
  Point pointAtMenu{};
  int items = 0;
  // Both start at the value the checks below reject, so a menu that never opened makes the test
  // fail.
  bool grayed = false, pasteGrayed = true;
  host_.disabled_ = 40076;  // Paste Appearance
  // The chooser stands in for the user and runs while the menu is up, inside SendMessage.
  // Selection and menu point are captured there because both can change once the menu is over.
  InstallPopupMenuChooser([&](MenuHandle popup, int, int) -> uint32_t {
    for (FEDObject* o : {a, b}) {
      if (o->isSelected()) selectedAtMenu.push_back(o);
    }
    pointAtMenu = LastCanvasMenuPoint();
    items = GetMenuItemCount(popup);
    grayed = (GetMenuState(popup, 40076, kMfByCommand) & kMfGrayed) != 0;
    pasteGrayed = (GetMenuState(popup, 1103, kMfByCommand) & kMfGrayed) != 0;
    return 1103;  // Paste
  });
  // x = 59 is column 7 at 8 pixels a column and y = 20 is row 1 at 16 pixels a row, counted from
  // an origin of (0, 0): a cell of b, while a is the object selected so far.
  SendMessage(canvas_, kMsgRButtonUp, 0, MakeWParam(7 * 8 + 3, 20));
  InstallPopupMenuChooser(nullptr);
  EXPECT_EQ(selectedAtMenu, std::vector<FEDObject*>{b});
  EXPECT_EQ(pointAtMenu.x, 7 * 8 + 3);
  EXPECT_EQ(pointAtMenu.y, 20);
  EXPECT_EQ(items, 7);
  EXPECT_TRUE(grayed) << "the designer's command states apply";
  EXPECT_FALSE(pasteGrayed);
  EXPECT_EQ(host_.cancels, 1) << "the mouse mode ends first";
  ASSERT_FALSE(host_.commands.empty());
  EXPECT_EQ(host_.commands.back().id, 1103u);
  EXPECT_EQ(LastCanvasMenuPoint().x, 7 * 8 + 3) << "kept while the chosen command runs";
  pump();
  EXPECT_EQ(LastCanvasMenuPoint().x, 0) << "forgotten once the menu is over";
  EXPECT_EQ(LastCanvasMenuPoint().y, 0);
  SendMessage(canvas_, kCanvasForgetMenuPoint, 5, 0);

  // A click on nothing clears the selection.
  InstallPopupMenuChooser([](MenuHandle, int, int) -> uint32_t { return 0; });
  // Pixel (150, 150) lies in the tenth row of the window, below both fields, and the chooser's 0
  // means that no command was picked.
  SendMessage(canvas_, kMsgRButtonUp, 0, MakeWParam(150, 150));
  InstallPopupMenuChooser(nullptr);
  EXPECT_FALSE(b->isSelected());
}

TEST_F(CanvasWindowTest, ANewFontSetIsHeldAndSetsTheScale) {
  FontSet* set = CreateFontSet(0, DefaultFontSetDescription(), false);
  ASSERT_NE(set, nullptr);
  set->words[kWordNominalWidth] = 5;
  set->words[kWordLineHeight] = 11;
  // Empties the queue so that the extent update counted below comes from the new font set.
  pump();
  SendMessage(canvas_, kCanvasFontSetChanged, 0, reinterpret_cast<LParam>(set));
  EXPECT_EQ(editor_.fontSet, set);
  EXPECT_EQ(set->refCount, 2) << "the canvas holds one more";
  EXPECT_EQ(editor_.columnWidth, 5);
  EXPECT_EQ(editor_.rowHeight, 11);
  EXPECT_NE(editor_.canvasFlags & kCanvasFontSetWasChanged, 0u);
  EXPECT_EQ(editor_.printableWidth, 10) << "the printable area computed again";
  EXPECT_EQ(queued(kCanvasUpdateExtent), 1);
  // Gives up the test's own reference; the editor still points at the set and lives on the one the
  // canvas took.
  FontSet::release(set);

  FEDObject* field = place(kKindField, {0, 0, 2, 1});
  // The lParam is a pointer and has meaning in this process alone, so it is posted as a local
  // message; the next test sends the same message from another process.
  PostLocalMessage(canvas_, kCanvasPlaceField, 0, reinterpret_cast<LParam>(field));
  pump();
  EXPECT_EQ(host_.placed, std::vector<FEDObject*>{field});
}

TEST_F(CanvasWindowTest, PointerMessagesFromAnotherProcessAreDropped) {
  FontSet* const before = editor_.fontSet;
  const WindowHandle canvas = canvas_;
  // The child returns 1 if a post fails, so an exit status of 0 shows that all three posts were
  // accepted and that the dropping happens on the receiving side. 0x1234 points at no font set or
  // field.
  testing_peer::ForkedPeer peer([canvas](int, int) {
    if (PostMessage(canvas, kCanvasFontSetChanged, 0, 0x1234) != kPlatformOk) return 1;
    if (PostMessage(canvas, kCanvasPlaceField, 0, 0x1234) != kPlatformOk) return 1;
    // Last: once it has come the others have come and gone.
    if (PostMessage(canvas, kMsgCommand, kCommandDelete, 0) != kPlatformOk) return 1;
    return 0;
  });
  ASSERT_EQ(peer.wait(), 0);
  Msg msg;
  // Arrival from another process takes an unknown time. The loop ends with the first command and
  // gives up after 200 waits of 50 ms, about ten seconds.
  for (int i = 0; i < 200 && host_.commands.empty(); ++i) {
    MessageLoop::waitForMessages(50, false);
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
  }
  ASSERT_EQ(commandIds(), std::vector<uint32_t>{kCommandDelete});
  EXPECT_EQ(editor_.fontSet, before);
  EXPECT_EQ(editor_.canvasFlags & kCanvasFontSetWasChanged, 0u);
  EXPECT_TRUE(host_.placed.empty());
}

TEST_F(CanvasWindowTest, TheOutlineMovesWithThePhaseAndOnlyWhenItChanges) {
  editor_.canvasFlags |= kCanvasShowPrintableArea;
  RefreshPrintableArea(&editor_);
  EXPECT_EQ(editor_.printableWidth, 10);
  // Switched on after the refresh above, so the drawing done there is not recorded.
  PaintWindowsOnRecordingDevice(true);
  // Counts the fills since the last call, one for each edge drawn, and clears the recording so
  // that each step sees its own.
  auto patBlts = [&] {
    int count = 0;
    for (const std::string& call : RecordedWindowCalls(canvas_))
      count += call.rfind("PatBlt", 0) == 0;
    ClearWindowRecording(canvas_);
    return count;
  };
  struct Step {
    uint32_t tick;
    int drawn;  // edges
  };
  // A phase lasts 200 ticks and there are eight: ticks 0 and 150 are phase 0, 200 and 399 phase 1,
  // and 1600 / 200 = 8 comes round to phase 0, which differs from 1 and is drawn.
  for (const Step& s : {Step{0, 4}, Step{150, 0}, Step{200, 4}, Step{399, 0}, Step{1600, 4}}) {
    SCOPED_TRACE(s.tick);
    AdvancePrintableOutline(&editor_, s.tick);
    EXPECT_EQ(patBlts(), s.drawn);
  }
  // A second canvas draws its own outline when the phase moves, though the
  // first has drawn that phase already.
  FormatEditor other;
  other.pageRight = 20;
  other.pageBottom = 10;
  const WindowHandle second = CreateCanvasWindow(designer_, &other);
  ASSERT_NE(second, 0u);
  // A new canvas has zero size, so it needs an area before its outline can be drawn.
  MoveWindow(second, 0, 0, 100, 100, false);
  other.canvasFlags |= kCanvasShowPrintableArea;
  RefreshPrintableArea(&other);
  AdvancePrintableOutline(&editor_, 1800);
  EXPECT_EQ(patBlts(), 4);
  AdvancePrintableOutline(&other, 1800);
  int secondEdges = 0;
  for (const std::string& call : RecordedWindowCalls(second)) {
    secondEdges += call.rfind("PatBlt", 0) == 0;
  }
  EXPECT_EQ(secondEdges, 4);
  // The window keeps a pointer to other, a local of this test, and so must go before it.
  DestroyWindow(second);

  EXPECT_EQ(OutlinePhase(1600), 0) << "eight phases";
  EXPECT_EQ(OutlinePhase(1400), 7);
  editor_.canvasFlags |= kCanvasComputingPrintableArea;
  AdvancePrintableOutline(&editor_, 200);
  EXPECT_EQ(patBlts(), 0) << "not while the area is computed";
  PaintWindowsOnRecordingDevice(false);

  // The outline itself: the page's corner and the printable size.
  editor_.canvasFlags &= ~kCanvasComputingPrintableArea;
  const DcHandle dc = CreateFixedMetricDc(200, 200, 96, 24);
  const ScopedGdiObject white(CreateSolidBrush(Rgb(255, 255, 255)));
  FillRect(dc, Rect{0, 0, 200, 200}, white.get());
  // An origin of (-1, -1) moves the page's corner in by one cell, to pixel (8, 16). The top edge
  // of 10 columns then covers x from 8 to 87 at y = 16.
  editor_.originColumn = -1;
  editor_.originRow = -1;
  DrawPrintableOutline(&editor_, dc, 0);
  int orange = 0;
  for (int x = 8; x < 8 + 80; ++x) orange += GetPixel(dc, x, 16) == Rgb(240, 96, 32);
  EXPECT_GT(orange, 20);
  EXPECT_LT(orange, 80) << "striped";
  EXPECT_EQ(GetPixel(dc, 8 + 40, 17), Rgb(255, 255, 255)) << "one pixel wide";
  DeleteDC(dc);
}

TEST_F(CanvasWindowTest, TheCursorFollowsTheMouseMode) {
  struct Case {
    uint8_t mode;
    uint8_t subMode;
    CursorHandle cursor;
  };
  const Case cases[] = {
      {1, 0, LoadCursor(DrawingResourceModule(), kCursorPlacing)},
      {2, 0, LoadCursor(DrawingResourceModule(), kCursorPlacing)},
      {3, 0, LoadCursor(DrawingResourceModule(), kCursorMoving)},
      {4, 0, LoadCursor(0, kIdcSizeNwse)},
      {4, 5, LoadCursor(0, kIdcSizeWe)},
      {4, 7, LoadCursor(0, kIdcSizeNs)},
      {9, 0, LoadCursor(0, kIdcArrow)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode) * 10 + c.subMode);
    ASSERT_NE(c.cursor, 0u) << "the cursor exists";
    editor_.canvasMode = c.mode;
    editor_.canvasSubMode = c.subMode;
    // Takes away the cursor of the case before, so a message that set nothing could not pass by
    // leaving it in place.
    SetCursor(0);
    EXPECT_EQ(SendMessage(canvas_, kMsgSetCursor, canvas_, kHtClient), 1);
    // The system's cursors are shared; the program's are loaded anew for
    // the test, so their pictures are compared.
    const CursorHandle shown = GetCursor();
    if (CursorShape(c.cursor) != -1) {
      EXPECT_EQ(shown, c.cursor);
    } else {
      ASSERT_NE(IconImage(shown), nullptr);
      EXPECT_TRUE(*IconImage(shown) == *IconImage(c.cursor));
      EXPECT_EQ(IconHotSpot(shown).x, IconHotSpot(c.cursor).x);
    }
  }
  // Comparing pictures tells placing from moving only as long as the two pictures differ.
  EXPECT_FALSE(*IconImage(LoadCursor(DrawingResourceModule(), kCursorPlacing)) ==
               *IconImage(LoadCursor(DrawingResourceModule(), kCursorMoving)));
}

TEST_F(CanvasWindowTest, KeysNudgeDeleteOpenPropertiesAndCancel) {
  using Nudge = RecordingCanvasHost::Nudge;
  // The low word of lParam is the key's repeat count and becomes the distance: 3 with Left gives
  // -3 columns in a single nudge.
  SendMessage(canvas_, kMsgKeyDown, 0x25, 3);  // Left, three times over
  SendMessage(canvas_, kMsgKeyDown, 0x28, 1);  // Down
  NoteKeyState(0x10, true);
  SendMessage(canvas_, kMsgKeyDown, 0x27, 2);  // Shift+Right: sizes
  SendMessage(canvas_, kMsgKeyDown, 0x26, 1);  // Shift+Up
  // The key state is not the canvas's own, so Shift is released before it can turn later nudges
  // into sizing.
  NoteKeyState(0x10, false);
  EXPECT_EQ(host_.nudges,
            (std::vector<Nudge>{{-3, 0, false}, {0, 1, false}, {2, 0, true}, {0, -1, true}}));
  SendMessage(canvas_, kMsgKeyDown, 0x2E, 0);  // Delete
  SendMessage(canvas_, kMsgChar, '\r', 0);
  // With a mouse mode in progress Return finishes it and sends no properties command. The
  // recording host leaves canvasMode at 3, so Escape still finds a mode to cancel.
  editor_.canvasMode = 3;
  SendMessage(canvas_, kMsgChar, '\r', 0);  // not idle: the mode ends instead
  SendMessage(canvas_, kMsgChar, 0x1B, 0);
  SendMessage(canvas_, kMsgChar, 'x', 0);
  EXPECT_EQ(commandIds(), (std::vector<uint32_t>{kCommandDelete, kCommandItemProperties}));
  EXPECT_EQ(host_.finishes, 1);
  EXPECT_EQ(host_.cancels, 1) << "Escape";

  // While a text is edited in place the keys are the editor's.
  host_.commands.clear();
  // A nonzero handle here is what marks editing in place, so an existing window serves; it is
  // cleared at the end, before the windows are destroyed.
  editor_.inPlaceEditor = designer_;
  editor_.canvasMode = 0;
  SendMessage(canvas_, kMsgKeyDown, 0x2E, 0);
  SendMessage(canvas_, kMsgKeyDown, 0x25, 1);
  SendMessage(canvas_, kMsgChar, '\r', 0);
  EXPECT_TRUE(host_.commands.empty());
  EXPECT_EQ(host_.nudges.size(), 4u);
  EXPECT_EQ(host_.endedEditing, 1) << "a character ends the editing";
  editor_.inPlaceEditor = 0;
}

TEST_F(CanvasWindowTest, PaintingShowsThePageTheObjectsAndTheOutline) {
  editor_.pageRight = 10;
  editor_.pageBottom = 5;
  // With the origin at (-1, -1) pixel (3, 3) falls in column -1, outside the page, and (11, 19) in
  // cell (0, 0). Pixel (27, 35) is column 2, row 1, the first cell of the field.
  editor_.originColumn = -1;
  editor_.originRow = -1;
  editor_.canvasFlags |= kCanvasShowPrintableArea;
  RefreshPrintableArea(&editor_);
  place(kKindField, {2, 1, 5, 2});
  InvalidateRect(canvas_, nullptr, true);
  UpdateWindow(canvas_);
  const DcHandle dc = GetDC(canvas_);
  EXPECT_EQ(GetPixel(dc, 8 + 3, 16 + 3), kCanvasPageColour);
  EXPECT_EQ(GetPixel(dc, 3, 3), kCanvasOutsideColour);
  EXPECT_EQ(GetPixel(dc, 3 * 8 + 3, 2 * 16 + 3), kCanvasFieldColour);
  int outline = 0;
  for (int x = 8; x < 8 + 80; ++x) outline += GetPixel(dc, x, 16) == Rgb(240, 96, 32);
  EXPECT_GT(outline, 0) << "the printable area's outline over the page's top edge";
  ReleaseDC(canvas_, dc);
}

TEST_F(CanvasWindowTest, CaretFollowIsPostedOnce) {
  pump();
  // Sent with 0 or 7 the message merely asks; the canvas posts one with wParam 1 to do the work,
  // and kCanvasCaretPosted holds back further ones until it has run.
  SendMessage(canvas_, kCanvasFollowCaret, 0, 0);
  SendMessage(canvas_, kCanvasFollowCaret, 0, 0);
  SendMessage(canvas_, kCanvasFollowCaret, 7, 0);
  Msg msg;
  int posted = 0;
  while (PeekMessage(&msg, canvas_, kCanvasFollowCaret, kCanvasFollowCaret, kPeekRemove)) {
    ++posted;
    EXPECT_EQ(msg.wParam, 1u);
    DispatchMessage(&msg);
  }
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(editor_.canvasFlags & kCanvasCaretPosted, 0u) << "cleared when it ran";

  // With an editor whose caret lies below the canvas, the canvas scrolls
  // the least that shows the caret's line.
  SendMessage(canvas_, kCanvasUpdateExtent, 0, 0);
  editor_.originColumn = 0;
  editor_.originRow = 0;
  const WindowHandle edit =
      CreateWindowEx(0, "Static", "", kWsChild | kWsVisible, 0, 0, 100, 300, canvas_, 0, nullptr);
  ASSERT_NE(edit, 0u);
  editor_.inPlaceEditor = edit;
  ASSERT_TRUE(CreateCaret(edit, 1, 10));
  // 170 pixels down is past the 160-pixel height of the canvas, so the caret starts out of sight.
  ASSERT_TRUE(SetCaretPos(20, 170));
  ScopedDc screen(CreateScreenDc());
  const GdiHandle old = SelectObject(screen.get(), editor_.zoomedFont);
  TextMetrics metrics{};
  GetTextMetrics(screen.get(), &metrics);
  SelectObject(screen.get(), old);
  const int line = metrics.height + metrics.externalLeading;
  // This message asks and its handler posts the working one; a single pump() runs both because it
  // goes on until the queue is empty.
  PostLocalMessage(canvas_, kCanvasFollowCaret, 0, 0);
  pump();
  // For a line of 16 pixels two rows are needed: 170 - 32 = 138 and the line ends at 154, inside
  // 160, while after one row it would end at 170.
  const int top = 170 - editor_.originRow * 16;
  EXPECT_GE(top, 0);
  EXPECT_LT(top + line, 160) << "the caret's line is shown";
  EXPECT_GE(top + 16 + line, 160) << "one row less would not show it";
  EXPECT_EQ(editor_.originColumn, 0);
  DestroyCaret();
  editor_.inPlaceEditor = 0;
  DestroyWindow(edit);
}

}  // namespace
}  // namespace norvane::designer
