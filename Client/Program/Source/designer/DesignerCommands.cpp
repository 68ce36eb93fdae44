/*
 * Carries out the designer's commands on a format editor. CanvasCommand is the way in: it ends a
 * drag, closes the in-place editor unless the command is to leave it open, and passes the number
 * to one switch. That switch calls editing functions directly or goes through the replaceable
 * DesignerParts object, whose default methods forward to the canvas, clipboard and property sheet
 * functions. Deletions and printer settings leave undo records, defined at the end, which carry
 * what is needed to move the editor back and forth.
 */
#include "Client/Program/Source/designer/DesignerCommands.h"

#include <new>

#include "Client/Program/Source/designer/BracedInsertion.h"
#include "Client/Program/Source/designer/CanvasEditing.h"
#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/CanvasWindow.h"
#include "Client/Program/Source/designer/DesignerWindow.h"
#include "Client/Program/Source/designer/FormatPropertySheet.h"
#include "Client/Program/Source/designer/FormatSaving.h"
#include "Client/Program/Source/designer/InPlaceEditing.h"
#include "Client/Program/Source/designer/InsertFieldDialog.h"
#include "Client/Program/Source/designer/ObjectClipboard.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/ObjectPropertySheets.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/formats/PrinterSettings.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

constexpr uint32_t kMsgEndDrag = 0x001F;  // WM_CANCELMODE
constexpr uint32_t kEditUndo = 0x0304;
constexpr uint32_t kEditCut = 0x0300;
constexpr uint32_t kEditCopy = 0x0301;
constexpr uint32_t kEditPaste = 0x0302;
constexpr WParam kKeyDelete = 0x2E;
constexpr uint32_t kTraceMenuCommand = 0x20000000;
constexpr int kUndoTextSize = 100;
constexpr int kViewingRecords = 2;
constexpr int kEditingRecords = 4;

DesignerParts g_defaultParts;
// Never null: InstallDesignerParts puts the default object back when given none, so Parts() can
// dereference it unchecked.
DesignerParts* g_parts = &g_defaultParts;

std::string textOf(uint32_t id) {
  // Zeroed first, so the result is an empty string if the load writes nothing.
  char text[kUndoTextSize] = {};
  LoadInstalledUiString(id, text, sizeof text);
  return text;
}

// Commands that leave an open in-place editor as it is.
bool keepsInPlaceEditor(uint32_t id) {
  switch (id) {
    // Cut, copy and paste (1102, 1107, 1103) and the text inserts (1183 to 1186 and 1188) act on
    // the open editor's text; closing it first would take away their target.
    case 1101:
    case 1102:
    case 1103:
    case 1105:
    case 1107:
    case 1161:
    case 1182:
    case 1183:
    case 1184:
    case 1185:
    case 1186:
    case 1188:
    case 1234:
      return true;
    default:
      return false;
  }
}

WindowHandle designerOf(WindowHandle canvas) { return canvas != 0 ? GetParent(canvas) : 0; }

// The canvas sits in the designer window and that in the MDI client, which has to destroy its own
// children. Callers don't touch the editor after this, as it may go with its window.
void destroyDesigner(WindowHandle canvas) {
  const WindowHandle designer = designerOf(canvas);
  const WindowHandle client = designer != 0 ? GetParent(designer) : 0;
  if (client != 0) SendMessage(client, kMsgMdiDestroy, designer, 0);
}

// An undo or redo can take away or bring back the current object, so that is worked out again
// before the toolbar is refreshed from it.
void afterHistoryMove(FormatEditor* editor) {
  UpdateCurrentObject(editor);
  SetEditorModified(editor);
  Parts().refreshToolbar();
  if (editor->canvasWindow != 0) InvalidateRect(editor->canvasWindow, nullptr, true);
}

// A customising dialog that confirmed a change makes the close question
// appear; the definitions themselves are stored with the next save.
void customised(FormatEditor* editor, Customised answer) {
  if (answer == Customised::kChanged) editor->flags |= kEditorChangedSinceSave;
}

LResult oneCommand(WindowHandle canvas, FormatEditor* editor, uint32_t id, LParam lParam) {
  // CanvasCommand has already tried to close the in-place editor for commands outside the keep
  // list, so a window here normally means that the command is for its text.
  const WindowHandle edit = editor->inPlaceEditor;
  DesignerParts& parts = Parts();
  switch (id) {
    case kCommandUndo:
      if (edit != 0) return SendMessage(edit, kEditUndo, 0, 0);
      UndoLastStep(editor);
      afterHistoryMove(editor);
      return 0;
    case kCommandRedo:
      RedoLastStep(editor);
      afterHistoryMove(editor);
      return 0;
    case 1102:
      if (edit != 0) return SendMessage(edit, kEditCut, 0, 0);
      parts.copySelection(editor);
      // Cutting is copying followed by the delete command. No in-place editor is open at this
      // point, so the delete takes the branch for selected objects.
      return oneCommand(canvas, editor, kCommandDelete, 0);
    case 1107:
      if (edit != 0) return SendMessage(edit, kEditCopy, 0, 0);
      parts.copySelection(editor);
      return 0;
    case 1103:
      if (edit != 0) return SendMessage(edit, kEditPaste, 0, 0);
      parts.paste(editor);
      return 0;
    case 40076:
      parts.pasteAppearance(editor);
      return 0;
    case kCommandDelete:
      if (edit != 0) {
        SendMessage(edit, kMsgKeyDown, kKeyDelete, 1);
        return 0;
      }
      // With nothing selected the answer is 0 and the editor isn't marked as modified.
      if (DeleteSelection(editor) != 0) SetEditorModified(editor);
      editor->currentObject = nullptr;
      parts.refreshToolbar();
      return 0;
    case 1111:
      parts.selectAll(editor);
      return 0;
    case 1106:
      parts.startPlacing(editor, kKindText);
      return 0;
    case 1109:
      parts.startPlacing(editor, kKindLine);
      return 0;
    case 1110:
      parts.startPlacing(editor, kKindGraphic);
      return 0;
    case 1112:
      parts.startPlacing(editor, kKindMerge);
      return 0;
    case 1113:
      parts.startPlacing(editor, kKindButton);
      return 0;
    case kCommandInsertField:
    case kCommandInsertMergeField:
      // True only while a merge block is being edited in place, where the field goes into the text
      // rather than onto the canvas.
      parts.insertField(editor, edit != 0 && editor->currentObject != nullptr &&
                                    editor->currentObject->kind() == kKindMerge);
      return 0;
    case 1183:
      parts.insertBracedText(editor, u"*Page");
      return 0;
    case 1184:
      parts.insertBracedText(editor, u"*Record");
      return 0;
    case 1185:
      parts.insertBracedText(editor, u"*Records");
      return 0;
    case 1188:
      parts.insertBracedText(editor, u"*ID");
      return 0;
    case 1186:
      parts.insertDate(editor);
      return 0;
    case 1136:
    case 40080:
    case 40081:
    case 40082:
      return parts.bandCommand(editor, id);
    case 1131:
    case 1140:
    case 1178: {
      const uint32_t page = id == 1131 ? 10236 : id == 1140 ? 10038 : 10029;
      if (parts.editFormatProperties(editor, page)) SetEditorModified(editor);
      return 0;
    }
    case kCommandItemProperties:
      if (edit != 0) {
        SetFocus(edit);
        return 0;
      }
      // Goes back through the canvas as command 1157, so it passes the same steps as when chosen
      // from a menu.
      if (editor->currentObject != nullptr && CountSelected(editor) == 1)
        return SendMessage(canvas, kMsgCommand, 1157, 0);
      return 0;
    case 1157:
      if (editor->currentObject != nullptr && CountSelected(editor) == 1 &&
          parts.editObjectProperties(editor, editor->currentObject))
        SetEditorModified(editor);
      return 0;
    case 40077:
      // Any selection leads to the object's properties and none to the format's. Command 1157
      // itself acts only on exactly one selected object, so with two or more selected no sheet
      // opens.
      return SendMessage(canvas, kMsgCommand, CountSelected(editor) > 0 ? 1157 : 1178, 0);
    case 40088:
      if (editor->currentObject != nullptr && editor->currentObject->kind() == kKindMerge)
        parts.editInPlace(editor);
      return 0;
    case 1152:
    case 1153:
    case kCommandSaveAndClose:
      return SaveOrClose(canvas, editor, id);
    case 1158:
      // The changes are discarded while the editor still exists; its window goes afterwards.
      DiscardChanges(editor);
      destroyDesigner(canvas);
      return 0;
    case 1170:
      UpdateFormat(editor);
      return 0;
    case 1173:
    case 1174:
    case 1175:
    case 1176:
    case 1177: {
      static constexpr int32_t kZooms[5] = {50, 66, 100, 150, 200};
      // The commands run in the order of the table: 1175 less 1173 is 2, which gives 100.
      SetCanvasZoom(editor, kZooms[id - 1173]);
      return 0;
    }
    case kCommandZoomOut:
      SetCanvasZoom(editor, ZoomedOut(editor->zoom));
      return 0;
    case kCommandZoomIn:
      SetCanvasZoom(editor, ZoomedIn(editor->zoom));
      return 0;
    case kCommandPrintableArea:
      editor->canvasFlags ^= kCanvasShowPrintableArea;
      if (editor->canvasWindow != 0) InvalidateRect(editor->canvasWindow, nullptr, true);
      // The flag was just flipped, so the area is worked out again only when it has been switched
      // on.
      if ((editor->canvasFlags & kCanvasShowPrintableArea) != 0) RefreshPrintableArea(editor);
      return 0;
    case 1179:
      parts.printDefinition(editor);
      return 0;
    case 1180:
      EditDesignerPrinterSettings(editor);
      return 0;
    case 1192:
    case 1194:
      // Only an answer above 0 counts as a change; anything else leaves the editor unmarked.
      if (parts.changeCollatingSequence(editor, id == 1192) > 0) SetEditorModified(editor);
      return 0;
    case 1193:
      parts.writeCollatingSequence(editor);
      return 0;
    case 40127:
      parts.setDefaultCollatingSequence(editor);
      return 0;
    case 40128:
      parts.removeDefaultCollatingSequence(editor);
      return 0;
    case 40084:
      customised(editor, parts.editShortcuts(editor));
      return 0;
    case 40090:
    case 40091:
      customised(editor,
                 parts.editToolbar(editor, id == 40090 ? kViewingRecords : kEditingRecords));
      return 0;
    case 40100:
    case 40101:
      customised(editor,
                 parts.editSpecialMenu(editor, id == 40100 ? kViewingRecords : kEditingRecords));
      return 0;
    default:
      (void)lParam;
      return 0;
  }
}

}  // namespace

void DesignerParts::copySelection(FormatEditor* editor) { CopyObjects(editor); }

void DesignerParts::paste(FormatEditor* editor) { PasteObjects(editor, LastCanvasMenuPoint()); }

void DesignerParts::pasteAppearance(FormatEditor* editor) { PasteAppearance(editor); }

void DesignerParts::insertField(FormatEditor* editor, bool merge) {
  InsertFieldCommand(editor, merge);
}

bool DesignerParts::definitionOnClipboard() { return IsDefinitionOnClipboard(); }

void DesignerParts::startPlacing(FormatEditor* editor, int kind) {
  StartPlacing(editor->canvasWindow, editor, kind, nullptr);
}

void DesignerParts::selectAll(FormatEditor* editor) {
  SelectAllObjects(editor->canvasWindow, editor);
}

void DesignerParts::cancelMouseMode(FormatEditor* editor) {
  CancelMouseMode(editor->canvasWindow, editor);
}

void DesignerParts::finishMouseMode(FormatEditor* editor) {
  FinishMouseMode(editor->canvasWindow, editor);
}

void DesignerParts::placeField(FormatEditor* editor, FEDObject* field) {
  // In a merge block edited in place the field's name is typed instead.
  if (editor->inPlaceEditor != 0 && field != nullptr) {
    if (field->kind() == kKindField) {
      const char* name = static_cast<FEDField*>(field)->name;
      const std::u16string wide = AnsiToUtf16Text(name != nullptr ? name : "");
      InsertBracedText(editor->inPlaceEditor, wide.c_str(), nullptr);
    }
    // Also reached for an object that isn't a field, so nothing is placed on the canvas while the
    // in-place editor is open.
    return;
  }
  StartPlacing(editor->canvasWindow, editor, kKindField, field);
}

void DesignerParts::nudge(FormatEditor* editor, int32_t columns, int32_t rows, bool resize) {
  KeyboardNudge(editor, resize, columns, rows);
}

bool DesignerParts::endInPlaceEditing(FormatEditor* editor, bool keep) {
  return EndInPlaceEdit(editor->canvasWindow, editor, keep) != 0;
}

bool DesignerParts::editPlacedObject(FormatEditor*, FEDObject* object) {
  // A line is accepted without showing a property sheet. For other kinds a null answer from the
  // sheet makes this false.
  return object->kind() == kKindLine || EditObjectProperties(object) != nullptr;
}

bool DesignerParts::editFormatProperties(FormatEditor* editor, uint32_t page) {
  return EditFormatProperties(editor, page) != 0;
}

bool DesignerParts::editObjectProperties(FormatEditor*, FEDObject* object) {
  return EditObjectProperties(object) != nullptr;
}

void DesignerParts::editInPlace(FormatEditor* editor) {
  BeginInPlaceEdit(editor->canvasWindow, editor, 0, nullptr);
}

void DesignerParts::editInPlaceAt(FormatEditor* editor, Point at) {
  BeginInPlaceEdit(editor->canvasWindow, editor, 0, &at);
}

void DesignerParts::insertBracedText(FormatEditor* editor, const char16_t* code) {
  InsertBracedText(editor->inPlaceEditor, code, nullptr);
}

void DesignerParts::insertDate(FormatEditor* editor) {
  if (editor->inPlaceEditor != 0) RunInsertDateDialog(editor->inPlaceEditor, GetFrameMainWindow());
}

// Returns null when the default parts were in use. Passing the answer back in therefore restores
// the earlier state in either case. The caller keeps ownership, since nothing here deletes the
// parts.
DesignerParts* InstallDesignerParts(DesignerParts* parts) {
  DesignerParts* previous = g_parts == &g_defaultParts ? nullptr : g_parts;
  g_parts = parts != nullptr ? parts : &g_defaultParts;
  return previous;
}

DesignerParts& Parts() { return *g_parts; }

DesignerHost& DesignerCommandHost() {
  // Made on the first call and kept until the program ends, so the reference stays valid.
  static DesignerHost host;
  return host;
}

LResult DesignerHost::command(FormatEditor* editor, WindowHandle canvas, WParam wParam,
                              LParam lParam) {
  // The command number is in the low word; the high word, a notification code, is dropped.
  return CanvasCommand(canvas, editor, LowWord(wParam), lParam);
}

uint32_t DesignerHost::commandState(FormatEditor* editor, uint32_t command) {
  return GetDesignerCommandState(designerOf(editor->canvasWindow), editor, command);
}

// False leaves both outputs untouched, so the caller must not read them then. Both sizes have to
// be above 0.
bool DesignerHost::printableSize(FormatEditor* editor, int32_t* columns, int32_t* rows) {
  const PrintSpecification* spec = editor->printSpecification;
  if (spec == nullptr || spec->formatWidth <= 0 || spec->formatLines <= 0) return false;
  *columns = spec->formatWidth;
  *rows = spec->formatLines;
  return true;
}

void DesignerHost::discard(FormatEditor* editor) { DiscardChanges(editor); }

LResult CanvasCommand(WindowHandle canvas, FormatEditor* editor, uint32_t command, LParam lParam) {
  if (canvas != 0) SendMessage(canvas, kMsgEndDrag, 0, 0);
  if (editor->inPlaceEditor != 0 && !keepsInPlaceEditor(command)) {
    // Command 1158 discards everything, so the text being typed isn't kept either. For other
    // commands, an in-place editor that can't be closed stops the command, while discarding goes
    // on regardless.
    const bool keep = command != 1158;
    if (!Parts().endInPlaceEditing(editor, keep) && keep) return 0;
  }
  return oneCommand(canvas, editor, command, lParam);
}

// Gives 1 only when the format was saved and its window told to go, and 0 whenever the designer
// stays open.
int SaveOrClose(WindowHandle canvas, FormatEditor* editor, uint32_t command) {
  if (command == kCommandSaveAndClose) {
    if (editor->mode == EditMode::kViewOnly) return 0;
    // Resolved to a concrete command first, because both the state query and the choice of saving
    // below depend on it.
    command = editor->mode == EditMode::kSaveAsOnly ? 1153 : 1152;
  }
  if ((GetDesignerCommandState(designerOf(canvas), editor, command) & 0x4000) != 0) return 0;
  const bool saveAs = command == 1153;
  // A save that failed or was given up leaves the window open, so the changes aren't lost with it.
  if (SaveFormatByMode(editor, saveAs) == 0) return 0;
  destroyDesigner(canvas);
  return 1;
}

int DeleteSelection(FormatEditor* editor) {
  bool any = false;
  // Looks for a selected live object before changing anything, so that no empty undo step is
  // begun.
  for (const FEDObject* o = editor->objects; o != nullptr && !any; o = o->next)
    any = o->isLive() && o->isSelected();
  if (!any) {
    DeselectAllExcept(editor->canvasWindow, editor, nullptr);
    return 0;
  }
  BeginUndoStep(editor);
  FEDObject* o = editor->objects;
  while (o != nullptr) {
    // Taken now because the object may be unlinked or freed below.
    FEDObject* following = o->next;
    if (o->isLive() && o->isSelected()) {
      // The area is invalidated while the object is still listed. Its selected flag is cleared
      // before the record is made, so an undo brings it back unselected.
      InvalidateObjectArea(editor->canvasWindow, editor, o);
      o->flags &= static_cast<uint16_t>(~kObjectSelected);
      // Constructing the record is what removes the object. If the allocation fails the
      // constructor hasn't run, so the branches below delete by hand, without a way back: a field
      // is only flagged, other kinds are unlinked and freed.
      auto* record = new (std::nothrow) DeletionUndo(o);
      if (record != nullptr) {
        PushUndoRecord(editor, record);
      } else if (o->kind() == kKindField) {
        o->flags |= kObjectDeleted;
      } else {
        UnlinkObject(o);
        DeleteDesignerObject(o);
      }
    }
    o = following;
  }
  DeselectAllExcept(editor->canvasWindow, editor, nullptr);
  UpdateCurrentObject(editor);
  return 1;
}

void EditDesignerPrinterSettings(FormatEditor* editor) {
  TraceLog(0, kTraceMenuCommand, "[FED]File > Printer Settings");
  if (editor->printSpecification == nullptr && editor->format != nullptr) {
    PrintSpecification* made = CreatePrintSpecification(
        editor->format, editor->fontSet != nullptr ? &editor->fontSet->description : nullptr,
        nullptr);
    editor->printSpecification = made;
  }
  // Covers an editor without a format as well as a creation that gave nothing, so the pointer can
  // be used from here on.
  if (editor->printSpecification == nullptr) editor->printSpecification = new PrintSpecification;
  // The dialog edits the specification itself, so the state to return to must be copied
  // beforehand.
  const PrintSpecification before(*editor->printSpecification);
  const int answer = EditPrinterSettings(editor->printSpecification, GetFrameMainWindow(),
                                         (editor->flags & kEditorShowsExtraText) != 0, 1,
                                         editor->pageRight - editor->pageLeft,
                                         editor->pageBottom - editor->pageTop);
  if (answer == kPrinterSettingsOk) {
    PushUndoRecord(editor,
                   new (std::nothrow) PrinterSettingsUndo(before, *editor->printSpecification));
    editor->flags |= kEditorChangedSinceSave;
    RefreshPrintableArea(editor);
  }
  TraceLog(0, kTraceMenuCommand, "End of menu command.");
}

// An empty step description leaves the bare command; a step described as "Move" would give "&Undo
// Move".
std::string DescribeUndoMenuText(const FormatEditor* editor) {
  const std::string step = DescribeUndoStep(editor);
  return step.empty() ? "&Undo" : "&Undo " + step;
}

std::string DescribeRedoMenuText(const FormatEditor* editor) {
  const std::string step = DescribeRedoStep(editor);
  return step.empty() ? "&Redo" : "&Redo " + step;
}

// A field stays in the object list and is only flagged as deleted. Any other object is unlinked,
// and the record owns it for as long as it is off the list.
DeletionUndo::DeletionUndo(FEDObject* object)
    : object_(object), removed_(object->kind() != kKindField) {
  if (removed_) {
    UnlinkObject(object_);
    owned_ = object_;
  } else {
    object_->flags |= kObjectDeleted;
  }
}

DeletionUndo::~DeletionUndo() {
  // After an undo the object belongs to the list again and owned_ is null, so it is freed here
  // only if still deleted.
  if (owned_ != nullptr) DeleteDesignerObject(owned_);
}

void DeletionUndo::undo(FormatEditor* editor) {
  if (removed_) {
    // Already back in the list; linking it a second time must not happen.
    if (owned_ == nullptr) return;
    LinkObject(owned_);
    owned_ = nullptr;
  } else if (IsObjectListed(editor, object_)) {
    object_->flags &= static_cast<uint16_t>(~kObjectDeleted);
  }
}

void DeletionUndo::redo(FormatEditor* editor) {
  if (object_->editor != editor) return;
  if (removed_) {
    // Does nothing if the record already holds the object or the list no longer has it, so a
    // repeated redo can't unlink it twice.
    if (owned_ != nullptr || !IsObjectListed(editor, object_)) return;
    UnlinkObject(object_);
    owned_ = object_;
  } else {
    object_->flags |= kObjectDeleted;
  }
}

std::string DeletionUndo::describe() const { return textOf(kUndoTextDeletion); }

// Both states are copied, so the record doesn't depend on the editor's specification, which apply
// deletes and replaces.
PrinterSettingsUndo::PrinterSettingsUndo(const PrintSpecification& before,
                                         const PrintSpecification& after)
    : before_(new PrintSpecification(before)), after_(new PrintSpecification(after)) {}

PrinterSettingsUndo::~PrinterSettingsUndo() {
  delete before_;
  delete after_;
}

// The specification passed in must not be the editor's own, as it is read after that one is
// deleted. The editor gets a fresh copy, so the record keeps its states for further undo and redo.
void PrinterSettingsUndo::apply(FormatEditor* editor, const PrintSpecification* spec) {
  delete editor->printSpecification;
  editor->printSpecification = new PrintSpecification(*spec);
  RefreshPrintableArea(editor);
}

std::string PrinterSettingsUndo::describe() const { return textOf(kUndoTextPrinterSettings); }

}  // namespace norvane::designer
