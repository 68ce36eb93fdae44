#pragma once
// Scoped owners for the drawing layer's handles, so that an early return
// between taking and giving back cannot leave a pen selected or an object,
// a DC or a window's DC behind:
//   ScopedGdiObject  a created pen, brush, font, bitmap or region (DeleteObject)
//   ScopedSelect     a selection into a DC, the replaced object put back
//   ScopedWindowDc   GetDC of a window (ReleaseDC)
//   ScopedDc         a DC made for the caller, as CreateScreenDc's (DeleteDC)
//   ScopedMemoryDc   CreateCompatibleDC (DeleteDC)
// Declare the owner of an object before the selection of it, so that the
// selection is undone first. REQUIRES: the thread that uses the DC.

#include <utility>

#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane {

class ScopedGdiObject {
 public:
  ScopedGdiObject() = default;
  explicit ScopedGdiObject(GdiHandle object) : object_(object) {}
  ~ScopedGdiObject() { reset(); }
  ScopedGdiObject(ScopedGdiObject&& other) noexcept : object_(other.release()) {}
  ScopedGdiObject& operator=(ScopedGdiObject&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedGdiObject(const ScopedGdiObject&) = delete;
  ScopedGdiObject& operator=(const ScopedGdiObject&) = delete;

  GdiHandle get() const { return object_; }
  explicit operator bool() const { return object_ != 0; }
  // Gives the object up without deleting it.
  GdiHandle release() { return std::exchange(object_, 0); }
  void reset(GdiHandle object = 0) {
    if (object_ != 0) (void)DeleteObject(object_);
    object_ = object;
  }

 private:
  GdiHandle object_ = 0;
};

class ScopedSelect {
 public:
  // Selecting 0 (an object that could not be made) selects nothing.
  ScopedSelect(DcHandle dc, GdiHandle object)
      : dc_(dc), previous_(dc != 0 && object != 0 ? SelectObject(dc, object) : 0) {}
  ~ScopedSelect() {
    if (previous_ != 0) (void)SelectObject(dc_, previous_);
  }
  ScopedSelect(const ScopedSelect&) = delete;
  ScopedSelect& operator=(const ScopedSelect&) = delete;

  // The object the selection replaced; 0 when nothing was selected.
  GdiHandle previous() const { return previous_; }

 private:
  DcHandle dc_;
  GdiHandle previous_;
};

class ScopedWindowDc {
 public:
  explicit ScopedWindowDc(WindowHandle window) : window_(window), dc_(GetDC(window)) {}
  ~ScopedWindowDc() {
    if (dc_ != 0) (void)ReleaseDC(window_, dc_);
  }
  ScopedWindowDc(const ScopedWindowDc&) = delete;
  ScopedWindowDc& operator=(const ScopedWindowDc&) = delete;

  DcHandle get() const { return dc_; }
  explicit operator bool() const { return dc_ != 0; }

 private:
  WindowHandle window_;
  DcHandle dc_;
};

class ScopedDc {
 public:
  explicit ScopedDc(DcHandle made) : dc_(made) {}
  ~ScopedDc() {
    if (dc_ != 0) (void)DeleteDC(dc_);
  }
  ScopedDc(const ScopedDc&) = delete;
  ScopedDc& operator=(const ScopedDc&) = delete;

  DcHandle get() const { return dc_; }
  explicit operator bool() const { return dc_ != 0; }

 private:
  DcHandle dc_;
};

class ScopedMemoryDc : public ScopedDc {
 public:
  explicit ScopedMemoryDc(DcHandle like) : ScopedDc(CreateCompatibleDC(like)) {}
};

}  // namespace norvane
