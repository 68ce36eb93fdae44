/*
 * Invalidates the parts of a record face that look different in another mode. UpdateItemsForMode
 * asks the format's item objects which of them need it and lets each work out its own rectangle,
 * while InvalidateButtons walks the stored item data and picks buttons by band and by id or flags.
 * Both leave list layouts alone. The painting itself comes later, when the window handles its
 * invalid area.
 */
#include "Client/Program/Source/formats/ModeUpdates.h"

#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/FaceHitTesting.h"
#include "Client/Program/Source/formats/FieldControls.h"
#include "Client/Program/Source/formats/FieldFontSet.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/PictureButtons.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::formats {
namespace {

Rect Moved(Rect rect, const Point* offset) {
  if (offset == nullptr) return rect;
  return Rect{rect.left + offset->x, rect.top + offset->y, rect.right + offset->x,
              rect.bottom + offset->y};
}

bool InBand(const Format* format, const LayoutItemData& item, int band) {
  const LineRange lines = BandLines(format, band);
  const int top = item.storedRectangle().top;
  if (band != kBandBody) return top >= lines.first && top < lines.last;
  // The body: no heading holds the item.
  for (const int heading : {kBandHeading1, kBandHeading2}) {
    const LineRange h = BandLines(format, heading);
    if (top >= h.first && top < h.last) return false;
  }
  return true;
}

// The two negative constants choose a group by the item's flags; another value is compared with
// the id.
bool ButtonMatches(std::uint8_t flags, int id, int wanted) {
  if (wanted == kButtonsNotInBothModes) return PictureButtonNeedsUpdate(flags, 1);
  if (wanted == kButtonsInBrowseMode) return (flags & kButtonInBrowse) != 0;
  return id == wanted;
}

}  // namespace

void PictureItem::update(WindowHandle window, const Point* offset, FontSet* face,
                         GrowthRecord* growth) const {
  Rect rect;
  if (!PictureItemRect(face, growth, format_, item_->fieldWord(), &rect)) return;
  const Rect moved = Moved(rect, offset);
  InvalidateRect(window, &moved, true);
}

void FieldItem::update(WindowHandle window, const Point* offset, FontSet* face,
                       GrowthRecord* growth) const {
  (void)growth;
  FieldControl* control = Format::getFieldControl(format_, fieldNumber());
  Rect rect;
  if (control == nullptr || !FieldRectOnFace(face, format_, fieldNumber(), &rect, 0)) return;
  // This font set is held just for the invalidate call and must be released after it.
  FontSet* own = GetFieldFontSet(0, format_, face, fieldNumber());
  control->invalidate(window, Moved(rect, offset), own);
  FontSet::release(own);
}

void UpdateItemsForMode(int mode, WindowHandle window, const Point* offset, FontSet* face,
                        GrowthRecord* growth, const Format* format) {
  if (format == nullptr || format->isListLayout()) return;
  for (const auto& object : format->itemObjects()) {
    if (object != nullptr && object->needsUpdate(mode))
      object->update(window, offset, face, growth);
  }
}

void InvalidateButtons(const ButtonInvalidation& what) {
  if (what.format == nullptr || what.format->isListLayout()) return;
  // Unlike the item updates, the buttons have an offset in every call; (0, 0) leaves them in
  // place.
  const Point offset{what.x, what.y};
  for (const LayoutItemData& item : what.format->items()) {
    if (item.tag() != format_blob::kPictureItemTag || !InBand(what.format, item, what.band) ||
        !ButtonMatches(item.flags(), item.fieldWord(), what.id)) {
      continue;
    }
    Rect rect;
    if (PictureItemRect(what.face, what.growth, what.format, item.fieldWord(), &rect)) {
      const Rect moved = Moved(rect, &offset);
      InvalidateRect(what.window, &moved, true);
    }
    // An id stops at the first matching button, even when that button had no rectangle to
    // invalidate; the group constants are negative and go on through the remaining items.
    if (what.id >= 0) return;
  }
}

}  // namespace norvane::formats
