#pragma once
// The settings dialogs of option controls: dialog 11 (option buttons and
// check boxes) and 28876 (drop-down lists). The code list is edited as
// text, or the field's native list is taken ("&Same as native", shown
// read-only); dialog 11 also chooses the layout. OK parses the list anew.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/OptionListControl.h"
#include "Client/Program/Source/ui/DialogObjects.h"

namespace norvane::windows {

inline constexpr std::uint32_t kOptionButtonsDialog = 11;
inline constexpr std::uint32_t kDropDownListDialog = 28876;
inline constexpr int kOptionListEdit = 12;
inline constexpr int kOptionSameAsNative = 13;
inline constexpr int kOptionPacked = 14;  // 15 table, 16 list

class OptionSettingsDialog final : public UiModalDialog {
 public:
  // native: the field's native list (null when it has none);
  // nativePossible false: the field can have none, and the check box goes.
  OptionSettingsDialog(formats::OptionListControl* control, WindowHandle owner,
                       const std::vector<std::uint8_t>* native, bool nativePossible);

  intptr_t dialogProc(std::uint32_t message, WParam wParam, LParam lParam) override;
  intptr_t onInitDialog() override;
  void onOK() override;

 private:
  bool nativeChecked() const;
  // The edit shows the native list read-only, or the typed text writable.
  void showList(bool native);

  formats::OptionListControl* control_;
  const std::vector<std::uint8_t>* native_;
  bool nativePossible_;
  std::u16string typed_;
};

// Runs the control's dialog; true when OK changed it.
bool EditOptionSettings(formats::OptionListControl* control, WindowHandle owner,
                        const std::vector<std::uint8_t>* native, bool nativePossible);

// Installs the settings dialogs of both families of field controls (these
// and the barcodes' of BarcodeSettingsDialog.h) as the controls' editor.
void InstallFieldControlDialogs();

}  // namespace norvane::windows
