#pragma once
// The edit state of a record window: what edit mode keeps while one record
// is opened for editing (EditMode.h), the field editor of the field that
// has the caret, and the per-field spelling-highlight flags. It is part of
// the window's PerWindow (`edit`), constructed with it and reset whenever
// edit mode is entered. The selection's start and end are the PerWindow's
// selectionStart and selectionEnd, which the painters read; its other
// fields live here and belong to the field handlers.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/windows/TextEditState.h"
#include "Platform/core/WindowMessages.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {
namespace selection {
struct RECHDR;
}  // namespace selection
struct FontSet;
namespace formats {
class TextGenerator;
class RecordDisplayState;
struct FieldEditorGeometry;
}  // namespace formats
}  // namespace norvane

namespace norvane::windows {

class PerWindow;
class FieldFunctions;

// Edit kinds.
inline constexpr int kEditRecord = 1;
inline constexpr int kEditNewRecord = 2;
inline constexpr int kEditBatch = 3;
inline constexpr int kEditBatchValidation = 4;

// Edit flags.
inline constexpr std::uint32_t kEditFieldFixed = 0x001;  // the current field cannot change
inline constexpr std::uint32_t kEditHasMergeItems = 0x002;
inline constexpr std::uint32_t kEditMergeRefreshPosted = 0x004;  // command 844
inline constexpr std::uint32_t kEditUpdatePosted = 0x008;        // command 822
inline constexpr std::uint32_t kEditHasFocus = 0x010;
inline constexpr std::uint32_t kEditOverwrite = 0x020;
inline constexpr std::uint32_t kEditTextOperations = 0x040;  // the text handler's
inline constexpr std::uint32_t kEditInExtraText = 0x080;
inline constexpr std::uint32_t kEditReadOnly = 0x100;  // nothing can be saved

// Batch flags.
inline constexpr std::uint32_t kBatchActionList = 0x01;
inline constexpr std::uint32_t kBatchToggled = 0x02;
inline constexpr std::uint32_t kBatchUnderWay = 0x20;
inline constexpr std::uint32_t kBatchPendingFieldChange = 0x80;

// Selection flags.
inline constexpr std::uint32_t kSelectionShown = 0x8;

// The field being edited: where it is drawn, with which fonts and text
// generator. The font set and generator are counted; open, reset and the
// destructor give them back.
struct FieldEditor {
  FieldEditor() = default;
  ~FieldEditor() { reset(); }
  FieldEditor(const FieldEditor&) = delete;
  FieldEditor& operator=(const FieldEditor&) = delete;

  // Opens the field of the record for the window: the slot that shows the
  // record, the field's pane and rectangle there, its display state (a
  // static empty one when the record is not on the page), for field 0 the
  // window's font set and its extra-text line height, else the field's own
  // font set and its line height, and the slot's generator.
  void open(PerWindow* window, std::int32_t record, int field);
  // Gives the references back; no field.
  void reset();

  // A position of the field to pane coordinates (the rectangle's corner
  // plus the position less the field's scroll offset).
  int toPaneX(int x) const;
  int toPaneY(int y) const;
  // A pane point to the field's own coordinates, and the same corrected by
  // the pane's scroll origin (its extra longs 0 and 4).
  Point paneToField(Point point) const;
  Point paneToFieldScrolled(Point point) const;
  // The geometry the formats library measures a field editor with.
  formats::FieldEditorGeometry geometry() const;
  // The field's scroll offset in its display state.
  void scrollOffset(std::int32_t* horizontal, std::int32_t* vertical) const;

  WindowHandle pane = 0;
  Rect rect;
  FontSet* fontSet = nullptr;
  std::int16_t field = -1;
  int lineHeight = 0;
  formats::TextGenerator* generator = nullptr;
  formats::RecordDisplayState* displayState = nullptr;
  int slot = -1;
};

// The static empty display state of records not on the page.
formats::RecordDisplayState& EmptyDisplayState();

struct EditState {
  EditState() = default;
  EditState(const EditState&) = delete;
  EditState& operator=(const EditState&) = delete;

  // Everything back to its state at construction, the spelling-highlight
  // flags (field count + 8) / 8 bytes from the format file's defaults.
  void reset(PerWindow* window);

  // The per-field spelling-highlight flags; fields beyond them are off.
  bool spellingHighlightOn(int field) const;
  void setSpellingHighlight(PerWindow* window, int field);
  void clearSpellingHighlight(PerWindow* window, int field);

  int kind = 0;          // kEdit...
  int recordedKind = 0;  // the kind while the macro recorder records, or kind 4
  std::int32_t editedRecord = -1;
  // The record whose fields are edited (one use); it holds the edit lock.
  selection::RECHDR* recordCopy = nullptr;
  std::int32_t previousRecord = -1;
  int editSlot = -1;
  std::int16_t currentField = -1;  // 0 the extra text
  std::int32_t caretPosition = 0;
  std::int32_t savedFieldPosition = 0;
  std::int32_t savedExtraTextPosition = 0;
  int fieldKind = 0;
  FieldFunctions* handler = nullptr;
  std::int32_t changeCount = 0;
  std::uint32_t flags = 0;       // kEdit... flags
  std::uint32_t batchFlags = 0;  // kBatch...
  FieldEditor editor;
  // The selection: its anchor's record and field, flags, points and anchor.
  std::int32_t selectionRecord = -1;
  std::int16_t selectionField = -1;
  std::uint32_t selectionFlags = 0;
  Point selectionStartPoint;
  Point selectionEndPoint;
  std::int32_t selectionAnchor = 0;
  std::vector<std::uint8_t> spellingFlags;
  // The text handler's notes, desired x and flags.
  TextEditState text;
};

}  // namespace norvane::windows
