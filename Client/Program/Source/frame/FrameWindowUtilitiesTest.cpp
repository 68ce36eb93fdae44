/*
 * Exercises the frame utilities on real windows and on plain strings. The fixture registers two
 * window classes, builds an MDI frame and makes it the main window, through which the titling code
 * finds the MDI client. The two window procedures note what they receive in g_depthSeen and
 * g_reached, and the tests compare these after their calls, so messages from building windows must
 * not be left in them. The FrameUtilityText tests use no windows and no fixture.
 */
#include "Client/Program/Source/frame/FrameWindowUtilities.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

int g_depthSeen = -1;
std::vector<std::uint32_t> g_reached;

// Samples the depth in the middle of SetWindowText, because it is back to 0 once RetitleLike
// returns. The message still goes on, or the text would not be stored.
LResult RecordWindowProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgSetText) g_depthSeen = RetitlingDepth();
  return DefMDIChildProc(window, message, wParam, lParam);
}

// Notes mouse messages, background erasing and kMsgUser, which the sibling test uses as its probe,
// and passes everything on.
LResult PlainProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message >= kMsgMouseFirst && message <= kMsgMouseLast) g_reached.push_back(message);
  if (message == kMsgEraseBackground || message == kMsgUser) g_reached.push_back(message);
  return DefWindowProc(window, message, wParam, lParam);
}

class FrameUtilities : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    ASSERT_TRUE(recordClass_.registered()) << kRecordWindowClass << " is registered already";
    ASSERT_TRUE(plainClass_.registered());
    g_reached.clear();
    const ui_test::MdiTestFrame made = ui_test::MakeMdiTestFrame();
    frame = made.frame;
    client = made.client;
    // SetUniqueWindowTitle looks for the other titles under this window's MDI client.
    SetFrameMainWindow(frame);
  }
  void TearDown() override {
    DestroyWindow(frame);
    // Keeps a later test from finding the destroyed frame as the main window.
    SetFrameMainWindow(0);
  }
  WindowHandle document() {
    MdiCreateStruct create;
    create.className = kRecordWindowClass;
    create.title = "";
    create.x = create.cx = kCwUseDefault;
    // Sent, so the structure on the stack still exists while the client reads it, and the result
    // is the new child's handle.
    return static_cast<WindowHandle>(
        SendMessage(client, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
  }

  // As members, the two classes are constructed before SetUp and destroyed after TearDown, so they
  // outlast the frame's windows.
  ui_test::ScopedWindowClass recordClass_{WindowClass{kRecordWindowClass, RecordWindowProc, 1}};
  ui_test::ScopedWindowClass plainClass_{WindowClass{"UtilityTestPlain", PlainProc, 1}};
  WindowHandle frame = 0;
  WindowHandle client = 0;
};

TEST_F(FrameUtilities, DocumentWindowsOfOneTitleAreNumberedAndRetitlingKeepsTheNumber) {
  const WindowHandle first = document();
  const WindowHandle second = document();
  const WindowHandle third = document();
  // The order decides the numbers: the first finds "T" free, the second finds it taken, the third
  // finds "T" and "T #2" taken.
  for (WindowHandle w : {first, second, third}) SetUniqueWindowTitle(w, u"T");
  EXPECT_EQ(GetWindowText(first), u"T");
  EXPECT_EQ(GetWindowText(second), u"T #2");
  EXPECT_EQ(GetWindowText(third), u"T #3");
  // Case is ignored, and the window's own title does not count.
  const WindowHandle fourth = document();
  // "t", "t #2" and "t #3" all match a title in capitals, so 4 is the first free number.
  SetUniqueWindowTitle(fourth, u"t");
  EXPECT_EQ(GetWindowText(fourth), u"t #4");
  SetUniqueWindowTitle(third, u"T");
  EXPECT_EQ(GetWindowText(third), u"T #3");

  // The calls above set titles at depth 0, so the mark is cleared to show what the next call
  // leaves.
  g_depthSeen = -1;
  // The window's own "T #2" does not count and "T" is held by first, so the same number comes
  // back.
  RetitleLike(second, first);
  EXPECT_EQ(GetWindowText(second), u"T #2");
  EXPECT_EQ(g_depthSeen, 1);
  EXPECT_EQ(RetitlingDepth(), 0);
  // With first gone no window holds "T". The source's "T #2" is cut to "T", which third can now
  // take without a number.
  DestroyWindow(first);
  RetitleLike(third, second);
  EXPECT_EQ(GetWindowText(third), u"T");
}

TEST(FrameUtilityText, TheNumberIsCutOnlyWithinTheLastEightCharacters) {
  struct Row {
    std::u16string title;
    std::u16string cut;
    unsigned number;
  };
  // A '#' out of reach, or none at all, must leave the title as it was and give 0.
  const Row rows[] = {
      {u"Cards #12", u"Cards", 12},
      {u"A #1234567", u"A", 1234567},       // '#' is the 8th from the end
      {u"A #12345678", u"A #12345678", 0},  // the 9th
      {u"#12 is far from the end", u"#12 is far from the end", 0},
      {u"No number", u"No number", 0},
      {u"#5", u"", 5},
  };
  for (const Row& row : rows) {
    std::u16string title = row.title;
    EXPECT_EQ(StripWindowNumber(&title), row.number);
    EXPECT_EQ(title, row.cut);
  }
}

TEST(FrameUtilityText, ThousandsAreSeparatedOverTheWholeSixtyFourBits) {
  struct Row {
    std::uint64_t value;
    const char* text;
  };
  // The values lie on both sides of a new comma, 999 and 1000, and go past what 32 bits hold, from
  // 4294967296 on.
  const Row rows[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {999999999, "999,999,999"},
      {1000000000000ull, "1,000,000,000,000"},
      {4294967296ull, "4,294,967,296"},
      {9223372036854775808ull, "9,223,372,036,854,775,808"},  // the high half's sign bit set
      {18446744073709551615ull, "18,446,744,073,709,551,615"},
  };
  for (const Row& row : rows) {
    // The last row fills the buffer exactly: 20 digits, 6 commas and the terminator make 27.
    char buffer[kThousandsBufferSize];
    EXPECT_STREQ(FormatThousands(buffer, row.value), row.text);
  }
}

TEST_F(FrameUtilities, TheFocusSubclassPostsOnlyForTheLeftButtonsRelease) {
  const WindowHandle parent =
      CreateWindowEx(0, "UtilityTestPlain", "", kWsCaption, 0, 0, 200, 100, 0, 0, nullptr);
  const WindowHandle button = CreateWindowEx(0, "UtilityTestPlain", "", kWsChild | kWsVisible, 0, 0,
                                             50, 20, parent, 7, nullptr);
  // PlainProc stays underneath, so g_reached shows which messages the subclass passes on.
  SubclassForFocusReturn(button);
  Msg drain;
  // Empties the parent's queue, so that the count below covers just the messages sent here.
  while (PeekMessage(&drain, parent, 0, 0, kPeekRemove)) {
  }
  for (std::uint32_t m :
       {kMsgLButtonDown, kMsgRButtonUp, kMsgMouseMove, kMsgMButtonUp, kMsgLButtonUp}) {
    SendMessage(button, m, 0, 0);
  }
  int posts = 0;
  Msg msg;
  while (PeekMessage(&msg, parent, 0, 0, kPeekRemove))
    posts += msg.message == kMsgReturnFocus ? 1 : 0;
  EXPECT_EQ(posts, 1);
  // Every message goes on, except the erasing the subclass does itself.
  EXPECT_EQ(g_reached, (std::vector<std::uint32_t>{kMsgLButtonDown, kMsgRButtonUp, kMsgMouseMove,
                                                   kMsgMButtonUp, kMsgLButtonUp}));
  const DcHandle dc = GetDC(button);
  EXPECT_EQ(SendMessage(button, kMsgEraseBackground, static_cast<WParam>(dc), 0), 1);
  EXPECT_EQ(GetPixel(dc, 3, 3), GetSysColor(kColorBtnFace));
  ReleaseDC(button, dc);
  // Still the five from before: the erase was answered without reaching PlainProc.
  EXPECT_EQ(g_reached.size(), 5u);
  DestroyWindow(parent);
}

TEST_F(FrameUtilities, SunkenFramesAreShadowAboveAndLeftAndHighlightBelowAndRight) {
  const DcHandle dc = CreateCompatibleDC(0);
  const GdiHandle bitmap = CreateCompatibleBitmap(GetDC(0), 40, 40);
  SelectObject(dc, bitmap);
  // A known background shows which pixels the frame leaves alone.
  FillRect(dc, Rect{0, 0, 40, 40}, GetSysColorBrush(kColorWindow));
  // The pixels checked below go with a border one pixel wide: the frame lies on 9 and 20, around
  // the rectangle's 10 to 19.
  DrawSunkenFrame(dc, Rect{10, 10, 20, 20});
  const ColorRef shadow = GetSysColor(kColorBtnShadow);
  const ColorRef highlight = GetSysColor(kColorBtnHighlight);
  EXPECT_EQ(GetPixel(dc, 9, 9), shadow);
  EXPECT_EQ(GetPixel(dc, 15, 9), shadow);
  EXPECT_EQ(GetPixel(dc, 9, 15), shadow);
  EXPECT_EQ(GetPixel(dc, 9, 20), highlight);  // the bottom edge covers the corner
  EXPECT_EQ(GetPixel(dc, 20, 9), highlight);
  EXPECT_EQ(GetPixel(dc, 20, 20), highlight);
  EXPECT_EQ(GetPixel(dc, 15, 15), GetSysColor(kColorWindow));
  // Shrinking turns this into {31, 31, 29, 37}, whose width is -2.
  DrawSunkenFrameInside(dc, Rect{30, 30, 30, 38});  // empty: nothing
  EXPECT_EQ(GetPixel(dc, 29, 31), GetSysColor(kColorWindow));
  // The bitmap is still selected into the DC, so the DC has to go first.
  DeleteDC(dc);
  DeleteObject(bitmap);
}

TEST_F(FrameUtilities, SizesMessagesToSiblingsAndTheMenuBarIconClose) {
  const WindowHandle parent =
      CreateWindowEx(0, "UtilityTestPlain", "", kWsCaption, 0, 0, 300, 200, 0, 0, nullptr);
  const WindowHandle scrolled =
      CreateWindowEx(0, "UtilityTestPlain", "", kWsChild | kWsHScroll | kWsVScroll, 0, 0, 120, 80,
                     parent, 1, nullptr);
  Size size;
  GetClientSizeWithScrollBars(scrolled, &size);
  EXPECT_EQ(size, (Size{120 + GetSystemMetrics(kSmCxVScroll) - GetSystemMetrics(kSmCxBorder),
                        80 + GetSystemMetrics(kSmCyHScroll) - GetSystemMetrics(kSmCyBorder)}));
  GetClientSize(scrolled, &size);
  EXPECT_EQ(size, (Size{120, 80}));

  const WindowHandle other =
      CreateWindowEx(0, "UtilityTestPlain", "", kWsChild, 0, 0, 10, 10, parent, 2, nullptr);
  CreateWindowEx(0, "UtilityTestPlain", "", kWsChild, 0, 0, 5, 5, other, 3, nullptr);
  // Creating the windows may have left messages in the list.
  g_reached.clear();
  SendToSiblingWindows(scrolled, other, kMsgUser, 0, 0);
  EXPECT_EQ(g_reached.size(), 2u);  // scrolled and other's child, not other
  DestroyWindow(parent);

  const WindowHandle child = document();
  Rect window;
  GetWindowRect(frame, &window);
  // Two pixels in from the top left corner of the icon's zone.
  const Point inside{
      window.left + GetSystemMetrics(kSmCxFrame) + 2,
      window.top + GetSystemMetrics(kSmCyCaption) + GetSystemMetrics(kSmCyFrame) + 2};
  EXPECT_EQ(CloseFromMenuBarIcon(frame, static_cast<int>(kHtClient), inside), 0);
  // 200 pixels further right lies past half the close bitmap's width.
  EXPECT_EQ(CloseFromMenuBarIcon(frame, static_cast<int>(kHtMenu), Point{inside.x + 200, inside.y}),
            0);
  EXPECT_TRUE(IsWindow(child));
  // The close is sent and not posted, so the child is gone when the call returns.
  EXPECT_EQ(CloseFromMenuBarIcon(frame, static_cast<int>(kHtMenu), inside), 1);
  EXPECT_FALSE(IsWindow(child));
  // The same point now finds no active child to close.
  EXPECT_EQ(CloseFromMenuBarIcon(frame, static_cast<int>(kHtMenu), inside), 0);
}

}  // namespace
}  // namespace norvane
