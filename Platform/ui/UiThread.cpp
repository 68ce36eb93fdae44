// The UI thread's host: the platform's message loop run inside Qt's. Qt's
// keyboard and mouse events for the layer's windows are taken before any
// widget sees them and queued as key and mouse messages; a control gets the
// Qt event back when its message is dispatched to its default handling.

#include <QAbstractEventDispatcher>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>

#include "Platform/core/SoftAssert.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiThreadPost.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::ui_internal {

void WindowCreated(WindowHandle window, const CreateInfo& info);
void WindowDestroying(WindowHandle window);
void WindowDestroyed(WindowHandle window);

namespace {

// A Qt input event turned into a message, kept until the message reaches
// its control's default handling.
struct CapturedInput {
  WindowHandle window = 0;
  uint32_t message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
  QPointer<QObject> receiver;
  std::unique_ptr<QEvent> event;
  std::u16string text;              // of a key press, for TranslateMessage
  Qt::KeyboardModifiers modifiers;  // of a key event, as it arrived
  WindowHandle focus = 0;           // for a key event, the focus as it arrived
  bool retrieved = false;
};

// An input event for a widget that is not one of the layer's, kept back
// while a retrieval takes no input.
struct HeldInput {
  QPointer<QObject> receiver;
  std::unique_ptr<QEvent> event;
};

constexpr size_t kCapturedLimit = 256;

// A frame's menu bar (with a maximised child's buttons on it) and the frame
// of an MDI child (its title bar and borders) are Qt's own controls, as they
// are no part of a window's client area: their input goes to them, not to a
// window's procedure.
bool inWindowChrome(const QWidget* widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    if (widget->property(ui_internal::kWindowHandleProperty).isValid()) return false;
    if (qobject_cast<const QMenuBar*>(widget) != nullptr ||
        qobject_cast<const QMdiSubWindow*>(widget) != nullptr) {
      return true;
    }
    if (widget->isWindow()) return false;
  }
  return false;
}

bool takesQtInput(const QWidget* widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    if (widget->property(ui_internal::kQtInputProperty).toBool()) return true;
    if (widget->isWindow()) return false;
  }
  return false;
}

bool isInputEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
      return true;
    default:
      return false;
  }
}

WParam mouseKeyFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  WParam flags = 0;
  if (buttons & Qt::LeftButton) flags |= 0x0001;
  if (buttons & Qt::RightButton) flags |= 0x0002;
  if (modifiers & Qt::ShiftModifier) flags |= 0x0004;
  if (modifiers & Qt::ControlModifier) flags |= 0x0008;
  if (buttons & Qt::MiddleButton) flags |= 0x0010;
  return flags;
}

LParam pointLParam(int x, int y) {
  return static_cast<LParam>((static_cast<uint32_t>(x) & 0xFFFF) |
                             ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

uint32_t mouseMessage(QEvent::Type type, Qt::MouseButton button) {
  uint32_t base = button == Qt::RightButton    ? kMsgRButtonDown
                  : button == Qt::MiddleButton ? kMsgMButtonDown
                                               : kMsgLButtonDown;
  switch (type) {
    case QEvent::MouseButtonPress:
      return base;
    case QEvent::MouseButtonRelease:
      return base + 1;
    case QEvent::MouseButtonDblClick:
      return base + 2;
    default:
      return kMsgMouseMove;
  }
}

// A key event's modifiers and then its own key, into one record of the
// key state (Keyboard.h).
void noteKeyEvent(const QKeyEvent& key, void (*note)(uint32_t, bool)) {
  const Qt::KeyboardModifiers modifiers = key.modifiers();
  note(kVkShift, (modifiers & Qt::ShiftModifier) != 0);
  note(kVkControl, (modifiers & Qt::ControlModifier) != 0);
  note(kVkMenu, (modifiers & Qt::AltModifier) != 0);
  note(KeyCodeOfQtKey(key.key(), modifiers).virtualKey, key.type() == QEvent::KeyPress);
}

class UiHost final : public LoopHost, public QObject {
 public:
  UiHost() {
    qApp->installEventFilter(this);
    QObject::connect(
        qApp, &QGuiApplication::applicationStateChanged,
        [](Qt::ApplicationState state) { NoteApplicationActive(state == Qt::ApplicationActive); });
    pumpTimer_.setSingleShot(true);
    QObject::connect(&pumpTimer_, &QTimer::timeout, [this] { pump(); });
    refreshNotifiers();
  }

  void wait(const std::vector<pollfd>& fds, int timeoutMs, bool inputWanted) override {
    ++waitDepth_;
    // A modal loop run from inside a replayed event (a dialog opened by a
    // button's click) takes its own input again.
    int replaying = std::exchange(replayDepth_, 0);
    bool holding = holdInput_;
    holdInput_ = !inputWanted;
    if (inputWanted) releaseHeld();
    askWaitingPaints();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (timeoutMs != 0 && !anyReady(fds)) waitInQtLoop(fds, timeoutMs);
    holdInput_ = holding;
    replayDepth_ = replaying;
    --waitDepth_;
    if (waitDepth_ == 0) refreshNotifiers();
  }

  bool running() const override { return QCoreApplication::instance() != nullptr; }

  bool filterRetrieved(Msg* msg) override {
    if (msg->message >= kMsgKeyFirst && msg->message <= kMsgKeyLast) {
      followFocus(msg);
      bool up = msg->message == kMsgKeyUp || msg->message == kMsgSysKeyUp;
      if (msg->message != kMsgChar && msg->message != kMsgSysChar) noteRetrieved(*msg, up);
    }
    if (!RunGetMessageHooks(msg)) {
      dropCaptured(*msg);
      return false;
    }
    return true;
  }

  bool translate(const Msg* msg) override { return TranslateKey(msg); }

  bool defaultProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
                   LResult* result) override {
    return UiDefaultProc(window, message, wParam, lParam, result);
  }

  void windowCreated(WindowHandle window, const CreateInfo& info) override {
    WindowCreated(window, info);
    refreshNotifiers();  // the first window opened the post channel
  }
  void windowDestroying(WindowHandle window) override { WindowDestroying(window); }
  void windowDestroyed(WindowHandle window) override {
    std::erase_if(captured_, [&](const CapturedInput& c) { return c.window == window; });
    WindowDestroyed(window);
  }

  bool replay(UiWindowRecord& record, uint32_t message, WParam wParam, LParam lParam);
  std::u16string takeText(WindowHandle window, WParam wParam, LParam lParam) {
    for (CapturedInput& c : captured_) {
      if (c.window == window && c.wParam == wParam && c.lParam == lParam &&
          (c.message == kMsgKeyDown || c.message == kMsgSysKeyDown)) {
        return std::exchange(c.text, std::u16string());
      }
    }
    return {};
  }
  bool replaying() const { return replayDepth_ > 0; }

  // Input holds a paint back only when the retrieval running takes input
  // (outside one, Qt's own loop runs and the pump takes everything).
  bool paintMayRun() const {
    return immediatePaints_ > 0 || holdInput_ || !MessageLoop::inputWaiting();
  }
  void notePaintWaiting(WindowHandle window) {
    if (std::find(paintsWaiting_.begin(), paintsWaiting_.end(), window) == paintsWaiting_.end())
      paintsWaiting_.push_back(window);
  }
  void immediatePaint(int change) { immediatePaints_ += change; }

  void paintStarts(QWidget* top) { paintingTops_.push_back(top); }
  // A paint is done: the backing-store updates that waited for the
  // top-level windows no longer painting are asked for again, behind what
  // is queued now.
  void paintEnds() {
    paintingTops_.pop_back();
    if (paintingTops_.empty()) takeHeldForPaint();
    std::vector<QPointer<QObject>> waiting;
    std::erase_if(updatesWaiting_, [&](const QPointer<QObject>& target) {
      if (painting(target)) return false;
      waiting.push_back(target);
      return true;
    });
    for (const QPointer<QObject>& target : waiting) {
      if (target != nullptr) {
        QCoreApplication::postEvent(target, new QEvent(QEvent::UpdateRequest),
                                    Qt::LowEventPriority);
      }
    }
  }
  bool painting(const QObject* top) const {
    return std::find(paintingTops_.begin(), paintingTops_.end(), top) != paintingTops_.end();
  }

  int execDialog(QDialog& dialog) {
    bool finished = false;
    const QMetaObject::Connection connection =
        QObject::connect(&dialog, &QDialog::finished, [this, &finished] {
          if (!std::exchange(finished, true)) ++dialogsEnding_;
        });
    const int result = dialog.exec();
    QObject::disconnect(connection);
    if (finished) --dialogsEnding_;
    refreshNotifiers();
    return result;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    QEvent::Type type = event->type();
    if (type == QEvent::UpdateRequest && painting(watched)) {
      // Brought up to date once the window's paint is over (UiState.h).
      if (std::find(updatesWaiting_.begin(), updatesWaiting_.end(), watched) ==
          updatesWaiting_.end()) {
        updatesWaiting_.emplace_back(watched);
      }
      return true;
    }
    if (type == QEvent::ShortcutOverride) {
      // The dialog manager does mnemonics and accelerators: Qt's own
      // shortcuts never fire on the layer's windows.
      if (!watched->isWidgetType()) return false;
      if (WindowOfWidgetOrParents(static_cast<QWidget*>(watched)) == 0) return false;
      if (takesQtInput(static_cast<QWidget*>(watched))) return false;
      event->accept();
      return true;
    }
    if (type == QEvent::Move && watched->isWidgetType()) {
      noteMoved(static_cast<QWidget*>(watched));
      return false;
    }
    if ((type == QEvent::WindowActivate || type == QEvent::WindowDeactivate) &&
        watched->isWidgetType()) {
      noteActivation(static_cast<QWidget*>(watched), type == QEvent::WindowActivate);
      return false;
    }
    if (!isInputEvent(type) || replayDepth_ > 0 || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (painting(widget->window())) {
      // Input that comes while its window paints joins the queue once the
      // paint is over (UiState.h).
      heldForPaint_.push_back(
          HeldInput{QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone())});
      return true;
    }
    // A key queued as a message counts for GetKeyState once retrieved; one
    // that is not, now.
    const QKeyEvent* key = type == QEvent::KeyPress || type == QEvent::KeyRelease
                               ? static_cast<QKeyEvent*>(event)
                               : nullptr;
    auto notQueued = [key] {
      if (key != nullptr) noteKeyEvent(*key, NoteRetrievedKeyState);
    };
    if (key != nullptr) {
      noteKeyEvent(*key, NoteArrivedKeyState);
    } else if (type != QEvent::Wheel) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      NoteKeyState(kVkLButton, (mouse->buttons() & Qt::LeftButton) != 0);
      NoteKeyState(kVkRButton, (mouse->buttons() & Qt::RightButton) != 0);
      NoteKeyState(kVkMButton, (mouse->buttons() & Qt::MiddleButton) != 0);
    }
    if (inWindowChrome(widget) || takesQtInput(widget)) {
      notQueued();
      return false;
    }
    WindowHandle window = WindowOfWidgetOrParents(widget);
    if (window == 0) {
      notQueued();
      if (!holdInput_) return false;
      held_.push_back(
          HeldInput{QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone())});
      return true;
    }
    UiWindowRecord* record = Record(window);
    // The mouse over a disabled child is its enabled parent's.
    while (type != QEvent::KeyPress && type != QEvent::KeyRelease && record != nullptr &&
           record->widget != nullptr && !record->widget->isEnabled() &&
           (record->style & kWsChild) != 0 && record->parent != 0) {
      window = record->parent;
      record = Record(window);
    }
    if (record == nullptr || record->widget == nullptr || !record->widget->isEnabled()) {
      notQueued();
      return true;  // input for a disabled window is dropped
    }
    if (!capture(window, *record, widget, event)) notQueued();
    return true;
  }

 private:
  static bool anyReady(std::vector<pollfd> fds) { return ::poll(fds.data(), fds.size(), 0) > 0; }

  void waitInQtLoop(const std::vector<pollfd>& fds, int timeoutMs) {
    QEventLoop loop;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    for (const pollfd& p : fds) {
      auto kind = (p.events & POLLOUT) != 0 ? QSocketNotifier::Write : QSocketNotifier::Read;
      auto notifier = std::make_unique<QSocketNotifier>(p.fd, kind);
      QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
      notifiers.push_back(std::move(notifier));
    }
    QTimer timer;
    timer.setSingleShot(true);
    if (timeoutMs > 0) {
      QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
      timer.start(timeoutMs);
    }
    loop.exec();
  }

  // A retrieved key message: the modifiers its event had as it arrived,
  // then its own key (the earliest captured event the message came from).
  void noteRetrieved(const Msg& msg, bool up) {
    for (CapturedInput& c : captured_) {
      if (!c.retrieved && c.window == msg.window && c.message == msg.message &&
          c.wParam == msg.wParam && c.lParam == msg.lParam) {
        c.retrieved = true;
        NoteRetrievedKeyState(kVkShift, (c.modifiers & Qt::ShiftModifier) != 0);
        NoteRetrievedKeyState(kVkControl, (c.modifiers & Qt::ControlModifier) != 0);
        NoteRetrievedKeyState(kVkMenu, (c.modifiers & Qt::AltModifier) != 0);
        break;
      }
    }
    NoteRetrievedKeyState(static_cast<uint32_t>(msg.wParam), !up);
  }

  // A key goes to the window that has the focus when it is taken from the
  // queue, not when it came: a key that came to the focus while one before
  // it (a mnemonic, a Tab) still waited follows the focus that one moved.
  // Only within the window the key came to.
  void followFocus(Msg* msg) {
    const WindowHandle focus = GetFocus();
    if (focus == 0 || focus == msg->window || GetTopLevel(focus) != GetTopLevel(msg->window)) {
      return;
    }
    UiWindowRecord* record = Record(focus);
    if (record == nullptr || record->widget == nullptr) return;
    for (CapturedInput& c : captured_) {
      if (!c.retrieved && c.window == msg->window && c.message == msg->message &&
          c.wParam == msg->wParam && c.lParam == msg->lParam) {
        if (c.focus != c.window) return;  // not sent to the focus, or it has not moved
        c.window = focus;
        c.receiver =
            record->widget->focusProxy() ? record->widget->focusProxy() : record->widget.data();
        msg->window = focus;
        return;
      }
    }
  }

  // Whether the event went into the queue as a message.
  bool capture(WindowHandle window, UiWindowRecord& record, QWidget* receiver, QEvent* event) {
    CapturedInput input;
    input.window = window;
    input.receiver = receiver;
    input.event.reset(event->clone());
    QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      KeyCode code = KeyCodeOfQtKey(key->key(), key->modifiers());
      if (code.virtualKey == 0) return false;
      bool alt = (key->modifiers() & Qt::AltModifier) != 0;
      bool control = (key->modifiers() & Qt::ControlModifier) != 0;
      bool up = type == QEvent::KeyRelease;
      input.message = KeyMessageNumber(code, alt, control, up);
      input.wParam = code.virtualKey;
      input.lParam = KeyMessageLParam(code, alt, key->isAutoRepeat(), up);
      if (!up) input.text = key->text().toStdU16String();
      input.modifiers = key->modifiers();
      input.focus = GetFocus();
    } else if (type == QEvent::Wheel) {
      auto* wheel = static_cast<QWheelEvent*>(event);
      input.message = kMsgMouseWheel;
      QPoint global = wheel->globalPosition().toPoint();
      input.wParam = mouseKeyFlags(wheel->buttons(), wheel->modifiers()) |
                     (static_cast<WParam>(static_cast<uint16_t>(wheel->angleDelta().y())) << 16);
      input.lParam = pointLParam(global.x(), global.y());
    } else {
      auto* mouse = static_cast<QMouseEvent*>(event);
      QWidget* top = record.widget->window();
      const QPoint inTop = receiver->mapTo(top, mouse->position().toPoint());
      const QPoint global = receiver->mapToGlobal(mouse->position().toPoint());
      const LParam point = pointLParam(global.x(), global.y());
      input.message = mouseMessage(type, mouse->button());
      // A window that holds the mouse captured gets it over any window but
      // itself and those it lies in (there the window found takes it, as
      // a transparent child hands it on), in its own client coordinates,
      // and activates nothing.
      const WindowHandle held = GetCapture();
      UiWindowRecord* holder = held != 0 ? Record(held) : nullptr;
      const PointerTarget found = transparentPassedOver(window, point);
      if (holder != nullptr && holder->widget != nullptr && !liesIn(held, found.window)) {
        input.window = window = held;
        const QPoint at = holder->widget->mapFromGlobal(global);
        input.wParam = mouseKeyFlags(mouse->buttons(), mouse->modifiers());
        input.lParam = pointLParam(at.x(), at.y());
        NotePointerOver(receiver);
      } else {
        const PointerTarget& under = found;
        input.window = window = under.window;
        UiWindowRecord* target = Record(window);
        if (target == nullptr || target->widget == nullptr) return false;
        const QPoint at = target->widget->mapFrom(top, inTop);
        input.wParam = mouseKeyFlags(mouse->buttons(), mouse->modifiers());
        input.lParam = pointLParam(at.x(), at.y());
        const bool eaten = type == QEvent::MouseButtonPress && pressEaten(window, input.message);
        chooseCursor(under, receiver, point, input.message);
        if (eaten || !IsWindow(window)) return false;
      }
    }
    if (captured_.size() >= kCapturedLimit) captured_.pop_front();
    // The window is this thread's: it was found above.
    const PlatformStatus queued = MessageLoop::postInput(
        Msg{window, input.message, input.wParam, input.lParam, GetTickCount()});
    NORVANE_ASSERT(queued == kPlatformOk, return false);
    captured_.push_back(std::move(input));
    return true;
  }

  // Whether window is outer or lies inside it.
  static bool liesIn(WindowHandle window, WindowHandle outer) {
    for (WindowHandle w = window; w != 0; w = GetParent(w))
      if (w == outer) return true;
    return false;
  }

  // The window that takes mouse input at a point, with its answer to the
  // hit test when the walk asked it (a top-level window is not asked).
  struct PointerTarget {
    WindowHandle window = 0;
    std::optional<LResult> hit;
  };

  // The window that takes mouse input at a screen point over window: a child
  // that answers kHtTransparent to the hit test passes it to its parent.
  static PointerTarget transparentPassedOver(WindowHandle window, LParam point) {
    for (int depth = 0; depth < 64; ++depth) {
      UiWindowRecord* record = Record(window);
      if (record == nullptr || (record->style & kWsChild) == 0 || record->parent == 0) break;
      const LResult hit = SendMessage(window, kMsgNcHitTest, 0, point);
      if (hit != kHtTransparent) return PointerTarget{window, hit};
      window = record->parent;
    }
    return PointerTarget{window, std::nullopt};
  }

  // Each mouse message first lets the window that gets it choose the
  // cursor, unless a window has the mouse captured. The hit-test code is the
  // walk's answer, so that the window is asked once a message.
  static void chooseCursor(const PointerTarget& under, QWidget* receiver, LParam point,
                           uint32_t message) {
    NotePointerOver(receiver);
    const WindowHandle window = under.window;
    if (GetCapture() != 0 || !IsWindow(window)) return;
    const LResult hit = under.hit ? *under.hit : SendMessage(window, kMsgNcHitTest, 0, point);
    SendMessage(window, kMsgSetCursor, window,
                static_cast<LParam>(MakeWParam(static_cast<uint32_t>(hit) & 0xFFFF, message)));
  }

  // A top-level window of the layer became the active window or stopped
  // being it: kMsgActivate tells it (Qt tells every widget inside too,
  // which the layer's child windows do not hear).
  static void noteActivation(QWidget* widget, bool active) {
    if (!widget->isWindow()) return;
    const WindowHandle window = WindowOfWidgetOrParents(widget);
    const UiWindowRecord* record = Record(window);
    if (record == nullptr || (record->style & kWsChild) != 0) return;
    if (active) NoteKeysAtActivation();
    SendMessage(window, kMsgActivate, active ? kWaActive : kWaInactive, 0);
  }

  // A window's widget, or an MDI child's sub-window frame, has moved.
  static void noteMoved(QWidget* widget) {
    QVariant handle = widget->property(kWindowHandleProperty);
    if (!handle.isValid()) {
      auto* frame = qobject_cast<QMdiSubWindow*>(widget);
      if (frame == nullptr || frame->widget() == nullptr) return;
      handle = frame->widget()->property(kWindowHandleProperty);
      if (!handle.isValid()) return;
    }
    NoteWindowMoved(handle.toUInt());
  }

  // The MDI child (a child of an MDI client) that holds window, or 0.
  static WindowHandle mdiChildOf(WindowHandle window) {
    std::string name;
    for (WindowHandle w = window; w != 0; w = GetParent(w)) {
      UiWindowRecord* record = Record(w);
      if (record == nullptr || (record->style & kWsChild) == 0) return 0;
      if (GetWindowClassName(record->parent, &name) && name == kMdiClientClass) return w;
    }
    return 0;
  }

  // A press that would activate its window first asks it with
  // kMsgMouseActivate; true when the answer eats the press. An activating
  // answer activates the top-level window and the MDI child here, since an
  // eaten press never reaches the widgets that would.
  static bool pressEaten(WindowHandle window, uint32_t message) {
    const WindowHandle top = GetTopLevel(window);
    const WindowHandle child = mdiChildOf(window);
    const WindowHandle client = child != 0 ? GetParent(child) : 0;
    const bool topInactive = GetActiveWindow() != top;
    const bool childInactive = child != 0 && static_cast<WindowHandle>(SendMessage(
                                                 client, kMsgMdiGetActive, 0, 0)) != child;
    if (!topInactive && !childInactive) return false;
    const LResult answer = SendMessage(window, kMsgMouseActivate, top,
                                       static_cast<LParam>(MakeWParam(kHtClient, message)));
    if (answer == kMaActivate || answer == kMaActivateAndEat) {
      UiWindowRecord* topRecord = Record(top);
      if (topInactive && topRecord != nullptr && topRecord->widget != nullptr) {
        topRecord->widget->activateWindow();
        QApplication::setActiveWindow(topRecord->widget);
      }
      if (childInactive && IsWindow(child)) SendMessage(client, kMsgMdiActivate, child, 0);
    }
    return answer == kMaActivateAndEat || answer == kMaNoActivateAndEat;
  }

  void dropCaptured(const Msg& msg) {
    for (auto it = captured_.begin(); it != captured_.end(); ++it) {
      if (it->window == msg.window && it->message == msg.message && it->wParam == msg.wParam &&
          it->lParam == msg.lParam) {
        captured_.erase(it);
        return;
      }
    }
  }

  void releaseHeld() { repost(&held_); }

  // The input held while its window painted, in the order it came: queued
  // as messages now (or handed to Qt, when it is Qt's own).
  void takeHeldForPaint() {
    std::vector<HeldInput> held;
    held.swap(heldForPaint_);
    for (HeldInput& h : held) {
      if (h.receiver != nullptr && !eventFilter(h.receiver, h.event.get()))
        QCoreApplication::postEvent(h.receiver, h.event.release());
    }
  }

  static void repost(std::vector<HeldInput>* events) {
    std::vector<HeldInput> held;
    held.swap(*events);
    for (HeldInput& h : held) {
      if (h.receiver != nullptr) QCoreApplication::postEvent(h.receiver, h.event.release());
    }
  }

  // Qt's own loop is running (no retrieval of the thread waits): the
  // thread's messages are dispatched from here. A message that ends a Qt
  // dialog (its Enter, say) leaves those behind it to the loop the dialog
  // returns to.
  void pump() {
    if (waitDepth_ > 0 || pumping_ || dialogsEnding_ > 0) return;
    pumping_ = true;
    releaseHeld();
    Msg msg;
    while (dialogsEnding_ == 0 && PeekMessage(&msg, 0, 0, 0, kPeekRemove)) {
      if (msg.message == kMsgQuit) {
        QCoreApplication::exit(static_cast<int>(msg.wParam));
        break;
      }
      WindowHandle top = GetTopLevel(msg.window);
      UiWindowRecord* record = Record(top);
      if (record != nullptr && record->isDialog && IsDialogMessage(top, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    pumping_ = false;
    askWaitingPaints();
    refreshNotifiers();
  }

  // The paints held back for waiting input are asked of Qt again once it
  // has been taken.
  void askWaitingPaints() {
    if (paintsWaiting_.empty() || !paintMayRun()) return;
    std::vector<WindowHandle> waiting;
    waiting.swap(paintsWaiting_);
    for (WindowHandle window : waiting) {
      UiWindowRecord* record = Record(window);
      if (record != nullptr && record->widget != nullptr && !record->updateRegion.isEmpty())
        record->widget->update(record->updateRegion);
    }
  }

  void refreshNotifiers() {
    std::vector<pollfd> fds = MessageLoop::pollSet();
    bool same = fds.size() == watchedFds_.size();
    for (size_t i = 0; same && i < fds.size(); ++i) {
      same = fds[i].fd == watchedFds_[i].fd && fds[i].events == watchedFds_[i].events;
    }
    if (!same) {
      notifiers_.clear();
      for (const pollfd& p : fds) {
        auto kind = (p.events & POLLOUT) != 0 ? QSocketNotifier::Write : QSocketNotifier::Read;
        auto notifier = std::make_unique<QSocketNotifier>(p.fd, kind);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { pump(); });
        notifiers_.push_back(std::move(notifier));
      }
      watchedFds_ = fds;
    }
    int due = MessageLoop::nextTimerDue();
    if (due < 0) {
      pumpTimer_.stop();
    } else {
      pumpTimer_.start(due);
    }
  }

  int waitDepth_ = 0;
  int replayDepth_ = 0;
  bool holdInput_ = false;
  bool pumping_ = false;
  int dialogsEnding_ = 0;                          // Qt dialogs done whose loops have not returned
  std::vector<QPointer<QWidget>> paintingTops_;    // of the paint messages running
  int immediatePaints_ = 0;                        // paints asked for at once (UpdateWindow)
  std::vector<WindowHandle> paintsWaiting_;        // held back by waiting input
  std::vector<QPointer<QObject>> updatesWaiting_;  // backing stores to update after them
  std::deque<CapturedInput> captured_;
  std::vector<HeldInput> held_;
  std::vector<HeldInput> heldForPaint_;  // for top-level windows that paint
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
  std::vector<pollfd> watchedFds_;
  QTimer pumpTimer_;
};

UiHost* g_host = nullptr;

// A key or mouse event made from a message that code sent (no Qt event
// made it).
std::unique_ptr<QEvent> madeUpEvent(UiWindowRecord& record, uint32_t message, WParam wParam,
                                    LParam lParam) {
  if (message >= kMsgKeyFirst && message <= kMsgKeyLast) {
    bool keypad = false;
    int qtKey = QtKeyOfVirtualKey(static_cast<uint32_t>(wParam), &keypad);
    Qt::KeyboardModifiers modifiers = keypad ? Qt::KeypadModifier : Qt::NoModifier;
    if (GetKeyState(kVkShift) < 0) modifiers |= Qt::ShiftModifier;
    if (GetKeyState(kVkControl) < 0) modifiers |= Qt::ControlModifier;
    bool up = message == kMsgKeyUp || message == kMsgSysKeyUp;
    if (qtKey == 0) return nullptr;
    return std::make_unique<QKeyEvent>(up ? QEvent::KeyRelease : QEvent::KeyPress, qtKey,
                                       modifiers);
  }
  QEvent::Type type;
  Qt::MouseButton button = Qt::LeftButton;
  switch (message) {
    case kMsgLButtonDown:
      type = QEvent::MouseButtonPress;
      break;
    case kMsgLButtonUp:
      type = QEvent::MouseButtonRelease;
      break;
    case kMsgLButtonDoubleClick:
      type = QEvent::MouseButtonDblClick;
      break;
    case kMsgRButtonDown:
      type = QEvent::MouseButtonPress;
      button = Qt::RightButton;
      break;
    case kMsgRButtonUp:
      type = QEvent::MouseButtonRelease;
      button = Qt::RightButton;
      break;
    default:
      return nullptr;
  }
  QPointF at(static_cast<int16_t>(LowWord(static_cast<uintptr_t>(lParam))),
             static_cast<int16_t>(HighWord(static_cast<uintptr_t>(lParam))));
  Qt::MouseButtons buttons =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  return std::make_unique<QMouseEvent>(type, at, record.widget->mapToGlobal(at), button, buttons,
                                       Qt::NoModifier);
}

bool UiHost::replay(UiWindowRecord& record, uint32_t message, WParam wParam, LParam lParam) {
  bool input = (message >= kMsgKeyFirst && message <= kMsgKeyLast) ||
               (message >= kMsgMouseFirst && message <= kMsgMouseLast);
  if (!input || record.widget == nullptr) return false;
  QPointer<QObject> receiver;
  std::unique_ptr<QEvent> event;
  for (auto it = captured_.begin(); it != captured_.end(); ++it) {
    if (it->window == record.handle && it->message == message && it->wParam == wParam &&
        it->lParam == lParam) {
      receiver = it->receiver;
      event = std::move(it->event);
      // Older input of this window that never got here was taken by the
      // dialog manager or a hook.
      captured_.erase(captured_.begin(), it + 1);
      break;
    }
  }
  if (message == kMsgChar || message == kMsgSysChar) {
    if (message == kMsgSysChar) return true;
    QWidget* target =
        record.widget->focusProxy() ? record.widget->focusProxy() : record.widget.data();
    QString text(QChar(static_cast<char16_t>(wParam)));
    event = std::make_unique<QKeyEvent>(QEvent::KeyPress, 0, Qt::NoModifier, text);
    receiver = target;
  } else if (event != nullptr && event->type() == QEvent::KeyPress) {
    // The characters come with kMsgChar after TranslateMessage.
    auto* key = static_cast<QKeyEvent*>(event.get());
    event = std::make_unique<QKeyEvent>(QEvent::KeyPress, key->key(), key->modifiers(), QString(),
                                        key->isAutoRepeat());
  } else if (event == nullptr) {
    event = madeUpEvent(record, message, wParam, lParam);
    receiver = record.widget->focusProxy() ? record.widget->focusProxy() : record.widget.data();
    // A scroll area (a multi-line edit) takes the mouse on its viewport.
    auto* area = qobject_cast<QAbstractScrollArea*>(receiver.data());
    if (event != nullptr && area != nullptr && area->viewport() != nullptr &&
        (message >= kMsgMouseFirst && message <= kMsgMouseLast)) {
      auto* mouse = static_cast<QMouseEvent*>(event.get());
      const QPointF inside = area->viewport()->mapFrom(area, mouse->position().toPoint());
      event = std::make_unique<QMouseEvent>(mouse->type(), inside, mouse->globalPosition(),
                                            mouse->button(), mouse->buttons(), mouse->modifiers());
      receiver = area->viewport();
    }
  }
  if (event == nullptr || receiver == nullptr) return true;
  ++replayDepth_;
  QCoreApplication::sendEvent(receiver, event.get());
  --replayDepth_;
  return true;
}

}  // namespace

bool ReplayInputToWidget(UiWindowRecord& record, uint32_t message, WParam wParam, LParam lParam) {
  return g_host != nullptr && g_host->replay(record, message, wParam, lParam);
}

bool Replaying() { return g_host != nullptr && g_host->replaying(); }

bool PaintMayRunNow() { return g_host == nullptr || g_host->paintMayRun(); }

void NotePaintWaiting(WindowHandle window) {
  if (g_host != nullptr) g_host->notePaintWaiting(window);
}

ImmediatePaintScope::ImmediatePaintScope() {
  if (g_host != nullptr) g_host->immediatePaint(1);
}

ImmediatePaintScope::~ImmediatePaintScope() {
  if (g_host != nullptr) g_host->immediatePaint(-1);
}

WindowPaintScope::WindowPaintScope(QWidget* widget) {
  if (g_host != nullptr) g_host->paintStarts(widget->window());
}

WindowPaintScope::~WindowPaintScope() {
  if (g_host != nullptr) g_host->paintEnds();
}

int ExecQtDialog(QDialog& dialog) {
  return g_host != nullptr ? g_host->execDialog(dialog) : dialog.exec();
}

std::u16string TakeKeyText(WindowHandle window, WParam wParam, LParam lParam) {
  return g_host == nullptr ? std::u16string() : g_host->takeText(window, wParam, lParam);
}

}  // namespace norvane::ui_internal

namespace norvane {

namespace {

std::atomic<QThread*> uiThread{nullptr};

}  // namespace

PlatformStatus AttachUiThread() {
  using namespace ui_internal;
  if (qApp == nullptr || QThread::currentThread() != qApp->thread()) return kPlatformWrongThread;
  if (g_host != nullptr) return kPlatformOk;
  uiThread = QThread::currentThread();
  g_host = new UiHost();  // lives as long as the process
  MessageLoop::setHost(g_host);
  RegisterBuiltInControls();
  RegisterDialogClass();
  RegisterMdiClientClass();
  return kPlatformOk;
}

bool OnUiThread() {
  QThread* const thread = uiThread.load();
  return thread != nullptr && QThread::currentThread() == thread;
}

bool PostToUiThread(std::function<void()> task) {
  if (uiThread.load() == nullptr || qApp == nullptr || !task) return false;
  return QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
}

void WaitMessage() {
  Msg msg;
  if (PeekMessage(&msg, 0, 0, 0, kPeekNoRemove)) return;
  std::vector<pollfd> fds = MessageLoop::pollSet();
  int due = MessageLoop::nextTimerDue();
  if (ui_internal::g_host != nullptr) ui_internal::g_host->wait(fds, due, true);
}

}  // namespace norvane
