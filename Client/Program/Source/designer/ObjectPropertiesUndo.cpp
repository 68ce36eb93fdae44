/*
 * Undoes or redoes a property change by assigning one of two saved copies, which the record owns
 * until its destruction, over the live object through apply.
 */
#include "Client/Program/Source/designer/ObjectPropertiesUndo.h"

#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"

namespace norvane::designer {

ObjectPropertiesUndo::~ObjectPropertiesUndo() {
  DeleteDesignerObject(before_);
  DeleteDesignerObject(after_);
}

void ObjectPropertiesUndo::apply(FormatEditor* editor, const FEDObject* copy) {
  // An object the editor no longer lists is left alone, since the assignment below writes straight
  // through the stored pointer.
  if (copy == nullptr || !IsObjectListed(editor, object_)) return;
  // Invalidated before and after the assignment, because the copy may cover a different area than
  // the object does now.
  InvalidateObjectArea(editor->canvasWindow, editor, object_);
  // The selection is the editor's now, not the copy's.
  const uint16_t selected = object_->flags & kObjectSelected;
  object_->assign(*copy);
  object_->flags = static_cast<uint16_t>((object_->flags & ~kObjectSelected) | selected);
  InvalidateObjectArea(editor->canvasWindow, editor, object_);
}

std::string ObjectPropertiesUndo::describe() const {
  uint32_t id = 0;
  switch (object_ != nullptr ? object_->kind() : 0) {
    case kKindText:
      id = kUndoTextTextProperties;
      break;
    case kKindLine:
      id = kUndoTextLineProperties;
      break;
    case kKindField:
      id = kUndoTextFieldProperties;
      break;
    case kKindGraphic:
      id = kUndoTextGraphicProperties;
      break;
    case kKindMerge:
      id = kUndoTextMergeProperties;
      break;
    case kKindButton:
      id = kUndoTextButtonProperties;
      break;
    default:
      // An unknown kind, or no object, gives an empty description without loading a text.
      return std::string();
  }
  return LoadInstalledUiText(id);
}

}  // namespace norvane::designer
