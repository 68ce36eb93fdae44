#include "Platform/ui/DragDrop.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <utility>

#include "Platform/ui/DataTransfer.h"
#include "Platform/ui/DragDropTestSupport.h"
#include "Platform/ui/UiState.h"

namespace norvane {
namespace {

// The drag DoDragDrop runs: its MIME data, by which a drop on a registered
// target of this process knows it, and the effect that target answered.
// Qt deletes the QDrag once the target has said it has finished; on X11 a
// target of this process says so through the X server, and when that
// message is handled before the drag's loop ends, exec answers IgnoreAction
// whatever the drop did. The answer kept here is the drop's own.
struct OwnDrag {
  const QMimeData* mime = nullptr;
  bool dropped = false;
  DWORD effect = DROPEFFECT_NONE;
};

OwnDrag* g_ownDrag = nullptr;
DragExecutor g_executor = nullptr;

DWORD KeyStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  DWORD state = 0;
  if ((buttons & Qt::LeftButton) != 0) state |= MK_LBUTTON;
  if ((buttons & Qt::RightButton) != 0) state |= MK_RBUTTON;
  if ((buttons & Qt::MiddleButton) != 0) state |= MK_MBUTTON;
  if ((modifiers & Qt::ShiftModifier) != 0) state |= MK_SHIFT;
  if ((modifiers & Qt::ControlModifier) != 0) state |= MK_CONTROL;
  if ((modifiers & Qt::AltModifier) != 0) state |= MK_ALT;
  return state;
}

// Qt's drop actions have the effects' values.
DWORD EffectsOf(Qt::DropActions actions) {
  return static_cast<DWORD>(actions.toInt()) &
         (DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
}

Qt::DropAction ActionOf(DWORD effect) {
  if ((effect & DROPEFFECT_MOVE) != 0) return Qt::MoveAction;
  if ((effect & DROPEFFECT_COPY) != 0) return Qt::CopyAction;
  if ((effect & DROPEFFECT_LINK) != 0) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

// The drop target of a registered widget; the drag's data object lives
// from the enter to the leave or the drop.
class DropTargetFilter final : public QObject {
 public:
  DropTargetFilter(QWidget* widget, IDropTarget* target) : QObject(widget), target_(target) {
    target_->AddRef();
  }
  ~DropTargetFilter() override {
    forgetData();
    target_->Release();
  }
  IDropTarget* target() const { return target_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop: {
        auto* drag = static_cast<QDropEvent*>(event);
        const POINTL point = screenPoint(widget, drag->position().toPoint());
        const DWORD keys = KeyStateOf(drag->modifiers(), drag->buttons());
        DWORD effect = EffectsOf(drag->possibleActions());
        if (event->type() == QEvent::DragEnter) {
          forgetData();
          if (drag->mimeData() != nullptr) data_ = CreateMimeDataObject(*drag->mimeData());
          const HRESULT entered = target_->DragEnter(data_, keys, point, &effect);
          if (entered == S_FALSE) {
            // Left to the widgets around this one.
            forgetData();
            drag->ignore();
            return true;
          }
          if (FAILED(entered)) effect = DROPEFFECT_NONE;
          // Taken whatever the answer, so that the moves come.
          drag->setDropAction(ActionOf(effect));
          drag->accept();
          return true;
        }
        if (event->type() == QEvent::DragMove) {
          if (FAILED(target_->DragOver(keys, point, &effect))) effect = DROPEFFECT_NONE;
        } else {
          if (data_ == nullptr && drag->mimeData() != nullptr)
            data_ = CreateMimeDataObject(*drag->mimeData());
          if (FAILED(target_->Drop(data_, keys, point, &effect))) effect = DROPEFFECT_NONE;
          forgetData();
          if (g_ownDrag != nullptr && drag->mimeData() == g_ownDrag->mime) {
            g_ownDrag->dropped = true;
            g_ownDrag->effect = EffectsOf(ActionOf(effect));
          }
        }
        answer(drag, effect);
        return true;
      }
      case QEvent::DragLeave:
        (void)target_->DragLeave();  // nothing to undo when a target refuses a leave
        forgetData();
        return true;
      default:
        return QObject::eventFilter(watched, event);
    }
  }

 private:
  static POINTL screenPoint(QWidget* widget, QPoint at) {
    const QPoint screen = widget->mapToGlobal(at);
    return {screen.x(), screen.y()};
  }
  static void answer(QDropEvent* drag, DWORD effect) {
    const Qt::DropAction action = ActionOf(effect);
    drag->setDropAction(action);
    if (action == Qt::IgnoreAction)
      drag->ignore();
    else
      drag->accept();
  }
  void forgetData() {
    if (data_ != nullptr) data_->Release();
    data_ = nullptr;
  }

  IDropTarget* target_;
  IDataObject* data_ = nullptr;
};

QWidget* WidgetOf(WindowHandle window) {
  ui_internal::UiWindowRecord* record = ui_internal::Record(window);
  return record != nullptr ? record->widget.data() : nullptr;
}

// No moc here: the filter is found by its C++ type, not Qt's.
DropTargetFilter* FilterOf(QWidget* widget) {
  for (QObject* child : widget->children()) {
    if (auto* filter = dynamic_cast<DropTargetFilter*>(child)) return filter;
  }
  return nullptr;
}

// Asks the source at each key and button change of the drag; a cancel
// ends Qt's drag.
class DragSourceFilter final : public QObject {
 public:
  explicit DragSourceFilter(IDropSource* source) : source_(source) {}
  bool cancelled() const { return cancelled_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      const bool escape = type == QEvent::KeyPress && key->key() == Qt::Key_Escape;
      ask(escape, KeyStateOf(key->modifiers(), QApplication::mouseButtons()));
    } else if (type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      ask(false, KeyStateOf(mouse->modifiers(), mouse->buttons()));
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void ask(bool escape, DWORD keys) {
    if (cancelled_ || source_->QueryContinueDrag(escape ? 1 : 0, keys) != DRAGDROP_S_CANCEL) return;
    cancelled_ = true;
    QDrag::cancel();
  }

  IDropSource* source_;
  bool cancelled_ = false;
};

}  // namespace

void InstallDragExecutor(DragExecutor executor) { g_executor = executor; }

HRESULT RegisterDragDrop(WindowHandle window, IDropTarget* target) {
  if (target == nullptr) return E_INVALIDARG;
  QWidget* widget = WidgetOf(window);
  if (widget == nullptr) return DRAGDROP_E_INVALIDHWND;
  if (FilterOf(widget) != nullptr) return DRAGDROP_E_ALREADYREGISTERED;
  widget->setAcceptDrops(true);
  widget->installEventFilter(new DropTargetFilter(widget, target));
  return S_OK;
}

HRESULT RevokeDragDrop(WindowHandle window) {
  QWidget* widget = WidgetOf(window);
  if (widget == nullptr) return DRAGDROP_E_INVALIDHWND;
  DropTargetFilter* filter = FilterOf(widget);
  if (filter == nullptr) return DRAGDROP_E_NOTREGISTERED;
  widget->removeEventFilter(filter);
  delete filter;
  widget->setAcceptDrops(false);
  return S_OK;
}

IDropTarget* RegisteredDropTarget(WindowHandle window) {
  QWidget* widget = WidgetOf(window);
  DropTargetFilter* filter = widget != nullptr ? FilterOf(widget) : nullptr;
  if (filter == nullptr) return nullptr;
  filter->target()->AddRef();
  return filter->target();
}

QMimeData* MimeDataOfDataObject(IDataObject* data) {
  if (data == nullptr) return nullptr;
  IEnumFORMATETC* formats = nullptr;
  if (FAILED(data->EnumFormatEtc(DATADIR_GET, &formats)) || formats == nullptr) return nullptr;
  auto* mime = new QMimeData;
  FORMATETC format{};
  while (formats->Next(1, &format, nullptr) == S_OK) {
    FORMATETC asked{format.cfFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&asked, &medium))) continue;
    if (medium.tymed == TYMED_HGLOBAL)
      (void)PutBlockIntoMimeData(mime, format.cfFormat, medium.hGlobal);
    ReleaseStgMedium(&medium);
  }
  formats->Release();
  return mime;
}

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect) {
  if (effect != nullptr) *effect = DROPEFFECT_NONE;
  if (data == nullptr || source == nullptr || effect == nullptr) return E_INVALIDARG;
  QMimeData* mime = MimeDataOfDataObject(data);
  if (mime == nullptr) return E_FAIL;
  QObject* owner = QApplication::activeWindow();
  // Qt deletes the drag once it is over, on X11 when the target has said it
  // has finished, which for a target of this process may be before exec
  // returns: after exec the drag is looked at only through the guard.
  auto* drag = new QDrag(owner != nullptr ? owner : qApp);
  const QPointer<QDrag> alive(drag);
  drag->setMimeData(mime);
  // The source is the caller's only until this call returns.
  const QMetaObject::Connection feedback = QObject::connect(
      drag, &QDrag::actionChanged, drag,
      [source](Qt::DropAction action) { (void)source->GiveFeedback(EffectsOf(action)); });
  DragSourceFilter watch(source);
  qApp->installEventFilter(&watch);
  const Qt::DropActions actions = Qt::DropActions::fromInt(static_cast<int>(allowed & 7));
  OwnDrag own{mime};
  OwnDrag* const outer = std::exchange(g_ownDrag, &own);
  const Qt::DropAction taken =
      g_executor != nullptr ? g_executor(drag, actions) : drag->exec(actions, Qt::CopyAction);
  g_ownDrag = outer;
  qApp->removeEventFilter(&watch);
  if (!alive.isNull()) QObject::disconnect(feedback);
  // A drop on a target of this process is what its target answered.
  const DWORD done = own.dropped ? own.effect : EffectsOf(taken);
  if (watch.cancelled() || done == DROPEFFECT_NONE) return DRAGDROP_S_CANCEL;
  *effect = done;
  return DRAGDROP_S_DROP;
}

}  // namespace norvane
