/*
 * Runs the modal dialog that offers a field's picklist values in a combo box at the caret.
 * ShowPicklistDropDown gathers the values, runs the dialog and hands the chosen text to the
 * validation host. Inside the dialog, initialisation fills and places the combo box, a posted
 * message opens its list, and the closing of the list ends the dialog. The member chosen_ carries
 * the result: empty means nothing was picked.
 */
#include "Client/Program/Source/windows/PicklistDropDown.h"

#include <utility>

#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/Picklists.h"
#include "Client/Program/Source/windows/RecordValidator.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// Posted from WM_INITDIALOG: the list drops down once the dialog shows.
constexpr std::uint32_t kDropTheList = kMsgUser + 1;

// Returns an empty string when nothing is selected, when the entry has no text or when the control
// reports an error, since those answers are negative or zero.
std::u16string selectedText(WindowHandle combo) {
  const LResult at = SendMessage(combo, kCbGetCurSel, 0, 0);
  if (at < 0) return {};
  const LResult length = SendMessage(combo, kCbGetLbTextLen, static_cast<WParam>(at), 0);
  if (length <= 0) return {};
  // One unit more than the reported length leaves room for the terminating null the control
  // writes; the resize below cuts the string back to the text before it.
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  SendMessage(combo, kCbGetLbText, static_cast<WParam>(at), reinterpret_cast<LParam>(text.data()));
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

}  // namespace

PicklistDropDown::PicklistDropDown(std::vector<std::u16string> values, Point at)
    : values_(std::move(values)), at_(at) {}

void PicklistDropDown::onInit() {
  const WindowHandle combo = GetDlgItem(window, kPicklistDropDownCombo);
  for (const std::u16string& value : values_) {
    SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(value.c_str()));
  }
  // The dialog stands where the caret is, no larger than its combo box.
  Rect box;
  if (GetWindowRect(combo, &box)) {
    SetWindowPos(window, 0, at_.x, at_.y, box.right - box.left, box.bottom - box.top, kSwpNoZOrder);
    // Moves the combo box to the dialog's corner, so that it fills the dialog just sized to match
    // it.
    SetWindowPos(combo, 0, 0, 0, 0, 0, kSwpNoSize | kSwpNoZOrder);
  }
  SetFocus(combo);
  // Posted, not sent, so that it is handled after initialisation has returned.
  PostLocalMessage(window, kDropTheList, 0, 0);
}

// Depends on the selection notice arriving before the close notice: the first settles chosen_, the
// second turns it into the dialog result.
void PicklistDropDown::onComboNotice(std::uint32_t code) {
  if (code == kCbnSelEndOk) chosen_ = selectedText(GetDlgItem(window, kPicklistDropDownCombo));
  if (code == kCbnSelEndCancel) chosen_.clear();
  if (code == kCbnCloseUp) EndDialog(window, chosen_.empty() ? 0 : 1);
}

intptr_t PicklistDropDown::dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                      LParam lParam) {
  switch (message) {
    case kMsgInitDialog:
      window = dialog;
      onInit();
      return 0;  // the focus is set
    case kDropTheList:
      SendDlgItemMessage(dialog, kPicklistDropDownCombo, kCbShowDropDown, 1, 0);
      return 1;
    case kMsgCommand:
      if (LowWord(wParam) == kPicklistDropDownCombo) {
        onComboNotice(HighWord(wParam));
      } else if (LowWord(wParam) == kIdCancel) {
        chosen_.clear();
        EndDialog(dialog, 0);
      }
      // Commands from any other control are also reported as handled and do not reach the base
      // class.
      return 1;
    default:
      return DialogObject::dialogProc(dialog, message, wParam, lParam);
  }
}

void ShowPicklistDropDown(PerWindow* window) {
  RecordValidator* validator = window->validator();
  FieldValidationEntry* entry =
      validator != nullptr ? validator->entry(window->edit.editor.field) : nullptr;
  std::vector<std::u16string> values;
  if (entry != nullptr && entry->hasPicklist) {
    values = PicklistDropDownValues(CollectPicklistItems(entry));
  }
  // Values can only be filled when both validator and entry exist, so passing this check also
  // makes the later use of validator valid.
  if (values.empty() || !window->inEditMode()) {
    MessageBeep(kMbIconExclamation);
    return;
  }
  // Without an edit pane there is no caret to ask for, so the position of the last message is
  // used.
  const Point at = window->edit.editor.pane != 0 ? CaretScreenPoint(window) : GetMessagePos();
  PicklistDropDown dropDown(std::move(values), at);
  // Any result other than 1, a cancelled list included, leaves the field untouched and makes no
  // sound.
  if (DoModalDialogObjectW(kPicklistDropDownDialog, window->window, &dropDown) != 1) return;
  ValidationHost* host = validator->host();
  if (host == nullptr || !host->insertAtCaret(dropDown.chosen())) MessageBeep(kMbIconExclamation);
}

}  // namespace norvane::windows
