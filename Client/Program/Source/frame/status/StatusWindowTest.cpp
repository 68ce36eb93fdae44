/*
 * Exercises the status window and its browse, image and progress controls by sending real window
 * messages to live windows and checking what they draw, which cells and texts they choose and what
 * they report to the frame. The fixture builds a test frame with the status window in it, on a
 * recording device, and installs a fake AutomationServices first because the controls ask it for
 * counts, states and the running command. A test sets fields of the fake, then sends a message,
 * calls the status listener or ticks the progress control, and reads the result from the recorded
 * texts, the tools' state or g_frameNotes. Plain tests without the fixture cover the pure helpers
 * for number filling, progress width and scroll tip areas.
 */
#include "Client/Program/Source/frame/status/StatusWindow.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/status/ProgressControl.h"
#include "Client/Program/Source/frame/status/StatusTestSupport.h"
#include "Client/Program/Source/frame/status/StatusText.h"
#include "Client/Program/Source/frame/status/StatusTools.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/text/SharedText.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/MulDiv.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Stands in for the program's string resources, by id. Texts with bars hold several pieces picked
// by position from 0: insert state 1 takes "OVR" from "INS|OVR|R/O", and field mode 0 takes the
// empty piece before "Index".
const std::map<std::uint32_t, std::string> kStatusStrings = {
    {1064, "Previous record"},
    {1065, "Next record"},
    {1066, "Previous screen"},
    {1067, "Next screen"},
    {1068, "Browse through records"},
    {1069, "Previous image"},
    {1070, "Next image"},
    {1071, "Browse through images"},
    {4497, "Link to server is not encrypted"},
    {4498, "Link to server is encrypted, server identity not checked"},
    {4499, "Link to server is encrypted, server identity is certified"},
    {4500, "Link type: direct file access"},
    {4502, "The database is being rebuilt"},
    {4503, "A new version of the database is being uploaded."},
    {4504, "Click to find out what is the matter with the database."},
    {4507, "To get help for this database, click here."},
    {6214, "1 record tagged"},
    {6215, "%ld records tagged"},
    {6216, "%ld (%ld) records tagged"},
    {6254, "Editing|New record|Batch|Invalid"},
    {6255, "|Index|Object|Image"},
    {6256, "INS|OVR|R/O"},
    {6257, "Level %u|Record %lu|of %lu|No records selected"},
    {6295, "Cancel"},
};

// A command that runs until cancelled, with a description and progress.
class LongCommand : public Command {
 public:
  // Stays pending for good, so the command counts as running until the test itself clears
  // StatusAutomation::running.
  HRESULT start() override { return COMMAND_PENDING; }
  SharedText* description() override { return SharedText::create(u"Sequencing..."); }
  void progress(std::int32_t* done, std::int32_t* total) override {
    *done = done_;
    *total = total_;
  }
  // Counts the request without ending the command, so a test can tell that Cancel arrived from the
  // command being over.
  void cancel() override { ++cancels; }
  std::int32_t done_ = 0;
  // A total of 0 gives the progress control no range to measure against, which is the case of the
  // moving, indeterminate block.
  std::int32_t total_ = 0;
  int cancels = 0;
};

// The active record window as the status window asks about it.
class StatusAutomation : public Recording<AutomationServices> {
 public:
  std::int32_t records = 0;
  std::int32_t black = 0;
  std::int32_t red = 0;
  // -1 means there is no link to describe, and the link tooltip is then empty; 2 and 3 are used
  // below for a certified and a direct link.
  int security = -1;
  int maintenance = 0;
  int problem = 0;
  // Handed out through the flag of activeDatabaseStatus; when set, the problem icon stays on row 0
  // instead of moving with the ticks.
  bool marked = false;
  std::u16string hint;
  std::u16string help;
  // Not owned: the test that creates the command sets this back to null and releases its own
  // reference.
  Command* running = nullptr;
  StatusListener* listener = nullptr;

  std::int32_t activeRecordCount() override { return records; }
  void activeTagCounts(std::int32_t* b, std::int32_t* r) override {
    *b = black;
    *r = red;
  }
  int activeWindowLinkSecurity() override { return security; }
  int activeMaintenanceState() override { return maintenance; }
  // The flag is optional, so a caller that wants the problem number alone may pass null.
  int activeDatabaseStatus(bool* flag) override {
    if (flag != nullptr) *flag = marked;
    return problem;
  }
  std::u16string activeDatabaseHint() override { return hint; }
  std::u16string activeHelpLocation() override { return help; }
  Command* runningCommand() override { return running; }
  // Returns 1 when a command was there to be asked and 0 when none runs; the pointer stays set
  // either way.
  int cancelRunningCommand() override {
    if (running == nullptr) return 0;
    running->cancel();
    return 1;
  }
  // Until a listener has been registered the base class supplies one. CreateStatusWindow registers
  // its own, so the tests that call statusListener() after SetUp reach the status window.
  StatusListener* statusListener() override {
    return listener != nullptr ? listener : AutomationServices::statusListener();
  }
  void setStatusListener(StatusListener* l) override { listener = l; }
};

struct FrameNote {
  std::uint32_t message;
  WParam wParam;
};
// Global because a window procedure has no access to the fixture. It outlives a single test, so
// SetUp empties it, and loops clear it before each case to be able to expect exactly one note.
std::vector<FrameNote> g_frameNotes;

// Keeps the messages the status window and its tools send up to the frame and answers them with 0.
// A command is noted when it is kImagesCommand; other commands and the remaining messages take the
// default path and leave no note.
LResult testFrameProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kFrameAreaPress || message == kFrameBrowseScroll ||
      message == kToolImagePosition || (message == kMsgCommand && wParam == kImagesCommand)) {
    g_frameNotes.push_back({message, wParam});
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

std::vector<std::u16string> textsOf(WindowHandle window) { return status_test::DrawnTexts(window); }

// Compares whole texts, not parts of them, so "Record 1" is not found where "Record 12" was drawn.
bool holds(const std::vector<std::u16string>& texts, std::u16string_view wanted) {
  for (const std::u16string& text : texts) {
    if (text == wanted) return true;
  }
  return false;
}

// Packs a client point as mouse messages carry it, x in the low word and y in the high word.
LParam pointAt(int x, int y) {
  return static_cast<LParam>(
      MakeWParam(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
}

class StatusWindowTest : public ::testing::Test {
 protected:
  // The order matters: the recording device is switched on before any window exists, and the
  // status window is made inside a frame that is already there. The members below are constructed
  // before this runs, so the strings and the fake services are in place when the controls first
  // ask for them.
  void SetUp() override {
    ui_test::EnsureUiThread();
    PaintWindowsOnRecordingDevice(true);
    RegisterClassOnce(WindowClass{"StatusTestFrame", testFrameProc, 1});
    frame_ = CreateWindowEx(0, "StatusTestFrame", "", kWsVisible, 0, 0, 900, 200, 0, 0, nullptr);
    status_ = CreateStatusWindow(frame_, 26);
    ASSERT_NE(status_, 0u);
    MoveWindow(status_, 0, 150, 880, 26, true);
    // CreateStatusWindow leaves the window hidden, and the tests need it to paint.
    ShowWindow(status_, kSwShowNa);
    ui_test::Pump();
    // Comes last so that messages sent to the frame while the windows were made and sized don't
    // count in a test.
    g_frameNotes.clear();
  }
  void TearDown() override {
    // Destroying the frame takes the status window and its tools along as children. The check
    // covers a test in which the frame is gone already.
    if (IsWindow(frame_)) DestroyWindow(frame_);
    PaintWindowsOnRecordingDevice(false);
  }
  // Paints what is due and gives the texts a window drew.
  std::vector<std::u16string> painted(WindowHandle window) {
    // Paints that are already due are let out first and then cleared away, so the texts returned
    // come from the one full repaint forced here.
    ui_test::Pump();
    ClearWindowRecording(window);
    InvalidateRect(window, nullptr, true);
    UpdateWindow(window);
    return textsOf(window);
  }
  // Whether the message made the window paint anything.
  bool repaints(WindowHandle window, std::uint32_t message, WParam wParam) {
    // The message goes to the status window while the recording looked at may be another's, such
    // as the field button's. Pumping before the clear removes older paints; pumping after the
    // message delivers the one it may have caused.
    ui_test::Pump();
    ClearWindowRecording(window);
    SendMessage(status_, message, wParam, 0);
    ui_test::Pump();
    return !RecordedWindowCalls(window).empty();
  }

  // Declaration order is also lifetime order: installed_ points at automation_ and so must follow
  // it, and is undone before automation_ is destroyed. Both outlive TearDown, so the services
  // still answer while the windows are being destroyed.
  uitest::StringTable strings_{kStatusStrings};
  StatusAutomation automation_;
  ScopedNeighbour<AutomationServices> installed_{&automation_};
  WindowHandle frame_ = 0;
  WindowHandle status_ = 0;
};

TEST_F(StatusWindowTest, BrowseToolShowsThePositionInTheSelectionAndItsThumb) {
  BrowseTool& browse = TheBrowseTool();
  automation_.records = 12;
  SendMessage(status_, kToolShowPosition, 1, 2);
  std::vector<std::u16string> texts = painted(browse.window);
  EXPECT_TRUE(holds(texts, u"Record 3")) << texts.size();
  EXPECT_TRUE(holds(texts, u"of 12"));
  // Positions count from 0, so of 12 records the last is position 11. Position 2 puts the thumb at
  // 2/11 of its range of 1000, about 182, while the text says "Record 3".
  EXPECT_EQ(SendMessage(browse.scrollBar, kSbmGetPos, 0, 0), MulDiv(1000, 2, 11));

  // From record 10,000 on, the number alone.
  automation_.records = 20000;
  // Position 9999 is record 10,000, the first one shown without the word "Record".
  SendMessage(status_, kToolShowPosition, 1, 9999);
  EXPECT_TRUE(holds(painted(browse.window), u"10000"));

  // A position beyond the selection is shown at its last record.
  automation_.records = 12;
  SendMessage(status_, kToolShowPosition, 1, 40);
  texts = painted(browse.window);
  EXPECT_TRUE(holds(texts, u"Record 12"));
  // Position 40 is cut to 11, which is the end of the range: 11/11 of 1000.
  EXPECT_EQ(SendMessage(browse.scrollBar, kSbmGetPos, 0, 0), 1000);
}

TEST_F(StatusWindowTest, WithoutRecordsTheBrowseToolSaysSoAndHidesItsScrollBar) {
  BrowseTool& browse = TheBrowseTool();
  automation_.records = 5;
  // The notification carries no count; the tool asks the services again, so the fake has to be
  // changed before the call.
  automation_.statusListener()->recordCount(0);
  EXPECT_TRUE(IsWindowVisible(browse.scrollBar));
  automation_.records = 0;
  automation_.statusListener()->recordCount(0);
  EXPECT_FALSE(IsWindowVisible(browse.scrollBar));
  EXPECT_TRUE(holds(painted(browse.window), u"No records selected"));
}

TEST_F(StatusWindowTest, CancelStateMinusOneHidesTheCancelButtonAndAnotherShowsIt) {
  BrowseTool& browse = TheBrowseTool();
  EXPECT_FALSE(IsWindowVisible(browse.cancelButton));
  SendMessage(status_, kToolCancelState, 3, 0);
  EXPECT_TRUE(IsWindowVisible(browse.cancelButton));
  // The state is taken as a signed byte: 0xFF is 255 unsigned and -1 signed, the value that hides
  // the button.
  SendMessage(status_, kToolCancelState, 0xFF, 0);
  EXPECT_FALSE(IsWindowVisible(browse.cancelButton));
  // Cancel goes to the frame as 0x7000.
  SendMessage(status_, kMsgCommand, MakeWParam(kBrowseCancelId, kBnClicked), 0);
  ASSERT_EQ(g_frameNotes.size(), 1u);
  EXPECT_EQ(g_frameNotes[0].message, kFrameAreaPress);
  EXPECT_EQ(g_frameNotes[0].wParam, kCancelPress);
}

TEST_F(StatusWindowTest, ImageToolCountsFromOneAndShowsItsScrollBarForTwoOrMore) {
  ImageTool& image = TheImageTool();
  // Shown as for a record with images (the status window shows it only
  // for a format with editable fields).
  const auto count = [&image](WParam images) {
    // The count goes straight to the tool, which is then shown and given a size by hand, because a
    // hidden window would paint no text to look at.
    SendMessage(image.window, kToolImageCount, images, 0);
    ShowWindow(image.window, kSwShowNa);
    MoveWindow(image.window, 300, 0, 140, 22, true);
  };
  count(1);
  EXPECT_TRUE(holds(painted(image.window), u"1/1"));
  EXPECT_FALSE(IsWindowVisible(image.scrollBar));
  count(0);
  EXPECT_TRUE(holds(painted(image.window), u"0/0"));
  count(4);
  EXPECT_TRUE(IsWindowVisible(image.scrollBar));
  SendMessage(image.window, kToolImagePosition, 2, 1);
  // The position counts from 0 and the text from 1, so position 2 of 4 images reads "3/4".
  EXPECT_TRUE(holds(painted(image.window), u"3/4"));
}

TEST_F(StatusWindowTest, ImageKeysMoveByTheRepeatCountWithinTheImages) {
  ImageTool& image = TheImageTool();
  SendMessage(image.window, kToolImageCount, 5, 0);
  // Every case below starts from image 1. A key reports the wanted image to the frame and leaves
  // the tool where it is; the test frame notes the message without sending a position back. So
  // Page Down by 2 gives 3, Right by 10 gives 11 cut to 4, and Down gives 2, not a step on from
  // the case before.
  SendMessage(image.window, kToolImagePosition, 1, 0);
  struct Case {
    std::uint32_t key;
    int repeat;
    WParam wanted;
  };
  const Case cases[] = {
      {34, 2, 3},   // Page Down
      {39, 10, 4},  // Right, cut to the last image
      {40, 1, 2},   // Down
      {35, 1, 4},   // End
      {36, 1, 0},   // Home
      {33, 3, 0},   // Page Up, cut to the first
      {37, 1, 0},   // Left
      {38, 1, 0},   // Up
  };
  for (const Case& c : cases) {
    g_frameNotes.clear();
    // The repeat count travels in lParam. An answer of 1 says the tool used the key; a key that
    // doesn't move gets 0 and leaves the frame untold.
    EXPECT_EQ(SendMessage(image.window, kMsgSysKeyDown, c.key, c.repeat), 1) << c.key;
    ASSERT_EQ(g_frameNotes.size(), 1u) << c.key;
    EXPECT_EQ(g_frameNotes[0].message, kToolImagePosition) << c.key;
    EXPECT_EQ(g_frameNotes[0].wParam, c.wanted) << c.key;
  }
  g_frameNotes.clear();
  EXPECT_EQ(SendMessage(image.window, kMsgSysKeyDown, 41, 1), 0);  // not a moving key
  EXPECT_TRUE(g_frameNotes.empty());
}

TEST_F(StatusWindowTest, ADraggedImageThumbMovesOnlyTheToolUntilReleased) {
  ImageTool& image = TheImageTool();
  SendMessage(image.window, kToolImageCount, 6, 0);
  SendMessage(image.window, kToolImagePosition, 0, 0);
  SendMessage(image.window, kMsgHScroll, MakeWParam(kSbThumbTrack, 3),
              static_cast<LParam>(image.scrollBar));
  EXPECT_TRUE(g_frameNotes.empty());
  // While the thumb is dragged the tool's own position follows it, so its display can keep up, but
  // the frame hears nothing until the release below.
  EXPECT_EQ(image.current, 3);
  SendMessage(image.window, kMsgHScroll, MakeWParam(kSbThumbPosition, 4),
              static_cast<LParam>(image.scrollBar));
  ASSERT_EQ(g_frameNotes.size(), 1u);
  EXPECT_EQ(g_frameNotes[0].message, kToolImagePosition);
  EXPECT_EQ(g_frameNotes[0].wParam, 4u);
  // The release must also end the tracking begun by the drag; a count left above 0 would carry
  // over to later scrolling.
  EXPECT_EQ(ScrollTrackingCount(), 0);
}

TEST_F(StatusWindowTest, PressesInTheHitAreasReachTheFrameWithTheirArea) {
  const StatusWindowState& s = TheStatusWindow();
  const BrowseTool& browse = TheBrowseTool();
  ImageTool& image = TheImageTool();
  // The image tool may be hidden for lack of a format with images, so it is shown and told to lay
  // itself out before its text area is used.
  ShowWindow(image.window, kSwShowNa);
  SendMessage(image.window, kMsgSize, 0, 0);
  struct Case {
    WindowHandle window;
    Rect area;
    std::uint32_t wanted;
  };
  const auto centre = [](const Rect& r) {
    return pointAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  // The mode is set before each table is built, because the rectangles are copied into the cases
  // and the areas that answer depend on the mode: 4 in browse mode, 1 to 3 in edit mode.
  SendMessage(status_, kStatusEditMode, 0, 0);
  const Case browseCases[] = {
      {status_, s.levelRect, 4},
      {status_, s.linkIconRect, 9},
      {status_, s.stateIconRect, 10},
      {browse.window, browse.counterRect, 5},
      {browse.window, browse.totalRect, 6},
      {image.window, image.textRect, 8},
  };
  for (const Case& c : browseCases) {
    g_frameNotes.clear();
    SendMessage(c.window, kMsgLButtonDown, 0, centre(c.area));
    ASSERT_EQ(g_frameNotes.size(), 1u) << c.wanted;
    EXPECT_EQ(g_frameNotes[0].message, kFrameAreaPress);
    // The frame gets one number holding both facts: the mouse message in the low 12 bits and the
    // area above them. The shift binds tighter than the or, so area 4 adds 0x4000 to the message.
    EXPECT_EQ(g_frameNotes[0].wParam, kMsgLButtonDown | c.wanted << 12) << c.wanted;
  }
  SendMessage(status_, kStatusEditMode, 1, 0);
  const Case editCases[] = {
      {status_, s.editStateRect, 1}, {status_, s.fieldModeRect, 2}, {status_, s.insertRect, 3}};
  for (const Case& c : editCases) {
    g_frameNotes.clear();
    SendMessage(c.window, kMsgRButtonUp, 0, centre(c.area));
    ASSERT_EQ(g_frameNotes.size(), 1u) << c.wanted;
    EXPECT_EQ(g_frameNotes[0].wParam, kMsgRButtonUp | c.wanted << 12) << c.wanted;
  }
}

TEST_F(StatusWindowTest, TagCountsReadAsTheirTexts) {
  // The first number is the black count and the second the red one. Any red tags bring in the form
  // with both numbers, even with no black ones; without red, 1 has its own singular text and 0
  // gives no text.
  EXPECT_EQ(TagCountText(3, 2), u"3 (2) records tagged");
  EXPECT_EQ(TagCountText(1, 0), u"1 record tagged");
  EXPECT_EQ(TagCountText(7, 0), u"7 records tagged");
  EXPECT_EQ(TagCountText(0, 2), u"0 (2) records tagged");
  EXPECT_EQ(TagCountText(0, 0), u"");
  automation_.black = 3;
  automation_.red = 2;
  automation_.statusListener()->refresh();
  EXPECT_TRUE(holds(painted(TheStatusWindow().fieldButton), u"3 (2) records tagged"));
}

TEST_F(StatusWindowTest, PicturesAndObjectsReadInsertUnlessReadOnly) {
  SendMessage(status_, kStatusEditMode, 1, 0);
  struct Case {
    WParam fieldMode;
    WParam insertState;
    const char16_t* wanted;
  };
  // Objects (2) and pictures (3) can't be overwritten, so state 1 still reads "INS" for them,
  // while an index field (1) reads "OVR". Read-only (2) wins in each field mode tried.
  const Case cases[] = {{3, 1, u"INS"}, {3, 2, u"R/O"}, {2, 1, u"INS"},
                        {1, 1, u"OVR"}, {1, 0, u"INS"}, {0, 2, u"R/O"}};
  for (const Case& c : cases) {
    SendMessage(status_, kStatusFieldMode, c.fieldMode, 0);
    SendMessage(status_, kStatusInsertState, c.insertState, 0);
    EXPECT_EQ(InsertStateText(), c.wanted) << c.fieldMode << " " << c.insertState;
  }
  // The loop ends with state 2, so the painted window must show the same text as the function.
  EXPECT_TRUE(holds(painted(status_), u"R/O"));
  SendMessage(status_, kStatusInvalid, 1, 0);
  // The invalid mark takes the place of the edit state's own text, so it is cleared before the
  // state is checked below.
  EXPECT_EQ(EditStateText(), u"Invalid");
  SendMessage(status_, kStatusInvalid, 0, 0);
  // The message carries the state plus 1: a 2 is stored as state 1, the second piece, "New
  // record".
  SendMessage(status_, kStatusEditState, 2, 0);
  EXPECT_EQ(EditStateText(), u"New record");
}

TEST_F(StatusWindowTest, StateMessagesRepaintOnlyWhenTheyChangeSomething) {
  const WindowHandle field = TheStatusWindow().fieldButton;
  ShowWindow(field, kSwShowNa);
  struct Case {
    std::uint32_t message;
    WParam value;
    WindowHandle painter;
  };
  // The order counts: the level is sent while the window is still in browse mode, where it is
  // shown, and edit mode comes before the field mode, insert and edit state messages, whose texts
  // belong to it.
  const Case cases[] = {
      {kStatusLevel, 2, status_},       {kStatusEditMode, 1, status_},
      {kStatusCurrentField, 5, field},  {kStatusFieldMode, 3, status_},
      {kStatusInsertState, 1, status_}, {kStatusInvalid, 1, status_},
      {kStatusEditState, 2, status_},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(repaints(c.painter, c.message, c.value)) << c.message;
    // The same value a second time must change nothing and so paint nothing; otherwise repeated
    // notifications would make the window flicker.
    EXPECT_FALSE(repaints(c.painter, c.message, c.value)) << c.message;
  }
}

// The wrap mark of a search: the field button shows highlighted for a few
// ticks, then plain again; clearing it repaints at once.
TEST_F(StatusWindowTest, TheWrapMarkHighlightsTheFieldButtonForAFewTicks) {
  const WindowHandle field = TheStatusWindow().fieldButton;
  ShowWindow(field, kSwShowNa);
  // Like repaints, but for a change made by any call, since FlashFieldButton is a function and not
  // a message.
  auto repaintedBy = [&](auto change) {
    ui_test::Pump();
    ClearWindowRecording(field);
    change();
    ui_test::Pump();
    return !RecordedWindowCalls(field).empty();
  };
  EXPECT_TRUE(repaintedBy([] { FlashFieldButton(true); }));
  EXPECT_EQ(TheStatusWindow().flashTicks, kWrapMarkTicks);
  // Ticks 1 to 4 count down without painting; the fifth brings flashTicks to 0 and repaints the
  // button plain. Sending the timer message by hand avoids waiting for the real 600 ms ticks.
  for (std::uint32_t tick = 1; tick < kWrapMarkTicks; ++tick) {
    EXPECT_FALSE(repaintedBy([&] { SendMessage(status_, kMsgTimer, kStatusTimerId, 0); })) << tick;
  }
  EXPECT_TRUE(repaintedBy([&] { SendMessage(status_, kMsgTimer, kStatusTimerId, 0); }));
  EXPECT_EQ(TheStatusWindow().flashTicks, 0u);
  FlashFieldButton(true);
  EXPECT_TRUE(repaintedBy([] { FlashFieldButton(false); }));
  // With no mark left, switching it off again is no change and paints nothing.
  EXPECT_FALSE(repaintedBy([] { FlashFieldButton(false); }));
}

TEST_F(StatusWindowTest, LoweringMovesTheToolsDownByTheScreenHeight) {
  Rect before;
  GetChildRect(TheBrowseTool().window, &before);
  SendMessage(status_, kStatusLowerTools, 1, 0);
  Rect lowered;
  GetChildRect(TheBrowseTool().window, &lowered);
  // Lowering shifts the tool by a full screen height, far below a window 26 high, so it is out of
  // sight without being hidden; raising must restore the exact position.
  EXPECT_EQ(lowered.top - before.top, GetSystemMetrics(kSmCyScreen));
  SendMessage(status_, kStatusLowerTools, 0, 0);
  Rect back;
  GetChildRect(TheBrowseTool().window, &back);
  EXPECT_EQ(back.top, before.top);
}

TEST_F(StatusWindowTest, SuspendedPaintingDrawsNothingUntilCleared) {
  SendMessage(status_, kStatusSuspendPaint, 1, 0);
  EXPECT_TRUE(painted(status_).empty());
  ClearWindowRecording(status_);
  // No InvalidateRect follows, so the text appears only if ending the suspension leaves the window
  // due for painting.
  SendMessage(status_, kStatusSuspendPaint, 0, 0);
  UpdateWindow(status_);
  EXPECT_TRUE(holds(textsOf(status_), u"Level 0"));
}

TEST_F(StatusWindowTest, AnUploadingDatabaseCyclesItsIconAndSaysSo) {
  automation_.maintenance = 3;
  for (std::uint32_t tick = 0; tick < 10; ++tick) {
    const IconCell cell = StateIconCell(tick);
    EXPECT_EQ(cell.column, 2);
    // The cycle has five ticks but four cells: rows 0, 1, 2, 3 and then 3 again, so the last cell
    // stands twice as long. Ten ticks cover the cycle twice.
    EXPECT_EQ(cell.row, std::min<int>(tick % 5, 3)) << tick;
  }
  EXPECT_EQ(StatusTooltipText(kAreaStateIcon), u"A new version of the database is being uploaded.");
  automation_.maintenance = 1;
  EXPECT_EQ(StatusTooltipText(kAreaStateIcon), u"The database is being rebuilt");
  // Maintenance is cleared first so that the problem state is looked at by itself.
  automation_.maintenance = 0;
  automation_.problem = 3;
  EXPECT_EQ(StateIconCell(1).column, 3);
  EXPECT_EQ(StatusTooltipText(kAreaStateIcon),
            u"Click to find out what is the matter with the database.");
  automation_.marked = true;  // told already: the icon stands still
  EXPECT_EQ(StateIconCell(2).row, 0);
}

TEST_F(StatusWindowTest, ADatabaseWithHelpShowsTheHelpCellAndItsHint) {
  automation_.hint = u"Cards To get help for this database, click here.";
  automation_.help = u"/usr/share/doc/cards.html";
  const IconCell cell = StateIconCell(0);
  EXPECT_EQ(cell.column, 5);
  // The row tells whether there is a help location to open: 1 with one, 0 with a hint alone.
  // Without either, the column is -1 and no cell is drawn.
  EXPECT_EQ(cell.row, 1);
  EXPECT_EQ(StatusTooltipText(kAreaStateIcon), automation_.hint);
  automation_.help.clear();
  EXPECT_EQ(StateIconCell(0).row, 0);
  automation_.hint.clear();
  EXPECT_EQ(StateIconCell(0).column, -1);
  EXPECT_EQ(StatusTooltipText(kAreaLinkIcon), u"");
  automation_.security = 2;
  EXPECT_EQ(StatusTooltipText(kAreaLinkIcon),
            u"Link to server is encrypted, server identity is certified");
}

TEST_F(StatusWindowTest, TheLinkIconIsACellOfTheStrip) {
  automation_.security = 3;  // direct file access: a sheet, not the face colour
  const StatusWindowState& s = TheStatusWindow();
  InvalidateRect(status_, nullptr, true);
  UpdateWindow(status_);
  const DcHandle dc = GetDC(status_);
  int notFace = 0;
  for (int y = s.linkIconRect.top; y < s.linkIconRect.bottom; ++y) {
    for (int x = s.linkIconRect.left; x < s.linkIconRect.right; ++x) {
      const ColorRef c = GetPixel(dc, x, y);
      // Counts pixels that are neither the button face colour nor light grey. An area that was
      // merely filled with one of these would give 0, so a count above 10 shows that a cell was
      // drawn.
      notFace += c != GetSysColor(kColorBtnFace) && c != Rgb(192, 192, 192) ? 1 : 0;
    }
  }
  ReleaseDC(status_, dc);
  EXPECT_GT(notFace, 10);
}

TEST(StatusText, NumbersFillOnlyIntegerConversions) {
  EXPECT_EQ(FillNumbers(u"Record %lu", {3}), u"Record 3");
  EXPECT_EQ(FillNumbers(u"%ld (%ld) records", {3, 2}), u"3 (2) records");
  // Conversions that don't take an integer stay as they stand and use up no number, so a stray %s
  // or %n in a string resource reads no argument; the unused 7 is ignored.
  EXPECT_EQ(FillNumbers(u"%s and %n stay, 100%% is one", {7}), u"%s and %n stay, 100% is one");
  // A conversion with no number left becomes empty text.
  EXPECT_EQ(FillNumbers(u"%u of %u", {1}), u"1 of ");
}

TEST(ProgressControlFill, FilledWidthIsTheBarTimesTheDoneShareIn64Bits) {
  struct Case {
    int bar;
    std::int64_t position;
    std::int64_t range;
    int wanted;
  };
  // The third case cuts a negative position to 0, and the last gives 0 for an empty range instead
  // of dividing by it. In the fourth, 300 times 3,000,000,000 is far beyond 32 bits, yet half the
  // range must still fill 150 of 300.
  const Case cases[] = {
      {200, 50, 100, 100}, {200, 150, 100, 200},                    // cut to the range
      {200, -5, 100, 0},   {300, 3000000000LL, 6000000000LL, 150},  // a range above 2^31
      {200, 10, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressFilledWidth(c.bar, c.position, c.range), c.wanted) << c.position;
  }
}

TEST_F(StatusWindowTest, ProgressControlShowsTheRunningCommandAndCancelsIt) {
  ProgressControl* control = TheStatusWindow().progress;
  ASSERT_NE(control, nullptr);
  // Nothing paints without a running command.
  EXPECT_TRUE(painted(control->window()).empty());
  auto* command = new LongCommand;
  command->total_ = 100;
  command->done_ = 25;
  automation_.running = command;
  // The control finds the running command by asking on a tick; setting automation_.running alone
  // shows nothing.
  control->onTimer();
  EXPECT_TRUE(IsWindowVisible(control->window()));
  EXPECT_TRUE(holds(painted(control->window()), u"Sequencing..."));
  SendMessage(control->window(), kMsgCommand, MakeWParam(kProgressCancelId, kBnClicked),
              static_cast<LParam>(control->cancelButton()));
  EXPECT_EQ(command->cancels, 1);
  automation_.running = nullptr;
  // Cancel left the command running, so the control goes on this tick, once no command is reported
  // any more.
  control->onTimer();
  EXPECT_FALSE(IsWindowVisible(control->window()));
  command->Release();
}

// A command that ends while a dialog holds the frame (the box reporting its
// failure) takes its band with it; a command that starts then waits.
TEST_F(StatusWindowTest, AnEndedCommandsBandGoesWhileADialogHoldsTheFrame) {
  ProgressControl* control = TheStatusWindow().progress;
  ASSERT_NE(control, nullptr);
  const WindowHandle frame = frame_;
  auto* command = new LongCommand;
  automation_.running = command;
  control->onTimer();
  ASSERT_TRUE(IsWindowVisible(control->window()));
  // A modal dialog disables its owner, so a disabled frame stands for an open dialog. In that
  // state a tick may hide the band but not show it.
  EnableWindow(frame, false);
  automation_.running = nullptr;
  control->onTimer();
  EXPECT_FALSE(IsWindowVisible(control->window()));
  automation_.running = command;
  control->onTimer();
  EXPECT_FALSE(IsWindowVisible(control->window()));
  EnableWindow(frame, true);
  control->onTimer();
  EXPECT_TRUE(IsWindowVisible(control->window()));
  automation_.running = nullptr;
  control->onTimer();
  command->Release();
}

TEST_F(StatusWindowTest, AnIndeterminateBarMovesAndRestartsAfterStalls) {
  ProgressControl* control = TheStatusWindow().progress;
  ASSERT_NE(control, nullptr);
  auto* command = new LongCommand;
  automation_.running = command;
  int left = 0;
  int right = 0;
  // Each call gives the next place of a block 30 wide, moved on by 20: 0 to 30, then starting at
  // 20, then at 40.
  control->nextBlock(640, &left, &right);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 30);
  control->nextBlock(640, &left, &right);
  EXPECT_EQ(left, 20);
  control->nextBlock(640, &left, &right);
  EXPECT_EQ(left, 40);
  // Three ticks without a paint are a slow frame, not a stall yet.
  for (int tick = 0; tick < 4; ++tick) control->onTimer();
  // Four ticks make three stalls because the first one after a block was drawn starts the count at
  // 0. With 3 the block goes on, to 60; the five ticks below reach 4, and it starts again at 0.
  EXPECT_EQ(control->stalls(), 3);
  control->nextBlock(640, &left, &right);
  EXPECT_EQ(left, 60);
  for (int tick = 0; tick < 5; ++tick) control->onTimer();
  EXPECT_EQ(control->stalls(), 4);
  control->nextBlock(640, &left, &right);
  EXPECT_EQ(left, 0);
  // Cleared before Release so that the services no longer hand out the command once this reference
  // is gone.
  automation_.running = nullptr;
  command->Release();
}

TEST(ScrollTipAreas, TheThumbSplitsTheTrackByThePosition) {
  Rect areas[5];
  // The arrows take 16 at each end, leaving a track from 16 to 124, 108 wide. The thumb of 10 can
  // travel 98, and position 500 of 1000 puts it 49 along, from 65 to 75. The results come as first
  // arrow, last arrow, track before the thumb, thumb, track after it.
  SplitScrollTipAreas(Rect{0, 0, 140, 16}, 16, 10, 0, 1000, 500, areas);
  EXPECT_EQ(areas[0], (Rect{0, 0, 16, 16}));
  EXPECT_EQ(areas[1], (Rect{124, 0, 140, 16}));
  EXPECT_EQ(areas[2], (Rect{16, 0, 65, 16}));
  EXPECT_EQ(areas[3], (Rect{65, 0, 75, 16}));
  EXPECT_EQ(areas[4], (Rect{75, 0, 124, 16}));
  // An empty range has no place for a thumb: its area gets no width and the whole track falls to
  // the last area.
  SplitScrollTipAreas(Rect{0, 0, 140, 16}, 16, 10, 0, 0, 0, areas);
  EXPECT_EQ(areas[3].width(), 0);
  EXPECT_EQ(areas[4], (Rect{16, 0, 124, 16}));
}

}  // namespace
}  // namespace norvane
