#pragma once
// The base of window objects that have a window class of their own (field
// controls and other children of record windows): create() registers the
// class once per process and makes a visible child with the object as its
// creation parameter; the class's procedure keeps the object in the
// window's data from kMsgNcCreate on and hands it the messages. An object
// that owns itself is deleted after its window's kMsgNcDestroy.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/core/WindowMessages.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::windows {

class ChildWindowObject {
 public:
  // flags bit 0: the object owns itself (set when create() succeeds).
  static constexpr std::uint32_t kOwnsItself = 0x1;

  explicit ChildWindowObject(const char* className) : className_(className) {}
  virtual ~ChildWindowObject() = default;
  ChildWindowObject(const ChildWindowObject&) = delete;
  ChildWindowObject& operator=(const ChildWindowObject&) = delete;

  // A visible child of parent at rect (null: no size yet) with the id;
  // false when the class or the window cannot be made.
  bool create(WindowHandle parent, const Rect* rect, int id);

  WindowHandle window() const { return window_; }
  const char* className() const { return className_; }
  std::uint32_t flags = 0;

 protected:
  // kMsgCreate; -1 fails the creation.
  virtual LResult onCreate(const CreateInfo* info) {
    (void)info;
    return 0;
  }
  virtual void onDestroy() {}
  // kMsgPaint; the message then answers 1.
  virtual void onPaint() {}
  // Every other message; its result is the message's.
  virtual LResult onMessage(std::uint32_t message, WParam wParam, LParam lParam);

 private:
  static LResult Proc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);

  WindowHandle window_ = 0;
  const char* className_;
};

}  // namespace norvane::windows
