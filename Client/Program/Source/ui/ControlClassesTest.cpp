#include "Client/Program/Source/ui/ControlClasses.h"

#include <gtest/gtest.h>

#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Each test runs in a process of its own: nothing else registered them.
TEST(ControlClasses, TheToolkitsClassesIncludeThePropertySheets) {
  ui_test::EnsureUiThread();
  ASSERT_EQ(RegisterToolkitControlClasses(), 1);
  for (const char* name : {"NorvaneSheet", "NorvaneTabControl", "QorvBar", "QorvApp"}) {
    const WindowHandle window = CreateWindowEx(0, name, "", kWsPopup, 0, 0, 100, 50, 0, 0, nullptr);
    EXPECT_NE(window, 0u) << name;
    if (window != 0) DestroyWindow(window);
  }
}

}  // namespace
}  // namespace norvane
