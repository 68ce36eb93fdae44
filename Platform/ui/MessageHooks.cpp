/*
 * Keeps one list of hooks per thread, with both kinds mixed, and turns key-down messages into
 * character messages. Every hook call goes through one search that runs just the first hook of the
 * wanted kind; older ones run only if that hook passes the call on.
 */
#include "Platform/ui/MessageHooks.h"

#include <algorithm>
#include <vector>

#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/UiState.h"

namespace norvane {
namespace {

struct Hook {
  HookHandle handle;
  int kind;
  HookProc proc;
};

// Newest first.
thread_local std::vector<Hook> t_hooks;
// Starts at 1 because 0 is the handle that reports failure.
thread_local HookHandle t_nextHook = 1;

LResult callFrom(size_t index, int kind, int code, WParam wParam, LParam lParam) {
  for (size_t i = index; i < t_hooks.size(); ++i) {
    if (t_hooks[i].kind == kind) return t_hooks[i].proc(code, wParam, lParam);
  }
  return 0;
}

}  // namespace

HookHandle SetWindowsHook(int kind, HookProc proc) {
  if ((kind != kWhMsgFilter && kind != kWhGetMessage) || proc == nullptr) return 0;
  HookHandle handle = t_nextHook++;
  // Inserting at the front is what makes the newest hook run first.
  t_hooks.insert(t_hooks.begin(), Hook{handle, kind, proc});
  return handle;
}

bool UnhookWindowsHook(HookHandle hook) {
  return std::erase_if(t_hooks, [&](const Hook& h) { return h.handle == hook; }) > 0;
}

// Finds the hook's place and searches on behind it for the same kind. With handles 3
// (get-message), 2 (filter) and 1 (get-message), a call from 3 skips 2 and runs 1. A handle
// already removed gives 0.
LResult CallNextHook(HookHandle hook, int code, WParam wParam, LParam lParam) {
  for (size_t i = 0; i < t_hooks.size(); ++i) {
    if (t_hooks[i].handle == hook) return callFrom(i + 1, t_hooks[i].kind, code, wParam, lParam);
  }
  return 0;
}

bool CallMsgFilter(Msg* msg, int code) {
  return msg != nullptr && callFrom(0, kWhMsgFilter, code, 0, reinterpret_cast<LParam>(msg)) != 0;
}

namespace ui_internal {

bool RunGetMessageHooks(Msg* msg) {
  // True means the message stands, which is also the result without hooks.
  return callFrom(0, kWhGetMessage, 0, kHookRemoved, reinterpret_cast<LParam>(msg)) == 0;
}

bool TranslateKey(const Msg* msg) {
  if (msg->message != kMsgKeyDown && msg->message != kMsgSysKeyDown) return false;
  bool system = msg->message == kMsgSysKeyDown;
  auto virtualKey = static_cast<uint32_t>(msg->wParam);
  // Alt with keypad digits is the Alt+keypad entry: no characters per digit.
  if (system && virtualKey >= kVkNumpad0 && virtualKey <= kVkNumpad0 + 9) return false;
  std::u16string text = TakeKeyText(msg->window, msg->wParam, msg->lParam);
  // No text was recorded for this key, so plain keys are worked out from the key code.
  if (text.empty()) {
    bool shift = GetKeyState(kVkShift) < 0;
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
      // Letter key codes are the capitals: 'A' is 65, and adding 32 gives 'a', 97.
      text.push_back(static_cast<char16_t>(shift ? virtualKey : virtualKey + 32));
    } else if ((virtualKey >= '0' && virtualKey <= '9') || virtualKey == kVkSpace ||
               virtualKey == kVkReturn || virtualKey == kVkBack || virtualKey == kVkTab ||
               virtualKey == kVkEscape) {
      text.push_back(static_cast<char16_t>(virtualKey));
    } else if (virtualKey >= kVkNumpad0 && virtualKey <= kVkNumpad0 + 9) {
      text.push_back(static_cast<char16_t>(u'0' + (virtualKey - kVkNumpad0)));
    }
  }
  if (text.empty()) return false;
  // One message per UTF-16 unit, so a surrogate pair arrives as two.
  for (char16_t unit : text) {
    PostLocalMessage(msg->window, system ? kMsgSysChar : kMsgChar, unit, msg->lParam);
  }
  return true;
}

}  // namespace ui_internal
}  // namespace norvane
