// The text of one field of a record window's page scrolled inside its
// rectangle, by the wheel: the field under the pointer, its lines and
// widest line measured in its own font set, the new offset kept in the
// slot's display state (which the face painter draws the field shifted by).

#include <algorithm>

#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/FaceHitTesting.h"
#include "Client/Program/Source/formats/FaceItems.h"
#include "Client/Program/Source/formats/FieldFontSet.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/LineTable.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/formats/TextRuns.h"
#include "Client/Program/Source/services/text/TextSource.h"
#include "Client/Program/Source/windows/PageGeometry.h"
#include "Client/Program/Source/windows/PaneScrolling.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

constexpr int kLastFieldNumber = 0x3FFF;

// What a field scroll works on: the field's rectangle and pane, the slot's
// generator on the field, and a DC with the field's font set, both given
// back at the end of the scope.
class FieldScrollContext {
 public:
  FieldScrollContext(PerWindow* window, int slot, int field) {
    const formats::Format* format = LayoutOf(window);
    if (format == nullptr || window->slot(slot) == nullptr) return;
    pane_ = PerWindow::getFieldRect(window, slot, field, &rect_);
    generator_ = PerWindow::getTextGenerator(window, slot);
    if (pane_ == 0 || generator_ == nullptr || rect_.width() <= 0 || rect_.height() <= 0) return;
    // Measured on a screen DC: a DC of the pane would show its whole
    // backing image again.
    dc_ = GetDC(0);
    set_ = formats::GetFieldFontSet(dc_, format, window->fontSet(), field);
    generator_->selectField(field);
    state_ = &window->slot(slot)->displayState;
  }
  ~FieldScrollContext() {
    FontSet::release(set_);
    if (dc_ != 0) ReleaseDC(0, dc_);
  }
  FieldScrollContext(const FieldScrollContext&) = delete;
  FieldScrollContext& operator=(const FieldScrollContext&) = delete;

  bool ready() const { return state_ != nullptr && set_ != nullptr; }
  int lineHeight() const { return FontSet::metric(set_, 0); }
  int lineCount() const {
    formats::LineCountRequest request;
    request.device = dc_;
    request.right = rect_.width();
    request.bottom = rect_.height();
    request.fontSet = set_;
    request.generator = generator_;
    return formats::CountLines(request);
  }
  // The widest line: a single-line item's whole text, else each line of
  // the field at its width.
  int textWidth() const {
    const RunText text(generator_);
    const std::uint32_t options = formats::LineLayoutOptions(generator_);
    const formats::LayoutItemData* item = generator_->currentItem();
    if (item != nullptr && (item->flags() & formats::kItemOneLine) != 0) {
      TextSource* source = generator_->fieldText();
      int wide = 0;
      MeasureRun(dc_, set_, text, 0, source != nullptr ? source->length() : 0, options, 0, &wide);
      return wide;
    }
    int widest = 0;
    formats::LineTable& table = formats::LineTable::instance();
    for (int line = 0;; ++line) {
      const formats::LineEntry* entry = table.getLine(line, dc_, set_, generator_, rect_.width());
      if (entry == nullptr || entry[0].start == entry[1].start) break;
      int wide = 0;
      MeasureRun(dc_, set_, text, entry[0].start, entry[1].start, options, 0, &wide);
      widest = std::max(widest, entry[0].xOffset + wide);
    }
    return widest;
  }
  const Rect& rect() const { return rect_; }
  formats::RecordDisplayState* state() const { return state_; }
  // The new offset stored and the field repainted with it.
  void moveTo(int field, int horizontal, int vertical) {
    state_->setFieldScroll(field, horizontal, vertical);
    InvalidateRect(pane_, &rect_, false);
  }

 private:
  WindowHandle pane_ = 0;
  Rect rect_;
  formats::TextGenerator* generator_ = nullptr;
  DcHandle dc_ = 0;
  FontSet* set_ = nullptr;
  formats::RecordDisplayState* state_ = nullptr;
};

}  // namespace

int ScrollFieldV(PerWindow* window, int notches, int slot, int field) {
  FieldScrollContext context(window, slot, field);
  if (!context.ready() || context.lineHeight() <= 0) return -1;
  std::int32_t across = 0;
  std::int32_t down = 0;
  context.state()->getFieldScroll(field, &across, &down);
  const int lineHeight = context.lineHeight();
  const int top = FieldScrollTargetV(context.rect().height() / lineHeight, context.lineCount(),
                                     down / lineHeight, notches);
  if (top < 0) return -1;
  if (top * lineHeight != down) context.moveTo(field, across, top * lineHeight);
  return top;
}

int ScrollFieldH(PerWindow* window, int notches, int slot, int field) {
  FieldScrollContext context(window, slot, field);
  if (!context.ready()) return -1;
  std::int32_t across = 0;
  std::int32_t down = 0;
  context.state()->getFieldScroll(field, &across, &down);
  const int charWidth = std::max(1, formats::FaceMetricsOf(window->fontSet()).cellWidth);
  const int left =
      FieldScrollTargetH(context.rect().width(), context.textWidth(), across, notches, charWidth);
  if (left < 0) return -1;
  if (left != across) context.moveTo(field, left, down);
  return left;
}

int WheelFieldAt(PerWindow* window, int slot, int x, int y) {
  const formats::Format* format = LayoutOf(window);
  const formats::FormatFile* file = format != nullptr ? format->formatFile() : nullptr;
  if (file == nullptr) return -1;
  // The point is measured from the slot's top at the page's pitch; its
  // face starts a separator lower and, on a page of several, one pixel in.
  const PageGeometry page = PageGeometryOf(window);
  const Point onFace{x - PageSlotRect(page, slot).left, y - page.separator};
  const int field = static_cast<int>(
      formats::HitTestRecordFace(window->fontSet(), format, onFace, false) & 0xFFFF);
  if (field < 1 || field > kLastFieldNumber || field == file->keyField()) return -1;
  const std::uint16_t attributes = file->attributes(field);
  if (formats::IsPictureField(attributes) || formats::IsOleField(attributes)) return -1;
  return field;
}

}  // namespace norvane::windows
