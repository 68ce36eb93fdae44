// The MDI client over QMdiArea. The layer keeps the client's children in
// z-order in the client's record (top first) and its own idea of the active
// child, since Qt drops its active sub-window whenever the top-level window
// loses activation; Qt's own activations (a click on a sub-window) are
// followed through QMdiArea::subWindowActivated. A user's drag of a child's
// title bar or border reaches the child as kMsgSysCommand (kScMove or
// kScSize) before it starts, and its default handling returns when the
// button is released, with one kMsgMove for the place where it ended.

#include "Platform/ui/Mdi.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <map>

#include "Platform/core/AsciiCase.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

using ui_internal::Record;
using ui_internal::RememberNormalPlace;
using ui_internal::UiWindowRecord;

namespace {

// One per MDI client, from its kMsgCreate to its kMsgNcDestroy. The children's order is not here
// but in the client's window record.
struct MdiState {
  MenuHandle windowMenu = nullptr;
  // Only remembered, to be handed back by kMsgMdiSetMenu and kMsgMdiRefreshMenu.
  MenuHandle frameMenu = nullptr;
  // The children's ids run from here without gaps; AdoptMdiChild and MdiChildGone keep them so,
  // and the menu entries use them as command ids.
  uint32_t firstChildId = 0;
  WindowHandle active = 0;
  bool separatorAdded = false;  // the window menu ends with our separator and items
  // Set around our own calls that activate a sub-window, so the subWindowActivated signal they
  // cause is not followed as if it came from the user.
  bool activating = false;
  // Set once the client's kMsgDestroy has come: children that go after that get no successor, and
  // the menu is not rebuilt.
  bool destroying = false;
  // The frame is being activated: the area brings back the sub-window it
  // remembers, which need not be the active child.
  bool reactivating = false;
};

std::map<WindowHandle, MdiState>& States() {
  // Never freed, so it can still be used while static objects are torn down. Map entries do not
  // move, so a pointer from StateOf stays good while other clients come and go, until its own
  // client is erased.
  static auto* states = new std::map<WindowHandle, MdiState>();
  return *states;
}

// Null for a window that is not an MDI client, which is how ClientOf and IsMdiClient recognise
// one.
MdiState* StateOf(WindowHandle client) {
  auto it = States().find(client);
  return it == States().end() ? nullptr : &it->second;
}

QMdiArea* AreaOf(WindowHandle client) {
  UiWindowRecord* record = Record(client);
  return record == nullptr ? nullptr : qobject_cast<QMdiArea*>(record->widget.data());
}

// The sub-window around the child's own widget. Showing, maximising, stacking and placing a child
// are done on this frame, not on the widget.
QMdiSubWindow* FrameOf(WindowHandle child) {
  UiWindowRecord* record = Record(child);
  return record == nullptr ? nullptr : qobject_cast<QMdiSubWindow*>(record->frame.data());
}

// The user's drag of an MDI child's frame: the child, the system command
// it is, and the loop that runs until the button is released.
struct FrameDrag {
  WindowHandle child = 0;
  uint32_t command = 0;
  // True from the press to the release. A loop is there only while RunFrameDrag is waiting, so a
  // drag that is pressed but has no loop has not started yet.
  bool pressed = false;
  QPointer<QEventLoop> loop;
};
// A single record for all clients, as only one drag can run at a time; child tells whose it is.
FrameDrag g_frameDrag;

// Watches the presses on a sub-window's frame (outside the child's widget):
// the title bar starts a move, the border a resize.
class FrameDragWatcher final : public QObject {
 public:
  // Owned by the frame it watches, and so gone together with it.
  FrameDragWatcher(QMdiSubWindow* frame, WindowHandle child) : QObject(frame), child_(child) {}
  // Returns false on every path: Qt still gets each event and does the dragging itself, and the
  // filter only notes when it begins and ends.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* frame = qobject_cast<QMdiSubWindow*>(watched);
    if (frame == nullptr || frame->widget() == nullptr) return false;
    if (event->type() == QEvent::MouseButtonPress) {
      const auto* press = static_cast<QMouseEvent*>(event);
      const QRect inner = frame->widget()->geometry();
      const QPoint at = press->position().toPoint();
      // Leaves out other buttons, presses inside the child's widget, and a maximised frame.
      if (press->button() != Qt::LeftButton || inner.contains(at) || frame->isMaximized()) {
        return false;
      }
      // The border is as wide on every side as on the left.
      const int border = inner.left();
      // With the child's widget at (4, 28) and 200 wide, the border is 4. A press at (50, 10) is
      // on the title bar and gives kScMove; one at (2, 50) is on the border and gives kScSize.
      const bool titleBar =
          at.y() >= border && at.y() < inner.top() && at.x() >= border && at.x() <= inner.right();
      g_frameDrag = FrameDrag{child_, titleBar ? kScMove : kScSize, true, nullptr};
      // Once Qt has taken the press and begun its drag.
      const WindowHandle child = child_;
      // The zero timer runs after the present event has been dealt with. With the frame as its
      // context it is dropped if the frame is destroyed first, and the lambda holds the handle
      // rather than this.
      QTimer::singleShot(0, frame, [child] {
        // A plain click may be released before the timer runs, or another drag may have replaced
        // this one; no command is sent then.
        if (!g_frameDrag.pressed || g_frameDrag.child != child) return;
        SendMessage(child, kMsgSysCommand, g_frameDrag.command, 0);
      });
      return false;
    }
    if (event->type() == QEvent::MouseButtonRelease && g_frameDrag.child == child_) {
      g_frameDrag.pressed = false;
      // Lets RunFrameDrag return, which ends the kMsgSysCommand that is still being sent.
      if (g_frameDrag.loop != nullptr) g_frameDrag.loop->quit();
    }
    return false;
  }

 private:
  WindowHandle child_;
};

// kScMove and kScSize of a user's drag: the drag goes on until the button
// is released; the child hears where it was put once, at the end.
void RunFrameDrag(WindowHandle child) {
  // A kScMove or kScSize that no mouse drag stands behind does nothing, and a second one during a
  // drag does not start another loop.
  if (!g_frameDrag.pressed || g_frameDrag.child != child || g_frameDrag.loop != nullptr) return;
  // Waiting in a loop of its own keeps the caller's SendMessage from returning before the drag is
  // over, while Qt goes on handling the mouse.
  QEventLoop loop;
  g_frameDrag.loop = &loop;
  // A release the frame never hears (its grab taken away) ends it too.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &loop, [&loop] {
    if ((QGuiApplication::mouseButtons() & Qt::LeftButton) == 0) loop.quit();
  });
  watch.start(50);
  loop.exec();
  // Cleared before the move is told, so InUserFrameDrag already answers false when the child hears
  // of its new place. It also drops the pointer to the local loop.
  g_frameDrag = FrameDrag{};
  ui_internal::NoteWindowMoved(child);
}

// The child's parent if that is an MDI client, else 0. Comparing the result with a client is the
// test that a handle from a message is really one of its children.
WindowHandle ClientOf(WindowHandle child) {
  WindowHandle parent = GetParent(child);
  return StateOf(parent) != nullptr ? parent : 0;
}

void BringToTop(UiWindowRecord& client, WindowHandle child) {
  // Taking the child out first keeps it from being listed twice. One not listed yet is simply
  // added, which is how AdoptMdiChild enters a new child.
  std::erase(client.children, child);
  client.children.insert(client.children.begin(), child);
}

// Our items go at the end of the window menu: a separator, then "&n title"
// for the first children by id, the active one checked.
void RemoveListedChildren(MdiState& state) {
  MenuHandle menu = state.windowMenu;
  if (!IsMenu(menu)) return;
  // Runs backwards because deleting an item moves the later ones up; going forwards would skip the
  // item after each deletion.
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    const int id = GetMenuItemID(menu, i);
    // Our entries are known by their ids, so they are found wherever they stand and however many
    // there are.
    if (id >= static_cast<int>(state.firstChildId) &&
        id < static_cast<int>(state.firstChildId) + kMdiListedChildren) {
      DeleteMenu(menu, static_cast<uint32_t>(i), kMfByPosition);
    }
  }
  const int last = GetMenuItemCount(menu) - 1;
  MenuItemInfo info;
  info.mask = kMiimFType;
  // Done after the entries are gone, when our separator is the last item. It is deleted only if we
  // added one and the last item is a separator, so the menu's own items are kept.
  if (state.separatorAdded && last >= 0 &&
      GetMenuItemInfoW(menu, static_cast<uint32_t>(last), true, &info) &&
      info.type == kMftSeparator) {
    DeleteMenu(menu, static_cast<uint32_t>(last), kMfByPosition);
  }
  state.separatorAdded = false;
}

// Rebuilds the entries from scratch, so it can be called after any change to titles, ids or the
// active child. Without children the menu is left with neither entries nor separator.
void ListChildren(WindowHandle client) {
  MdiState* state = StateOf(client);
  UiWindowRecord* record = Record(client);
  if (state == nullptr || record == nullptr) return;
  RemoveListedChildren(*state);
  if (!IsMenu(state->windowMenu) || record->children.empty()) return;
  // Sorted in a copy, because the order of record->children is the z-order. Sorting by id keeps
  // the numbers steady while activations reorder the children.
  std::vector<WindowHandle> byId = record->children;
  std::sort(byId.begin(), byId.end(),
            [](WindowHandle a, WindowHandle b) { return GetDlgCtrlID(a) < GetDlgCtrlID(b); });
  AppendMenuW(state->windowMenu, kMfSeparator, 0, u"");
  state->separatorAdded = true;
  for (size_t i = 0; i < byId.size() && i < static_cast<size_t>(kMdiListedChildren); ++i) {
    std::u16string text = u"&";
    // A single character makes the number: i = 0 gives "&1 " and i = 8 gives "&9 ", the last that
    // is still a digit.
    text += static_cast<char16_t>(u'1' + i);
    text += u' ';
    text += GetWindowText(byId[i]);
    // The command id is the child's own id, by which DefFrameProc finds the child again when the
    // entry is chosen.
    AppendMenuW(state->windowMenu, byId[i] == state->active ? kMfChecked : kMfString,
                static_cast<uintptr_t>(GetDlgCtrlID(byId[i])), text);
  }
}

// Marks the frame's activation, during which the area reactivates a
// sub-window of its own choosing.
class ReactivationWatch final : public QObject {
 public:
  ReactivationWatch(QObject* parent, WindowHandle client) : QObject(parent), client_(client) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) {
      // An event filter runs before the watched object's own handling, so the mark is already set
      // when the area reacts to the event.
      if (MdiState* s = StateOf(client_)) s->reactivating = true;
      const WindowHandle client = client_;
      // Cleared from the event loop, after the activation has been dealt with. The state is looked
      // up again because the client may have been destroyed meanwhile.
      QTimer::singleShot(0, this, [client] {
        if (MdiState* s = StateOf(client)) s->reactivating = false;
      });
    }
    return false;
  }

 private:
  WindowHandle client_;
};

// The one way a child becomes active, whether by click, message, menu, focus or the loss of the
// previous one. It updates the record first, then Qt, then tells the two children, and rebuilds
// the menu last.
void Activate(WindowHandle client, WindowHandle child) {
  MdiState* state = StateOf(client);
  UiWindowRecord* record = Record(client);
  QMdiSubWindow* frame = FrameOf(child);
  // Stops recursion too: showing or activating the frame can give the child focus, whose handling
  // calls Activate again, and by then the child is already the active one.
  if (state == nullptr || record == nullptr || frame == nullptr || child == state->active) return;
  const WindowHandle previous = state->active;
  QMdiSubWindow* previousFrame = FrameOf(previous);
  // Read before anything changes: if the old child was maximised, the new one is maximised as
  // well.
  const bool maximised = previousFrame != nullptr && previousFrame->isMaximized();
  state->active = child;
  BringToTop(*record, child);
  state->activating = true;
  if (!frame->isVisible()) frame->show();
  if (QMdiArea* area = AreaOf(client)) area->setActiveSubWindow(frame);
  frame->raise();
  if (maximised && !frame->isMaximized()) {
    // The normal place has to be noted while the frame still has it; after showMaximized its
    // geometry is the maximised one.
    if (UiWindowRecord* held = Record(child)) RememberNormalPlace(*held);
    frame->showMaximized();
  }
  state->activating = false;
  // Both children get the same pair, the one left in wParam and the one entered in lParam, so each
  // can tell its part by comparing handles. The old one hears first, but a kMsgMdiGetActive sent
  // from either handler already answers the new child.
  if (previous != 0) SendMessage(previous, kMsgMdiActivate, previous, static_cast<LParam>(child));
  SendMessage(child, kMsgMdiActivate, previous, static_cast<LParam>(child));
  ListChildren(client);
}

// Qt's stacking order after it rearranged the sub-windows, top first.
void TakeQtStacking(WindowHandle client) {
  QMdiArea* area = AreaOf(client);
  UiWindowRecord* record = Record(client);
  if (area == nullptr || record == nullptr) return;
  std::vector<WindowHandle> order;
  const QList<QMdiSubWindow*> stacking = area->subWindowList(QMdiArea::StackingOrder);
  // Qt lists the topmost sub-window last while the record keeps the top first, so the list is read
  // backwards.
  for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
    WindowHandle child = WindowOfWidget((*it)->widget());
    if (child != 0 && std::find(record->children.begin(), record->children.end(), child) !=
                          record->children.end()) {
      order.push_back(child);
    }
  }
  // Taken over only if each recorded child was found; a partial list would make the rest disappear
  // from the record.
  if (order.size() == record->children.size()) record->children = order;
}

// Each child at three quarters of the client's size, one caption lower and
// further right than the one behind it; the active child stays on top.
void Cascade(WindowHandle client) {
  QMdiArea* area = AreaOf(client);
  UiWindowRecord* record = Record(client);
  if (area == nullptr || record == nullptr) return;
  const QSize room = area->viewport()->size();
  const int step = GetSystemMetrics(kSmCyCaption) + GetSystemMetrics(kSmCyFrame);
  int place = 0;
  // Goes from the bottom of the z-order to the top, so frames further in front lie lower and
  // further right. With a step of 30 and room of 800 by 600, the lowest is at (0, 0), the next at
  // (30, 30), each 600 by 450. The stacking itself is not changed.
  for (auto it = record->children.rbegin(); it != record->children.rend(); ++it) {
    QMdiSubWindow* frame = FrameOf(*it);
    // A hidden child is passed over without using up a place, so it leaves no gap in the cascade.
    if (frame == nullptr || !frame->isVisible()) continue;
    if (frame->isMaximized() || frame->isMinimized()) frame->showNormal();
    frame->setGeometry(place * step, place * step, room.width() * 3 / 4, room.height() * 3 / 4);
    ++place;
  }
}

// The list has the top child first, so the next one is the one below from and the previous one is
// the last. From A, B, C going on activates B and puts A last, giving B, C, A; going back from
// there picks A again. The answer is 0 with fewer than two children, or when from is last or not
// listed.
WindowHandle NextChild(WindowHandle client, WindowHandle from, bool previous) {
  UiWindowRecord* record = Record(client);
  if (record == nullptr || record->children.size() < 2) return 0;
  if (previous) return record->children.back();
  auto at = std::find(record->children.begin(), record->children.end(), from);
  if (at == record->children.end() || ++at == record->children.end()) return 0;
  return *at;
}

WindowHandle CreateChild(WindowHandle client, const MdiCreateStruct* create) {
  if (create == nullptr || create->className == nullptr) return 0;
  MdiCreateStruct copy = *create;
  // Created without kWsVisible, as the frame is shown only once creation has succeeded. The child
  // gets a pointer to the local copy as its creation parameter, which is good only during this
  // call.
  const WindowHandle child =
      CreateWindowEx(0, create->className, create->title, (create->style & ~kWsVisible) | kWsChild,
                     create->x, create->y, create->cx, create->cy, client, 0, &copy);
  if (child == 0) return 0;
  ShowWindow(child, kSwShowNormal);
  if ((create->style & kWsMaximize) != 0) {
    // Must come after the normal show and before maximising, so that restoring has a place to go
    // back to.
    if (UiWindowRecord* held = Record(child)) RememberNormalPlace(*held);
    if (QMdiSubWindow* frame = FrameOf(child)) frame->showMaximized();
  }
  Activate(client, child);
  return child;
}

LResult ClientProc(WindowHandle client, uint32_t message, WParam wParam, LParam lParam) {
  // Null before kMsgCreate has made the state, so the cases below test it.
  MdiState* state = StateOf(client);
  switch (message) {
    case kMsgCreate: {
      const auto* info = reinterpret_cast<const CreateInfo*>(lParam);
      MdiState fresh;
      // Without a creation parameter the client has no window menu and its ids start at 0.
      if (info != nullptr && info->createParam != nullptr) {
        const auto* create = static_cast<const ClientCreateStruct*>(info->createParam);
        fresh.windowMenu = create->windowMenu;
        fresh.firstChildId = create->firstChildId;
      }
      States()[client] = fresh;
      if (QMdiArea* area = AreaOf(client)) {
        area->installEventFilter(new ReactivationWatch(area, client));
        // With the area as context the connection ends when the area does. Only the handle is
        // captured, and the state is looked up at each signal.
        QObject::connect(area, &QMdiArea::subWindowActivated, area, [client](QMdiSubWindow* frame) {
          MdiState* s = StateOf(client);
          // Qt reports a null frame when it drops its active sub-window; ignoring that keeps our
          // active child.
          if (s == nullptr || s->activating || s->destroying || frame == nullptr) return;
          const WindowHandle child = WindowOfWidget(frame->widget());
          // The active child stays active across the frame's deactivation
          // (a dialog, another program), as the platform's MDI keeps it:
          // the area is put back onto it rather than followed.
          if (s->reactivating && s->active != 0 && child != s->active) {
            if (QMdiSubWindow* own = FrameOf(s->active)) {
              // The mark makes the signal from this very call return early instead of coming back
              // here.
              s->activating = true;
              if (QMdiArea* a = AreaOf(client)) a->setActiveSubWindow(own);
              s->activating = false;
              return;
            }
          }
          if (child != 0 && GetParent(child) == client) Activate(client, child);
        });
      }
      return 0;
    }
    case kMsgDestroy:
      // The entries leave the menu now, but the state itself stays until kMsgNcDestroy: children
      // destroyed in between still look it up and must find destroying set.
      if (state != nullptr) {
        RemoveListedChildren(*state);
        state->destroying = true;
      }
      return 0;
    case kMsgNcDestroy:
      States().erase(client);
      return 0;
    case kMsgMdiCreate:
      return static_cast<LResult>(
          CreateChild(client, reinterpret_cast<const MdiCreateStruct*>(lParam)));
    case kMsgMdiDestroy:
      // A handle that is not a child of this client is ignored, so the message cannot destroy some
      // other window.
      if (ClientOf(static_cast<WindowHandle>(wParam)) == client)
        DestroyWindow(static_cast<WindowHandle>(wParam));
      return 0;
    case kMsgMdiActivate:
      if (ClientOf(static_cast<WindowHandle>(wParam)) == client)
        Activate(client, static_cast<WindowHandle>(wParam));
      return 0;
    case kMsgMdiGetActive: {
      const WindowHandle active = state != nullptr ? state->active : 0;
      // lParam may point to a 32-bit flag that receives whether the active child is maximised; 0
      // means the caller does not ask.
      if (lParam != 0) {
        QMdiSubWindow* frame = FrameOf(active);
        *reinterpret_cast<int32_t*>(lParam) = frame != nullptr && frame->isMaximized() ? 1 : 0;
      }
      return static_cast<LResult>(active);
    }
    case kMsgMdiNext: {
      // wParam names the child to go on from, with 0 for the active one; a nonzero lParam asks for
      // the previous child.
      const WindowHandle from =
          wParam != 0 ? static_cast<WindowHandle>(wParam) : (state ? state->active : 0);
      const WindowHandle next = NextChild(client, from, lParam != 0);
      if (next == 0) return 0;
      Activate(client, next);
      // The one left goes behind the others.
      if (lParam == 0)
        SetWindowPos(from, kHwndBottom, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize | kSwpNoActivate);
      return 0;
    }
    case kMsgMdiCascade:
      Cascade(client);
      return 1;
    case kMsgMdiTile:
      if (QMdiArea* area = AreaOf(client)) {
        area->tileSubWindows();
        // Qt may restack the frames while tiling, so the record follows its order first; then the
        // active child is put back on top both in Qt and in the record.
        TakeQtStacking(client);
        if (QMdiSubWindow* frame = FrameOf(state != nullptr ? state->active : 0)) frame->raise();
        if (state != nullptr && state->active != 0) BringToTop(*Record(client), state->active);
      }
      return 1;
    case kMsgMdiSetMenu: {
      if (state == nullptr) return 0;
      MenuHandle previous = state->frameMenu;
      if (wParam != 0) state->frameMenu = reinterpret_cast<MenuHandle>(wParam);
      if (lParam != 0) {
        // Our entries have to leave the old window menu before it is replaced, since afterwards
        // nothing would remove them from it. A null menu in either parameter keeps the present
        // one.
        RemoveListedChildren(*state);
        state->windowMenu = reinterpret_cast<MenuHandle>(lParam);
      }
      ListChildren(client);
      return reinterpret_cast<LResult>(previous);
    }
    case kMsgMdiRefreshMenu:
      ListChildren(client);
      return state != nullptr ? reinterpret_cast<LResult>(state->frameMenu) : 0;
    case kMsgSetFocus:
      // The client does not keep the focus for itself: DefFrameProc gives it to the client, and
      // from here it goes on to the active child.
      if (state != nullptr && state->active != 0) SetFocus(state->active);
      return 0;
    default:
      return DefWindowProc(client, message, wParam, lParam);
  }
}

}  // namespace

namespace ui_internal {

bool InUserFrameDrag(WindowHandle child) {
  // True only while the loop runs, not between the press and the start of the command.
  return child != 0 && g_frameDrag.child == child && g_frameDrag.loop != nullptr;
}

bool IsMdiClient(const UiWindowRecord& record) { return StateOf(record.handle) != nullptr; }

void AdoptMdiChild(UiWindowRecord& client, UiWindowRecord& child, const CreateInfo& info) {
  QMdiArea* area = qobject_cast<QMdiArea*>(client.widget.data());
  MdiState* state = StateOf(client.handle);
  if (area == nullptr || state == nullptr || child.widget == nullptr) return;
  BringToTop(client, child.handle);  // a new child is on top
  // The child has just been added, so size - 1 is the number of children before it: the first gets
  // firstChildId, the third firstChildId + 2.
  child.id = state->firstChildId + static_cast<uint32_t>(client.children.size() - 1);
  QMdiSubWindow* frame = area->addSubWindow(child.widget);
  // Closing must not delete the frame behind the record's back; MdiChildGone disposes of it.
  frame->setAttribute(Qt::WA_DeleteOnClose, false);
  frame->setWindowTitle(QString::fromStdU16String(child.text));
  ui_internal::ShowClassIcon(child, frame);
  child.frame = frame;
  frame->installEventFilter(new FrameDragWatcher(frame, child.handle));
  const QSize room = area->viewport()->size();
  const int step = GetSystemMetrics(kSmCyCaption) + GetSystemMetrics(kSmCyFrame);
  // Each new child is placed one step further along, starting over after eight: with a step of 30
  // the second is at 30, the eighth at 210 and the ninth at 0 again.
  const int placed = static_cast<int>((client.children.size() - 1) % 8) * step;
  // A default width makes the height default too, and a default x does the same for y; a default
  // value in the height or y alone is not looked for.
  const int width = info.width != kCwUseDefault ? info.width : room.width() * 3 / 4;
  const int height = info.width != kCwUseDefault ? info.height : room.height() * 3 / 4;
  const int x = info.x != kCwUseDefault ? info.x : placed;
  const int y = info.x != kCwUseDefault ? info.y : placed;
  frame->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
  frame->hide();  // until the child is shown
}

void MdiChildGone(UiWindowRecord& client, UiWindowRecord& child) {
  MdiState* state = StateOf(client.handle);
  if (state == nullptr) return;
  // The child with the highest id takes the id that became free.
  const uint32_t highest = state->firstChildId + static_cast<uint32_t>(client.children.size());
  for (WindowHandle other : client.children) {
    UiWindowRecord* record = Record(other);
    if (record != nullptr && record->id == highest) record->id = child.id;
  }
  if (child.frame != nullptr) {
    child.frame->hide();
    // Deleted later from the event loop, as this may be running inside one of the frame's own
    // events; hiding it takes it off the screen at once.
    child.frame->deleteLater();
  }
  if (state->active == child.handle) {
    // Cleared first, so Activate sees no previous child and sends no message to the one that is
    // gone.
    state->active = 0;
    if (!state->destroying && !client.children.empty())
      Activate(client.handle, client.children.front());
  }
  // Needed even if another child was active, because an entry has gone and an id may have changed.
  if (!state->destroying) ListChildren(client.handle);
}

}  // namespace ui_internal

void RegisterMdiClientClass() {
  RegisterClassOnce(WindowClass{kMdiClientClass, ClientProc, 1});
  ui_internal::RegisterWidgetFactory(
      kMdiClientClass, [](UiWindowRecord&, const CreateInfo&, QWidget* parent) {
        auto* area = new QMdiArea(parent);
        // Activate carries the maximised state over itself, noting the normal place first, so Qt
        // is told not to do it.
        area->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, true);
        return static_cast<QWidget*>(area);
      });
}

WindowHandle FindMdiClient(WindowHandle frame) {
  for (WindowHandle child : GetChildWindows(frame)) {
    std::string name;
    if (GetWindowClassName(child, &name) && EqualsIgnoringAsciiCase(name, kMdiClientClass))
      return child;
  }
  return 0;
}

LResult DefFrameProc(WindowHandle frame, WindowHandle mdiClient, uint32_t message, WParam wParam,
                     LParam lParam) {
  MdiState* state = StateOf(mdiClient);
  switch (message) {
    case kMsgCommand: {
      if (state == nullptr) break;
      const uint32_t id = LowWord(wParam);
      // An id in the range that belongs to no child is not swallowed; it goes on to the checks
      // below and the default handling.
      if (id >= state->firstChildId && id < state->firstChildId + kMdiListedChildren) {
        for (WindowHandle child : GetChildWindows(mdiClient)) {
          if (static_cast<uint32_t>(GetDlgCtrlID(child)) == id) {
            SendMessage(mdiClient, kMsgMdiActivate, child, 0);
            return 0;
          }
        }
      }
      QMdiSubWindow* active = FrameOf(state->active);
      // Ids from 0xF000 up are system commands. While the active child is maximised they are meant
      // for it, so they are passed on as its kMsgSysCommand.
      if (id >= 0xF000 && active != nullptr && active->isMaximized()) {
        return SendMessage(state->active, kMsgSysCommand, wParam, lParam);
      }
      break;
    }
    case kMsgSize: {
      Rect area;
      // The client fills the frame's whole client area. A frame that wants room for bars must size
      // the client itself and not pass kMsgSize here.
      if (mdiClient != 0 && GetClientRect(frame, &area))
        MoveWindow(mdiClient, 0, 0, area.width(), area.height(), true);
      break;
    }
    case kMsgSetFocus:
      if (mdiClient != 0) SetFocus(mdiClient);
      return 0;
    default:
      break;
  }
  return DefWindowProc(frame, message, wParam, lParam);
}

LResult DefMDIChildProc(WindowHandle child, uint32_t message, WParam wParam, LParam lParam) {
  const WindowHandle client = ClientOf(child);
  QMdiSubWindow* frame = FrameOf(child);
  switch (message) {
    case kMsgSysCommand:
      // The low four bits are not part of the command, so 0xF012 is handled as 0xF010.
      switch (wParam & 0xFFF0) {
        case kScClose:
          // Sent as kMsgClose so that the child's own procedure can refuse. If that reaches the
          // default handling, the client is asked to destroy the child.
          SendMessage(child, kMsgClose, 0, 0);
          return 0;
        case kScMaximize:
          if (UiWindowRecord* held = Record(child)) RememberNormalPlace(*held);
          if (frame != nullptr) frame->showMaximized();
          return 0;
        case kScRestore:
          if (frame != nullptr) frame->showNormal();
          return 0;
        case kScMinimize:
          if (UiWindowRecord* held = Record(child)) RememberNormalPlace(*held);
          if (frame != nullptr) frame->showMinimized();
          return 0;
        case kScMove:
        case kScSize:
          RunFrameDrag(child);
          return 0;
        case kScNextWindow:
          SendMessage(client, kMsgMdiNext, child, 0);
          return 0;
        case kScPrevWindow:
          // The last argument is the direction: 1 asks the client for the previous child, 0 for
          // the next.
          SendMessage(client, kMsgMdiNext, child, 1);
          return 0;
        default:
          break;
      }
      break;
    case kMsgClose:
      if (client != 0) {
        SendMessage(client, kMsgMdiDestroy, child, 0);
        return 0;
      }
      break;
    case kMsgSetText: {
      // The new text must be stored before the menu is rebuilt, because ListChildren reads the
      // titles back from the windows.
      const LResult result = DefWindowProc(child, message, wParam, lParam);
      if (client != 0) ListChildren(client);
      return result;
    }
    case kMsgSetFocus: {
      MdiState* state = StateOf(client);
      // Focus that reaches a child by any route makes it the active one; the default handling
      // still follows.
      if (state != nullptr && state->active != child) Activate(client, child);
      break;
    }
    default:
      break;
  }
  return DefWindowProc(child, message, wParam, lParam);
}

bool TranslateMDISysAccel(WindowHandle mdiClient, const Msg* message) {
  MdiState* state = StateOf(mdiClient);
  if (state == nullptr || state->active == 0 || message == nullptr) return false;
  if (message->message != kMsgKeyDown && message->message != kMsgSysKeyDown) return false;
  // Needs Ctrl down and Alt up, a negative state meaning down. GetKeyState answers for the message
  // being handled, so a Ctrl released while this key waited in the queue still counts.
  if (GetKeyState(kVkControl) >= 0 || GetKeyState(kVkMenu) < 0) return false;
  constexpr uint32_t kVkF4 = 0x73;
  constexpr uint32_t kVkF6 = 0x75;
  uint32_t command = 0;
  switch (message->wParam) {
    case kVkF4:
      command = kScClose;
      break;
    case kVkF6:
    case kVkTab:
      // Shift reverses the direction, for Ctrl+F6 and Ctrl+Tab alike.
      command = GetKeyState(kVkShift) < 0 ? kScPrevWindow : kScNextWindow;
      break;
    default:
      return false;
  }
  // Goes through the child's system command, so the child can handle it before DefMDIChildProc
  // does. The true below tells the caller that the key is used up and needs no further handling.
  SendMessage(state->active, kMsgSysCommand, command, static_cast<LParam>(message->wParam));
  return true;
}

}  // namespace norvane
