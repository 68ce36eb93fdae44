#pragma once
// Pick... (864, F4) in edit mode: the values of the edited field's
// picklist in a combo box whose list drops down at the caret (dialog
// 28820); the value chosen takes the place of the term at the caret.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/ui/DialogObjects.h"

namespace norvane::windows {

class PerWindow;

inline constexpr std::uint32_t kPicklistDropDownDialog = 28820;
inline constexpr int kPicklistDropDownCombo = 100;

// The dialog: ends with 1 and the value once an entry is chosen, with 0
// when the list closes without one or on Escape.
class PicklistDropDown final : public DialogObject {
 public:
  PicklistDropDown(std::vector<std::u16string> values, Point at);
  const std::u16string& chosen() const { return chosen_; }
  intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                      LParam lParam) override;

 private:
  void onInit();
  void onComboNotice(std::uint32_t code);

  std::vector<std::u16string> values_;
  Point at_;
  std::u16string chosen_;
};

// The drop-down of the field being edited; a field without picklist
// values gives an exclamation beep and no dialog.
void ShowPicklistDropDown(PerWindow* window);

}  // namespace norvane::windows
