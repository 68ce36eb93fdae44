/*
 * Checks a drop handle's answers and the way a drop travels to a window. DropLocalFiles sends
 * kMsgDropFiles, dropProc reads the names through the handle and finishes it, and the test
 * compares what arrived. The two sides share g_dropped, which the test points at its own vector
 * and clears before that vector goes.
 */
#include "Platform/ui/DroppedFiles.h"

#include <gtest/gtest.h>

#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

std::vector<std::string>* g_dropped = nullptr;

LResult dropProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgDropFiles && g_dropped != nullptr) {
    const DropHandle drop = static_cast<DropHandle>(wParam);
    for (uint32_t i = 0; i < DragQueryFile(drop, kDragQueryCount, nullptr, 0); ++i) {
      // Room for 63 bytes and the NUL, enough for the short names used here; a longer one would
      // arrive cut.
      char name[64];
      DragQueryFile(drop, i, name, sizeof name);
      g_dropped->push_back(name);
    }
    DragFinish(drop);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(DroppedFiles, TheHandleAnswersCountLengthAndCutNames) {
  const DropHandle drop = CreateDropHandle({"/tmp/a.qvd", "/home/user/a longer name.qvd"});
  EXPECT_EQ(DragQueryFile(drop, kDragQueryCount, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFile(drop, 1, nullptr, 0), 28u);
  // Eight bytes hold seven characters and the NUL, so the name is cut to "/home/u" while the
  // result is still the full length, 28.
  char cut[8];
  EXPECT_EQ(DragQueryFile(drop, 1, cut, sizeof cut), 28u);
  EXPECT_STREQ(cut, "/home/u");
  EXPECT_EQ(DragQueryFile(drop, 2, cut, sizeof cut), 0u);
  DragFinish(drop);
  EXPECT_EQ(DragQueryFile(drop, kDragQueryCount, nullptr, 0), 0u) << "finished";
}

TEST(DroppedFiles, ADropReachesOnlyAWindowThatAcceptsFiles) {
  ui_test::EnsureUiThread();
  std::vector<std::string> dropped;
  g_dropped = &dropped;
  RegisterClassOnce(WindowClass{"DropTarget", dropProc, 1});
  const WindowHandle window =
      CreateWindowEx(0, "DropTarget", "", kWsCaption, 0, 0, 200, 200, 0, 0, nullptr);
  // No DragAcceptFiles yet, so nothing is sent and dropProc never runs.
  EXPECT_FALSE(DropLocalFiles(window, {"/tmp/one.qvd"}));
  EXPECT_TRUE(dropped.empty());

  ASSERT_TRUE(DragAcceptFiles(window, true));
  ASSERT_TRUE(DragAcceptFiles(window, true)) << "accepting again replaces the filter";
  EXPECT_FALSE(DropLocalFiles(window, {})) << "nothing to drop";
  EXPECT_TRUE(DropLocalFiles(window, {"/tmp/one.qvd", "/tmp/3"}));
  EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/one.qvd", "/tmp/3"}));
  DestroyWindow(window);
  g_dropped = nullptr;
}

}  // namespace
}  // namespace norvane
