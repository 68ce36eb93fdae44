/*
 * Checks the order in which a child object hears its window's life and who owns it at the end.
 * NotingChild writes each call to g_heard, a list that outlives the object, so even its deletion
 * can be compared. One child is created and destroyed in full, a second refuses its creation.
 */
#include "Client/Program/Source/windows/ChildWindowObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/core/Window.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

std::vector<std::string> g_heard;

class NotingChild final : public ChildWindowObject {
 public:
  // An answer of -1 makes onCreate() refuse the window; the default 0 lets it be made.
  explicit NotingChild(LResult createAnswer = 0)
      : ChildWindowObject("NotingChildObject"), createAnswer_(createAnswer) {}
  ~NotingChild() override { g_heard.push_back("deleted"); }

 protected:
  LResult onCreate(const CreateInfo* info) override {
    g_heard.push_back("create " + std::to_string(info->id));
    return createAnswer_;
  }
  void onDestroy() override { g_heard.push_back("destroy"); }
  LResult onMessage(std::uint32_t message, WParam wParam, LParam lParam) override {
    // 42 is no default answer, so seeing it in the test proves that the result travels back
    // through Proc to the sender.
    if (message == kMsgUser + 7) {
      g_heard.push_back("user");
      return 42;
    }
    if (message == kMsgNcDestroy) g_heard.push_back("ncdestroy");
    return ChildWindowObject::onMessage(message, wParam, lParam);
  }

 private:
  LResult createAnswer_;
};

TEST(ChildWindowObject, TheObjectHearsItsWindowAndGoesWithIt) {
  ui_test::EnsureUiThread();
  const WindowHandle parent =
      CreateWindowEx(0, "Static", "", kWsPopup, 0, 0, 100, 100, 0, 0, nullptr);
  g_heard.clear();
  // Made with new because the window deletes it; child dangles after DestroyWindow, which is why
  // the handle is copied out first.
  auto* child = new NotingChild;
  const Rect rect{5, 5, 50, 30};
  ASSERT_TRUE(child->create(parent, &rect, 77));
  EXPECT_NE(child->flags & ChildWindowObject::kOwnsItself, 0u);
  const WindowHandle window = child->window();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(GetDlgCtrlID(window), 77);
  EXPECT_EQ(SendMessage(window, kMsgUser + 7, 0, 0), 42);
  DestroyWindow(window);
  const std::vector<std::string> expected = {"create 77", "user", "destroy", "ncdestroy",
                                             "deleted"};
  EXPECT_EQ(g_heard, expected);
  // A creation that the object refuses leaves it to its maker.
  g_heard.clear();
  // A local object works here only because the failed create() leaves kOwnsItself clear; otherwise
  // the window would delete an object on the stack.
  NotingChild refusing(-1);
  EXPECT_FALSE(refusing.create(parent, nullptr, 1));
  EXPECT_EQ(refusing.flags & ChildWindowObject::kOwnsItself, 0u);
  DestroyWindow(parent);
  ui_test::Pump();
}

}  // namespace
}  // namespace norvane::windows
