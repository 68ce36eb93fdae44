// Keys and characters of a record window in edit mode: the window's own
// keys (Tab between fields, Insert), then the edited field's
// handler; characters filtered and joined from surrogate pairs before the
// handler types them.

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/frame/MainLoop.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::windows {
namespace {

constexpr WParam kKeyInsert = 0x2D;
constexpr LParam kKeyWasDown = 0x40000000;
constexpr std::uint32_t kCarriageReturn = 13;
constexpr std::uint32_t kTab = 9;
constexpr std::uint32_t kHighSurrogateFirst = 0xD800;
constexpr std::uint32_t kLowSurrogateFirst = 0xDC00;
constexpr std::uint32_t kLastCodePoint = 0x10FFFF;

int repeatCount(LParam lParam) {
  const int count = static_cast<int>(lParam & 0xFFFF);
  return count > 0 ? count : 1;
}

bool keyDown(std::uint32_t key) { return GetKeyState(key) < 0; }

// The next (previous) live field of the layout after the field, field 0
// and the end (-1) passed over; -1 when the layout has none.
int nextLiveField(const formats::Format* layout, int field, bool backwards) {
  const int limit = layout->countFields() + 2;
  for (int i = 0; i < limit; ++i) {
    field = backwards ? layout->previousField(field) : layout->nextField(field);
    if (field > 0) return field;
  }
  return -1;
}

// A character the handler may type: carriage return, Tab in the extra text
// only, and no other control.
bool typable(const PerWindow* window, std::uint32_t character) {
  if (character == kCarriageReturn) return true;
  if (character == kTab) return window->caretField() == 0;
  return character >= 32;
}

}  // namespace

LResult PerWindow::keyDownInEditMode(PerWindow* window, WParam key, LParam lParam) {
  EditModeParts& parts = TheEditModeParts();
  if (key == kVkEscape && !keyDown(kVkShift) && !keyDown(kVkControl) && !keyDown(kVkMenu)) {
    parts.closeErrorDisplay(window);
  }
  const int field = window->caretField();
  int handled = editKey(window, key, lParam);
  if (handled == kInputRefused && fieldReadyForInput(window)) {
    handled = window->edit.handler->keyDown(window, static_cast<std::uint32_t>(key), lParam);
  }
  // A key that took the caret to another field is played as that move.
  if (handled == kInputDoneRecord && window->caretField() == field)
    (void)recordAction(window, kMsgKeyDown, key, lParam);
  return handled == kInputRefused ? 1 : 0;
}

int PerWindow::editKey(PerWindow* window, WParam key, LParam lParam) {
  EditState& edit = window->edit;
  if (key == kVkTab && window->caretField() != 0) {
    const formats::Format* layout = LayoutOf(window);
    if (layout == nullptr) return kInputRefused;
    int field = edit.currentField;
    const bool backwards = keyDown(kVkShift);
    for (int i = repeatCount(lParam); i > 0; --i) field = nextLiveField(layout, field, backwards);
    if (field < 0) return kInputDone;
    goToField(window, field, true);
    edit.caretPosition = 0;
    edit.flags &= ~kEditTextOperations;
    collapseSelection(window);
    edit.text.notes.first.close();
    window->noteEditField(true);
    return kInputDoneRecord;
  }
  if (key == kVkControl) {
    // A first press, not a repeat, may be a tap: Ctrl released before any
    // other key toggles Index On/Off.
    AppDispatchState& tap = TheAppDispatchState();
    tap.ctrlTapArmed = (lParam & kKeyWasDown) == 0 && repeatCount(lParam) == 1;
    tap.ctrlTapTime = GetTickCount();
    return kInputRefused;
  }
  if (key == kKeyInsert) {
    edit.flags ^= kEditOverwrite;
    showInsertMode(window);
    return kInputDoneRecord;
  }
  return kInputRefused;
}

LResult PerWindow::ansiCharInEditMode(PerWindow* window, WParam character, LParam lParam) {
  const auto c = static_cast<std::uint32_t>(character & 0xFF);
  if (!typable(window, c) || !fieldReadyForInput(window)) return 0;
  const int typed = window->edit.handler->charInput(window, c, lParam);
  if (typed == kInputRefused) MessageBeep(0);
  if (typed == kInputDoneRecord) (void)recordAction(window, kMsgChar, c, lParam);
  return 0;
}

LResult PerWindow::unicodeCharInEditMode(PerWindow* window, WParam character, LParam lParam) {
  auto c = static_cast<std::uint32_t>(character);
  if (c == kUnicodeNoChar) return 1;
  char16_t& high = window->edit.text.highSurrogate;
  if (c >= kHighSurrogateFirst && c < kLowSurrogateFirst) {
    high = static_cast<char16_t>(c);
    return 0;
  }
  if (c >= kLowSurrogateFirst && c < kLowSurrogateFirst + 0x400) {
    if (high == 0) return 0;  // a lone low surrogate
    c = (high - kHighSurrogateFirst) * 1024 + (c - kLowSurrogateFirst) + 0x10000;
  }
  high = 0;
  if (c > kLastCodePoint || !typable(window, c) || !fieldReadyForInput(window)) return 0;
  const int typed = window->edit.handler->unicodeCharInput(window, c, lParam);
  if (typed == kInputRefused) MessageBeep(0);
  if (typed == kInputDoneRecord) (void)recordAction(window, kMsgChar, c, lParam);
  return 0;
}

bool PerWindow::fieldReadyForInput(PerWindow* window) {
  const FieldEditor& editor = window->edit.editor;
  if (editor.field < 0) return false;
  formats::TextGenerator* generator = editor.generator;
  if (generator != nullptr && generator->isFieldPending(generator->format(), editor.field)) {
    MessageBeep(0);
    return false;
  }
  return true;
}

}  // namespace norvane::windows
