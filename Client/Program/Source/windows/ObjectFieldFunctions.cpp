/*
 * Gives fields that hold an embedded object their editing behaviour: selecting, copying, dropping,
 * keys, menus and commands. InstallObjectFunctions registers the one shared instance for
 * kFieldKindObject. The methods keep no state of their own; they work on the window's record copy
 * and edited field and leave the object itself to Pictures(). Changes that succeed come together
 * in ObjectChanged, and menu choices and the open key both end in command.
 */
#include "Client/Program/Source/windows/ObjectFieldFunctions.h"

#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/EditState.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordDragDrop.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Client/Program/Source/windows/WholeFieldEditing.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kObjectDeleteKey = 46;
constexpr std::uint32_t kObjectResetUndo = 445;

// Command states.
constexpr std::uint32_t kObjectStateRecording = 0x4050;
constexpr std::uint32_t kObjectStateEnabled = 0x8000;
constexpr std::uint32_t kObjectTextCommandState = 0x4040;
constexpr std::uint32_t kObjectPasteFieldFixed = 0x5843;
constexpr std::uint32_t kObjectPasteReplaces = 0x445C;  // the field already holds an object
constexpr std::uint32_t kObjectPastePossible = 0x8400;
constexpr std::uint32_t kObjectPasteNothing = 0x481E;
constexpr std::uint32_t kObjectInsertFieldFixed = 0x4043;
// Looked up before the switch in commandState, so an id listed here gets the fixed text state
// whatever the field holds.
constexpr std::uint32_t kObjectTextCommandIds[] = {820,   821,   864,   1356, 1357,
                                                   40115, 40121, 40123, 40125};

selection::RECHDR* EditedObjectRecord(PerWindow* window) { return window->edit.recordCopy; }
int EditedObjectField(const PerWindow* window) { return window->edit.editor.field; }

// The recorder answers the opposite question, so 0 means that it is recording.
bool RecorderRecords() { return TheMacroRecorder().notRecording() == 0; }

bool FieldHoldsObject(PerWindow* window) {
  return Pictures().fieldHoldsObject(EditedObjectRecord(window), EditedObjectField(window));
}

// Refused in a field that may not change: a beep.
bool RefusedAsFixedObject(const PerWindow* window) {
  if (!EditedFieldFixed(window)) return false;
  MessageBeep(0);
  return true;
}

// The field's object changed: the undo note no longer applies, the field
// is drawn again and the change counted.
void ObjectChanged(PerWindow* window) {
  window->edit.text.notes.first.reset();
  PerWindow::invalidateField(window, window->edit.editor.slot, EditedObjectField(window));
  PerWindow::countChange(window, EditedObjectField(window));
}

// Done when the service answered S_OK; S_FALSE (nothing chosen) changes
// nothing.
void AfterObjectChange(PerWindow* window, HRESULT result) {
  // Compared with S_OK rather than tested with SUCCEEDED, which would let S_FALSE through and
  // count a change that was never made. A failure is passed over in the same way.
  if (result == S_OK) ObjectChanged(window);
}

void PrepareObjectMenu(PerWindow* window, MenuHandle popup) {
  (void)window;
  char16_t text[128] = {};
  // If the string cannot be loaded, the menu item keeps the text it already has.
  if (LoadUiStringW(kInsertObjectText, text, 128) <= 0) return;
  MenuItemInfo info;
  info.mask = kMiimString;
  info.text = text;
  (void)SetMenuItemInfoW(popup, kCommandInsertObject, false, info);
}

}  // namespace

// With toClipboard false this only asks whether there is an object to copy. A cut is turned down
// with 0, so command passes false for both its copy and its cut.
int ObjectFunctions::copySelection(PerWindow* window, bool toClipboard, bool cut) {
  if (cut || !FieldHoldsObject(window)) return 0;
  if (!toClipboard) return 1;
  return SUCCEEDED(
             Pictures().copyFieldObject(EditedObjectRecord(window), EditedObjectField(window)))
             ? 1
             : 0;
}

// An object has no positions inside it, so the point and the extending of a selection do not
// matter: a click takes the whole field.
int ObjectFunctions::selectAt(PerWindow* window, int slot, int field, int x, int y, bool extend) {
  (void)x, (void)y, (void)extend;
  return SelectWholeField(window, slot, field);
}

int ObjectFunctions::queryDrop(PerWindow* window, int sourceKind, std::uint32_t keyState) {
  (void)window;
  const bool ctrl = (keyState & kDragKeyControl) != 0;
  const bool shift = (keyState & kDragKeyShift) != 0;
  // An object from an object field is moved unless Ctrl asks for a copy. Source kinds other than
  // this and -1 are refused.
  if (sourceKind == kFieldKindObject) return ctrl ? kDropCopy : kDropMove;
  if (sourceKind != -1) return kDropNone;
  const std::uint32_t permissions = PastePermissions();
  const bool embed = (permissions & kPasteObject) != 0;
  const bool link = (permissions & kPasteObjectLink) != 0;
  // Both keys together have to be tested before either alone. If only a link is permitted,
  // Ctrl+Shift or no key gives a link, while Ctrl or Shift alone gives nothing, because those ask
  // for embedding.
  if (ctrl && shift) return link ? kDropLink : kDropNone;
  if (shift) return embed ? kDropMove : kDropNone;
  if (ctrl) return embed ? kDropCopy : kDropNone;
  return embed ? kDropCopy : link ? kDropLink : kDropNone;
}

int ObjectFunctions::dropHere(PerWindow* window, int effect) {
  (void)effect;
  return window->edit.selectionField == EditedObjectField(window) ? 1 : 0;
}

std::uint32_t ObjectFunctions::queryPaste(PerWindow* window) {
  (void)window;
  // Bits for other kinds of paste are masked off, so callers can take a result other than 0 as "an
  // object can be pasted".
  return Pictures().queryObjectPastes() & (kPasteObject | kPasteObjectLink);
}

int ObjectFunctions::showCaret(PerWindow* window, bool scroll, bool fieldChanged) {
  (void)fieldChanged;
  return ScrollEditedFieldIntoView(window, scroll) ? 1 : 0;
}

int ObjectFunctions::keyDown(PerWindow* window, std::uint32_t key, LParam lParam) {
  (void)lParam;
  // A negative key state means that the key is down. Opening is posted rather than called, so the
  // verb runs from the message loop after this key has been handled.
  if (key == kVkReturn && GetKeyState(kVkControl) < 0) {
    if (RefusedAsFixedObject(window)) return kInputRefused;
    PostLocalMessage(window->window, kMsgCommand, kCommandOpenObject, 0);
    return kInputDone;
  }
  if (key != kObjectDeleteKey) return kInputRefused;
  if (RefusedAsFixedObject(window)) return kInputDoneRecord;
  // The order matters: removal is tried only when the field holds an object. An empty field and a
  // failed removal both beep and leave the undo note and the change count alone.
  if (!FieldHoldsObject(window) ||
      FAILED(Pictures().removeFieldObject(EditedObjectRecord(window), EditedObjectField(window)))) {
    MessageBeep(0);
    return kInputDoneRecord;
  }
  ObjectChanged(window);
  return kInputDoneRecord;
}

int ObjectFunctions::doubleClick(PerWindow* window, std::uint32_t keyState, int x, int y) {
  (void)keyState, (void)x, (void)y;
  const bool editMode = window->inEditMode();
  // In edit mode a fixed field or a held editor refuses the double click. Outside edit mode these
  // are not looked at, and the object is opened read-only.
  if (editMode &&
      (EditedFieldFixed(window) || (window->edit.text.editorFlags & kEditorHeld) != 0)) {
    return 0;
  }
  const bool readOnly = !editMode || (window->edit.flags & kEditReadOnly) != 0;
  const HRESULT result = Pictures().runObjectVerb(window->window, EditedObjectRecord(window),
                                                  EditedObjectField(window), 0, readOnly);
  // Here the service is asked whether the objects changed, and only in edit mode; success of the
  // verb alone does not count as a change.
  if (SUCCEEDED(result) && editMode && Pictures().fieldObjectsChanged(EditedObjectRecord(window))) {
    ObjectChanged(window);
  }
  return 1;
}

int ObjectFunctions::rightButtonDown(PerWindow* window, int x, int y, int fieldX, int fieldY) {
  (void)x, (void)y, (void)fieldX, (void)fieldY;
  window->noteEditField(false);
  return 1;
}

int ObjectFunctions::contextMenuAt(PerWindow* window, int slot, int field, int x, int y,
                                   int screenX, int screenY) {
  (void)x, (void)y;
  const std::uint32_t chosen = TrackWholeFieldMenu(window, kObjectFieldMenu, slot, field, screenX,
                                                   screenY, &PrepareObjectMenu);
  // 0 means that nothing was chosen. The menu counts as handled either way, so the result of
  // command is not passed on.
  if (chosen != 0) command(window, chosen);
  return 1;
}

int ObjectFunctions::contextMenuAtCaret(PerWindow* window) {
  const Point screen = CaretScreenPoint(window);
  // The two zeros stand for the point in the field, which contextMenuAt ignores; only the screen
  // point places the menu.
  return contextMenuAt(window, window->edit.editSlot, EditedObjectField(window), 0, 0, screen.x,
                       screen.y);
}

int ObjectFunctions::dropData(PerWindow* window, IDataObject* data, int flag) {
  (void)flag;
  if (data == nullptr) return 0;
  const HRESULT result =
      Pictures().dropObject(EditedObjectRecord(window), EditedObjectField(window), data);
  // S_FALSE passes this test: the drop is then reported as taken, but AfterObjectChange records no
  // change.
  if (FAILED(result)) return 0;
  AfterObjectChange(window, result);
  return 1;
}

int ObjectFunctions::command(PerWindow* window, std::uint32_t id) {
  selection::RECHDR* record = EditedObjectRecord(window);
  const int field = EditedObjectField(window);
  const bool readOnly = (window->edit.flags & kEditReadOnly) != 0;
  if (id == kCommandOpenObject || (id >= kCommandFirstObjectVerb && id <= kCommandLastObjectVerb)) {
    // The verb number is the distance from the first verb command, so kCommandFirstObjectVerb + 2
    // runs verb 2. Opening runs verb 0, as the first verb command does.
    const int verb = id == kCommandOpenObject ? 0 : static_cast<int>(id - kCommandFirstObjectVerb);
    AfterObjectChange(window,
                      Pictures().runObjectVerb(window->window, record, field, verb, readOnly));
    return 1;
  }
  switch (id) {
    case kCommandInsertObject:
      if (!RefusedAsFixedObject(window)) {
        AfterObjectChange(window, Pictures().insertObject(window->window, record, field));
      }
      return 1;
    case kCommandConvertObject:
      AfterObjectChange(window, Pictures().convertObject(window->window, record, field));
      return 1;
    // Forgets the undo note without touching the object or the change count.
    case kObjectResetUndo:
      window->edit.text.notes.first.reset();
      return 1;
    case kCommandCopy:
    case kCommandCut: {
      // Counting a change takes all three: the cut command, a selection that is the edited field,
      // and a field that is not fixed. A cut that misses one of them still copies.
      const bool cut = id == kCommandCut && SelectionIsEditedField(window) &&
                       (window->edit.flags & kEditFieldFixed) == 0;
      if (cut) PerWindow::countChange(window, field);
      if (copySelection(window, true, false) == 0) MessageBeep(kMbIconExclamation);
      PostLocalMessage(window->window, kMsgCommand, kCommandCountChange, 0);
      return 1;
    }
    case kCommandPaste: {
      if (RefusedAsFixedObject(window)) return 1;
      UpdatePastePermissions(window);
      const std::uint32_t pastes = queryPaste(window);
      if ((pastes & (kPasteObject | kPasteObjectLink)) == 0) return 1;
      // Embedding goes first: a link is pasted only when kPasteObject is missing from the offer.
      // With both bits set, link is false.
      const bool link = (pastes & kPasteObject) == 0;
      AfterObjectChange(window, Pictures().pasteObject(record, field, link));
      return 1;
    }
    // 0 tells the caller that the command was not handled here. The cases above return 1 even when
    // the service failed or the field refused the change.
    default:
      return 0;
  }
}

std::uint32_t ObjectFunctions::commandState(PerWindow* window, std::uint32_t id) {
  for (const std::uint32_t text : kObjectTextCommandIds) {
    if (id == text) return kObjectTextCommandState;
  }
  switch (id) {
    case kCommandPaste:
      // The order decides the answer: a running recorder comes before a fixed field, and both come
      // before what the clipboard offers. The clipboard is therefore not asked when the answer is
      // already settled.
      if (RecorderRecords()) return kObjectStateRecording;
      if (EditedFieldFixed(window)) return kObjectPasteFieldFixed;
      if (queryPaste(window) != 0)
        return FieldHoldsObject(window) ? kObjectPasteReplaces : kObjectPastePossible;
      return kObjectPasteNothing;
    case kCommandInsertObject:
      if (RecorderRecords()) return kObjectStateRecording;
      return EditedFieldFixed(window) ? kObjectInsertFieldFixed : kObjectStateEnabled;
    case kCommandOpenObject:
    case kCommandFirstObjectVerb:
    case kCommandConvertObject:
      return RecorderRecords() ? kObjectStateRecording : kObjectStateEnabled;
    default:
      return 0;
  }
}

int ObjectFunctions::hasSelection(PerWindow* window) { return WholeFieldSelectionShown(window); }

int ObjectFunctions::resetSelectionToCaret(PerWindow* window) {
  return WholeFieldSelectionToCaret(window);
}

IDataObject* ObjectFunctions::makeDataObject(PerWindow* window) {
  return Pictures().fieldObjectDataObject(EditedObjectRecord(window), EditedObjectField(window));
}

// Only redraws the field. No text is taken from the generator, because the object operations above
// hand the record copy straight to the service.
int ObjectFunctions::leaveField(PerWindow* window, formats::TextGenerator* generator) {
  (void)generator;
  PerWindow::invalidateField(window, window->edit.editor.slot, EditedObjectField(window));
  return 1;
}

// Made on the first call and kept for the rest of the program, so the pointer that
// InstallObjectFunctions hands out stays valid.
ObjectFunctions& TheObjectFunctions() {
  static ObjectFunctions functions;
  return functions;
}

void InstallObjectFunctions() { InstallFieldFunctions(kFieldKindObject, &TheObjectFunctions()); }

}  // namespace norvane::windows
