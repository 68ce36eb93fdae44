/*
 * Keeps what a record window knows about the field under edit and converts between field and pane
 * coordinates. FieldEditor::open collects the slot, pane, rectangle, display state, fonts and text
 * generator of one field, and the conversions and geometry() then work from those stored values.
 * Since they are a snapshot, the editor has to be opened again, or its rectangle adjusted, when
 * the layout moves. EditState::reset clears the editor along with the caret and selection, and
 * loads the spelling-highlight bits that the set and clear methods later change.
 */
#include "Client/Program/Source/windows/EditState.h"

#include <algorithm>

#include "Client/Program/Source/formats/FaceHitTesting.h"
#include "Client/Program/Source/formats/FieldFontSet.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/RecordDisplayState.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// What findSlotByRecord returns for a record without a slot; open turns it into -1.
constexpr int kNoSlot = 0xFFFF;
// The pane's scroll origin in its extra longs.
constexpr int kPaneScrollX = 0;
constexpr int kPaneScrollY = 4;

}  // namespace

// Allocated on the first call and never deleted, so a displayState pointer to it stays valid until
// the program ends.
formats::RecordDisplayState& EmptyDisplayState() {
  static formats::RecordDisplayState* empty = [] {
    auto* state = new formats::RecordDisplayState();
    state->init();
    return state;
  }();
  return *empty;
}

// The pointers are cleared after their release, so a second reset, such as the destructor's, does
// not give the same reference back twice.
void FieldEditor::reset() {
  FontSet::release(fontSet);
  fontSet = nullptr;
  if (generator != nullptr) formats::TextGenerator::releaseUse(generator);
  generator = nullptr;
  pane = 0;
  rect = Rect{};
  field = -1;
  lineHeight = 0;
  displayState = nullptr;
  slot = -1;
}

void FieldEditor::open(PerWindow* window, std::int32_t record, int fieldNumber) {
  // Comes before the null test, so a null window leaves the editor empty instead of on its former
  // field.
  reset();
  if (window == nullptr) return;
  const int found = PerWindow::findSlotByRecord(window, record);
  slot = found == kNoSlot ? -1 : found;
  field = static_cast<std::int16_t>(fieldNumber);
  if (fieldNumber == 0) {
    // The extra text is edited in the back pane, over its client area.
    pane = window->hBack;
    GetClientRect(pane, &rect);
  } else {
    // A record that is not on the page borrows slot 0 to find the pane; the rectangle found there
    // belongs to another record, so the next line empties it.
    pane = PerWindow::getFieldRect(window, std::max(slot, 0), fieldNumber, &rect);
    if (slot < 0) rect = Rect{};
  }
  RecordSlot* at = window->slot(slot);
  displayState = at != nullptr ? &at->displayState : &EmptyDisplayState();
  FontSet* base = window->fontSet();
  if (fieldNumber == 0) {
    fontSet = base;
    // Adds a reference to the window's own set, because reset releases the font set without asking
    // where it came from.
    if (fontSet != nullptr) fontSet->addRef();
    lineHeight = FontSet::metric(base, 1);
  } else {
    const DcHandle screen = GetDC(0);
    // No reference is added here: the one that comes with the returned set is the one reset gives
    // back. The screen context is needed just for this call.
    fontSet = formats::GetFieldFontSet(screen, LayoutOf(window), base, fieldNumber);
    ReleaseDC(0, screen);
    lineHeight = FontSet::metric(fontSet, 0);
  }
  // Without a slot the generator stays null, as reset left it.
  if (at != nullptr) {
    generator = PerWindow::getTextGenerator(window, slot);
    if (generator != nullptr) generator->addUse();
  }
}

void FieldEditor::scrollOffset(std::int32_t* horizontal, std::int32_t* vertical) const {
  *horizontal = 0;
  *vertical = 0;
  if (displayState != nullptr) displayState->getFieldScroll(field, horizontal, vertical);
}

// With rect.left 40 and a horizontal scroll of 10, field position 25 lies at pane x 40 + 25 - 10 =
// 55.
int FieldEditor::toPaneX(int x) const {
  std::int32_t h, v;
  scrollOffset(&h, &v);
  return rect.left + x - h;
}

int FieldEditor::toPaneY(int y) const {
  std::int32_t h, v;
  scrollOffset(&h, &v);
  return rect.top + y - v;
}

// The inverse of toPaneX and toPaneY: with the same left edge of 40 and scroll of 10, pane x 55
// gives 55 - 40 + 10 = 25.
Point FieldEditor::paneToField(Point point) const {
  std::int32_t h, v;
  scrollOffset(&h, &v);
  return Point{point.x - rect.left + h, point.y - rect.top + v};
}

// Adds the pane's origin first: at origin 30, pane x 25 counts as 55 before the conversion.
Point FieldEditor::paneToFieldScrolled(Point point) const {
  const Point origin{GetWindowLong(pane, kPaneScrollX), GetWindowLong(pane, kPaneScrollY)};
  return paneToField(Point{point.x + origin.x, point.y + origin.y});
}

// Adds no reference to the font set or generator, so keep the editor open while the result is in
// use.
formats::FieldEditorGeometry FieldEditor::geometry() const {
  formats::FieldEditorGeometry g;
  g.window = pane;
  g.rect = rect;
  g.fontSet = fontSet;
  g.field = field;
  g.lineHeight = lineHeight;
  g.generator = generator;
  return g;
}

// Leaves recordCopy and batch as they are; their contents have to be dealt with separately.
void EditState::reset(PerWindow* window) {
  kind = 0;
  recordedKind = 0;
  editedRecord = -1;
  previousRecord = -1;
  editSlot = -1;
  currentField = -1;
  caretPosition = 0;
  savedFieldPosition = 0;
  savedExtraTextPosition = 0;
  fieldKind = kFieldKindText;
  handler = &FieldFunctionsOfKind(kFieldKindText);
  changeCount = 0;
  flags = 0;
  batchFlags = 0;
  editor.reset();
  selectionRecord = -1;
  selectionField = -1;
  selectionFlags = 0;
  selectionStartPoint = Point{};
  selectionEndPoint = Point{};
  selectionAnchor = 0;
  text.reset();
  const formats::FormatFile* file = FormatFileOf(window);
  const int count = file != nullptr ? file->getFieldCount() : 0;
  // Leaves room for one bit more than the field count: 7 fields take one byte, 8 take two, and a
  // window without a format file still gets one.
  spellingFlags.assign(static_cast<std::size_t>((count + 8) / 8), 0);
  for (int field = 0; field < count; ++field) {
    if (file->spellingFieldBit(field)) {
      // Field 10 is bit 2 of byte 1, mask 4.
      spellingFlags[static_cast<std::size_t>(field / 8)] |=
          static_cast<std::uint8_t>(1u << (field % 8));
    }
  }
}

bool EditState::spellingHighlightOn(int field) const {
  // Negative numbers need their own test: -1 / 8 is 0 and would pass the size check, and the shift
  // by -1 below would be undefined.
  if (field < 0 || static_cast<std::size_t>(field / 8) >= spellingFlags.size()) return false;
  return (spellingFlags[static_cast<std::size_t>(field / 8)] & (1u << (field % 8))) != 0;
}

void EditState::setSpellingHighlight(PerWindow* window, int field) {
  if (field < 0 || static_cast<std::size_t>(field / 8) >= spellingFlags.size() ||
      spellingHighlightOn(field)) {
    return;
  }
  // The bit is set before the calls below because EditFieldSpelling gives no checker while it is
  // off.
  spellingFlags[static_cast<std::size_t>(field / 8)] |=
      static_cast<std::uint8_t>(1u << (field % 8));
  TheEditModeParts().openSpellingChecker(window);
  TheEditModeParts().recheckSpelling(window, field);
  PerWindow::showFieldIndicators(window);
}

void EditState::clearSpellingHighlight(PerWindow* window, int field) {
  // Also rejects fields outside the flags, so the index below is within the vector.
  if (!spellingHighlightOn(field)) return;
  spellingFlags[static_cast<std::size_t>(field / 8)] &=
      static_cast<std::uint8_t>(~(1u << (field % 8)));
  // The session is not closed; removing the highlight takes no more than the cleared bit and a
  // repaint.
  PerWindow::invalidateField(window, editSlot, field);
  PerWindow::showFieldIndicators(window);
}

}  // namespace norvane::windows
