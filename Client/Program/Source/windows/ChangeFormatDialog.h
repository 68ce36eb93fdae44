#pragma once
// View > Change Format... (601): the Change Format dialog (10016) over the
// format picker ("NorvanePlusFormat", 207) of the window's format file,
// starting at the window's most recent format; "My &Main Format" (1232),
// shown only while the format file has a user profile, takes the profile's
// name. OK (or a double click in the picker) loads the chosen format and
// switches the window to it (1027, mode 2); the command records the value
// "Format" with the name. Cancel gives S_FALSE.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>

#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

inline constexpr std::uint32_t kCommandChangeFormat = 601;
inline constexpr std::uint32_t kChangeFormatDialog = 10016;
inline constexpr int kChangeFormatPicker = 207;
inline constexpr int kChangeFormatMainButton = 1232;

// The name the dialog starts with: previousFormat's when the window has
// one, else the format in use's; empty without a format.
std::string MostRecentFormatName(PerWindow* window);

class ChangeFormatDialog final : public UiModalDialog {
 public:
  // initial: the name the picker starts with; profile: the format file's
  // current user-profile name (empty: none, and no "My Main Format").
  ChangeFormatDialog(PerWindow* window, std::string initial, std::string profile);

  intptr_t dialogProc(std::uint32_t message, WParam wParam, LParam lParam) override;
  intptr_t onInitDialog() override;
  void onOK() override;

  // The chosen name once the dialog ended with OK.
  const std::string& chosen() const { return chosen_; }

 private:
  void take(std::string name);

  PerWindow* window_;
  std::string initial_;
  std::string profile_;
  std::string chosen_;
};

// The command that loads the format of the name (in the ANSI code page)
// and switches the window to it, recording "Format" with the name: S_OK
// with it in *out, kHresultCommandNotAllowed without a format file, or the
// name's refusal.
HRESULT CreateFormatChange(PerWindow* window, const std::string& name, Command** out);

// Registers the handler of 601 (once; it stays for the life of the program).
void RegisterChangeFormatCommandHandler();

}  // namespace norvane::windows
