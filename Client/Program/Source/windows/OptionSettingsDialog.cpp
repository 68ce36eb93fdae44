/*
 * Runs the modal dialog in which the code list of an option control is typed or taken over from
 * its field, and hooks it up as the settings editor of field controls. The edit box shows either
 * the native list or the typed text, and typed_ keeps the latter while the native list is on
 * display. The control is changed only in onOK, which parses the chosen list first and stores the
 * native mark and the layout after that succeeds.
 */
#include "Client/Program/Source/windows/OptionSettingsDialog.h"

#include "Client/Program/Source/frame/customise/DefinitionEditor.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/windows/BarcodeSettingsDialog.h"
#include "Platform/core/Window.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// Captions of dialog 11: 29600 + the kind.
constexpr std::uint32_t kOptionDialogCaptions = 29600;

// A null list and an empty one both give an empty string. The text is taken by its counted length,
// so it needs no terminating zero.
std::u16string OptionListAsWide(const std::vector<std::uint8_t>* list) {
  if (list == nullptr || list->empty()) return {};
  std::int32_t units = 0;
  const char16_t* wide =
      TextToWideCounted(reinterpret_cast<const char*>(list->data()),
                        static_cast<std::int64_t>(list->size()), nullptr, &units);
  return std::u16string(wide, static_cast<std::size_t>(units));
}

}  // namespace

// The control's kind picks the dialog template, and later code asks dialogId instead of the kind.
// Both pointers are kept without a copy, so control and list must outlive the dialog.
OptionSettingsDialog::OptionSettingsDialog(formats::OptionListControl* control, WindowHandle owner,
                                           const std::vector<std::uint8_t>* native,
                                           bool nativePossible)
    : UiModalDialog(
          control->kind() == formats::kOptionComboBox ? kDropDownListDialog : kOptionButtonsDialog,
          owner),
      control_(control),
      native_(native),
      nativePossible_(nativePossible) {}

// nativePossible_ is tested first because onInitDialog destroys the check box when it is false.
bool OptionSettingsDialog::nativeChecked() const {
  return nativePossible_ && DlgItemChecked(window, kOptionSameAsNative);
}

void OptionSettingsDialog::showList(bool native) {
  const WindowHandle edit = GetDlgItem(window, kOptionListEdit);
  SetDlgItemText(window, kOptionListEdit, native ? OptionListAsWide(native_) : typed_);
  SendMessage(edit, kEmSetReadOnly, native ? 1 : 0, 0);
}

intptr_t OptionSettingsDialog::onInitDialog() {
  if (dialogId == kOptionButtonsDialog) {
    char16_t caption[64] = {};
    // If no text is found for this kind, the caption of the template stays.
    if (LoadUiStringW(kOptionDialogCaptions + static_cast<std::uint32_t>(control_->kind()), caption,
                      64) > 0) {
      SetWindowText(window, caption);
    }
    // The layout value is the offset from the first layout button: layout 1 checks button 15, the
    // table.
    CheckDlgItem(window, kOptionPacked + control_->layout(), true);
  }
  // A native list is not offered as typed text, so clearing the check box then leaves an empty
  // edit.
  typed_ = control_->listIsNative() ? std::u16string() : OptionListAsWide(&control_->listText());
  if (!nativePossible_) {
    DestroyWindow(GetDlgItem(window, kOptionSameAsNative));
    showList(false);
    return 1;
  }
  // The field could have a native list but has none now: the box stays visible and is greyed.
  EnableWindow(GetDlgItem(window, kOptionSameAsNative), native_ != nullptr);
  const bool native = control_->listIsNative() && native_ != nullptr;
  CheckDlgItem(window, kOptionSameAsNative, native);
  showList(native);
  return 1;
}

intptr_t OptionSettingsDialog::dialogProc(std::uint32_t message, WParam wParam, LParam) {
  if (message == kMsgCommand && LowWord(wParam) == kOptionSameAsNative &&
      HighWord(wParam) == kBnClicked) {
    // The check box has taken the click; the typed text is kept for when
    // it is cleared again.
    const bool native = nativeChecked();
    // This must come before showList, which overwrites the edit. When the box is being cleared the
    // edit holds the native list, so typed_ is left alone.
    if (native) typed_ = GetDlgItemText(window, kOptionListEdit);
    showList(native);
    return 1;
  }
  return 0;
}

void OptionSettingsDialog::onOK() {
  const bool native = nativeChecked() && native_ != nullptr;
  std::vector<std::uint8_t> list;
  if (native) {
    list = *native_;
  } else {
    const std::u16string text = GetDlgItemText(window, kOptionListEdit);
    // The first call has no buffer and only measures; the second fills the list, sized to match. A
    // size of zero or less leaves the list empty, and that is parsed too.
    const std::int32_t size =
        WideToText(text.data(), static_cast<std::int64_t>(text.size()), nullptr, 0);
    list.resize(static_cast<std::size_t>(size > 0 ? size : 0));
    if (!list.empty()) {
      WideToText(text.data(), static_cast<std::int64_t>(text.size()),
                 reinterpret_cast<char*>(list.data()), size);
    }
  }
  if (!control_->parse(list.data(), list.size())) {
    // No memory for the new list: the dialog stays.
    MessageBeep(0);
    return;
  }
  control_->setListIsNative(native);
  if (dialogId == kOptionButtonsDialog) {
    // Maps the buttons back to layouts, the reverse of onInitDialog: button 16 checked gives
    // layout 2, the list.
    for (std::uint8_t layout = formats::kOptionsPacked; layout <= formats::kOptionsList; ++layout) {
      if (DlgItemChecked(window, kOptionPacked + layout)) control_->setLayout(layout);
    }
  }
  EndDialog(window, kIdOk);
}

bool EditOptionSettings(formats::OptionListControl* control, WindowHandle owner,
                        const std::vector<std::uint8_t>* native, bool nativePossible) {
  if (control == nullptr) return false;
  OptionSettingsDialog dialog(control, owner, native, nativePossible);
  return dialog.run();
}

namespace {

// The dialog follows from the control's dynamic type. Barcodes have no use for the native list,
// and a control of another type answers false, as if nothing had been changed.
bool RunControlDialog(formats::FieldControl* control, WindowHandle owner,
                      const std::vector<std::uint8_t>* native, bool nativePossible) {
  if (auto* options = dynamic_cast<formats::OptionListControl*>(control))
    return EditOptionSettings(options, owner, native, nativePossible);
  if (auto* barcode = dynamic_cast<formats::BarcodeFieldControl*>(control))
    return EditBarcodeSettings(barcode, owner);
  return false;
}

}  // namespace

void InstallFieldControlDialogs() { formats::InstallFieldControlSettingsEditor(&RunControlDialog); }

}  // namespace norvane::windows
