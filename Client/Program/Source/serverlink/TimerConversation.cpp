#include "Client/Program/Source/serverlink/TimerConversation.h"

#include "Platform/core/MessageLoop.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Window.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {
namespace {

TimerConversation* g_timerList = nullptr;
WindowHandle g_timerWindow = 0;
constexpr TimerId kConversationTimerId = 1;

LResult timerWindowProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgTimer && wParam == kConversationTimerId) {
    ConversationTimerProc(GetTickCount());
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// The timer runs on a hidden window of the thread that registered the
// first conversation, so that its ticks reach this list through that
// thread's loop.
void startTimer() {
  if (g_timerWindow != 0) {
    return;
  }
  WindowClass windowClass;
  windowClass.name = "NorvaneConversationTimer";
  windowClass.proc = timerWindowProc;
  const PlatformStatus registered = RegisterClass(windowClass);
  if (registered != kPlatformOk && registered != kPlatformExists) {
    return;
  }
  // Only this process addresses it: no entry in the shared window table.
  CreateInfo info;
  info.className = windowClass.name;
  info.title = "";
  info.processOnly = true;
  g_timerWindow = CreateWindow(info);
  if (g_timerWindow != 0) {
    SetTimer(g_timerWindow, kConversationTimerId, kConversationTimerMs);
  }
}

}  // namespace

TimerConversation::TimerConversation(IRServer* server, const char* traceName)
    : IRConv(server, traceName) {
  AddTimerConversation(this);
}

TimerConversation::~TimerConversation() { RemoveTimerConversation(this); }

void AddTimerConversation(TimerConversation* conversation) {
  startTimer();
  PushFront(g_timerList, conversation, &TimerConversation::onTimer_);
}

void RemoveTimerConversation(TimerConversation* conversation) {
  Unlink(g_timerList, conversation, &TimerConversation::onTimer_);
}

void ConversationTimerProc(std::uint32_t tick) {
  // Each conversation is referenced while it runs and until the next one
  // is referenced, so a release inside onTimer cannot cut the walk.
  TimerConversation* conversation = g_timerList;
  if (conversation != nullptr) {
    conversation->addRef();
  }
  while (conversation != nullptr) {
    conversation->onTimer(tick);
    TimerConversation* next = conversation->onTimer_.next;
    if (next != nullptr) {
      next->addRef();
    }
    conversation->Release();
    conversation = next;
  }
}

}  // namespace norvane
