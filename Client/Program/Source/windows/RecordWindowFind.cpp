/*
 * Lets the shared Find and Replace dialogs search and change the field being edited in a record
 * window. Each command wraps the window in a WindowFindTarget, through which the search reads
 * text, asks for the next field, selects a match and replaces it. The search settings live in one
 * shared specification, so Find Next repeats what the dialog last left there. Finds that succeed
 * are recorded as macro statements, and the commands flush the waiting statements after the
 * search. The target lives on the stack of its command and must not be kept beyond it.
 */
#include "Client/Program/Source/windows/RecordWindowFind.h"

#include <algorithm>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/frame/status/StatusWindow.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/dialogs/DialogTexts.h"
#include "Client/Program/Source/search/dialogs/FindDialogs.h"
#include "Client/Program/Source/search/find/FindStatements.h"
#include "Client/Program/Source/services/windows/CaretIndicator.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/FieldTextCells.h"
#include "Client/Program/Source/windows/FieldTextReplacement.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Caret.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// Format-file attribute words of fields that hold pictures or objects.
constexpr std::uint32_t kFindObjectAttributes = 0x80 | 0x20;
constexpr std::uint32_t kFindPictureAttributes = 0x80 | 0x400;

// The stored selection may belong to another record or another field than the one being edited.
// Its positions mean nothing in the edited text then, so callers fall back to the caret.
bool SelectionInEditedField(const PerWindow* window) {
  const EditState& edit = window->edit;
  return edit.selectionRecord == edit.editedRecord && edit.selectionField == edit.editor.field;
}

std::u16string FindFieldName(PerWindow* window, int field) {
  const formats::FormatFile* file = FormatFileOf(window);
  const char* name = file != nullptr ? file->getFieldName(field) : nullptr;
  return name != nullptr ? Utf8ToUtf16(name) : std::u16string();
}

// The context keeps bare pointers to the target and the window, also inside its callbacks, so both
// have to outlive the dialog that uses it.
FindDialogContext DialogContext(PerWindow* window, FindTarget* target) {
  FindDialogContext context;
  context.owner = window->window;
  context.target = target;
  context.specification = &TheFindSpecification();
  context.recorder = &TheMacroRecorder();
  context.fieldName = [window](int field) { return FindFieldName(window, field); };
  context.placeClear = [window](WindowHandle dialog) { PlaceDialogClearOfField(dialog, window); };
  context.wrapMark = FlashFieldButton;
  return context;
}

// The comparisons are strict, so rectangles that only touch do not overlap: a right edge of 100
// against a left edge of 100 gives 100 < 100, which is false.
bool Overlap(const Rect& a, const Rect& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) &&
         std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

}  // namespace

// Moves the dialog only if it covers the edited field or the caret. The area to keep free is
// worked out in pane coordinates, cut to the visible part and turned into screen coordinates
// before it is compared with the dialog.
void PlaceDialogClearOfField(WindowHandle dialog, PerWindow* window) {
  const FieldEditor& editor = window->edit.editor;
  if (editor.pane == 0 || dialog == 0) return;
  Rect avoid = editor.rect;
  Point caret;
  if (GetCaretPos(&caret)) {
    // The caret counts as 2 pixels wide and at least 1 high, so its rectangle is never empty even
    // without a line height.
    const Rect at{caret.x, caret.y, caret.x + 2, caret.y + std::max(editor.lineHeight, 1)};
    if (avoid.width() <= 0 || avoid.height() <= 0) {
      avoid = at;
    } else {
      // Takes in both the field and the caret, as the caret can stand outside the field's
      // rectangle.
      avoid = Rect{std::min(avoid.left, at.left), std::min(avoid.top, at.top),
                   std::max(avoid.right, at.right), std::max(avoid.bottom, at.bottom)};
    }
  }
  // Only what the pane shows of a field longer than the pane.
  Rect client;
  GetClientRect(editor.pane, &client);
  // A field from 0 to 900 in a pane 400 high is cut to 0 to 400. If nothing of it is visible, the
  // dialog stays where it is.
  avoid = Rect{std::max(avoid.left, client.left), std::max(avoid.top, client.top),
               std::min(avoid.right, client.right), std::min(avoid.bottom, client.bottom)};
  if (avoid.width() <= 0 || avoid.height() <= 0) return;
  Point corners[2] = {{avoid.left, avoid.top}, {avoid.right, avoid.bottom}};
  // Window 0 stands for the screen, and GetWindowRect also answers in screen coordinates, so the
  // two rectangles can be compared.
  MapWindowPoints(editor.pane, 0, corners, 2);
  const Rect onScreen{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  Rect own;
  if (!GetWindowRect(dialog, &own) || !Overlap(own, onScreen)) return;
  PositionNearRect(dialog, &onScreen, true);
}

int WindowFindTarget::currentField() { return window_->edit.editor.field; }

// A selection made backwards has its start behind its end, so the smaller position is taken.
// Without a selection in this field, start and end are both the caret, which makes an empty range.
std::int32_t WindowFindTarget::selectionStart() {
  if (!SelectionInEditedField(window_)) return window_->edit.caretPosition;
  return std::min(window_->selectionStart, window_->selectionEnd);
}

std::int32_t WindowFindTarget::selectionEnd() {
  if (!SelectionInEditedField(window_)) return window_->edit.caretPosition;
  return std::max(window_->selectionStart, window_->selectionEnd);
}

bool WindowFindTarget::databaseIsUnicode() {
  const formats::FieldEditorGeometry g = window_->edit.editor.geometry();
  return EditedTextIsUtf8(&g);
}

// Hands out the record's own cells and not a copy, so the pointer must not be used after the text
// changes. If there is no text the result is null and length is left unwritten.
const TextCell* WindowFindTarget::fieldText(int field, std::int32_t* length) {
  const formats::FieldEditorGeometry g = window_->edit.editor.geometry();
  AttributedText* text = RecordFieldText(EditedRecord(&g), field);
  if (text == nullptr) return nullptr;
  *length = text->length();
  return text->cells();
}

bool WindowFindTarget::isFieldPending(int field) {
  formats::TextGenerator* generator = window_->edit.editor.generator;
  return generator != nullptr && generator->isFieldPending(generator->format(), field);
}

void WindowFindTarget::fetchFields(bool withIdField) {
  // The edited record copy holds every field it was loaded with; a field
  // still on its way stays unsearched.
  (void)withIdField;
}

int WindowFindTarget::nextField(int field) {
  formats::Format* format = LayoutOf(window_);
  return format != nullptr ? format->nextField(field) : -1;
}

bool WindowFindTarget::isPictureField(int field) {
  const formats::FormatFile* file = FormatFileOf(window_);
  if (file == nullptr || field <= 0) return false;
  const std::uint32_t word = file->attributes(field);
  // All bits of a mask have to be set, because both masks share 0x80. A word of 0xA0 or 0x480
  // counts, while 0x80 or 0x20 alone does not.
  return (word & kFindObjectAttributes) == kFindObjectAttributes ||
         (word & kFindPictureAttributes) == kFindPictureAttributes;
}

void WindowFindTarget::selectFieldText(int field, std::int32_t start, std::int32_t length) {
  PerWindow::selectFieldText(window_, field, start, length);
}

void WindowFindTarget::noteEditField() { window_->noteEditField(true); }

// Returns the number of characters inserted, 0 after a plain deletion, or -1 if the field may not
// be changed or the insertion failed. On -1 the caret and the selection are left alone.
std::int32_t WindowFindTarget::replaceSelection(std::u16string_view text, std::uint32_t indexBits) {
  EditState& edit = window_->edit;
  if ((edit.flags & (kEditReadOnly | kEditFieldFixed)) != 0) return -1;
  const std::int32_t start = selectionStart();
  const std::int32_t end = selectionEnd();
  const formats::FieldEditorGeometry g = edit.editor.geometry();
  const std::int32_t inserted =
      text.empty() ? (DeleteText(&edit.text.notes, &g, start, end, edit.text.replaceFlags), 0)
                   : InsertText(&edit.text.notes, &g, start, end, text.data(),
                                std::int32_t(text.size()), edit.text.replaceFlags);
  if (inserted < 0) return -1;
  if (indexBits != 0 && inserted > 0) {
    if (AttributedText* cells = EditedFieldText(&g)) {
      const std::uint8_t mark =
          (indexBits & kReplaceSetIndexOn) != 0 ? cell_marks::kMarked : cell_marks::kNotMarked;
      // Keeps the loop inside the text if it is now shorter than start plus the inserted count.
      const std::int32_t last = std::min(start + inserted, cells->length());
      for (std::int32_t i = start; i < last; ++i) {
        const TextCell cell = cells->cells()[i];
        // Only the two lowest attribute bits are replaced by the mark. An attribute of 0x4D keeps
        // 0x4C, and the character itself stays the same.
        cells->cells()[i] =
            MakeCell(CellChar(cell), std::uint8_t((CellAttribute(cell) & ~3) | mark));
      }
    }
  }
  edit.text.notes.first.close();
  // The caret goes behind the new text: replacing positions 5 to 8 with two characters puts it at
  // 7. It is set before the selection is collapsed.
  edit.caretPosition = start + inserted;
  PerWindow::collapseSelection(window_);
  PerWindow::countCurrentChange(window_);
  return inserted;
}

int FindCommand(PerWindow* window) {
  WindowFindTarget target(window);
  FindDialogContext context = DialogContext(window, &target);
  const int found = RunFindDialog(context);
  FindStatements& statements = TheFindStatements();
  // A search that found nothing is not recorded, but statements already waiting are flushed either
  // way.
  if (found != 0) statements.recordFind(context.recorder, TheFindSpecification());
  statements.flush(context.recorder);
  return found;
}

int ReplaceCommand(PerWindow* window) {
  // Read-only is checked before the dialog opens, so the user gets a beep at once and not a
  // refusal at each replacement.
  if ((window->edit.flags & kEditReadOnly) != 0) {
    MessageBeep(0xFFFFFFFF);
    return 0;
  }
  WindowFindTarget target(window);
  FindDialogContext context = DialogContext(window, &target);
  const int result = RunReplaceDialog(context);
  TheFindStatements().flush(context.recorder);
  return result;
}

int FindNextCommand(PerWindow* window) {
  FindSpecification& specification = TheFindSpecification();
  if (specification.options == 0) {
    // Options of 0 mean that there is no search to repeat yet. The Find command is posted and not
    // called, so its dialog opens only after this command has returned.
    PostLocalMessage(window->window, kMsgCommand, kCommandFind, 0);
    return 0;
  }
  WindowFindTarget target(window);
  // The mark left by an earlier wrap is cleared first and set again only if this search wraps too.
  FlashFieldButton(false);
  const int found = FindNextInWindow(target, specification, false);
  if (found != kFindNone) {
    if (found == kFindWrapped) FlashFieldButton(true);
    MacroRecorder* recorder = &TheMacroRecorder();
    TheFindStatements().recordFind(recorder, specification);
    TheFindStatements().flush(recorder);
    return 1;
  }
  MessageBeep(kMbIconExclamation);
  // The small sign at the caret is tried first; the message box appears only if the sign could not
  // be shown.
  if (CaretIndicator::show(window->window, kIndicatorNotFound) == 0) {
    MessageBox(window->window, selection::SearchUiText(kTextNotFound),
               selection::SearchUiText(kTextFindCaption), kMbOk | kMbIconAsterisk | kMbTaskModal);
  }
  return 0;
}

}  // namespace norvane::windows
