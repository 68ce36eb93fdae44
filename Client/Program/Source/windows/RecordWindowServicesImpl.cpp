#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"

#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

norvane::PerWindow* RecordWindowServicesImpl::createPerWindow() { return PerWindow::create(); }

norvane::PerWindow* RecordWindowServicesImpl::getPerWindow(WindowHandle window) {
  return PerWindow::fromWindow(window);
}

norvane::PerWindow* RecordWindowServicesImpl::findBySerial(std::uint32_t serial) {
  return PerWindow::findBySerial(serial);
}

}  // namespace norvane::windows
