// A macro's MsgBox from its script thread: the box runs on the UI thread,
// which keeps its loop, and its answer comes back to the script.

#include "Client/Program/Source/scripting/FrameBoxes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <thread>

#include "Platform/core/Window.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::scripting {
namespace {

TEST(FrameBoxes, AScriptThreadsBoxRunsOnTheUiThreadAndGivesTheButtonPressed) {
  ui_test::EnsureUiThread();
  FrameBoxes boxes;
  std::atomic<bool> done{false};
  HRESULT result = E_PENDING;
  std::int32_t answer = 0;
  std::thread script([&] {
    result = boxes.messageBox(0, u"Keep going?", kMbYesNo, u"Macro box", &answer);
    done = true;
  });
  // The box runs its own loop inside the UI thread's; a timer of that
  // thread presses No once the box is there.
  bool pressed = false;
  QTimer presser;
  QObject::connect(&presser, &QTimer::timeout, [&pressed] {
    const WindowHandle box = pressed ? 0 : FindWindow("#32770", "Macro box");
    if (box == 0) return;
    PostLocalMessage(box, kMsgCommand, MakeWParam(kIdNo, 0), 0);
    pressed = true;
  });
  presser.start(10);
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  presser.stop();
  script.join();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(answer, kIdNo);

  // The input box is not offered: the script hears "Permission denied".
  bool given = true;
  std::u16string text = u"stale";
  EXPECT_EQ(boxes.inputBox(0, u"Name?", u"Macro", u"", &given, &text), E_FAIL);
  EXPECT_FALSE(given);
  EXPECT_EQ(text, u"");
}

}  // namespace
}  // namespace norvane::scripting
