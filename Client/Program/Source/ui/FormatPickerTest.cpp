/*
 * Tests the picker's window behaviour with hand-made requests in place of a server. The fake list
 * function stores the request and the picker's sink in a global record, so a test can deliver
 * names and change the status at the moment it chooses. A parent window records the command
 * messages it gets, which shows what the picker tells its dialog. Work the picker posts rather
 * than sends becomes visible only after the message queue is pumped.
 */
#include "Client/Program/Source/ui/FormatPicker.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QListView>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Client/Program/Source/ui/ControlClasses.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using namespace ui_test;

constexpr const char* kPickerParentClass = "C15PickerParent";
std::vector<WParam> g_parentCommands;

// Records only the wParam, which holds the control id in the low word and the notification code in
// the high word.
LResult pickerParentProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgCommand) g_parentCommands.push_back(wParam);
  return DefWindowProc(window, message, wParam, lParam);
}

// A list request that the test finishes by hand; it keeps the picker's sink
// so that the test can hand names to it.
class FakeListRequest final : public IRConv {
 public:
  explicit FakeListRequest(IRServer* server) : IRConv(server, "FAKELIST") {}
  void onMessage(std::uint16_t, const wire::MessageReader&) override {}
  const char* name() const override { return "FAKELIST"; }
};

// What the fake functions were given. The request and the sink are references of the test's own,
// dropped in TearDown.
struct Served {
  FakeListRequest* request = nullptr;
  ServerSink* listSink = nullptr;
  IRServer* server = nullptr;
  std::vector<std::string> described;
};
Served g_served;

// Two references exist on return: the one from creation goes to the picker, the added one stays
// here. The sink is referenced too, so names can be delivered whatever the picker does with its
// own reference.
IRConv* requestList(void*, LParam, ServerSink* sink) {
  auto* request = new FakeListRequest(g_served.server);
  request->setStatus(kStatePending);
  request->addRef();  // the test's own reference
  g_served.request = request;
  sink->addRef();
  g_served.listSink = sink;
  return request;
}

// Only notes the name asked for; null leaves the picker with no description request to wait for.
IRConv* requestDescription(void*, const char* name, ServerSink*) {
  g_served.described.emplace_back(name);
  return nullptr;
}

class FormatPicker : public ::testing::Test {
 protected:
  // The parent must exist before the picker, which is its child with control id 7.
  void SetUp() override {
    EnsureUiThread();
    RegisterClassOnce(WindowClass{kPickerParentClass, pickerParentProc, 1});
    ASSERT_EQ(RegisterToolkitControlClasses(), 1);
    const FormatPickerRequests requests{requestList, requestDescription};
    InstallFormatPickerRequests(&requests);
    g_parentCommands.clear();
    parent_ = CreateWindowEx(0, kPickerParentClass, "picker", 0, 0, 0, 300, 200, 0, 0, nullptr);
    picker_ = CreateWindowEx(0, kFormatPickerClass, "", kWsChild | kWsVisible, 0, 0, 280, 180,
                             parent_, 7, nullptr);
    ASSERT_NE(picker_, 0u);
  }
  // The windows go first, so the picker gives up its references while the test's still keep the
  // objects alive. The record is reset because it is global and would carry over into the next
  // test.
  void TearDown() override {
    DestroyWindow(parent_);
    if (g_served.listSink != nullptr) g_served.listSink->release();
    IRConv::SafeRelease(g_served.request);
    g_served = Served{};
    InstallFormatPickerRequests(nullptr);
    Pump();
  }
  // Delivers names as a server would, one call each. An empty string arrives with length 0 and
  // stands for the format without a name.
  void names(std::initializer_list<const char*> list) {
    for (const char* name : list) g_served.listSink->receive(name, std::strlen(name));
  }
  WindowHandle combo() const { return GetDlgItem(picker_, kPickerComboItem); }

  WindowHandle parent_ = 0;
  WindowHandle picker_ = 0;
};

TEST_F(FormatPicker, TheStatusLineIsButtonTextOnTheButtonFace) {
  // With the fake request pending, the listing text stays on the status line, which gives the
  // picture some text to examine.
  SendMessage(picker_, kPickerStartListing, 0, 0);
  Pump();
  QWidget* status = WidgetOfWindow(GetDlgItem(picker_, kPickerStatusItem));
  ASSERT_NE(status, nullptr);
  const QImage image = status->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const auto count = [&image](ColorRef colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        // The comparison counts as 1 or 0, so n is the number of pixels of exactly this colour.
        n += qRed(p) == RedOf(colour) && qGreen(p) == GreenOf(colour) && qBlue(p) == BlueOf(colour);
      }
    }
    return n;
  };
  // More than half of the picture must be background: of 100 pixels, at least 51.
  EXPECT_GT(count(GetSysColor(kColorBtnFace)) * 2, image.width() * image.height());
  EXPECT_GT(count(GetSysColor(kColorBtnText)), 0) << "the text in the button text colour";
}

TEST_F(FormatPicker, ANameInParenthesesAskedBeforeTheListSelectsTheFirstEntryWhenItArrives) {
  SendMessage(picker_, kPickerStartListing, 0, 0);
  ASSERT_NE(g_served.listSink, nullptr);
  EXPECT_EQ(GetDlgItemText(picker_, kPickerStatusItem), u"Listing existing formats...");
  SendMessage(picker_, kPickerSelectName, 0, reinterpret_cast<LParam>("((native))"));
  EXPECT_EQ(SendMessage(combo(), kCbGetCurSel, 0, 0), kCbErr) << "nothing to select yet";
  // The first entry makes index 0 exist, so the pending selection now succeeds; the names after it
  // must not move it.
  names({""});
  EXPECT_EQ(SendMessage(combo(), kCbGetCurSel, 0, 0), 0);
  names({"Brief", "Full"});
  EXPECT_EQ(SendMessage(combo(), kCbGetCount, 0, 0), 3);
  EXPECT_EQ(SendMessage(combo(), kCbGetCurSel, 0, 0), 0);
  char name[kPickerNameBytes] = {};
  // The entry shows a label in parentheses, which the picker reads back as an empty name of length
  // 0.
  EXPECT_EQ(SendMessage(picker_, kPickerGetName, sizeof name, reinterpret_cast<LParam>(name)), 0)
      << "the format without a name";
  // Runs the picker's status callback at once, so the status line can be checked without pumping.
  g_served.request->setStatus(kStateDone);
  EXPECT_EQ(GetDlgItemText(picker_, kPickerStatusItem), u"");
  // Description requests are posted, so they reach the fake function only here.
  Pump();
  ASSERT_FALSE(g_served.described.empty());
  EXPECT_EQ(g_served.described.back(), "");
}

// The picker's list stands under its edit; a double click on a name there
// tells the parent code 2, the focus leaving the list's box code 5.
TEST_F(FormatPicker, ADoubleClickInTheShownListAndTheFocusLeavingAreTold) {
  // The list must really be visible, since the clicks below are aimed at its place on the screen.
  ShowWindow(parent_, kSwShow);
  const WindowHandle other = CreateWindowEx(0, "Button", "x", kWsChild | kWsVisible | kWsTabStop, 0,
                                            185, 40, 12, parent_, 8, nullptr);
  SendMessage(picker_, kPickerStartListing, 0, 0);
  names({"", "Brief", "Full view"});
  Pump();
  QWidget* box = WidgetOfWindow(combo());
  auto* list = box->findChild<QListView*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isVisible()) << "a simple combo box shows its list";
  // Row 1, because the format without a name takes row 0.
  const QPoint brief = list->visualRect(list->model()->index(1, 0)).center();
  SetFocus(combo());
  // Forgets what was told during setup, so only the effects of the clicks are examined.
  g_parentCommands.clear();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, brief);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, brief);
  Pump();
  const auto told = [](std::uint32_t code) {
    return std::find_if(g_parentCommands.begin(), g_parentCommands.end(),
                        [code](WParam w) { return HighWord(w) == code; }) != g_parentCommands.end();
  };
  EXPECT_TRUE(told(2));
  // Clicking in the list stays within the same combo box and must not count as losing the focus.
  EXPECT_FALSE(told(5));
  SetFocus(other);
  Pump();
  EXPECT_TRUE(told(5));
}

TEST_F(FormatPicker, AnOtherNameIsSelectedByItsBeginningAndReadWithoutBlanks) {
  SendMessage(picker_, kPickerStartListing, 0, 0);
  names({"", "Brief", "Full view"});
  // Lower case on purpose: the match ignores case and needs only the beginning, so it finds "Full
  // view" at index 2.
  SendMessage(picker_, kPickerSelectName, 0, reinterpret_cast<LParam>("full"));
  EXPECT_EQ(SendMessage(combo(), kCbGetCurSel, 0, 0), 2);
  // Puts text in the edit directly, as if typed, so reading the name depends on the text and not
  // on the selected entry.
  SetWindowText(combo(), std::u16string_view(u"  Brief  "));
  char name[kPickerNameBytes] = {};
  EXPECT_EQ(SendMessage(picker_, kPickerGetName, sizeof name, reinterpret_cast<LParam>(name)), 5);
  EXPECT_STREQ(name, "Brief");
}

TEST_F(FormatPicker, AServerFailureWhileListingClosesTheDialogThatHoldsThePicker) {
  linktest::QueueServer* server = linktest::QueueServer::create();
  // Set before the listing starts, because the fake request is created on this server.
  g_served.server = server;
  SendMessage(picker_, kPickerStartListing, 0, 0);
  ASSERT_NE(g_served.request, nullptr);
  // Failing the server fails its pending request as well, and the status text changes during this
  // call.
  server->setStatus(MakeStatus(10054, 0, kStateFailed));
  EXPECT_EQ(GetDlgItemText(picker_, kPickerStatusItem), u"Cannot list existing formats");
  // The cancel command is posted to the parent, so it arrives only with the pump.
  Pump();
  ASSERT_FALSE(g_parentCommands.empty());
  EXPECT_EQ(g_parentCommands.back(), MakeWParam(kIdCancel, 0));
  // The picker and then the test give up their references before the server is closed. Clearing
  // the pointer keeps TearDown from releasing the request again.
  DestroyWindow(picker_);
  IRConv::SafeRelease(g_served.request);
  g_served.request = nullptr;
  server->close();
}

TEST_F(FormatPicker, AListThatCannotBeAskedSaysSo) {
  // With no functions installed the listing cannot start, and the text appears without any
  // callback.
  InstallFormatPickerRequests(nullptr);
  SendMessage(picker_, kPickerStartListing, 0, 0);
  EXPECT_EQ(GetDlgItemText(picker_, kPickerStatusItem), u"Cannot list existing formats");
}

}  // namespace
}  // namespace norvane
