#pragma once
// The boxes MsgBox and InputBox show, installed by the program that runs
// scripts (none installed: every box answers E_FAIL). Each is given the
// window the script site names as its owner. A box that may not be shown
// answers E_FAIL and shows nothing; the script then gets error 70
// "Permission denied".
//
// REQUIRES: the boxes outlive every script that may call them; install
// before scripts run.

#include <cstdint>
#include <string>

#include "Platform/com/HResult.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

class VbsBoxes {
 public:
  virtual ~VbsBoxes() = default;
  // buttons: the vbOKOnly ... and vbCritical ... sums; *answer vbOK ... vbNo.
  virtual HRESULT messageBox(WindowHandle owner, const std::u16string& text, std::int32_t buttons,
                             const std::u16string& title, std::int32_t* answer) = 0;
  // *given false when the user cancelled.
  virtual HRESULT inputBox(WindowHandle owner, const std::u16string& prompt,
                           const std::u16string& title, const std::u16string& initial, bool* given,
                           std::u16string* answer) = 0;
};

// Installs the boxes (null for none) and returns the ones before.
VbsBoxes* InstallVbsBoxes(VbsBoxes* boxes);
VbsBoxes* InstalledVbsBoxes();

}  // namespace norvane
