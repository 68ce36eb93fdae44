/*
 * Joins a record window's edit mode to its RecordValidator in both directions. EditValidationHost
 * answers the validator's requests from the window's edit state, while the EditModeParts functions
 * pass edit events on to the validator and do little or nothing when the window has none.
 * buildValidator has to run first, because the Validation window is found through the validator's
 * host. That window belongs to the host, is made on the first request to show it, and is
 * afterwards only refreshed, hidden or moved clear of the text being edited.
 */
#include "Client/Program/Source/windows/EditValidation.h"

#include <algorithm>
#include <new>
#include <vector>

#include "Client/Program/Source/formats/FaceHitTesting.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/FieldTextCells.h"
#include "Client/Program/Source/windows/FieldTextReplacement.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/PicklistDropDown.h"
#include "Client/Program/Source/windows/PopupPlacement.h"
#include "Client/Program/Source/windows/RecordValidator.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Client/Program/Source/windows/ValidationWindow.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// The three answers of validationState.
constexpr int kValidationActive = 0;
constexpr int kValidationInactive = 1;
constexpr int kValidationSwitchedOff = 2;

// Covers a null window, a window without a validator and a host of another class with one null
// result, so callers test a single pointer.
EditValidationHost* HostOf(PerWindow* window) {
  RecordValidator* validator = window != nullptr ? window->validator() : nullptr;
  return validator != nullptr ? dynamic_cast<EditValidationHost*>(validator->host()) : nullptr;
}

// The term around the position: from the separator before it to the one
// after it ([start, end) of the cells).
void termAround(const std::vector<TextCell>& cells, std::int32_t at, std::int32_t* start,
                std::int32_t* end) {
  const auto count = static_cast<std::int32_t>(cells.size());
  // Keeps both loops inside the cells: a caret past the text counts as standing at its end.
  at = std::clamp(at, 0, count);
  *start = at;
  // If ';' is a separator, position 4 in "ab;cd" gives [3, 5). Position 2 gives [0, 2), as the
  // cell at 2 already stops the second loop. Between two separators the range is empty.
  while (*start > 0 && !IsSeparatorChar(CellChar(cells[static_cast<std::size_t>(*start - 1)]))) {
    --*start;
  }
  *end = at;
  while (*end < count && !IsSeparatorChar(CellChar(cells[static_cast<std::size_t>(*end)]))) ++*end;
}

}  // namespace

EditValidationHost::EditValidationHost(PerWindow* window) : window_(window) {}

EditValidationHost::~EditValidationHost() = default;

// Gives -1 both outside edit mode and when the editor has no field, so 0 is still a real field
// here.
int EditValidationHost::currentField() {
  if (!window_->inEditMode() || window_->edit.editor.field < 0) return -1;
  return window_->edit.editor.field;
}

void EditValidationHost::selectField(int field, int caret) {
  if (!window_->inEditMode()) return;
  (void)PerWindow::selectFieldText(window_, field, caret, 0);
}

// The rules changed the record's own text already: the edit window lays
// the field out again and counts the change.
void EditValidationHost::takeFieldText(int field, const TextCell* cells, std::int32_t count) {
  if (!window_->inEditMode() || window_->edit.editor.generator == nullptr) return;
  (void)ReplaceFieldCells(window_, field, cells, count, 0, kFieldEnd, false);
}

bool EditValidationHost::textEndFits(int field, std::int32_t cells) {
  const FieldEditor& editor = window_->edit.editor;
  // Only the field open in the editor has a geometry to measure. Any other field is reported as
  // fitting.
  if (!window_->inEditMode() || editor.field != field || editor.generator == nullptr) return true;
  const formats::FieldEditorGeometry g = editor.geometry();
  const Point end = g.positionToPoint(cells, 0);
  // The line height, at least 1, is added to end.y so that the whole last line must fit. With a
  // height of 40 and lines of 12, an end at y 24 fits (36) and one at 36 does not (48).
  return end.x <= g.rect.width() && end.y + std::max(g.lineHeight, 1) <= g.rect.height();
}

bool EditValidationHost::insertAtCaret(std::u16string_view value) {
  EditState& edit = window_->edit;
  // Field 0 is refused here although currentField can report it, and so are fixed and read-only
  // fields.
  if (!window_->inEditMode() || edit.editor.generator == nullptr || edit.editor.field <= 0 ||
      (edit.flags & (kEditFieldFixed | kEditReadOnly)) != 0) {
    return false;
  }
  std::vector<TextCell> cells;
  if (!ReadFieldCells(edit.editor.generator, edit.editor.field, &cells)) return false;
  std::int32_t start = 0;
  std::int32_t end = 0;
  // The value replaces the whole term around the caret, so a half-typed term is completed and not
  // doubled.
  termAround(cells, edit.caretPosition, &start, &end);
  const formats::FieldEditorGeometry g = edit.editor.geometry();
  const std::int32_t inserted =
      InsertText(&edit.text.notes, &g, start, end, value.data(),
                 static_cast<std::int32_t>(value.size()), edit.text.replaceFlags);
  // A failed insertion leaves before the caret, the selection and the change count are touched.
  if (inserted < 0) return false;
  // The caret goes behind the new value: a term starting at 3 replaced by 4 cells puts it at 7.
  edit.caretPosition = start + inserted;
  PerWindow::collapseSelection(window_);
  edit.flags &= ~kEditTextOperations;
  PerWindow::countChange(window_, edit.editor.field);
  edit.handler->showCaret(window_, true, false);
  return true;
}

ValidationWindow* EditValidationHost::validationWindow() {
  if (validationWindow_ == nullptr) {
    // A failed allocation leaves the member null, so the next call tries again.
    validationWindow_.reset(new (std::nothrow)
                                ValidationWindow(window_->validator(), window_->window));
  }
  return validationWindow_.get();
}

void EditValidationHost::showValidationWindow(bool saveEnabled) {
  (void)saveEnabled;  // the window enables "&Save record" from the worst result
  ValidationWindow* shown = validationWindow();
  RecordValidator* validator = window_->validator();
  if (shown == nullptr || validator == nullptr) return;
  // The window is moved only after show succeeds, since the move needs its handle.
  if (!shown->show(validator->shownBySave())) return;
  MovePopupAwayFromField(shown->window, window_);
}

void EditValidationHost::redrawRule(ValidationRule* rule) {
  (void)rule;
  // The rule is not looked at: the window is refreshed as a whole, and a redraw never creates it.
  if (validationWindow_ != nullptr && validationWindow_->asked()) validationWindow_->refresh();
}

ValidationWindow* ValidationWindowOf(PerWindow* window) {
  EditValidationHost* host = HostOf(window);
  return host != nullptr ? host->existingWindow() : nullptr;
}

// ---- what edit mode asks of validation.

void EditModeParts::buildValidator(PerWindow* window) {
  RecordValidator* validator = window != nullptr ? window->validator() : nullptr;
  if (validator == nullptr) return;
  // The host is adopted once. Entering edit mode again with the same validator keeps the host and
  // the Validation window it owns.
  if (validator->host() == nullptr) {
    validator->adoptHost(
        std::unique_ptr<ValidationHost>(new (std::nothrow) EditValidationHost(window)));
  }
  (void)EnterEditModeValidation(window);
}

void EditModeParts::startValidation(PerWindow* window, int spellingOption) {
  (void)spellingOption;
  StartRecordValidation(window, window->edit.recordCopy, window->newRecord != nullptr);
}

void EditModeParts::fieldChanged(PerWindow* window, int field) {
  if (RecordValidator* validator = window->validator()) validator->fieldChanged(field);
}

// Without a validator or outside edit mode the field counts as passed, so the caller is not held
// up.
int EditModeParts::checkField(PerWindow* window, int field) {
  RecordValidator* validator = window->validator();
  if (validator == nullptr || !window->inEditMode()) return kRulePassed;
  const int result = validator->checkField(field);
  // Refreshed after the check, so that the window draws the new result.
  if (ValidationWindow* shown = ValidationWindowOf(window); shown != nullptr && shown->asked()) {
    shown->refresh();
  }
  return result;
}

void EditModeParts::clearValidatedRecord(PerWindow* window) {
  // Only the record is taken away; the validator keeps its host.
  if (RecordValidator* validator = window->validator()) validator->setRecord(nullptr);
}

void EditModeParts::closeErrorDisplay(PerWindow* window) {
  if (ValidationWindow* shown = ValidationWindowOf(window)) shown->hide();
}

void EditModeParts::keepPopupClearOfField(PerWindow* window) {
  ValidationWindow* shown = ValidationWindowOf(window);
  // A hidden window need not move, and an active one is left alone so that it does not jump while
  // the user works in it.
  if (shown == nullptr || shown->window == 0 || !IsWindowVisible(shown->window) ||
      GetActiveWindow() == shown->window) {
    return;
  }
  MovePopupAwayFromField(shown->window, window);
}

void EditModeParts::recordWindowActivated(PerWindow* window, bool active) {
  if (ValidationWindow* shown = ValidationWindowOf(window)) shown->followRecordWindow(active);
}

void EditModeParts::caretMoved(PerWindow* window, Point screen) {
  ValidationWindow* shown = ValidationWindowOf(window);
  // The same conditions as in keepPopupClearOfField, but here the window avoids a single point in
  // screen coordinates.
  if (shown == nullptr || shown->window == 0 || !IsWindowVisible(shown->window) ||
      GetActiveWindow() == shown->window) {
    return;
  }
  MovePopupAwayFromPoint(shown->window, screen.x, screen.y, true);
}

bool EditModeParts::hasPickList(PerWindow* window) {
  RecordValidator* validator = window->validator();
  return validator != nullptr && validator->hasPicklist(window->edit.editor.field);
}

int EditModeParts::validationState(PerWindow* window) {
  RecordValidator* validator = window->validator();
  // Tested before the switched-off state, so a validator without entries reports inactive even
  // when validation is disabled.
  if (validator == nullptr || !validator->hasEntries()) return kValidationInactive;
  return validator->validationDisabled() ? kValidationSwitchedOff : kValidationActive;
}

void EditModeParts::validationCommand(PerWindow* window, std::uint32_t id) {
  RecordValidator* validator = window->validator();
  if (validator == nullptr) return;
  if (id == kCommandPick) {
    ShowPicklistDropDown(window);
    return;
  }
  if (id == kCommandValidateAll) {
    // Only marks the entries; no check runs in this call.
    validator->markAllForRecheck();
    return;
  }
  // Any other command id opens the Validation window, creating it if necessary. Asking the host
  // directly matters, as ValidationWindowOf would give null before the first showing.
  EditValidationHost* host = HostOf(window);
  ValidationWindow* shown = host != nullptr ? host->validationWindow() : nullptr;
  if (shown != nullptr && shown->show(false)) MovePopupAwayFromField(shown->window, window);
}

}  // namespace norvane::windows
