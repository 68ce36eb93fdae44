/*
 * Shows the pictures of one record field as rows of an owner-drawn list box and lets the user
 * tick, choose and reorder them. show keeps the record and field and calls fill, which builds one
 * heap item a picture, selects the current one and tells the frame. Mouse and key messages reach
 * listMessage through the subclassed list box; a drag runs from beginDrag over dragOver to drop,
 * and move changes the field's list before it reorders the items. An item is owned by the list box
 * entry that points to it and is freed when the box sends kMsgDeleteItem. The strip is owned by
 * its window in turn, and proc deletes it on kMsgNcDestroy.
 */
#include "Client/Program/Source/pictures/viewer/ImageStrip.h"

#include <algorithm>
#include <string>

#include "Client/Program/Source/pictures/FieldObjectServices.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/PictureDrawing.h"
#include "Client/Program/Source/pictures/viewer/ImageView.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr int kStripMargin = 4;
constexpr int kInsertMarkThickness = 2;
constexpr int kStripLabelHeight = 16;
constexpr int kTickCells = 4;  // across the system's check-box bitmap
constexpr int kTickRows = 3;
constexpr std::uint32_t kStripListStyle =
    kWsChild | kWsVisible | kWsVScroll | kLbsNotify | kLbsOwnerDrawFixed;

// Measured once and kept. The bitmap is a grid of 4 by 3 cells, so one of 52 x 39 gives 13 x 13;
// the lower bound of 1 keeps a cell from becoming empty when the bitmap has no size.
Size TickCell() {
  static const Size cell = [] {
    const Size whole = BitmapSize(LoadSystemBitmap(kObmCheckBoxes));
    return Size{std::max(whole.cx / kTickCells, 1), std::max(whole.cy / kTickRows, 1)};
  }();
  return cell;
}

// The process's one strip, which record saving refreshes.
ImageStrip*& TheStrip() {
  static ImageStrip* strip = nullptr;
  return strip;
}

// Answers -1 only when there is no strip. A strip that shows another record still gives 0, so the
// result does not tell whether anything was filled again.
int RefreshTheStrip(selection::RECHDR* record) {
  ImageStrip* strip = TheStrip();
  if (strip == nullptr) return -1;
  strip->refreshIfShowing(record);
  return 0;
}

}  // namespace

int RegisterImageStripClass() {
  // The static initialiser runs once in the process, and a failed registration is remembered too:
  // later calls answer 0 without another try.
  static const bool registered = [] {
    WindowClass windowClass;
    windowClass.name = kImageStripClass;
    windowClass.proc = &ImageStrip::proc;
    // Slot 0 holds the ImageStrip pointer, which proc stores and of reads.
    windowClass.dataSlots = 1;
    windowClass.background = GetSysColorBrush(kColorBtnFace);
    return UiRegisterClass(windowClass) != 0;
  }();
  return registered ? 1 : 0;
}

// The new strip travels as the creation parameter, and proc ties it to its window on kMsgNcCreate.
// From then on the window owns it, so a caller must destroy the window and not the strip. The
// refresher is installed only once the window exists.
ImageStrip* ImageStrip::create(WindowHandle parent, WindowHandle frame, ImageView* view,
                               const Rect& rect) {
  if (RegisterImageStripClass() != 1) return nullptr;
  auto* strip = new ImageStrip;
  strip->frame_ = frame;
  strip->view_ = view;
  const WindowHandle window = CreateWindowEx(
      0, kImageStripClass, "", kWsChild | kWsVisible, rect.left, rect.top, rect.right - rect.left,
      rect.bottom - rect.top, parent, kImageStripChildId, strip);
  if (window == 0) {
    if (strip->window_ == 0) delete strip;
    return nullptr;
  }
  TheStrip() = strip;
  InstallImageStripRefresher(RefreshTheStrip);
  return strip;
}

// Null once kMsgNcDestroy has cleared the slot, so a caller must test the result before using it.
ImageStrip* ImageStrip::of(WindowHandle window) {
  if (window == 0) return nullptr;
  return reinterpret_cast<ImageStrip*>(GetWindowData(window, 0));
}

ImageStrip::~ImageStrip() {
  // A later create may have made another strip the current one; destroying the older strip must
  // then leave the newer one and its refresher in place.
  if (TheStrip() == this) {
    TheStrip() = nullptr;
    InstallImageStripRefresher(nullptr);
  }
}

// The size counts half icons: with 32-pixel icons 2 gives 32, 3 gives 48 and 4 gives 64.
// Multiplying before halving keeps the odd size exact.
Size ImageStrip::thumbnailBox() const {
  return Size{thumbnailSize_ * GetSystemMetrics(kSmCxIcon) / 2,
              thumbnailSize_ * GetSystemMetrics(kSmCyIcon) / 2};
}

// Must agree with the rows drawItem lays out: margin, frame and thumbnail, a border of space, then
// the label beside the tick box. With 1-pixel borders, a 32-pixel box and a 13-pixel tick cell
// this is 4 + 32 + 3 + max(12, 16) = 55, which is just where the label ends.
int ImageStrip::itemHeight() const {
  const int border = GetSystemMetrics(kSmCyBorder);
  return kStripMargin + thumbnailBox().cy + 3 * border +
         std::max(TickCell().cy - border, kStripLabelHeight);
}

void ImageStrip::setThumbnailSize(int size) {
  // A size outside 2 to 4 goes to the nearer end, so 1 becomes 2 and 9 becomes 4.
  thumbnailSize_ = std::clamp(size, 2, 4);
  layOut();
}

void ImageStrip::layOut() {
  // kMsgCreate calls this even when the list box could not be made.
  if (list_ == 0) return;
  Rect client;
  GetClientRect(window_, &client);
  const int left = GetSystemMetrics(kSmCxFrame) / 2;
  const int top = GetSystemMetrics(kSmCyFrame) / 2;
  // The box is inset only at the left and top and runs to the client area's right and bottom
  // edges. The lower bound of 0 keeps a strip smaller than the inset from asking for a negative
  // size.
  MoveWindow(list_, left, top, std::max(client.right - left, 0), std::max(client.bottom - top, 0),
             true);
  InvalidateRect(list_, nullptr, true);
}

// Null for an index outside the list, which lets callers pass on a -1 from kLbGetCurSel or from a
// drag that never began.
ImageStripItem* ImageStrip::itemAt(int index) const {
  if (list_ == 0 || index < 0 || index >= count()) return nullptr;
  return reinterpret_cast<ImageStripItem*>(
      SendMessage(list_, kLbGetItemData, static_cast<WParam>(index), 0));
}

const ImageStripItem* ImageStrip::item(int index) const { return itemAt(index); }

int ImageStrip::count() const {
  if (list_ == 0) return 0;
  // An error answer is negative and counts as an empty list.
  return static_cast<int>(std::max<LResult>(SendMessage(list_, kLbGetCount, 0, 0), 0));
}

// Resetting the box makes it send kMsgDeleteItem for its items, and that is where their references
// and observers go. The drag source is dropped because it is an index into the old items. The
// record and field stay, since fill clears first and then reads them.
void ImageStrip::clear() {
  dragSource_ = -1;
  if (list_ != 0) SendMessage(list_, kLbResetContent, 0, 0);
  if (view_ != nullptr) view_->clear();
}

void ImageStrip::addItem(RIMAGE* picture, std::int32_t fieldPosition) {
  auto* made = new (std::nothrow) ImageStripItem;
  if (made == nullptr) return;  // an item that cannot be made is left out
  // The item takes its own reference before it is stored, so the picture outlives changes to the
  // field for as long as the item points to it.
  picture->retain();
  made->picture = picture;
  made->fieldPosition = fieldPosition;
  picture->addObserver(this, kObserveCompleteOnPreview | kObserveComplete);
  const LResult index = SendMessage(list_, kLbAddString, 0, reinterpret_cast<LParam>(made));
  // An entry that never got into the list will have no kMsgDeleteItem, so what was taken above is
  // given back here.
  if (index < 0) {
    picture->removeObserver(this);
    picture->release();
    delete made;
    return;
  }
  SendMessage(list_, kLbSetItemData, static_cast<WParam>(index), reinterpret_cast<LParam>(made));
}

void ImageStrip::show(selection::RECHDR* record, int field, bool editMode, bool readOnly,
                      std::int32_t position) {
  // Set before the early return, so a call for the field already shown still changes whether
  // beginDrag accepts a drag. The position is not used in that case.
  editMode_ = editMode;
  readOnly_ = readOnly;
  // Fields are compared by their low 16 bits, so 65537 counts as field 1.
  if (record == record_ && static_cast<std::int16_t>(field) == static_cast<std::int16_t>(field_)) {
    return;
  }
  clear();
  record_ = record;
  field_ = field;
  if (record == nullptr || field < 0) {
    // Both are reset together, whichever of them was missing, so isShown and refreshIfShowing
    // answer for nothing.
    record_ = nullptr;
    field_ = -1;
    return;
  }
  fill(position);
}

bool ImageStrip::isShown(const selection::RECHDR* record, int field) const {
  return record_ != nullptr && record == record_ &&
         static_cast<std::int16_t>(field) == static_cast<std::int16_t>(field_);
}

void ImageStrip::refreshIfShowing(const selection::RECHDR* record) {
  // Filling makes new items, so the ticks are lost and the first picture becomes current.
  if (record_ != nullptr && record == record_ && field_ >= 0) fill(0);
}

void ImageStrip::fill(std::int32_t position) {
  clear();
  if (record_ == nullptr || field_ < 0) return;
  const std::int32_t objects = fieldobjects::CountFieldObjects(record_, field_);
  // Here i is a field position, while position counts strip items. A picture, an embedded object
  // and a picture give two items with field positions 0 and 2.
  for (std::int32_t i = 0; i < objects; ++i) {
    // An embedded object has no picture and no item.
    if (RIMAGE* picture = fieldobjects::GetFieldImage(record_, field_, i)) addItem(picture, i);
  }
  const int items = count();
  // An empty list needs its own case, because clamp must not be given an upper bound of -1.
  // Position 7 among 3 items becomes 2.
  current_ = items == 0 ? 0 : std::clamp<std::int32_t>(position, 0, items - 1);
  if (items > 0) select(current_);
  // The view already has its picture when the frame hears of it. A field without pictures is
  // reported too, as position 0 and count 0.
  if (frame_ != 0) {
    SendMessage(frame_, kMsgPictureShown, static_cast<WParam>(current_), 0);
    SendMessage(frame_, kMsgPictureCount, static_cast<WParam>(items), 0);
  }
}

// Setting the selection by message brings no kLbnSelChange, so this does not come back through
// kMsgCommand. The position is a strip index, and an index with no item leaves the view as it was.
void ImageStrip::select(std::int32_t position) {
  const ImageStripItem* chosen = itemAt(position);
  current_ = position;
  SendMessage(list_, kLbSetCurSel, static_cast<WParam>(position), 0);
  if (view_ != nullptr && chosen != nullptr) {
    ShownPicture shown;
    shown.record = record_;
    shown.field = field_;
    // The view is given the position in the field, which counts embedded objects, and not the
    // strip index.
    shown.position = chosen->fieldPosition;
    shown.picture = chosen->picture;
    shown.editMode = editMode_;
    shown.readOnly = readOnly_;
    view_->show(shown);
  }
}

// An index without an item is ignored, such as the -1 the space bar passes when nothing is
// selected.
void ImageStrip::toggle(int index) {
  ImageStripItem* entry = itemAt(index);
  if (entry == nullptr) return;
  entry->ticked = !entry->ticked;
  repaintItem(index);
}

int ImageStrip::selectedCount() const {
  int ticked = 0;
  for (int i = 0; i < count(); ++i) ticked += itemAt(i)->ticked ? 1 : 0;
  return ticked;
}

bool ImageStrip::isSelected(int index) const {
  const ImageStripItem* entry = itemAt(index);
  return entry != nullptr && entry->ticked;
}

// In list coordinates and measured from the item's lower right corner. It must match the place
// where drawItem copies the tick cell, or clicks would miss the box on screen. An item ending at
// 110, 55 with a 13-pixel cell has its box from 93, 38 to 106, 51.
Rect ImageStrip::tickBox(int index) const {
  Rect rect;
  SendMessage(list_, kLbGetItemRect, static_cast<WParam>(index), reinterpret_cast<LParam>(&rect));
  const Size cell = TickCell();
  return Rect{rect.right - kStripMargin - cell.cx, rect.bottom - kStripMargin - cell.cy,
              rect.right - kStripMargin, rect.bottom - kStripMargin};
}

bool ImageStrip::clickTicks(int index, Point point, bool control) {
  if (itemAt(index) == nullptr) return false;
  const Rect box = tickBox(index);
  // The right and bottom edges lie outside, so the box is exactly as wide and high as the cell.
  const bool inBox =
      point.x >= box.left && point.x < box.right && point.y >= box.top && point.y < box.bottom;
  if (!control && !inBox) return false;
  toggle(index);
  return true;
}

// Only notes the source index. Nothing moves until drop, so a press that turns out to be a plain
// click costs nothing.
bool ImageStrip::beginDrag(int index) {
  if (!editMode_ || readOnly_ || itemAt(index) == nullptr) return false;
  dragSource_ = index;
  return true;
}

void ImageStrip::drop(int target) {
  // The drag is ended before move, which sends messages to the frame; a handler that asks
  // dragSource then sees no drag. Without a drag the source is -1 and move refuses it.
  const int source = dragSource_;
  dragSource_ = -1;
  setInsertMark(-1);
  move(source, target);
  SetCursor(GetArrowCursor());
  if (list_ != 0) InvalidateRect(list_, nullptr, true);
}

void ImageStrip::cancelDrag() {
  dragSource_ = -1;
  setInsertMark(-1);
  SetCursor(GetArrowCursor());
  if (list_ != 0) InvalidateRect(list_, nullptr, true);
}

// Scrolls by one item for each call, so it is the stream of mouse moves that drives the scrolling.
// The insertion mark is placed after the scroll.
void ImageStrip::dragOver(Point point) {
  if (dragSource_ < 0 || list_ == 0) return;
  Rect client;
  GetClientRect(list_, &client);
  const int top = static_cast<int>(std::max<LResult>(SendMessage(list_, kLbGetTopIndex, 0, 0), 0));
  if (point.y < 0 && top > 0) {
    SendMessage(list_, kLbSetTopIndex, static_cast<WParam>(top - 1), 0);
  } else if (point.y >= client.bottom && top + 1 < count()) {
    SendMessage(list_, kLbSetTopIndex, static_cast<WParam>(top + 1), 0);
  }
  // Above the list itemFromPoint gives -1, so the mark goes to the first visible item instead. The
  // top index is read again because the scroll may just have changed it: from top 2, a pointer
  // above the list leaves the top and the mark at 1.
  const int target =
      point.y < 0 ? static_cast<int>(std::max<LResult>(SendMessage(list_, kLbGetTopIndex, 0, 0), 0))
                  : itemFromPoint(point);
  setInsertMark(target);
  SetCursor(target >= 0 && target < count() ? GetGrabCursor() : GetArrowCursor());
}

void ImageStrip::setInsertMark(int target) {
  if (target == insertMark_) return;
  // The mark is drawn at the top of its item, or at the bottom of the last.
  auto markedItem = [this](int mark) { return mark >= count() ? count() - 1 : mark; };
  // Both the item that loses the mark and the one that gains it are repainted. With 3 items the
  // mark 3 belongs to item 2, so that is the one invalidated.
  if (insertMark_ >= 0) repaintItem(markedItem(insertMark_));
  insertMark_ = target;
  if (insertMark_ >= 0) repaintItem(markedItem(insertMark_));
}

// The target names a gap between items, from 0 to the count. The gaps just before and just after
// the source are its own place, so both are refused, as is an index out of range.
bool ImageStrip::move(int source, int target) {
  const int items = count();
  if (source < 0 || target < 0 || source >= items || target > items || target == source ||
      target == source + 1) {
    return false;
  }
  // In field positions: before the target's picture, or just after the
  // last picture; embedded objects between keep their places around it.
  const std::int32_t from = itemAt(source)->fieldPosition;
  // For the end of the list this is the last picture's own position: taking the source out moves
  // that picture back by one and frees the place after it.
  std::int32_t to =
      target == items ? itemAt(items - 1)->fieldPosition : itemAt(target)->fieldPosition;
  // Taking out a source that stands before the target shifts the target back by one. With pictures
  // at 0, 1 and 2, moving item 0 before item 2 starts with to = 2 and ends with 1.
  if (target < items && from < to) --to;
  // The field's list goes first. If it refuses, no item has been touched and the strip still
  // matches the field.
  if (!fieldobjects::MoveFieldObject(record_, field_, from, to)) return false;
  const bool wasCurrent = current_ == source;
  // The items keep their data (and ticks); their field positions follow.
  std::vector<ImageStripItem*> order;
  // Only the pointers are rearranged and written back into the same entries. Deleting and adding
  // entries would send kMsgDeleteItem and free the moved item with its tick.
  for (int i = 0; i < items; ++i) order.push_back(itemAt(i));
  ImageStripItem* moved = order[static_cast<std::size_t>(source)];
  order.erase(order.begin() + source);
  // With the source taken out, later indexes are one lower: source 0 to target 3 lands at 2, while
  // source 2 to target 0 lands at 0.
  const int place = source < target ? target - 1 : target;
  order.insert(order.begin() + place, moved);
  for (int i = 0; i < items; ++i) {
    SendMessage(list_, kLbSetItemData, static_cast<WParam>(i),
                reinterpret_cast<LParam>(order[static_cast<std::size_t>(i)]));
  }
  std::int32_t position = 0;
  const std::int32_t objects = fieldobjects::CountFieldObjects(record_, field_);
  // Pairs the pictures of the field, in order, with the reordered items. An embedded object that
  // now comes first gives the items the field positions 1, 2, 3.
  for (std::int32_t i = 0; i < objects && position < items; ++i) {
    if (fieldobjects::GetFieldImage(record_, field_, i) != nullptr) {
      order[static_cast<std::size_t>(position++)]->fieldPosition = i;
    }
  }
  if (wasCurrent) current_ = place;
  SendMessage(list_, kLbSetCurSel, static_cast<WParam>(current_), 0);
  InvalidateRect(list_, nullptr, true);
  if (frame_ != 0) {
    // The notice lives on this stack frame, so the frame window must copy what it wants to keep
    // before it returns. Both positions are field positions.
    MovedPicture notice{record_, static_cast<std::uint16_t>(field_), from, to};
    SendMessage(frame_, kMsgPictureMoved, 0, reinterpret_cast<LParam>(&notice));
    SendMessage(frame_, kMsgCommand, kPicturesChangedCommand, 0);
  }
  return true;
}

void ImageStrip::repaintItem(int index) {
  Rect rect;
  // An index the box does not know gives kLbErr and is passed over. No erase is asked for, because
  // drawItem fills the whole area itself.
  if (SendMessage(list_, kLbGetItemRect, static_cast<WParam>(index),
                  reinterpret_cast<LParam>(&rect)) != kLbErr) {
    InvalidateRect(list_, &rect, false);
  }
}

void ImageStrip::drawItem(const DrawItemInfo& info) {
  const auto dc = static_cast<DcHandle>(info.dc);
  FillRect(dc, info.area, GetSysColorBrush(kColorBtnFace));
  const auto* entry = reinterpret_cast<const ImageStripItem*>(info.itemData);
  // A list box may ask for drawing with an item of -1 when it has none; only the background is
  // painted then.
  if (static_cast<std::int32_t>(info.itemId) < 0 || entry == nullptr) return;
  const Size box = thumbnailBox();
  const int bx = GetSystemMetrics(kSmCxBorder);
  const int by = GetSystemMetrics(kSmCyBorder);
  // Inset by one border more than the margin, which leaves room for the frame around it. With
  // 1-pixel borders and a 32-pixel box the thumbnail spans 5 to 37 and the frame 4 to 38 within
  // the item.
  const Rect thumb{info.area.left + kStripMargin + bx, info.area.top + kStripMargin + by,
                   info.area.left + kStripMargin + bx + box.cx,
                   info.area.top + kStripMargin + by + box.cy};
  const Rect frame{thumb.left - bx, thumb.top - by, thumb.right + bx, thumb.bottom + by};
  FrameRect(dc, frame, GetSysColorBrush(kColorBtnShadow));
  const Size fitted = FitPictureSize(entry->picture, thumb);
  // A picture that has no size to fit leaves an empty frame, with its number and tick box still
  // drawn.
  if (fitted.cx > 0 && fitted.cy > 0) {
    DrawPicture(entry->picture, dc, CentreRect(thumb, fitted.cx, fitted.cy), kDepth24,
                Rgb(255, 255, 255), GetSysColor(kColorBtnFace));
  }
  const bool isCurrent = (info.itemState & kOdsSelected) != 0;
  const std::string label = std::to_string(info.itemId + 1);
  // The number takes the left half of the thumbnail's width; the tick box stands at the item's
  // right edge. Only this label shows which item is current.
  Rect text{thumb.left, frame.bottom + by, thumb.left + box.cx / 2,
            frame.bottom + by + kStripLabelHeight};
  FillRect(dc, text, GetSysColorBrush(isCurrent ? kColorHighlight : kColorWindow));
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(isCurrent ? kColorHighlightText : kColorWindowText));
  DrawTextA(dc, label, &text, kDtCenter | kDtVCenter | kDtSingleLine);
  // The tick box: the system's unchecked or checked cell.
  const Size cell = TickCell();
  const DcHandle cells = CreateCompatibleDC(dc);
  const GdiHandle old = SelectObject(cells, LoadSystemBitmap(kObmCheckBoxes));
  BitBlt(dc, info.area.right - kStripMargin - cell.cx, info.area.bottom - kStripMargin - cell.cy,
         cell.cx, cell.cy, cells, entry->ticked ? cell.cx : 0, 0, kSrcCopy);
  // The earlier bitmap is selected again before the device context goes, so the system bitmap is
  // not left selected in it.
  SelectObject(cells, old);
  DeleteDC(cells);
  // The insertion mark: a bar across the item's top (or the last item's
  // bottom) with a notch at each end.
  const int item = static_cast<int>(info.itemId);
  // An item draws the mark when it is the marked one, or when it is the last and the mark stands
  // at the count. With 3 items and mark 3, only item 2 draws it.
  if (insertMark_ < 0 || (insertMark_ != item && !(insertMark_ >= count() && item == count() - 1)))
    return;
  const int y = insertMark_ == item ? info.area.top : info.area.bottom - kInsertMarkThickness;
  const GdiHandle brush = GetSysColorBrush(kColorWindowText);
  FillRect(dc, Rect{info.area.left, y, info.area.right, y + kInsertMarkThickness}, brush);
  const int notch = 2 * kInsertMarkThickness;
  // The notch is twice as high as the bar and must stay inside the item: it runs from the bar's
  // top downward at the top edge, and upward at the foot. There the bar begins 2 above the bottom
  // and the notch 4 above it.
  const int notchTop = insertMark_ == item ? y : y - notch + kInsertMarkThickness;
  FillRect(dc,
           Rect{info.area.left, notchTop, info.area.left + kInsertMarkThickness, notchTop + notch},
           brush);
  FillRect(
      dc, Rect{info.area.right - kInsertMarkThickness, notchTop, info.area.right, notchTop + notch},
      brush);
}

void ImageStrip::onHeader(RIMAGE* picture) { onComplete(picture); }

void ImageStrip::onComplete(RIMAGE* picture) {
  // The loop does not stop at the first match, because a field may hold the same picture more than
  // once.
  for (int i = 0; i < count(); ++i) {
    if (itemAt(i)->picture == picture) repaintItem(i);
  }
}

// The whole thumbnail is drawn again whichever tile has come.
void ImageStrip::onTile(RIMAGE* picture, int index) {
  (void)index;
  onComplete(picture);
}

// Only the height matters, since the rows are equally high. With top item 2, rows of 55 and y =
// 120 the answer is 2 + 2 = 4. Anything below the last item is capped at the count, and the lower
// bound of 1 on the height prevents a division by zero.
int ImageStrip::itemFromPoint(Point point) const {
  const int items = count();
  const int height = std::max<int>(static_cast<int>(SendMessage(list_, kLbGetItemHeight, 0, 0)), 1);
  const int top = static_cast<int>(std::max<LResult>(SendMessage(list_, kLbGetTopIndex, 0, 0), 0));
  if (point.y < 0) return -1;
  return std::min(top + point.y / height, items);
}

// The strip is found through the parent window, as the strip's pointer is kept in the parent's
// slot and not in the list box.
LResult ImageStrip::listProc(WindowHandle list, std::uint32_t message, WParam wParam,
                             LParam lParam) {
  ImageStrip* strip = of(GetParent(list));
  if (strip == nullptr || strip->list_ != list) return DefWindowProc(list, message, wParam, lParam);
  return strip->listMessage(message, wParam, lParam);
}

// A message that breaks out of the switch goes on to the list box's own procedure; returning 0
// keeps it from the box.
LResult ImageStrip::listMessage(std::uint32_t message, WParam wParam, LParam lParam) {
  constexpr WParam kShiftKey = 0x0004;
  constexpr WParam kControlKey = 0x0008;
  // The halves are read as signed numbers, because a pointer above or left of the list has
  // negative coordinates: 0xFFFB is -5 and not 65531.
  const Point point{static_cast<std::int16_t>(LowWord(static_cast<uintptr_t>(lParam))),
                    static_cast<std::int16_t>(HighWord(static_cast<uintptr_t>(lParam)))};
  switch (message) {
    case kMsgChar:
      if (wParam == 32) {
        toggle(static_cast<int>(SendMessage(list_, kLbGetCurSel, 0, 0)));
        return 0;
      }
      break;
    case kMsgLButtonDown: {
      // With Shift held the click is left wholly to the list box, with no tick and no drag.
      if ((wParam & kShiftKey) != 0) break;
      const int index = itemFromPoint(point);
      if (index >= 0 && index < count()) {
        // A tick goes no further: the current item stays.
        if (clickTicks(index, point, (wParam & kControlKey) != 0)) return 0;
        // The click still goes on to the list box, so pressing an item selects it whether or not a
        // drag may start.
        beginDrag(index);
      }
      break;
    }
    case kMsgMouseMove:
      if (dragSource_ >= 0 && (wParam & 0x0001) != 0) dragOver(point);
      break;
    case kMsgLButtonUp:
      // The drop is finished before the list box sees the button go up. A release above the list
      // gives -1 and drops the drag, while one below the last item gives the count and moves the
      // picture to the end.
      if (dragSource_ >= 0) {
        const int target = itemFromPoint(point);
        if (target >= 0) {
          drop(target);
        } else {
          cancelDrag();
        }
      }
      break;
    // The made-up left click goes straight to the list box's own procedure and not through
    // listMessage, so it can neither tick nor start a drag. The Control bit is taken out so that
    // it acts as a plain click, and the right click itself follows.
    case kMsgRButtonDown:
      // A right click selects first, as a left one would.
      CallWindowProc(listDefault_, list_, kMsgLButtonDown, wParam & ~kControlKey, lParam);
      CallWindowProc(listDefault_, list_, kMsgLButtonUp, wParam & ~kControlKey, lParam);
      break;
    default:
      break;
  }
  return CallWindowProc(listDefault_, list_, message, wParam, lParam);
}

LResult ImageStrip::proc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgNcCreate) {
    // The strip is attached here, ahead of kMsgCreate, because handle already needs window_ then.
    auto* info = reinterpret_cast<const CreateInfo*>(lParam);
    auto* strip = static_cast<ImageStrip*>(info->createParam);
    strip->window_ = window;
    SetWindowData(window, 0, reinterpret_cast<intptr_t>(strip));
    return DefWindowProc(window, message, wParam, lParam);
  }
  ImageStrip* strip = of(window);
  if (strip == nullptr) return DefWindowProc(window, message, wParam, lParam);
  if (message == kMsgNcDestroy) {
    // The slot is cleared before the strip is deleted, so that of gives null for a message that
    // still comes.
    SetWindowData(window, 0, 0);
    delete strip;
    return DefWindowProc(window, message, wParam, lParam);
  }
  return strip->handle(message, wParam, lParam);
}

LResult ImageStrip::handle(std::uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgCreate: {
      Rect client;
      GetClientRect(window_, &client);
      // A box with fixed-height owner-drawn rows asks for the height with kMsgMeasureItem while it
      // is being created, when list_ is still 0. For this reason itemHeight and thumbnailBox must
      // work without the list.
      list_ = CreateWindowEx(0, "listbox", "", kStripListStyle, 0, 0, client.right, client.bottom,
                             window_, kImageStripListId, nullptr);
      if (list_ != 0) {
        listDefault_ = reinterpret_cast<WindowProc>(SetWindowLongPtr(
            list_, kGwlpWndProc, reinterpret_cast<intptr_t>(&ImageStrip::listProc)));
      }
      layOut();
      // An answer of -1 makes the creation of the strip's window fail.
      return list_ == 0 ? -1 : 0;
    }
    case kMsgDestroy:
      // The items go with the list (kMsgDeleteItem) while the strip is here.
      if (list_ != 0) SendMessage(list_, kLbResetContent, 0, 0);
      list_ = 0;
      return 0;
    case kMsgSize:
      layOut();
      return 0;
    case kMsgMeasureItem: {
      auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
      const int bx = GetSystemMetrics(kSmCxBorder);
      measure->width = thumbnailBox().cx + 2 * (bx + kStripMargin);
      measure->height = itemHeight();
      return 1;
    }
    case kMsgDrawItem:
      drawItem(*reinterpret_cast<const DrawItemInfo*>(lParam));
      return 1;
    // Frees an item that has been in the list. The observer is removed before the reference is
    // given up, since that may be the last one to the picture.
    case kMsgDeleteItem: {
      auto* info = reinterpret_cast<const DeleteItemInfo*>(lParam);
      auto* entry = reinterpret_cast<ImageStripItem*>(info->itemData);
      if (entry != nullptr) {
        entry->picture->removeObserver(this);
        entry->picture->release();
        delete entry;
      }
      return 1;
    }
    case kMsgCommand:
      if (LowWord(static_cast<uintptr_t>(wParam)) == kImageStripListId &&
          HighWord(static_cast<uintptr_t>(wParam)) == kLbnSelChange) {
        const auto chosen = static_cast<std::int32_t>(SendMessage(list_, kLbGetCurSel, 0, 0));
        // The frame hears of the choice before select runs, so current() still gives the previous
        // position while it handles the message.
        if (chosen >= 0 && frame_ != 0) {
          SendMessage(frame_, kMsgPictureChosen, static_cast<WParam>(chosen), 0);
        }
        if (chosen >= 0) select(chosen);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProc(window_, message, wParam, lParam);
}

}  // namespace norvane
