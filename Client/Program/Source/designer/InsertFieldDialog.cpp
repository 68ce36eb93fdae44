/*
 * Lets the user pick a field, or one special entry, from an owner-drawn list and hands the choice
 * back to the caller. The special entry is a null field and means a new field when placing, or the
 * extra text when editing in place. RunInsertFieldDialog passes a request to the dialog procedure,
 * which copies it into a shared state, fills the list from it and writes the choice on
 * confirmation. InsertFieldCommand sends the result to the canvas, while ChooseFieldName turns it
 * into a name.
 */
#include "Client/Program/Source/designer/InsertFieldDialog.h"

#include <algorithm>
#include <vector>

#include "Client/Program/Source/designer/CanvasWindow.h"
#include "Client/Program/Source/designer/FEDObject.h"
#include "Client/Program/Source/designer/FieldListItems.h"
#include "Client/Program/Source/designer/FieldNames.h"
#include "Client/Program/Source/designer/FormatBuilding.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::designer {

namespace {

// A row of the list: a field, or the special entry (null).
struct InsertFieldState {
  // What the dialog procedure works from while the dialog is open. The pointers belong to the
  // caller of RunInsertFieldDialog; choice is written only on confirmation.
  FormatEditor* editor = nullptr;
  bool inPlace = false;
  InsertFieldChoice* choice = nullptr;
};

InsertFieldState& insertState() {
  // One static instance, so only one such dialog can be open at a time.
  static InsertFieldState s;
  return s;
}

bool insertListHasExtraText(const FormatEditor* editor) {
  return (editor->flags & kEditorExtraTextUsable) != 0;
}

void addInsertRow(WindowHandle list, FEDField* field) {
  // The row's text stays empty because drawing and choosing both go by the item data: the field,
  // or null for the special entry.
  const LResult at = SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(u""));
  if (at >= 0)
    SendMessage(list, kLbSetItemData, static_cast<WParam>(at), reinterpret_cast<LParam>(field));
}

void fillInsertList(WindowHandle dialog) {
  const InsertFieldState& s = insertState();
  const WindowHandle list = GetDlgItem(dialog, kInsertFieldList);
  std::vector<FEDField*> fields;
  // When placing, only fields that are not live are offered. In place, live fields are offered,
  // and the others too if the format file may not be changed.
  const bool full = MayChangeFormatFile(s.editor);
  for (FEDObject* o = s.editor->objects; o != nullptr; o = o->next) {
    if (o->kind() != kKindField) continue;
    // In place every field that can be referred to: a field the native
    // format does not show is one being deleted.
    const bool take = s.inPlace ? o->isLive() || !full : !o->isLive();
    if (take) fields.push_back(static_cast<FEDField*>(o));
  }
  // A stable sort keeps fields of equal fieldOrder in the order of the object list.
  std::stable_sort(fields.begin(), fields.end(), [](const FEDField* a, const FEDField* b) {
    return a->fieldOrder < b->fieldOrder;
  });
  const bool special =
      s.inPlace ? insertListHasExtraText(s.editor) : full && HasFreeFieldIdentifier(s.editor);
  // The new field comes first, the extra text last.
  if (special && !s.inPlace) addInsertRow(list, nullptr);
  for (FEDField* field : fields) addInsertRow(list, field);
  if (special && s.inPlace) addInsertRow(list, nullptr);
  // Preselected so that OK makes a new field straight away. In the other cases nothing is selected
  // at first.
  if (special && !s.inPlace) SendMessage(list, kLbSetCurSel, 0, 0);
}

void confirmInsert(WindowHandle dialog) {
  const WindowHandle list = GetDlgItem(dialog, kInsertFieldList);
  const LResult index = SendMessage(list, kLbGetCurSel, 0, 0);
  // With no row selected the dialog stays open and the choice is untouched.
  if (index < 0) return;
  InsertFieldChoice* choice = insertState().choice;
  choice->field =
      reinterpret_cast<FEDField*>(SendMessage(list, kLbGetItemData, static_cast<WParam>(index), 0));
  choice->special = choice->field == nullptr;
  EndDialog(dialog, 1);
}

}  // namespace

std::intptr_t InsertFieldDialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                    LParam lParam) {
  switch (message) {
    case kMsgInitDialog: {
      const auto* request = reinterpret_cast<const InsertFieldRequest*>(lParam);
      if (request == nullptr || request->editor == nullptr || request->choice == nullptr) {
        EndDialog(dialog, 0);
        return 1;
      }
      // Must be set before the list is filled, which reads the state.
      insertState() = InsertFieldState{request->editor, request->inPlace, request->choice};
      fillInsertList(dialog);
      return 1;
    }
    case kMsgDrawItem: {
      const auto* draw = reinterpret_cast<const DrawItemInfo*>(lParam);
      if (draw == nullptr || draw->controlId != kInsertFieldList) return 0;
      DrawDesignerFieldListItem(*draw, 0, insertState().inPlace);
      return 1;
    }
    case kMsgCommand: {
      const int id = static_cast<int>(wParam & 0xFFFF);
      const auto code = static_cast<std::uint32_t>((wParam >> 16) & 0xFFFF);
      // The low word is the control and the high word its notification; a double click on a row
      // counts as OK.
      if (id == kIdOk || (id == kInsertFieldList && code == kLbnDoubleClick)) {
        confirmInsert(dialog);
        return 1;
      }
      if (id == kIdCancel) {
        EndDialog(dialog, 0);
        return 1;
      }
      return 0;
    }
    case kMsgDestroy:
      // The state points at the caller's data, which may be gone once the dialog has closed.
      insertState() = InsertFieldState{};
      return 0;
    default:
      return 0;
  }
}

int RunInsertFieldDialog(FormatEditor* editor, bool inPlace, WindowHandle owner,
                         InsertFieldChoice* choice) {
  *choice = InsertFieldChoice{};
  // May live on the stack, since UiDialogBox returns only after the dialog has ended.
  const InsertFieldRequest request{editor, inPlace, choice};
  const HelpContextScope help(kInsertFieldDialog);
  const intptr_t result = UiDialogBox(kInsertFieldDialog, owner, &InsertFieldDialogProc,
                                      reinterpret_cast<LParam>(&request));
  // Cancel and any other result both come back as 0.
  return result == 1 ? 1 : 0;
}

void InsertFieldCommand(FormatEditor* editor, bool force) {
  bool hidden = false;
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next)
    if (o->kind() == kKindField && !o->isLive()) hidden = true;
  InsertFieldChoice choice;
  // Without force, the dialog opens only if at least one field is not live.
  if (force || hidden) {
    const bool inPlace = editor->inPlaceEditor != 0;
    if (RunInsertFieldDialog(editor, inPlace, GetFrameMainWindow(), &choice) != 1) return;
  } else {
    // Nothing to choose from: a new field, where one can be made.
    if (!MayChangeFormatFile(editor) || !HasFreeFieldIdentifier(editor)) return;
    choice.special = true;
  }
  // A null field tells the canvas that the special entry was taken.
  if (editor->canvasWindow != 0)
    SendMessage(editor->canvasWindow, kCanvasPlaceField, 0, reinterpret_cast<LParam>(choice.field));
}

std::string ChooseFieldName(FormatEditor* editor, WindowHandle owner) {
  InsertFieldChoice choice;
  // Uses the in-place list even when no in-place editor is open. An empty result means cancelled,
  // or a field without a name; "**" stands for the extra text.
  if (RunInsertFieldDialog(editor, true, owner, &choice) != 1) return {};
  if (choice.special) return "**";
  return choice.field != nullptr && choice.field->name != nullptr ? choice.field->name : "";
}

}  // namespace norvane::designer
