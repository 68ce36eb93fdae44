/*
 * Moves server names between a dialog page's controls and their storage. LoadServers fills the
 * controls from the registry key, or from the ini section when the key cannot be opened, and notes
 * in ServerListState what a later save has to do. SaveServers acts on that state and reads the
 * names back from the list box, so the state of a page's load must be the one passed to its save.
 */
#include "Client/Program/Source/frame/ServerList.h"

#include <cstdio>
#include <vector>

#include "Client/Program/Source/frame/FrameWindowUtilities.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr const char* kIniSection = "Servers";
constexpr std::uint32_t kIniTextBytes = 256;
// The dialog's margin in dialog units, on either side of the widest name.
constexpr int kDialogMarginUnits = 7;

std::string serversKey() { return std::string(kProgramKeyPath) + "\\Servers"; }

std::string iniText(const char* key) {
  char text[kIniTextBytes] = {};
  ReadIniString(kIniSection, key, "", text, sizeof text, GetPrivateIniPath());
  return text;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string settingText(const char* name) {
  std::string text;
  return ReadSettingsText("Open", name, &text) ? text : std::string();
}

std::vector<std::string> listedNames(WindowHandle list) {
  std::vector<std::string> names;
  const LResult count = SendMessage(list, kLbGetCount, 0, 0);
  for (LResult i = 0; i < count; ++i) {
    const LResult length = SendMessage(list, kLbGetTextLen, static_cast<WParam>(i), 0);
    if (length < 0) continue;
    // The reported length leaves out the terminator, which needs one more character.
    std::vector<char16_t> text(static_cast<std::size_t>(length) + 1);
    SendMessage(list, kLbGetText, static_cast<WParam>(i), reinterpret_cast<LParam>(text.data()));
    names.push_back(Utf16ToUtf8(text.data()));
  }
  return names;
}

void setEditText(WindowHandle page, const std::string& text) {
  SetDlgItemText(page, kServerEdit, Utf8ToUtf16(text));
}

}  // namespace

std::string DefaultPublicServer() { return settingText("Public Server"); }
std::string DefaultPublicServerDomain() { return settingText("Public Server Domain"); }

void AddServerName(WindowHandle page, ServerListState* state, const std::string& name) {
  const WindowHandle list = GetDlgItem(page, kServerListBox);
  const std::u16string wide = Utf8ToUtf16(name);
  SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(wide.c_str()));
  Rect margin{0, 0, kDialogMarginUnits, 0};
  MapDialogRect(page, &margin);
  // The margin, now in pixels, counts on both sides: a 100-pixel name with a margin of 12 gives
  // 124. The extent only grows, so a shorter name added later does not cut off a longer one.
  const int extent = ControlTextWidth(list, wide) + 2 * margin.right;
  if (extent > state->widestExtent) {
    state->widestExtent = extent;
    SendMessage(list, kLbSetHorizontalExtent, static_cast<WParam>(extent), 0);
  }
}

void LoadServers(WindowHandle page, ServerListState* state) {
  const WindowHandle list = GetDlgItem(page, kServerListBox);
  registry::Key key = 0;
  if (registry::OpenKey(registry::kCurrentUser, serversKey(), &key) == registry::kSuccess) {
    SendMessage(list, kLbResetContent, 0, 0);
    for (int n = 1;; ++n) {
      std::string name;
      // The first number that cannot be read ends the list: with "1", "2" and "5" stored, "5" is
      // not shown. An empty value is passed over without ending it.
      if (registry::ReadString(key, "", std::to_string(n), &name) != registry::kSuccess) break;
      if (!name.empty()) AddServerName(page, state, name);
    }
    std::string typed;
    if (registry::ReadString(key, "", "", &typed) == registry::kSuccess && !typed.empty()) {
      setEditText(page, typed);
    }
    registry::CloseKey(key);
    return;
  }
  // No key yet: an older release's list, once.
  const std::string domain = DefaultPublicServerDomain();
  std::vector<std::string> taken;
  for (int n = 1;; ++n) {
    char iniKey[24];
    std::snprintf(iniKey, sizeof iniKey, "Server%d", n);
    const std::string name = iniText(iniKey);
    // A missing entry reads as the empty default, so here, unlike in the registry, an empty entry
    // also ends the list.
    if (name.empty()) break;
    // With the domain ".public.example", "old.public.example" is left out and the next number is
    // tried. The check for an empty domain is needed because any text ends with the empty string.
    if (!domain.empty() && endsWith(name, domain)) continue;
    AddServerName(page, state, name);
    taken.push_back(name);
  }
  const std::string typed = iniText("Server");
  if (!typed.empty()) setEditText(page, typed);
  const std::string publicServer = DefaultPublicServer();
  if (!publicServer.empty()) {
    bool listed = false;
    // The comparison is exact and covers the names just listed. The domain filter does not apply
    // to the public server itself.
    for (const std::string& name : taken) listed = listed || name == publicServer;
    if (!listed) AddServerName(page, state, publicServer);
  }
  // Nothing has been stored yet: these flags make SaveServers write the list and remove the
  // section, so a page that is never saved leaves the ini file as it was.
  state->changed = true;
  state->removeIniSection = true;
}

void SaveServers(WindowHandle page, const ServerListState& state) {
  // Deleting first keeps a shortened list from leaving higher numbers behind: after three names
  // become two, an old "3" would be loaded again. The typed server goes with the key and is
  // written again from the edit below.
  if (state.changed) registry::DeleteTree(registry::kCurrentUser, serversKey());
  registry::Key key = 0;
  if (registry::CreateKey(registry::kCurrentUser, serversKey(), &key) == registry::kSuccess) {
    const std::u16string typed = GetDlgItemText(page, kServerEdit);
    if (!typed.empty()) registry::WriteString(key, "", "", Utf16ToUtf8(typed));
    if (state.changed) {
      const std::vector<std::string> names = listedNames(GetDlgItem(page, kServerListBox));
      for (std::size_t i = 0; i < names.size(); ++i) {
        // Numbers start at 1 and have no gaps, as the loop in LoadServers expects.
        registry::WriteString(key, "", std::to_string(i + 1), names[i]);
      }
    }
    registry::CloseKey(key);
  }
  if (state.removeIniSection) WriteIniString(kIniSection, nullptr, nullptr, GetPrivateIniPath());
}

}  // namespace norvane
