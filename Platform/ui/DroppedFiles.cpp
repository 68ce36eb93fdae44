/*
 * Turns files dropped on a widget into the drop message and the handle-based queries that Windows
 * code expects. A filter installed on the widget collects the local paths of a drop, stores them
 * under a new handle and sends that handle to the window. The paths stay in a shared map until
 * DragFinish removes them.
 */
#include "Platform/ui/DroppedFiles.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <map>

#include "Platform/ui/DragDrop.h"
#include "Platform/ui/UiState.h"

namespace norvane {
namespace {

// Created on first use and never destroyed, so it outlives static destruction at exit.
std::map<DropHandle, std::vector<std::string>>& drops() {
  static auto* map = new std::map<DropHandle, std::vector<std::string>>();
  return *map;
}

// Keeps the order of the URLs and skips those that are not local files; null data gives an empty
// list.
std::vector<std::string> localFiles(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

class DropFilter final : public QObject {
 public:
  DropFilter(QObject* parent, WindowHandle window) : QObject(parent), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A drop target registered on the window takes its drags, files too.
    if (IDropTarget* target = RegisteredDropTarget(window_)) {
      target->Release();
      return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // Qt's drag enter and move events both derive from QDropEvent, so one cast serves both.
      auto* drag = static_cast<QDropEvent*>(event);
      if (!localFiles(drag->mimeData()).empty()) {
        drag->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      if (DropLocalFiles(window_, localFiles(drop->mimeData()))) {
        drop->acceptProposedAction();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  WindowHandle window_;
};

}  // namespace

bool DragAcceptFiles(WindowHandle window, bool accept) {
  ui_internal::UiWindowRecord* record = ui_internal::Record(window);
  if (record == nullptr || record->widget == nullptr) return false;
  QWidget* widget = record->widget;
  // No moc here: the filter is found by its C++ type, not Qt's.
  const QObjectList children = widget->children();
  for (QObject* child : children) {
    if (auto* old = dynamic_cast<DropFilter*>(child)) {
      widget->removeEventFilter(old);
      // Deletion is deferred because a handler of the drop message may call this while the filter
      // is still running. Detaching it keeps a second call from finding it again.
      old->deleteLater();
      old->setParent(nullptr);
    }
  }
  widget->setAcceptDrops(accept);
  if (accept) widget->installEventFilter(new DropFilter(widget, window));
  return true;
}

bool DropLocalFiles(WindowHandle window, std::vector<std::string> paths) {
  ui_internal::UiWindowRecord* record = ui_internal::Record(window);
  if (record == nullptr || record->widget == nullptr || !record->widget->acceptDrops() ||
      paths.empty()) {
    return false;
  }
  SendMessage(window, kMsgDropFiles, CreateDropHandle(std::move(paths)), 0);
  return true;
}

// Handles count up from 1. The receiver of the message ends each one with DragFinish.
DropHandle CreateDropHandle(std::vector<std::string> paths) {
  static DropHandle next = 0;
  const DropHandle handle = ++next;
  drops()[handle] = std::move(paths);
  return handle;
}

uint32_t DragQueryFile(DropHandle drop, uint32_t index, char* buffer, uint32_t size) {
  auto it = drops().find(drop);
  if (it == drops().end()) return 0;
  if (index == kDragQueryCount) return static_cast<uint32_t>(it->second.size());
  if (index >= it->second.size()) return 0;
  const std::string& name = it->second[index];
  // The result is the full length without the terminator, even when cut: a 10-byte name with size
  // 5 copies 4 bytes and a null and returns 10.
  if (buffer != nullptr && size > 0) {
    const size_t copied = std::min<size_t>(name.size(), size - 1);
    std::memcpy(buffer, name.data(), copied);
    buffer[copied] = '\0';
  }
  return static_cast<uint32_t>(name.size());
}

// An unknown or already finished handle is ignored.
void DragFinish(DropHandle drop) { drops().erase(drop); }

}  // namespace norvane
