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
class ProgressDisplay;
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
class BatchDialog;

// One recorded action of a batch: a window message sent to the window
// again on every later record, or (kActionObject) an action object.
struct BatchAction {
  std::uint32_t message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
  std::uint32_t flags = 0;
};

// What a batch replays that is no window message (a macro played); the
// action list owns it.
class BatchActionObject {
 public:
  virtual ~BatchActionObject() = default;
  // A negative status stops the replay.
  virtual int apply(PerWindow* window, const BatchAction& action, ProgressDisplay* progress) = 0;
};

// The action list and the state of a batch edit or batch validation.
struct BatchData {
  BatchData() = default;
  ~BatchData() { clear(); }
  BatchData(const BatchData&) = delete;
  BatchData& operator=(const BatchData&) = delete;
  // The actions and their objects freed; nothing recorded.
  void clear();

  BatchAction* actions = nullptr;
  int capacity = 0;
  int count = 0;
  int resumeCount = 0;             // the count when recording last resumed
  int state = 0;                   // the dialog's state, 0 to 3
  std::uint32_t deferred = 0;      // the command waiting for a running step to stop
  int passed = 0;                  // records passed
  std::uint32_t replayMarker = 0;  // 0x8000 during a replay
  bool stepRunning = false;
  BatchDialog* dialog = nullptr;
};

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
inline constexpr std::uint32_t kBatchActionList =
    0x001;                                             // a batch, or an edit the recorder records
inline constexpr std::uint32_t kBatchToggled = 0x002;  // recording started in the extra text
inline constexpr std::uint32_t kBatchRecording = 0x004;
inline constexpr std::uint32_t kBatchReplaying = 0x008;  // Shift and Ctrl come from the action
inline constexpr std::uint32_t kBatchRunning = 0x010;    // running through records
inline constexpr std::uint32_t kBatchUnderWay = 0x020;   // at least one replay has run
inline constexpr std::uint32_t kBatchShowEach = 0x040;
inline constexpr std::uint32_t kBatchRedisplayPosted = 0x080;  // message 1024
inline constexpr std::uint32_t kBatchFieldMoved = 0x100;       // since the last input

// The flags of a recorded action: the Shift and Ctrl states of a key or
// character, and an lParam that is an action object.
inline constexpr std::uint32_t kActionCtrl = 0x01;
inline constexpr std::uint32_t kActionShift = 0x02;
inline constexpr std::uint32_t kActionObject = 0x100;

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
  BatchData batch;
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
