#include "Client/Program/Source/windows/RecordWindowProc.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/frame/neighbours/ScriptingServices.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

class RecordingRecorder : public Recording<MacroRecorder> {
 public:
  int notRecording() override { return 0; }
  void appendText(const char* text) override {
    statements.emplace_back(text);
    if (watched != 0) dataWhileRecording = PerWindow::fromWindow(watched);
  }
  std::vector<std::string> statements;
  WindowHandle watched = 0;
  PerWindow* dataWhileRecording = nullptr;
};

// What the record window's data looked like from outside during kMsgNcCreate.
PerWindow* g_foundBeforeNcCreate = reinterpret_cast<PerWindow*>(1);
PerWindow* g_foundAfterNcCreate = nullptr;

LResult WatchedProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message != kMsgNcCreate) return MdiChildProc(window, message, wParam, lParam);
  g_foundBeforeNcCreate = PerWindow::fromWindow(window);
  const LResult result = MdiChildProc(window, message, wParam, lParam);
  g_foundAfterNcCreate = PerWindow::fromWindow(window);
  return result;
}

class RecordWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    ASSERT_TRUE(RegisterRecordWindowClasses());
    const PlatformStatus status =
        RegisterClass(WindowClass{"WatchedRecordWindow", WatchedProc, 0, kRecordWindowExtraBytes});
    ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
    const ui_test::MdiTestFrame made = ui_test::MakeMdiTestFrame();
    frame = made.frame;
    client = made.client;
  }
  void TearDown() override {
    DestroyWindow(frame);
    ui_test::Pump();
  }
  WindowHandle make(PerWindow* data, const char* className = kRecordWindowClassName) {
    MdiCreateStruct create;
    create.className = className;
    create.title = "";
    create.x = create.y = create.cx = create.cy = kCwUseDefault;
    create.style = 0x56CF0000;
    create.lParam = reinterpret_cast<LParam>(data);
    return static_cast<WindowHandle>(
        SendMessage(client, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
  }
  WindowHandle frame = 0;
  WindowHandle client = 0;
  RecordingRecorder recorder;
  ScopedNeighbour<MacroRecorder> recording{&recorder};
};

TEST_F(RecordWindow, CarriesItsDataFromCreationButNotBeforeItsMarkIsSet) {
  PerWindow* data = PerWindow::create();
  ASSERT_NE(data, nullptr);
  const WindowHandle window = make(data, "WatchedRecordWindow");
  ASSERT_NE(window, 0u);
  EXPECT_EQ(g_foundBeforeNcCreate, nullptr);
  EXPECT_EQ(g_foundAfterNcCreate, data);
  EXPECT_EQ(PerWindow::fromWindow(window), data);
  EXPECT_EQ(data->window, window);
  EXPECT_EQ(PerWindow::fromWindow(frame), nullptr) << "the frame";
  EXPECT_EQ(PerWindow::fromWindow(client), nullptr) << "the MDI client";
  data->release();
  ui_test::Pump();
}

TEST_F(RecordWindow, CloseHidesAndRecordsAndTheLastReleaseDestroysTheWindow) {
  PerWindow* data = PerWindow::create();
  ASSERT_NE(data, nullptr);
  const WindowHandle window = make(data);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(data->holdsVisibleUse());
  data->addRef();   // an automation reference
  data->release();  // the creator's use
  EXPECT_EQ(SendMessage(window, kMsgClose, 0, 0), 0);
  EXPECT_EQ(recorder.statements, std::vector<std::string>{"Close"});
  EXPECT_TRUE(IsWindow(window)) << "the reference keeps the closed window";
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(PerWindow::fromWindow(window), data) << "and its data usable";
  data->release();
  ui_test::Pump();
  EXPECT_FALSE(IsWindow(window)) << "the last release closed it";
}

TEST_F(RecordWindow, ClosingAWindowThatNothingElseHoldsDestroysItOnceTheMessageIsDone) {
  PerWindow* data = PerWindow::create();
  ASSERT_NE(data, nullptr);
  const WindowHandle window = make(data);
  ASSERT_NE(window, 0u);
  data->release();  // only the visible use is left
  recorder.watched = window;
  EXPECT_EQ(SendMessage(window, kMsgClose, 0, 0), 0);
  EXPECT_EQ(recorder.dataWhileRecording, data) << "alive while its close was handled";
  ui_test::Pump();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(PerWindow::fromWindow(window), nullptr);
}

}  // namespace
}  // namespace norvane::windows
