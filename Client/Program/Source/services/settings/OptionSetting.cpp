/*
 * Links the live settings into one list whose head is a single file-level pointer, and ties that
 * list to the registry and to a registered window message. Text is read and written through the
 * settings registry functions. After a change, a notice is posted to the top-level windows. The
 * handler of that notice walks the list and makes the settings stale, so a value is fetched again
 * only when it is next read.
 */
#include "Client/Program/Source/services/settings/OptionSetting.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

// Zero before any constructor runs, whatever the order of static
// initialisation across files.
constinit OptionSetting* g_firstSetting = nullptr;

}  // namespace

// next_ takes the old head before the body replaces it, so constructing A and then B gives the
// list B, A.
OptionSetting::OptionSetting() : next_(g_firstSetting) { g_firstSetting = this; }

OptionSetting::~OptionSetting() {
  // The walk holds the address of the link, not the node, so removing the head and removing a
  // later setting are the same assignment.
  for (OptionSetting** link = &g_firstSetting; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
}

void OptionSetting::changed(WParam, LParam) {}

OptionSetting* OptionSetting::first() { return g_firstSetting; }

char* OptionSetting::readText(const char* section, const char* name) {
  return ReadOptionString(section, name);
}

registry::Result OptionSetting::writeText(const char* section, const char* name, const char* text) {
  return WriteOptionString(section, name, text);
}

char* ReadOptionString(const char* subkey, const char* name) {
  std::string text;
  if (!ReadSettingsText(subkey, name, &text)) return nullptr;
  // The block comes from malloc because the caller releases it with free(); the extra byte holds
  // the final zero.
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

registry::Result WriteOptionString(const char* subkey, const char* name, const char* text) {
  return WriteSettingsText(subkey, name, text);
}

std::uint32_t OptionsChangedMessage() {
  static std::uint32_t message = 0;
  // A failed registration leaves 0 here, so the next call tries again.
  if (message == 0) message = RegisterWindowMessage(kOptionsChangedMessageName);
  return message;
}

int BroadcastOptionsChanged(WParam wParam, LParam lParam) {
  const std::uint32_t message = OptionsChangedMessage();
  if (message == 0) return 0;
  EnumWindows([&](const WindowInfo& window) {
    // Windows of other clients too: one whose queue is full misses the
    // notice, and the others still get theirs.
    (void)PostMessage(window.handle, message, wParam, lParam);
    return true;
  });
  return 1;
}

void OnOptionsChanged(WParam wParam, LParam lParam) {
  for (OptionSetting* setting = g_firstSetting; setting != nullptr; setting = setting->next_) {
    // The flag is cleared before the hook runs, so a hook that reads its setting sees it as not
    // loaded. next_ is read after the hook returns, so an override must not destroy its own
    // setting.
    setting->loaded_ = 0;
    setting->changed(wParam, lParam);
  }
}

}  // namespace norvane
