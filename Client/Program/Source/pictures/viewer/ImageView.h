#pragma once
// The image view: the pane of the full-screen image window that shows the
// current picture of the shown field at the zoom's scale, black around it,
// with scroll bars, dragging with the left button (the open-hand cursor,
// the grab cursor while it is down), wheel scrolling and zooming (Ctrl),
// the page keys and the picture context menu. Commands it does not take
// itself go to its parent, the image window.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/pictures/ImageViewGeometry.h"
#include "Client/Program/Source/pictures/ImageZoom.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

namespace selection {
struct RECHDR;
}

inline constexpr const char* kImageViewClass = "qorvImgWindow";
inline constexpr int kImageViewChildId = 4;
// The context menu of the view's picture and the image window's menus.
inline constexpr std::uint16_t kImagePageMenu = 10009;
inline constexpr std::uint16_t kImageWindowMenu = 109;
inline constexpr std::uint32_t kFullScreenCommand = 736;
// A part of the picture to draw again (wParam a region of the view's
// client area, which the view deletes). Sent with lParam 0, the view ties
// the region to the picture and posts it back to itself with lParam 1; it is
// then invalidated where the picture lies by that time.
inline constexpr std::uint32_t kImageRegionRefresh = 1101;

// What the view shows: the picture (no reference of the view's own) at a
// position of a record's field, and whether the field may be edited.
struct ShownPicture {
  selection::RECHDR* record = nullptr;
  int field = -1;
  std::int32_t position = 0;
  RIMAGE* picture = nullptr;
  bool editMode = false;
  bool readOnly = false;
};

class ImageView final : public ImageObserver {
 public:
  // The view as child kImageViewChildId of parent, showing at the zoom
  // (which the caller keeps); null when the window cannot be made.
  static ImageView* create(WindowHandle parent, ImageZoom* zoom, const Rect& rect);
  // The view of a window of its class; null for any other window.
  static ImageView* of(WindowHandle window);
  ImageView(const ImageView&) = delete;
  ImageView& operator=(const ImageView&) = delete;

  WindowHandle window() const { return window_; }
  const ShownPicture& shown() const { return shown_; }
  // A new picture to show (the observer moves to it); the view lays out
  // again and repaints. A picture reached by Page Up shows its bottom.
  void show(const ShownPicture& shown);
  void clear();

  const ImageViewLayout& layout() const { return layout_; }
  Point scrollPosition() const;
  // Lays the view out for its client size and the zoom.
  void layOut();
  // A scroll request on a bar (kSbHorz, kSbVert); 1 when it moved, else 0.
  int scroll(int bar, int request, int thumb = 0, int count = 1);
  // The view's context menu at a point of the screen.
  void contextMenu(Point screen);

  void onHeader(RIMAGE* picture) override;
  void onComplete(RIMAGE* picture) override;
  void onTile(RIMAGE* picture, int index) override;

  // The window procedure of the class.
  static LResult proc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);

 private:
  ImageView(ImageZoom* zoom) : zoom_(zoom) {}
  ~ImageView();
  LResult handle(std::uint32_t message, WParam wParam, LParam lParam);
  void paint();
  void applyLayout();
  bool zoomCommand(std::uint32_t command);
  void pageKey(std::uint32_t key);
  void wheel(int delta, std::uint32_t keys);
  void dragTo(Point point);
  Rect pictureRect() const;
  void watch(RIMAGE* picture);

  ImageZoom* zoom_;
  WindowHandle window_ = 0;
  ShownPicture shown_;
  ImageViewLayout layout_;
  bool laidOut_ = false;
  bool inLayout_ = false;
  bool scrollToEnd_ = false;
  bool pagingBack_ = false;
  bool dragging_ = false;
  Point anchor_;
  Rect dragBounds_;
  WheelSum wheel_;
  int barWidth_ = 0;
  int barHeight_ = 0;
};

// Registers the view's window class once; 1 when it is there.
int RegisterImageViewClass();

}  // namespace norvane
