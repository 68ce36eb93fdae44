/*
 * Keeps a designer's undo and redo stacks as two linked lists of records and moves whole steps
 * between them. A user action calls BeginUndoStep, which fixes the step number and records the
 * selection, and then pushes its changes through PushUndoRecord, which empties the redo stack.
 * Undoing pops a step's records and pushes them onto the other stack, which reverses their order,
 * so redoing replays them as first made. Records refer to objects by pointer or by list position,
 * so they work only when run in strict stack order. The layout functions compare the page with a
 * saved baseline and turn the difference into one such step.
 */
#include "Client/Program/Source/designer/UndoRecord.h"

#include <new>

#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

constexpr int kUndoTextBytes = 100;

// The buffer starts zeroed, so the result is an empty string if the loader writes nothing.
std::string uiText(uint32_t id) {
  char text[kUndoTextBytes] = {};
  LoadInstalledUiString(id, text, sizeof text);
  return text;
}

// Cuts the link to the rest of the stack, so the caller holds a single detached record that it
// must push elsewhere or delete. An empty stack gives null, which ends the loop in clear.
UndoRecord* pop(UndoRecord** stack) {
  UndoRecord* top = *stack;
  if (top != nullptr) {
    *stack = top->next;
    top->next = nullptr;
  }
  return top;
}

void pushOn(UndoRecord** stack, UndoRecord* record) {
  record->next = *stack;
  *stack = record;
}

void clear(UndoRecord** stack) {
  while (UndoRecord* record = pop(stack)) delete record;
}

void repaintAll(const FormatEditor* editor) {
  for (WindowHandle window : {editor->canvasWindow, editor->verticalRuler, editor->horizontalRuler})
    if (window != 0) InvalidateRect(window, nullptr, true);
}

// Takes the records of the top step off one stack onto the other, each
// undone or redone on the way.
void moveTopStep(FormatEditor* editor, UndoRecord** from, UndoRecord** to, bool undoing) {
  // The stack must not be empty here; both callers check first. With steps 2, 2, 1, 1 from the
  // top, two records move and the loop stops at the first 1.
  const int32_t step = (*from)->step;
  while (*from != nullptr && (*from)->step == step) {
    UndoRecord* record = pop(from);
    if (undoing) {
      record->undo(editor);
    } else {
      record->redo(editor);
    }
    pushOn(to, record);
  }
  repaintAll(editor);
}

PageZones zonesOf(const FormatEditor* editor) {
  // The order of the four bands here must match the indices in setZones, or undoing would swap the
  // rows of headings and footings.
  return PageZones{{editor->pageLeft, editor->pageTop, editor->pageRight, editor->pageBottom},
                   {editor->pageHeadingRows, editor->continuationHeadingRows,
                    editor->continuationFootingRows, editor->pageFootingRows}};
}

void setZones(FormatEditor* editor, const PageZones& zones) {
  editor->pageLeft = zones.page.left;
  editor->pageTop = zones.page.top;
  editor->pageRight = zones.page.right;
  editor->pageBottom = zones.page.bottom;
  editor->pageHeadingRows = zones.bands[0];
  editor->continuationHeadingRows = zones.bands[1];
  editor->continuationFootingRows = zones.bands[2];
  editor->pageFootingRows = zones.bands[3];
}

PageZones startZones(const FormatEditor* editor) {
  PageZones zones{editor->startPage, {}};
  for (int i = 0; i < 4; ++i) zones.bands[i] = editor->startBands[i];
  return zones;
}

}  // namespace

std::string UndoRecord::describe() const {
  // On the redo stack the selection record lies on top of its own step, so the text comes from the
  // change beneath it. On the undo stack a lone selection record hands the question to the step
  // below.
  if (next != nullptr && (next->step == step || isSelectionRecord())) return next->describe();
  return std::string();
}

bool UndoRecord::absorbResize(FEDObject*, const CellRect&) { return false; }
void UndoRecord::offsetBy(int32_t, int32_t) {}

bool SelectionUndo::capture(const FormatEditor* editor) {
  int32_t count = 0;
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next) ++count;
  try {
    // One bit per object, rounded up to whole words: 33 objects take two words, and an empty list
    // still takes one.
    bits_.assign(std::max<size_t>(1, (static_cast<size_t>(count) + 31) / 32), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  count_ = count;
  int32_t i = 0;
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next, ++i) {
    // Object 37 of the list, counted from 0, is bit 5 of word 1.
    if (o->isSelected()) bits_[i / 32] |= 1u << (i % 32);
  }
  return true;
}

// Matches bits to objects purely by list position. That works because the step's other changes are
// undone before this record runs, and redone after it, so the list is as it was at the capture.
void SelectionUndo::undo(FormatEditor* editor) {
  int32_t i = 0;
  for (FEDObject* o = editor->objects; o != nullptr && i < count_; o = o->next, ++i) {
    const bool selected = (bits_[i / 32] >> (i % 32)) & 1u;
    if (o->isSelected() != selected) o->flags ^= kObjectSelected;
  }
  // The flags were flipped directly, so the current object has to be worked out again.
  UpdateCurrentObject(editor);
}

InsertionUndo::~InsertionUndo() { delete owned_; }

void InsertionUndo::undo(FormatEditor* editor) {
  // An object no longer in the list is left alone, and owned_ stays null, so the destructor does
  // not delete it.
  if (!IsObjectListed(editor, object_)) return;
  if (restored_) {
    object_->flags |= kObjectDeleted;
  } else {
    UnlinkObject(object_);
    owned_ = object_;
  }
}

void InsertionUndo::redo(FormatEditor* editor) {
  if (restored_) {
    if (IsObjectListed(editor, object_)) object_->flags &= static_cast<uint16_t>(~kObjectDeleted);
  } else {
    LinkObject(object_);
    // The list holds the object again; a pointer left in owned_ would make the destructor delete a
    // listed object.
    owned_ = nullptr;
  }
}

std::string InsertionUndo::describe() const {
  const int kind = object_ != nullptr ? object_->kind() : 0;
  // A missing object counts as kind 0 and gets no text. Kinds 1 to 6 map to 30872 to 30877, just
  // below the text for zones.
  if (kind < kKindText || kind > kKindButton) return std::string();
  return uiText(kUndoTextCreateFirst + static_cast<uint32_t>(kind - kKindText));
}

void ZonesUndo::apply(FormatEditor* editor, bool before) {
  setZones(editor, before ? before_ : after_);
  size_t i = 0;
  for (FEDObject* o = editor->objects; o != nullptr && i < positions_.size(); o = o->next) {
    // Deleted objects have no entry in positions_, so the index advances only on live ones. The
    // live objects must therefore be the same, in the same order, as when the change was recorded.
    if (!o->isLive()) continue;
    o->position = before ? positions_[i].before : positions_[i].after;
    ++i;
  }
}

std::string ZonesUndo::describe() const { return uiText(kUndoTextZones); }

// The replaced object leaves the list at once and belongs to this record from then on. Each undo
// or redo swaps which of the two is listed, and owned_ follows the one that is out.
ReplacementUndo::ReplacementUndo(FEDObject* replaced, FEDObject* replacing)
    : replaced_(replaced), replacing_(replacing), owned_(replaced) {
  UnlinkObject(replaced_);
}

ReplacementUndo::~ReplacementUndo() { delete owned_; }

void ReplacementUndo::undo(FormatEditor*) {
  UnlinkObject(replacing_);
  LinkObject(replaced_);
  owned_ = replacing_;
}

void ReplacementUndo::redo(FormatEditor*) {
  LinkObject(replacing_);
  UnlinkObject(replaced_);
  owned_ = replaced_;
}

std::string ReplacementUndo::describe() const { return uiText(kUndoTextPaste); }

void BeginUndoStep(FormatEditor* editor) {
  while (editor->undoHistory != nullptr && editor->undoHistory->isSelectionRecord())
    delete pop(&editor->undoHistory);
  // Numbered after the lone selection records are gone, so an action that recorded nothing gives
  // its number to the next one. An empty history starts again at 1.
  editor->undoState = editor->undoHistory != nullptr ? editor->undoHistory->step + 1 : 1;
  auto* selection = new (std::nothrow) SelectionUndo;
  // Without memory for the selection the step still counts: undoState is set, and later records
  // join it.
  if (selection == nullptr) return;
  if (selection->capture(editor)) {
    PushUndoRecord(editor, selection);
  } else {
    delete selection;
  }
}

void PushUndoRecord(FormatEditor* editor, UndoRecord* record) {
  if (record == nullptr) return;
  ClearRedoHistory(editor);
  record->step = editor->undoState;
  pushOn(&editor->undoHistory, record);
}

void UndoLastStep(FormatEditor* editor) {
  if (editor->undoHistory == nullptr) return;
  // A step that recorded nothing but its selection is passed over.
  while (editor->undoHistory != nullptr && editor->undoHistory->isSelectionRecord())
    delete pop(&editor->undoHistory);
  // Only selection records were left; they are deleted and nothing reaches the redo stack.
  if (editor->undoHistory == nullptr) {
    repaintAll(editor);
    return;
  }
  moveTopStep(editor, &editor->undoHistory, &editor->redoHistory, true);
}

void RedoLastStep(FormatEditor* editor) {
  if (editor->redoHistory == nullptr) return;
  moveTopStep(editor, &editor->redoHistory, &editor->undoHistory, false);
}

void ClearUndoHistory(FormatEditor* editor) { clear(&editor->undoHistory); }
void ClearRedoHistory(FormatEditor* editor) { clear(&editor->redoHistory); }
bool CanUndo(const FormatEditor* editor) { return editor->undoHistory != nullptr; }
bool CanRedo(const FormatEditor* editor) { return editor->redoHistory != nullptr; }

std::string DescribeUndoStep(const FormatEditor* editor) {
  return editor->undoHistory != nullptr ? editor->undoHistory->describe() : std::string();
}

std::string DescribeRedoStep(const FormatEditor* editor) {
  return editor->redoHistory != nullptr ? editor->redoHistory->describe() : std::string();
}

void SaveLayout(FormatEditor* editor) {
  const PageZones zones = zonesOf(editor);
  editor->startPage = zones.page;
  for (int i = 0; i < 4; ++i) editor->startBands[i] = zones.bands[i];
  // Deleted objects are saved as well, so RestoreLayout can copy every savedPosition back without
  // checking.
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) o->savedPosition = o->position;
}

void RestoreLayout(FormatEditor* editor) {
  setZones(editor, startZones(editor));
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) o->position = o->savedPosition;
}

// Needs SaveLayout to have run before the change, as the saved zones and positions are the
// "before" side.
bool RecordZonesChange(FormatEditor* editor) {
  const PageZones before = startZones(editor);
  const PageZones after = zonesOf(editor);
  bool moved = false;
  for (const FEDObject* o = editor->objects; o != nullptr && !moved; o = o->next)
    moved = o->isLive() && !(o->position == o->savedPosition);
  if (!moved && before == after) return false;
  std::vector<ZonePositions> positions;
  try {
    // The positions are gathered before the step begins, so running out of memory here leaves both
    // stacks untouched.
    for (const FEDObject* o = editor->objects; o != nullptr; o = o->next)
      if (o->isLive()) positions.push_back({o->savedPosition, o->position});
  } catch (const std::bad_alloc&) {
    return false;
  }
  BeginUndoStep(editor);
  auto* record = new (std::nothrow) ZonesUndo(before, after, std::move(positions));
  if (record == nullptr) return false;
  PushUndoRecord(editor, record);
  return true;
}

// Does not begin a step itself: the caller must have called BeginUndoStep, or the record joins the
// previous step. A second call finds no pending object and does nothing.
void CommitPendingObject(FormatEditor* editor, bool restored) {
  FEDObject* object = editor->pendingObject;
  if (object == nullptr) return;
  editor->pendingObject = nullptr;
  if (object->kind() == kKindField) editor->flags |= kEditorFieldsChanged;
  object->flags &= static_cast<uint16_t>(~kObjectDeleted);
  PushUndoRecord(editor, new (std::nothrow) InsertionUndo(object, restored));
  UpdateCurrentObject(editor);
}

}  // namespace norvane::designer
