// The edited field of edit mode: moving the caret between fields, opening
// the field editor on the current field, noting the field that has the
// caret (one for all record windows: only the window with the focus notes
// one), the change counter and the browse tool's indicators.

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"

namespace norvane::windows {
namespace {

// The field last noted by the window that has the focus, and that window.
std::int16_t g_notedField = -1;
// Set and cleared together with g_notedField. While it is null, closePreviousField falls back to
// the window it was given.
PerWindow* g_notedWindow = nullptr;

// Sits just above the 16 bits that carry the field number, so one WParam holds both: field 5 with
// its spelling highlight on is sent as 0x10005.
constexpr WParam kFieldNameSpellingBit = 0x10000;
constexpr WParam kKindPicture = 3;
constexpr WParam kKindObject = 2;
constexpr WParam kKindControl = 0;

bool FormatShowsField(const PerWindow* window, int field) {
  const formats::Format* layout = LayoutOf(window);
  if (layout == nullptr || field < 0) return false;
  // Field 0 has a second way to count as shown: a nonzero idFieldState is enough even when
  // isFieldLive says no.
  return layout->isFieldLive(field) || (field == 0 && layout->idFieldState() != 0);
}

// Opened without the read-only mode (the engine's own refusal to write is
// kEditReadOnly).
bool OpenForWriting(const PerWindow* window) {
  const ROpenDataFile* file =
      window->database != nullptr ? window->database->conversation : nullptr;
  // A window without a database, or whose database has no conversation, counts as not writable.
  return file != nullptr && (file->openMode() & wire::kOpenReadOnly) == 0;
}

}  // namespace

// Clears the note without calling closeCaret, so no handler runs on the window. A note that
// belongs to another window is left alone.
void ForgetEditFieldNote(const PerWindow* window) {
  if (g_notedWindow != window) return;
  g_notedField = -1;
  g_notedWindow = nullptr;
}

int PerWindow::goToField(PerWindow* window, int field, bool show) {
  if (window == nullptr || !FormatShowsField(window, field)) return 0;
  EditState& edit = window->edit;
  const bool inExtraText = (edit.flags & kEditInExtraText) != 0;
  // The extra text and the fields keep separate caret positions, exchanged when the caret crosses
  // over. With the caret at 12 in field 3, going to field 0 stores 12 in savedFieldPosition and
  // takes up savedExtraTextPosition, while currentField stays 3. A move between two ordinary
  // fields leaves caretPosition as it was, so callers that want the start set it to 0 themselves.
  if (field != 0) {
    edit.currentField = static_cast<std::int16_t>(field);
    if (inExtraText) {
      edit.flags &= ~kEditInExtraText;
      edit.savedExtraTextPosition = edit.caretPosition;
      edit.caretPosition = edit.savedFieldPosition;
    }
  } else if (!inExtraText) {
    edit.flags |= kEditInExtraText;
    edit.savedFieldPosition = edit.caretPosition;
    edit.caretPosition = edit.savedExtraTextPosition;
  }
  if (FieldKindOf(window, field) == kFieldKindPicture) {
    RequestUpdate(window, kUpdateCurrentField);
  }
  // openField takes its target from caretField, so currentField and kEditInExtraText must be
  // settled before this call.
  openField(window, show);
  return 1;
}

void PerWindow::openField(PerWindow* window, bool show) {
  (void)show;
  EditState& edit = window->edit;
  const int target = window->caretField();
  if (target < 0) return;
  // The open field is not opened twice. A caller that wants it rebuilt must first forget it, as
  // Reposition does.
  if (edit.editor.field == target) return;
  // A move from one field to another (not the same field opened again)
  // is what a batch plays before the next input.
  if (edit.editor.field >= 0) edit.batchFlags |= kBatchFieldMoved;
  // The caret leaves a field for another: that field is checked.
  if (edit.editor.field >= 0) (void)TheEditModeParts().checkField(window, edit.editor.field);
  // This must come before the new handler is set below, because leaveField calls edit.handler,
  // which still belongs to the old field here. The batch flag and the field check above also need
  // the old field number, which leaveField resets.
  leaveField(window, edit.editor.generator);
  edit.editor.open(window, edit.editedRecord, target);
  window->editField = target;
  const formats::Format* layout = LayoutOf(window);
  // Field 0 is not asked about protection; for it only kEditReadOnly counts. Without a layout, any
  // other field is treated as fixed.
  const bool fixed = (edit.flags & kEditReadOnly) != 0 ||
                     (target != 0 && (layout == nullptr || layout->isFieldProtected(target)));
  edit.flags = fixed ? edit.flags | kEditFieldFixed : edit.flags & ~kEditFieldFixed;
  edit.fieldKind = FieldKindOf(window, target);
  edit.handler = &FieldFunctionsOfKind(edit.fieldKind);
  // Pictures and objects have a stricter test than text: they are also fixed when the file was
  // opened in the read-only mode.
  if ((edit.fieldKind == kFieldKindPicture || edit.fieldKind == kFieldKindObject) &&
      !OpenForWriting(window)) {
    edit.flags |= kEditFieldFixed;
  }
  edit.handler->enterField(window);
  // Comes after kEditFieldFixed is settled, because showInsertMode reads that flag.
  showFieldIndicators(window);
  TheEditModeParts().toolbarChanged(4);
  TheEditModeParts().keepPopupClearOfField(window);
}

void PerWindow::leaveField(PerWindow* window, formats::TextGenerator* generator) {
  EditState& edit = window->edit;
  if (edit.editor.field < 0) return;
  edit.handler->leaveField(window, generator);
  edit.editor.reset();
  window->editField = -1;
}

void PerWindow::closePreviousField(PerWindow* window) {
  if (g_notedField < 0) return;
  PerWindow* noted = g_notedWindow != nullptr ? g_notedWindow : window;
  // The handler is looked up from the noted field and not taken from edit.handler, since by now
  // openField may have switched the window to a field of another kind.
  FieldFunctionsFor(noted, g_notedField).closeCaret(noted, g_notedField);
  g_notedField = -1;
  g_notedWindow = nullptr;
}

void PerWindow::noteEditField(bool scroll) {
  if (!inEditMode()) return;
  const int field = edit.editor.field;
  if ((edit.flags & kEditHasFocus) == 0 || field < 0) {
    // A window without focus, or without an open field, closes the caret only when the note is its
    // own or names no window. The caret of another record window stays.
    if (g_notedWindow == this || g_notedWindow == nullptr) closePreviousField(this);
    return;
  }
  bool fieldChanged = false;
  // The handler is told of a changed field only when the window or the field differs from the
  // note. A second call for the same field just shows the caret again.
  if (g_notedWindow != this || g_notedField != field) {
    closePreviousField(this);
    g_notedField = static_cast<std::int16_t>(field);
    g_notedWindow = this;
    fieldChanged = true;
  }
  edit.handler->showCaret(this, scroll, fieldChanged);
  showFieldKind(this);
}

void PerWindow::collapseSelection(PerWindow* window) {
  EditState& edit = window->edit;
  // The selection may lie in another field than the open one, so it is ended through the handler
  // of its own field before the open field's handler resets to the caret.
  FieldFunctionsFor(window, edit.selectionField).endSelection(window);
  edit.handler->resetSelectionToCaret(window);
}

void PerWindow::countChange(PerWindow* window, int field) {
  EditState& edit = window->edit;
  EditModeParts& parts = TheEditModeParts();
  parts.fieldChanged(window, field);
  // The posted flag merges bursts: ten changes made before the command is handled post one update.
  // UpdateNow clears the flag, and RefreshMergeItems does the same for the merge refresh below.
  if ((window->updateFlags & kUpdateAutomaticWhileEditing) != 0 &&
      (edit.flags & kEditUpdatePosted) == 0) {
    PostLocalMessage(window->window, kMsgCommand, kCommandUpdate, 0);
    edit.flags |= kEditUpdatePosted;
  }
  if ((edit.flags & kEditHasMergeItems) != 0 && (edit.flags & kEditMergeRefreshPosted) == 0) {
    PostLocalMessage(window->window, kMsgCommand, kCommandRefreshMerge, 0);
    edit.flags |= kEditMergeRefreshPosted;
  }
  ++edit.changeCount;
  parts.toolbarChanged(0);
}

void PerWindow::countCurrentChange(PerWindow* window) { countChange(window, window->caretField()); }

void PerWindow::showFieldKind(PerWindow* window) {
  WParam kind = 0;
  switch (window->edit.fieldKind) {
    case kFieldKindPicture:
      kind = kKindPicture;
      break;
    case kFieldKindObject:
      kind = kKindObject;
      break;
    case kFieldKindControl:
      kind = kKindControl;
      break;
    default:
      kind = TheEditModeParts().textFieldKind(window);
      break;
  }
  TheEditModeParts().tellBrowseTool(kToolFieldKind, kind, 0);
}

void PerWindow::showFieldIndicators(PerWindow* window) {
  const int field = window->caretField();
  // With no field (-1) the tool is sent 0, the same number as for field 0.
  WParam name = static_cast<WParam>(field < 0 ? 0 : field) & 0xFFFF;
  if (field >= 0 && window->edit.spellingHighlightOn(field)) name |= kFieldNameSpellingBit;
  TheEditModeParts().tellBrowseTool(kToolFieldName, name, 0);
  showInsertMode(window);
}

void PerWindow::showInsertMode(PerWindow* window) {
  const std::uint32_t flags = window->edit.flags;
  // A fixed field shows 2 even with overwrite on, since nothing can be typed there in either mode.
  const WParam mode = (flags & kEditFieldFixed) != 0 ? 2 : (flags & kEditOverwrite) != 0 ? 1 : 0;
  TheEditModeParts().tellBrowseTool(kToolInsertMode, mode, 0);
}

void PerWindow::refreshEditIndicators(PerWindow* window) {
  showFieldKind(window);
  showFieldIndicators(window);
  // An action list takes precedence over a new record. The value 0 is left for
  // ShowEditModeInStatus, which sends it when the window is not editing.
  const WParam kind = (window->edit.batchFlags & kBatchActionList) != 0 ? 3
                      : window->newRecord != nullptr                    ? 2
                                                                        : 1;
  TheEditModeParts().tellBrowseTool(kToolEditKind, kind, 0);
  TheEditModeParts().updatePastePermissions(window);
}

}  // namespace norvane::windows
