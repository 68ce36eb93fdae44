#pragma once
// Undo and redo of designer edits. Every change is recorded as undo
// records on the editor's undo stack; the records of one user action form
// a step (the same step number) and are undone and redone together. Each
// step starts with a record of the selection as it was, so undoing a step
// gives the selection back last and redoing starts with it. The stacks
// have no depth limit. A record that holds an object out of the list owns
// it and destroys it with itself, so what an undone creation removed goes
// when a new action clears the redo stack.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/FEDObject.h"

namespace norvane::designer {

// The texts of the steps, by the kind of their first change.
inline constexpr uint32_t kUndoTextCreateFirst = 30872;  // + kind - 1, kinds 1-6
inline constexpr uint32_t kUndoTextZones = 30878;
inline constexpr uint32_t kUndoTextPaste = 30879;

class UndoRecord {
 public:
  UndoRecord() = default;
  UndoRecord(const UndoRecord&) = delete;
  UndoRecord& operator=(const UndoRecord&) = delete;
  virtual ~UndoRecord() = default;

  virtual void undo(FormatEditor* editor) = 0;
  virtual void redo(FormatEditor* editor) = 0;
  // The step's text for the menu: by default the record's below in the
  // same step (any record below, for a selection record), else empty.
  virtual std::string describe() const;
  virtual bool isSelectionRecord() const { return false; }
  // Whether the record took over a new resize of object (no record here
  // does).
  virtual bool absorbResize(FEDObject* object, const CellRect& cells);
  // The object a move record moved; none for the others.
  virtual FEDObject* movedObject() const { return nullptr; }
  virtual void offsetBy(int32_t dx, int32_t dy);

  UndoRecord* next = nullptr;  // the record below on its stack
  int32_t step = 0;
};

// The selection of every object of the list, deleted or not, in list
// order; undo and redo both give it back.
class SelectionUndo final : public UndoRecord {
 public:
  // False when the bit set cannot be had.
  bool capture(const FormatEditor* editor);
  void undo(FormatEditor* editor) override;
  void redo(FormatEditor* editor) override { undo(editor); }
  bool isSelectionRecord() const override { return true; }

 private:
  std::vector<uint32_t> bits_;
  int32_t count_ = 0;
};

// The creation of an object, or the restoring of a deleted field
// (restored: undone by marking it deleted again; it never leaves the list).
class InsertionUndo final : public UndoRecord {
 public:
  InsertionUndo(FEDObject* object, bool restored) : object_(object), restored_(restored) {}
  ~InsertionUndo() override;
  void undo(FormatEditor* editor) override;
  void redo(FormatEditor* editor) override;
  std::string describe() const override;

 private:
  FEDObject* object_;
  bool restored_;
  FEDObject* owned_ = nullptr;  // the object while it is out of the list
};

// A change of the page's edges and bands with the objects it moved.
struct ZonePositions {
  CellRect before;
  CellRect after;
};
struct PageZones {
  CellRect page;
  int16_t bands[4];  // page heading, continuation heading and footing, page footing
  bool operator==(const PageZones&) const = default;
};
class ZonesUndo final : public UndoRecord {
 public:
  ZonesUndo(const PageZones& before, const PageZones& after, std::vector<ZonePositions> positions)
      : before_(before), after_(after), positions_(std::move(positions)) {}
  void undo(FormatEditor* editor) override { apply(editor, true); }
  void redo(FormatEditor* editor) override { apply(editor, false); }
  std::string describe() const override;

 private:
  void apply(FormatEditor* editor, bool before);
  PageZones before_;
  PageZones after_;
  std::vector<ZonePositions> positions_;  // the live objects in list order
};

// A pasted object in the place of an existing one; made after the
// replacing object is linked, it unlinks the replaced one.
class ReplacementUndo final : public UndoRecord {
 public:
  ReplacementUndo(FEDObject* replaced, FEDObject* replacing);
  ~ReplacementUndo() override;
  void undo(FormatEditor* editor) override;
  void redo(FormatEditor* editor) override;
  std::string describe() const override;

 private:
  FEDObject* replaced_;
  FEDObject* replacing_;
  FEDObject* owned_;
};

// Starts the step of a user action: selection records left on top (steps
// that recorded nothing else) go, and the new step's selection is
// recorded.
void BeginUndoStep(FormatEditor* editor);
// Pushes record (null is ignored) in the current step; the redo stack is
// cleared.
void PushUndoRecord(FormatEditor* editor, UndoRecord* record);
void UndoLastStep(FormatEditor* editor);
void RedoLastStep(FormatEditor* editor);
void ClearUndoHistory(FormatEditor* editor);
void ClearRedoHistory(FormatEditor* editor);
bool CanUndo(const FormatEditor* editor);
bool CanRedo(const FormatEditor* editor);
// The description of the step on top of each stack; empty for none.
std::string DescribeUndoStep(const FormatEditor* editor);
std::string DescribeRedoStep(const FormatEditor* editor);

// The page's zones before a ruler drag, and back.
void SaveLayout(FormatEditor* editor);
void RestoreLayout(FormatEditor* editor);
// After the drag: a step with the change, unless nothing changed. True
// when recorded.
bool RecordZonesChange(FormatEditor* editor);

// A placed object accepted (restored: a deleted field placing brought
// back): its creation becomes part of the current step.
void CommitPendingObject(FormatEditor* editor, bool restored);

}  // namespace norvane::designer
