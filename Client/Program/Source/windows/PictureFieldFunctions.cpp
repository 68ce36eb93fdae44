/*
 * Carries out editing in a picture field: commands, the Delete key, menus, drops and the caret.
 * The methods share the edit state of the window, working on its record copy and on the picture
 * whose number the display state holds as the field's value. Pasting and reading from files both
 * end in PicturesAdded, deleting in RemoveShownPicture. InstallImageFunctions registers the one
 * handler object for fields of the picture kind.
 */
#include "Client/Program/Source/windows/PictureFieldFunctions.h"

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/RecordDisplayState.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/PastedPictures.h"
#include "Client/Program/Source/pictures/PictureDataObject.h"
#include "Client/Program/Source/pictures/commands/FieldImageCommands.h"
#include "Client/Program/Source/pictures/commands/FieldImagePrinting.h"
#include "Client/Program/Source/pictures/commands/FieldImageWriting.h"
#include "Client/Program/Source/pictures/commands/PicturePreprocessing.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/EditState.h"
#include "Client/Program/Source/windows/PageGeometry.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordDragDrop.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Client/Program/Source/windows/WholeFieldEditing.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Caret.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::windows {

namespace {

constexpr std::uint32_t kDeleteKey = 46;
// Command states of Paste: the field cannot change, a picture can be
// pasted, nothing that can be pasted.
constexpr std::uint32_t kPasteFieldFixed = 22595;
constexpr std::uint32_t kPastePossible = 0x8400;
constexpr std::uint32_t kPasteNothing = 18462;
// Text commands, Paste Link and Insert Object in a picture field.
constexpr std::uint32_t kPictureTextCommandState = 16466;
constexpr std::uint32_t kPictureTextCommandIds[] = {820,   821,   864,   1356, 1357,
                                                    40115, 40121, 40123, 40125};
constexpr std::uint32_t kPicturePasteLink = 834;
constexpr std::uint32_t kPicturePasteLinkState = 16447;
constexpr std::uint32_t kPictureInsertObject = 841;
constexpr std::uint32_t kPictureInsertRecording = 16464;
constexpr std::uint32_t kPictureInsertFieldFixed = 16451;
constexpr std::uint32_t kPictureInsertEnabled = 0x8000;
constexpr std::uint32_t kPictureInsertDatabaseReadOnly = 16498;
// The picture field's context menu (popup 0 browse mode, 1 edit mode).
constexpr std::uint16_t kPictureFieldMenu = 10009;
constexpr std::uint32_t kPictureTraceScan = 0x800000;

bool PictureFieldFixed(const PerWindow* window) { return EditedFieldFixed(window); }

selection::RECHDR* EditedRecord(PerWindow* window) { return window->edit.recordCopy; }
int EditedField(PerWindow* window) { return window->edit.editor.field; }

// The field's shown picture.
std::int32_t ShownPicture(PerWindow* window) {
  // Pictures are numbered from 0, so without a display state or a stored value the first one
  // counts as shown.
  formats::RecordDisplayState* state = window->edit.editor.displayState;
  if (state == nullptr) return 0;
  return state->getFieldValue(EditedField(window)).value_or(0);
}

void Refresh(PerWindow* window) {
  PerWindow::invalidateField(window, window->edit.editor.slot, EditedField(window));
}

// Pictures were added: the last one is shown, the field repainted and the
// change counted.
void PicturesAdded(PerWindow* window) {
  const int field = EditedField(window);
  formats::RecordDisplayState* state = window->edit.editor.displayState;
  if (state != nullptr) {
    // The count is read after the pictures went in: with two in the field, the last has number 1.
    state->setFieldValue(field, fieldobjects::CountFieldObjects(EditedRecord(window), field) - 1);
  }
  Refresh(window);
  PerWindow::countChange(window, field);
}

// The mark is flipped, not set: a second call on the same picture brings it back. Both ways count
// as a change of the field.
void RemoveShownPicture(PerWindow* window) {
  PerWindow::countChange(window, EditedField(window));
  ToggleImageRemoved(EditedRecord(window), EditedField(window), ShownPicture(window));
  Refresh(window);
}

}  // namespace

int ImageFunctions::copySelection(PerWindow* window, bool toClipboard, bool cut) {
  const int done = CopyFieldImage(window->window, EditedRecord(window), EditedField(window),
                                  ShownPicture(window), toClipboard, cut);
  // A plain copy changes nothing in the field, so a repaint follows a successful cut to the
  // clipboard alone.
  if (done != 0 && toClipboard && cut) Refresh(window);
  return done;
}

std::uint32_t ImageFunctions::queryPaste(PerWindow*) {
  return ZorvQueryPaste() != 0 ? kPastePicture : 0;
}

// Delete is the one key taken here. In a field that cannot change it beeps and is refused, before
// the mark or the change count is touched.
int ImageFunctions::keyDown(PerWindow* window, std::uint32_t key, LParam) {
  if (key != kDeleteKey) return kInputRefused;
  if (PictureFieldFixed(window)) {
    MessageBeep(0);
    return kInputRefused;
  }
  RemoveShownPicture(window);
  return kInputDoneRecord;
}

// Returns 1 for a command handled here, even when it was refused with a beep, and 0 for an id that
// is no picture command.
int ImageFunctions::command(PerWindow* window, std::uint32_t id) {
  selection::RECHDR* record = EditedRecord(window);
  const int field = EditedField(window);
  const bool fixed = PictureFieldFixed(window);
  switch (id) {
    case kCommandPaste:
      if (fixed) {
        MessageBeep(0);
      } else if (PasteImage(record, field) > 0) {
        PicturesAdded(window);
        (void)PerWindow::recordAction(window, kMsgCommand, kCommandPaste, 0);
      }
      return 1;
    case kCommandCopy:
    case kCommandCut: {
      // A Cut of another record's picture, or of one that may not change,
      // copies it.
      const bool cut = id == kCommandCut && !fixed && SelectionIsEditedField(window);
      // False for a plain Copy too, so a Copy and a Cut reduced to a copy both leave the change
      // count alone.
      if (cut) PerWindow::countChange(window, field);
      if (copySelection(window, true, cut) == 0) MessageBeep(0);
      window->noteEditField(true);
      (void)PerWindow::recordAction(window, kMsgCommand, id, 0);
      return 1;
    }
    case kReadImageCommand:
      if (fixed) {
        MessageBeep(0);
      } else if (ReadImagesIntoField(window->window, record, field) > 0) {
        PicturesAdded(window);
      }
      return 1;
    case kDeleteImageCommand:
      RemoveShownPicture(window);
      return 1;
    case kScanImageCommand:
      TraceLog(kPictureTraceScan, 0, "IMG_SCAN received.");
      // No scanner connection yet: nothing can be scanned in.
      MessageBeep(0);
      return 1;
    case kSaveImageCommand:
      WriteImagesToFiles(window->window, record, field, ShownPicture(window), true);
      return 1;
    case kPrintImageCommand:
      PrintImages(window->window, record, field, ShownPicture(window), true);
      return 1;
    default:
      break;
  }
  // Ids not handled above go on to the preprocessing commands, whose result also tells whether the
  // id was one of theirs. A repaint follows when the picture changed; a command of theirs that
  // changed nothing still returns 1.
  const int result = RunPreprocessCommand(window->window, id, record, field, ShownPicture(window));
  if (result == kPictureChanged) Refresh(window);
  return result != kNotPreprocessing ? 1 : 0;
}

// Paste, the text commands, Paste Link and Insert Object are answered here; other ids go on to
// GetPictureCommandState with the shown picture and whether the field may change.
std::uint32_t ImageFunctions::commandState(PerWindow* window, std::uint32_t id) {
  const bool fixed = PictureFieldFixed(window);
  if (id == kCommandPaste) {
    if (fixed) return kPasteFieldFixed;
    return ZorvQueryPaste() != 0 ? kPastePossible : kPasteNothing;
  }
  for (const std::uint32_t text : kPictureTextCommandIds) {
    if (id == text) return kPictureTextCommandState;
  }
  if (id == kPicturePasteLink) return kPicturePasteLinkState;
  if (id == kPictureInsertObject) {
    // The first reason found decides: a macro being recorded, then a field protected by the
    // layout, then a read-only edit. A field that is fixed in a read-only edit therefore reports
    // 16498, unless the layout protects it, which gives 16451.
    if (TheMacroRecorder().notRecording() == 0) return kPictureInsertRecording;
    const formats::Format* layout = LayoutOf(window);
    if (layout != nullptr && layout->isFieldProtected(EditedField(window)))
      return kPictureInsertFieldFixed;
    if ((window->edit.flags & kEditReadOnly) == 0)
      return fixed ? kPictureInsertFieldFixed : kPictureInsertEnabled;
    return kPictureInsertDatabaseReadOnly;
  }
  return GetPictureCommandState(id, EditedRecord(window), EditedField(window), ShownPicture(window),
                                !fixed);
}

int ImageFunctions::closeCaret(PerWindow* window, int field) {
  (void)field;
  // A caret that another window owns is left alone. With no pane there is no owner to compare, and
  // the caret is destroyed.
  if (CaretOwner() == window->edit.editor.pane || window->edit.editor.pane == 0) DestroyCaret();
  return 1;
}

int ImageFunctions::selectAt(PerWindow* window, int slot, int field, int x, int y, bool extend) {
  (void)x, (void)y, (void)extend;
  return SelectWholeField(window, slot, field);
}

// A source of kind -1 is judged by what may be pasted and copies unless Shift is held. A picture
// field as source moves unless Control is held, without a look at the permissions. Other field
// kinds are refused, even when a picture could be pasted.
int ImageFunctions::queryDrop(PerWindow* window, int sourceKind, std::uint32_t keyState) {
  (void)window;
  if (sourceKind == -1) {
    if ((PastePermissions() & kPastePicture) == 0) return kDropNone;
    return (keyState & kDragKeyShift) != 0 ? kDropMove : kDropCopy;
  }
  if (sourceKind != kFieldKindPicture) return kDropNone;
  return (keyState & kDragKeyControl) != 0 ? kDropCopy : kDropMove;
}

int ImageFunctions::dropHere(PerWindow* window, int effect) {
  (void)effect;
  // A picture dropped on its own field stays where it is.
  return SelectionIsEditedField(window) ? 1 : 0;
}

// The caret stands at the field's top left corner and is as tall as the field. During a batch
// replay, or without a field or pane, nothing happens and 0 comes back.
int ImageFunctions::showCaret(PerWindow* window, bool scroll, bool fieldChanged) {
  EditState& edit = window->edit;
  const FieldEditor& editor = edit.editor;
  if ((edit.batchFlags & kBatchReplaying) != 0 || editor.field < 0 || editor.pane == 0) return 0;
  const int width = editor.rect.right - editor.rect.left;
  const int height = editor.rect.bottom - editor.rect.top;
  if (fieldChanged) {
    // A new caret starts hidden, so ShowCaret has to follow. When the field is the same as before,
    // the existing caret is just moved below.
    CreateCaret(editor.pane, GetSystemMetrics(kSmCxFrame), height);
    ShowCaret(editor.pane);
  }
  if (scroll) {
    ScrollFieldToCaretH(window, 0, width);
    AdjustEditScrollV(window, 0, height);
  }
  // Read after the scrolling above, which can move the origin: a field at 300 in a pane scrolled
  // by 120 puts the caret at 180.
  const Point origin = ScrollOrigin(editor.pane);
  SetCaretPos(editor.toPaneX(0) - origin.x, editor.toPaneY(0) - origin.y);
  return 1;
}

int ImageFunctions::rightButtonDown(PerWindow* window, int x, int y, int fieldX, int fieldY) {
  (void)x, (void)y, (void)fieldX, (void)fieldY;
  window->noteEditField(true);
  return 1;
}

int ImageFunctions::contextMenuAt(PerWindow* window, int slot, int field, int x, int y, int screenX,
                                  int screenY) {
  (void)x, (void)y;
  const std::uint32_t chosen =
      TrackWholeFieldMenu(window, kPictureFieldMenu, slot, field, screenX, screenY, nullptr);
  const WindowHandle frame = TheFrame().frameWindow;
  // The command is posted, so it runs after this handler has returned. 0 means that nothing was
  // chosen; without a frame window the record window gets the message.
  if (chosen != 0) PostLocalMessage(frame != 0 ? frame : window->window, kMsgCommand, chosen, 0);
  return 1;
}

int ImageFunctions::contextMenuAtCaret(PerWindow* window) {
  window->noteEditField(true);
  // The place is worked out as in showCaret, the field's corner less the scroll origin, and then
  // turned into screen coordinates for the menu.
  Point screen{window->edit.editor.toPaneX(0), window->edit.editor.toPaneY(0)};
  const Point origin = ScrollOrigin(window->edit.editor.pane);
  screen.x -= origin.x;
  screen.y -= origin.y;
  MapWindowPoints(window->edit.editor.pane, 0, &screen, 1);
  return contextMenuAt(window, window->edit.editSlot, EditedField(window), 0, 0, screen.x,
                       screen.y);
}

int ImageFunctions::hasSelection(PerWindow* window) { return WholeFieldSelectionShown(window); }

int ImageFunctions::resetSelectionToCaret(PerWindow* window) {
  return WholeFieldSelectionToCaret(window);
}

IDataObject* ImageFunctions::makeDataObject(PerWindow* window) {
  return fieldobjects::GetFieldObjectDataObject(EditedRecord(window), EditedField(window),
                                                ShownPicture(window));
}

ImageFunctions& TheImageFunctions() {
  // Built on first use and kept until the program ends, since its address is handed to
  // InstallFieldFunctions.
  static ImageFunctions functions;
  return functions;
}

void InstallImageFunctions() { InstallFieldFunctions(kFieldKindPicture, &TheImageFunctions()); }

}  // namespace norvane::windows
