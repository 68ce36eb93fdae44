/*
 * Puts two viewer windows on the chain and records which of them gets which message, to show that
 * only the head is told directly.
 */
#include "Platform/ui/ClipboardViewer.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <vector>

#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

// Points at the running test's own vector. While it is null, viewerProc records nothing and leaves
// the messages to DefWindowProc.
std::vector<std::pair<WindowHandle, uint32_t>>* g_heard = nullptr;

LResult viewerProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (g_heard != nullptr && (message == kMsgDrawClipboard || message == kMsgChangeCbChain)) {
    g_heard->emplace_back(window, message);
    // The viewers keep both messages instead of passing them on, so the record holds only what the
    // chain code itself sent.
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(ClipboardViewer, TheHeadHearsClipboardChangesAndLeavingViewersAreAnnounced) {
  ui_test::EnsureUiThread();
  std::vector<std::pair<WindowHandle, uint32_t>> heard;
  g_heard = &heard;
  RegisterClassOnce(WindowClass{"ClipViewer", viewerProc, 1});
  const WindowHandle first = CreateWindow("ClipViewer", "", nullptr);
  const WindowHandle second = CreateWindow("ClipViewer", "", nullptr);
  const WindowHandle before = GetClipboardViewer();
  EXPECT_EQ(SetClipboardViewer(first), before);
  EXPECT_EQ(SetClipboardViewer(second), first);

  QGuiApplication::clipboard()->setText("changed");
  ui_test::Pump();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), std::make_pair(second, kMsgDrawClipboard))
      << "only the head; it passes it on";

  heard.clear();
  EXPECT_TRUE(ChangeClipboardChain(first, before));
  EXPECT_EQ(heard, (std::vector<std::pair<WindowHandle, uint32_t>>{{second, kMsgChangeCbChain}}));
  // Unlike first, second is the head, so it is replaced without a message, and the head found at
  // the start is back in its place.
  EXPECT_TRUE(ChangeClipboardChain(second, before));
  EXPECT_EQ(GetClipboardViewer(), before) << "the head left: the one after it is the head";

  DestroyWindow(first);
  DestroyWindow(second);
  g_heard = nullptr;
}

}  // namespace
}  // namespace norvane
