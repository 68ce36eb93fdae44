#pragma once
// The image strip: the column of thumbnails beside the image view, one
// list-box item for each picture of the shown record field (embedded
// objects give none, so a strip position may differ from the field
// position), with its 1-based number and a tick box for "Selection". It
// holds which record and field are shown and which picture is current,
// and moves pictures in the field's working list when an item is dragged.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/pictures/RImage.h"
#include "Platform/core/WindowMessages.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

namespace selection {
struct RECHDR;
}

class ImageView;

inline constexpr const char* kImageStripClass = "qorvImgIcon";
inline constexpr int kImageStripChildId = 2;
inline constexpr int kImageStripListId = 1;
// To the frame: the current picture position (wParam), the new count, a
// moved picture (lParam a MovedPicture), and the record window's refresh.
inline constexpr std::uint32_t kMsgPictureShown = 1090;
inline constexpr std::uint32_t kMsgPictureMoved = 1092;
inline constexpr std::uint32_t kMsgPictureChosen = 1095;
inline constexpr std::uint32_t kMsgPictureCount = 1096;
inline constexpr std::uint32_t kPicturesChangedCommand = 738;

struct MovedPicture {
  selection::RECHDR* record = nullptr;
  std::uint16_t field = 0;
  std::int32_t oldPosition = 0;
  std::int32_t newPosition = 0;
};

// One list entry: the picture (one reference) at a field position.
struct ImageStripItem {
  RIMAGE* picture = nullptr;
  std::int32_t fieldPosition = 0;
  bool ticked = false;
};

class ImageStrip final : public ImageObserver {
 public:
  // The strip as child kImageStripChildId of parent; frame hears of the
  // current picture and of moves; view (may be null) shows the current one.
  static ImageStrip* create(WindowHandle parent, WindowHandle frame, ImageView* view,
                            const Rect& rect);
  static ImageStrip* of(WindowHandle window);
  ImageStrip(const ImageStrip&) = delete;
  ImageStrip& operator=(const ImageStrip&) = delete;

  WindowHandle window() const { return window_; }
  WindowHandle list() const { return list_; }

  // The field to show; the same record and field change nothing. Field -1
  // or no record empties the strip.
  void show(selection::RECHDR* record, int field, bool editMode, bool readOnly,
            std::int32_t position);
  bool isShown(const selection::RECHDR* record, int field) const;
  // Fills the strip again when record is the shown one.
  void refreshIfShowing(const selection::RECHDR* record);
  // One item a picture of the field; the item at min(position, count - 1)
  // becomes current.
  void fill(std::int32_t position);
  void select(std::int32_t position);
  std::int32_t current() const { return current_; }
  int count() const;
  const ImageStripItem* item(int index) const;

  // Ticks.
  void toggle(int index);
  int selectedCount() const;
  bool isSelected(int index) const;
  // A left click on an item: with Ctrl held, or inside its tick box, the
  // item is ticked and the click goes no further (true).
  bool clickTicks(int index, Point point, bool control);

  // Reordering: only an editable field starts a drag.
  bool beginDrag(int index);
  // Drops the dragged item before target (count: after the last).
  void drop(int target);
  void cancelDrag();
  int dragSource() const { return dragSource_; }
  // The pointer at a point of the list during a drag: the list scrolls when
  // it is above or below it, the insertion mark goes before the item under
  // it (after the last when below it), and the cursor says whether a drop
  // there would move the item.
  void dragOver(Point point);
  // Where the insertion mark is drawn: before this item (the count: after
  // the last), -1 when there is none.
  int insertMark() const { return insertMark_; }
  // Moves item source before item target in the field's working list;
  // false when nothing moved.
  bool move(int source, int target);

  // Thumbnails: 2 small, 3 medium, 4 large.
  void setThumbnailSize(int size);
  Size thumbnailBox() const;
  int itemHeight() const;
  Rect tickBox(int index) const;

  void onHeader(RIMAGE* picture) override;
  void onComplete(RIMAGE* picture) override;
  void onTile(RIMAGE* picture, int index) override;

  static LResult proc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);
  // The list box's own procedure in front of the control's: ticking
  // clicks, the space bar and the drag of an item.
  static LResult listProc(WindowHandle list, std::uint32_t message, WParam wParam, LParam lParam);

 private:
  ImageStrip() = default;
  ~ImageStrip();
  LResult handle(std::uint32_t message, WParam wParam, LParam lParam);
  void clear();
  void addItem(RIMAGE* picture, std::int32_t fieldPosition);
  void drawItem(const DrawItemInfo& info);
  void repaintItem(int index);
  void setInsertMark(int target);
  void layOut();
  ImageStripItem* itemAt(int index) const;
  // The item under a point of the list; the count below the last, -1
  // elsewhere.
  int itemFromPoint(Point point) const;
  LResult listMessage(std::uint32_t message, WParam wParam, LParam lParam);

  WindowHandle window_ = 0;
  WindowHandle list_ = 0;
  WindowProc listDefault_ = nullptr;
  WindowHandle frame_ = 0;
  ImageView* view_ = nullptr;
  selection::RECHDR* record_ = nullptr;
  int field_ = -1;
  bool editMode_ = false;
  bool readOnly_ = false;
  std::int32_t current_ = 0;
  int dragSource_ = -1;
  int insertMark_ = -1;
  int thumbnailSize_ = 2;
};

int RegisterImageStripClass();

}  // namespace norvane
