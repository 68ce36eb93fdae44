/*
 * Links record windows into rings and runs along them to broadcast messages, close a database's
 * windows together and fill window menus. Ring 0 is the one real list; rings 1 to 3 are found by
 * walking it and comparing keys in sameRingKey, so a window must be linked before it has a next in
 * them. GetPerWindow turns a handle into the data that holds the links, and nextInRing hands back
 * the handle for the next step. The ring entry, the menu lists and the remembered z-order are
 * globals these functions share.
 */
#include "Client/Program/Source/seams/RecordWindowRings.h"

#include <vector>

#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Platform/core/IniFile.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// The remaining window that was linked last: its next link leads to the oldest, so a walk from
// there runs in link order.
PerWindow* g_firstWindow = nullptr;
WindowListDescriptor* g_windowLists = nullptr;

int g_zOrderSetting = -1;  // -1 until read
std::vector<WindowHandle>* g_rememberedZOrder = nullptr;

constexpr std::uint32_t kFieldChangedMessage = kRecordFieldChanged;

WindowHandle ActiveRecordWindow() { return GetActiveMDIChild(FindMdiClient(GetFrameMainWindow())); }

// The walk of a window list: from the active window along the ring, at most
// the descriptor's ids and 100 windows; visit gets each window and its index.
template <class Visit>
void WalkWindowList(const WindowListDescriptor* descriptor, Visit visit) {
  const WindowHandle active = ActiveRecordWindow();
  if (descriptor == nullptr || active == 0) return;
  const std::uint32_t limit = std::min<std::uint32_t>(descriptor->idCount, kWindowListMaxWindows);
  WindowHandle window = active;
  // The index also counts windows that the visitor passes over, so filling and looking up agree on
  // the ids while the active window and the ring stay the same.
  for (std::uint32_t i = 0; i < limit && window != 0; ++i) {
    if (!visit(window, i)) return;
    window = PerWindow::nextInRing(window, descriptor->ring);
    if (window == active) return;
  }
}

std::u16string ListedTitle(WindowHandle window) {
  std::u16string title = GetWindowText(window);
  if (title.size() > static_cast<size_t>(kWindowListMaxTitle)) title.resize(kWindowListMaxTitle);
  for (char16_t& c : title) {
    // A menu would take '&' as the mark of an access key.
    if (c == u'&') c = u'+';
  }
  return title;
}

}  // namespace

PerWindow* FirstWindow() { return g_firstWindow; }

PerWindow*& PerWindow::ringKey(PerWindow* window, int ring) {
  return ring == 2 ? window->rings_.formatFileKey : window->rings_.formatKey;
}

// Ring 2 or 3: when the window represents its group, the first other
// member in ring 0 takes over for every member.
void PerWindow::leaveKeyedRing(PerWindow* window, int ring) {
  // With a, b and c keyed to a, a's leaving makes b the successor and keys both b and c to b. The
  // walk needs the window's ring 0 links, so this must run before leaveRingZero.
  if (ringKey(window, ring) == window) {
    PerWindow* successor = nullptr;
    for (PerWindow* w = window->rings_.next; w != nullptr && w != window; w = w->rings_.next) {
      if (ringKey(w, ring) != window) continue;
      if (successor == nullptr) successor = w;
      ringKey(w, ring) = successor;
    }
  }
  ringKey(window, ring) = window;
}

void PerWindow::leaveRingZero(PerWindow* window) {
  RecordWindowRingLinks& links = window->rings_;
  if (links.next == nullptr) return;  // never linked
  links.previous->rings_.next = links.next;
  links.next->rings_.previous = links.previous;
  if (g_firstWindow == window) g_firstWindow = links.previous == window ? nullptr : links.previous;
  links.next = links.previous = nullptr;
}

// Inserts a window that is not yet linked between the newest and the oldest: after A, B and C, D
// goes between C and A. Returns the former entry, null for the first window.
PerWindow* PerWindow::link(PerWindow* window) {
  PerWindow* previous = g_firstWindow;
  if (previous == nullptr) {
    window->rings_.next = window->rings_.previous = window;
  } else {
    window->rings_.next = previous->rings_.next;
    window->rings_.previous = previous;
    previous->rings_.next->rings_.previous = window;
    previous->rings_.next = window;
  }
  window->rings_.formatFileKey = window->rings_.formatKey = window;
  g_firstWindow = window;
  return previous;
}

// Ring 3 takes both of the partner's keys, ring 2 the format file key alone. The old key is
// overwritten without a successor, so a window that represents others must leave through unlink
// first. Returns the partner when keys were taken, otherwise the window's own data.
PerWindow* PerWindow::joinRings(WindowHandle window, int ring, WindowHandle other) {
  PerWindow* self = GetPerWindow(window);
  if (self == nullptr) return nullptr;
  if (self->rings_.next == nullptr) link(self);
  PerWindow* partner = GetPerWindow(other);
  if (ring < 2 || partner == nullptr) return self;
  for (int r = 2; r <= ring && r <= 3; ++r) {
    if (ringKey(partner, r) == nullptr) ringKey(partner, r) = partner;
    ringKey(self, r) = ringKey(partner, r);
  }
  return partner;
}

// Leaves the given ring and those above it: 3 drops the format, 2 the format file too, 0
// everything. The keyed rings go first because they need ring 0 to find a successor. A null window
// just asks whether ring 0 is empty.
bool PerWindow::unlink(PerWindow* window, int ring) {
  if (window == nullptr) return g_firstWindow == nullptr;
  if (ring <= 3) leaveKeyedRing(window, 3);
  if (ring <= 2) leaveKeyedRing(window, 2);
  // Ring 1 is the database pointer: nothing to undo.
  if (ring <= 0) leaveRingZero(window);
  return g_firstWindow == nullptr;
}

bool PerWindow::sameRingKey(const PerWindow* window, int ring, const PerWindow* other) {
  switch (ring) {
    case 0:
      return true;
    case 1:
      return window->database == other->database;
    case 2:
      return window->rings_.formatFileKey == other->rings_.formatFileKey;
    case 3:
      return window->rings_.formatKey == other->rings_.formatKey;
    default:
      return false;
  }
}

WindowHandle PerWindow::nextInRing(WindowHandle window, int ring) {
  PerWindow* self = GetPerWindow(window);
  if (self == nullptr || ring < 0 || ring > 3 || self->rings_.next == nullptr) return 0;
  // Stops on coming back to the window, so one that is alone in its ring gets 0, not itself;
  // callers must take 0 as an end too.
  for (PerWindow* w = self->rings_.next; w != self; w = w->rings_.next) {
    if (sameRingKey(self, ring, w)) return w->window;
  }
  return 0;
}

// Gives the closest tie to another window: 3 format, 2 format file, 1 database, 0 nothing shared,
// -1 no window to compare, -2 no data for the handle. The level does not fall during the walk, and
// 3 ends it at once.
int PerWindow::sharingLevel(WindowHandle window, bool flaggedOnly) {
  PerWindow* self = GetPerWindow(window);
  if (self == nullptr) return -2;
  int level = -1;
  if (self->rings_.next == nullptr) return level;
  for (PerWindow* w = self->rings_.next; w != self; w = w->rings_.next) {
    if (flaggedOnly && (w->state & kPerWindowFlagged) == 0) continue;
    if (self->rings_.formatKey == w->rings_.formatKey) return 3;
    level = std::max(level, self->database == w->database ? 1 : 0);
    if (level < 2 && self->rings_.formatFileKey == w->rings_.formatFileKey) level = 2;
  }
  return level;
}

LResult SendToRingWindows(WindowHandle start, int ring, WindowHandle except, std::uint32_t message,
                          WParam wParam, LParam lParam) {
  LResult result = 0;
  WindowHandle window = start;
  while (window != 0) {
    result = window == except ? static_cast<LResult>(except)
                              : SendMessage(window, message, wParam, lParam);
    window = PerWindow::nextInRing(window, ring);
    if (window == start) break;
  }
  return result;
}

bool CloseRingWindows(WindowHandle window) {
  // The others are asked before the first close, so a refusal leaves them all open.
  for (WindowHandle w = PerWindow::nextInRing(window, 1); w != 0 && w != window;
       w = PerWindow::nextInRing(w, 1)) {
    if (SendMessage(w, kMsgQueryEndSession, 0, 0) == 0) return false;
  }
  // Starts again from the given window each time, since a closed window has no next link to
  // follow.
  for (WindowHandle w = PerWindow::nextInRing(window, 1); w != 0;
       w = PerWindow::nextInRing(window, 1)) {
    SendMessage(w, kMsgClose, 0, 0);
    // A window that agreed and then stayed would be closed for ever.
    if (PerWindow::nextInRing(window, 1) == w) return false;
  }
  return true;
}

void BroadcastFieldChanges(const void* object, const std::uint16_t* fields, int count) {
  for (int i = 0; i < count && g_firstWindow != nullptr; ++i) {
    SendToRingWindows(g_firstWindow->getWindow(), 0, 0, kFieldChangedMessage,
                      reinterpret_cast<WParam>(object), static_cast<LParam>(fields[i]));
  }
}

void RegisterWindowList(WindowListDescriptor* descriptor) {
  // A second registration would otherwise close the list into a loop. The list keeps the caller's
  // pointer, so the descriptor must live until it is unregistered.
  UnregisterWindowList(descriptor);
  descriptor->next = g_windowLists;
  g_windowLists = descriptor;
}

void UnregisterWindowList(WindowListDescriptor* descriptor) {
  for (WindowListDescriptor** at = &g_windowLists; *at != nullptr; at = &(*at)->next) {
    if (*at == descriptor) {
      *at = descriptor->next;
      descriptor->next = nullptr;
      return;
    }
  }
}

WindowListDescriptor* FindWindowListForId(std::uint32_t id) {
  for (WindowListDescriptor* d = g_windowLists; d != nullptr; d = d->next) {
    // The lower bound is checked first so that the subtraction cannot wrap: base 5000 with 100 ids
    // takes 5099 but not 5100.
    if (id >= d->baseId && id - d->baseId < d->idCount) return d;
  }
  return nullptr;
}

void FillWindowListMenu(const WindowListDescriptor* descriptor, MenuHandle menu) {
  bool emptied = false;
  WalkWindowList(descriptor, [&](WindowHandle window, std::uint32_t i) {
    if (descriptor->filter != nullptr && !descriptor->filter(window)) return true;
    // Emptying waits for the first accepted window, which is how a placeholder item survives an
    // empty list.
    if (!emptied) {
      while (GetMenuItemCount(menu) > 0) DeleteMenu(menu, 0, kMfByPosition);
      emptied = true;
    }
    AppendMenuW(menu, kMfString, descriptor->baseId + i, ListedTitle(window));
    return true;
  });
}

WindowHandle FindWindowForListItem(const WindowListDescriptor* descriptor, std::uint32_t id) {
  WindowHandle found = 0;
  WalkWindowList(descriptor, [&](WindowHandle window, std::uint32_t i) {
    // The filter is not applied here, so the id of an unlisted window still finds it.
    if (descriptor->baseId + i != id) return true;
    found = window;
    return false;
  });
  return found;
}

void RememberWindowZOrder() {
  if (g_rememberedZOrder != nullptr) return;
  if (g_zOrderSetting < 0)
    g_zOrderSetting = ReadIniInt("Norvane", "ZOrder", 1, GetPrivateIniPath());
  if (g_zOrderSetting == 0) return;
  const WindowHandle client = FindMdiClient(GetFrameMainWindow());
  g_rememberedZOrder = new std::vector<WindowHandle>(GetChildWindows(client));
}

void RestoreWindowZOrder() {
  if (g_rememberedZOrder == nullptr) return;
  const WindowHandle client = FindMdiClient(GetFrameMainWindow());
  std::int32_t maximised = 0;
  const auto active = static_cast<WindowHandle>(
      SendMessage(client, kMsgMdiGetActive, 0, reinterpret_cast<LParam>(&maximised)));
  if (g_zOrderSetting > 1 || maximised != 0) {
    // Each window goes behind the one placed before it. With c, a, b remembered and a active, c
    // goes behind a and b behind c, giving a, c, b. Windows that are no longer children of the
    // client are passed over.
    WindowHandle behind = active;
    for (WindowHandle window : *g_rememberedZOrder) {
      if (window == active || GetParent(window) != client) continue;
      SetWindowPos(window, behind != 0 ? behind : kHwndTop, 0, 0, 0, 0,
                   kSwpNoMove | kSwpNoSize | kSwpNoActivate);
      behind = window;
    }
  }
  ForgetWindowZOrder();
}

void ForgetWindowZOrder() {
  delete g_rememberedZOrder;
  g_rememberedZOrder = nullptr;
}

void ForgetZOrderSetting() { g_zOrderSetting = -1; }

}  // namespace norvane
