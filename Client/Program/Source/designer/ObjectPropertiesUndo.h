#pragma once
// A change of one object's properties (its text, options, style): copies
// of the object as it was before and after, assigned back to it by undo
// and redo.
//
// REQUIRES: the UI thread.

#include <string>

#include "Client/Program/Source/designer/UndoRecord.h"

namespace norvane::designer {

// The step texts by the kind of the object.
inline constexpr uint32_t kUndoTextFieldProperties = 30865;
inline constexpr uint32_t kUndoTextMergeProperties = 30866;
inline constexpr uint32_t kUndoTextGraphicProperties = 30867;
inline constexpr uint32_t kUndoTextButtonProperties = 30868;
inline constexpr uint32_t kUndoTextLineProperties = 30869;
inline constexpr uint32_t kUndoTextTextProperties = 30870;

class ObjectPropertiesUndo final : public UndoRecord {
 public:
  // Takes both copies (unlinked clones of object).
  ObjectPropertiesUndo(FEDObject* object, FEDObject* before, FEDObject* after)
      : object_(object), before_(before), after_(after) {}
  ~ObjectPropertiesUndo() override;
  void undo(FormatEditor* editor) override { apply(editor, before_); }
  void redo(FormatEditor* editor) override { apply(editor, after_); }
  std::string describe() const override;

 private:
  void apply(FormatEditor* editor, const FEDObject* copy);
  FEDObject* object_;
  FEDObject* before_;
  FEDObject* after_;
};

}  // namespace norvane::designer
