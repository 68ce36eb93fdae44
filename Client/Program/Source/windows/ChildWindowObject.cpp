/*
 * Ties a window to a C++ object, so that the window's messages arrive as virtual calls. create()
 * hands the object to CreateWindowEx as the creation parameter, Proc stores its address at
 * kMsgNcCreate and looks it up again for each later message. Once create() has succeeded,
 * kMsgNcDestroy deletes the object, so it must come from new and must not be used after its window
 * is gone.
 */
#include "Client/Program/Source/windows/ChildWindowObject.h"

#include "Platform/core/Window.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// The object lives in the window's data slot 0: the window's extra bytes
// are 32 bits wide and cannot hold an address.
constexpr int kObjectSlot = 0;

}  // namespace

bool ChildWindowObject::create(WindowHandle parent, const Rect* rect, int id) {
  const PlatformStatus status = RegisterClass(WindowClass{className_, &Proc, 1, 4});
  // The class stays registered after the first create(), so finding it there already is no
  // failure.
  if (status != kPlatformOk && status != kPlatformExists) return false;
  const Rect area = rect != nullptr ? *rect : Rect{};
  const WindowHandle made =
      CreateWindowEx(0, className_, "", kWsChild | kWsVisible, area.left, area.top, area.width(),
                     area.height(), parent, static_cast<uintptr_t>(id), this);
  if (made == 0) return false;
  // Set only after the window is made: a refused creation can still send kMsgNcDestroy, and the
  // caller then keeps the object.
  flags |= kOwnsItself;
  return true;
}

LResult ChildWindowObject::onMessage(std::uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window_, message, wParam, lParam);
}

LResult ChildWindowObject::Proc(WindowHandle window, std::uint32_t message, WParam wParam,
                                LParam lParam) {
  if (message == kMsgNcCreate) {
    const auto* info = reinterpret_cast<const CreateInfo*>(lParam);
    auto* object = static_cast<ChildWindowObject*>(info->createParam);
    object->window_ = window;
    SetWindowData(window, kObjectSlot, reinterpret_cast<intptr_t>(object));
  }
  auto* object = reinterpret_cast<ChildWindowObject*>(GetWindowData(window, kObjectSlot));
  // Messages before kMsgNcCreate or after kMsgNcDestroy find no object and get the default
  // treatment.
  if (object == nullptr) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case kMsgCreate:
      return object->onCreate(reinterpret_cast<const CreateInfo*>(lParam));
    case kMsgDestroy:
      object->onDestroy();
      return 0;
    case kMsgPaint:
      object->onPaint();
      return 1;
    case kMsgNcDestroy: {
      // Handled while window_ is still set, since onMessage() passes it on; the result is held in
      // a local because the object may be deleted before the return.
      const LResult result = object->onMessage(message, wParam, lParam);
      SetWindowData(window, kObjectSlot, 0);
      object->window_ = 0;
      if ((object->flags & kOwnsItself) != 0) delete object;
      return result;
    }
    default:
      return object->onMessage(message, wParam, lParam);
  }
}

}  // namespace norvane::windows
