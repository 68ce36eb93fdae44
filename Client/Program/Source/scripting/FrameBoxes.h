#pragma once
// The boxes a macro's MsgBox shows: the program's message box, run on the
// UI thread over the window the script site names, while the script
// thread waits (an interrupt ends the wait; the box stays until the user
// answers it). There is no input box on this platform yet: InputBox
// answers E_FAIL, which the script sees as "Permission denied".

#include "Platform/script/VbsBoxes.h"

namespace norvane::scripting {

class FrameBoxes final : public VbsBoxes {
 public:
  HRESULT messageBox(WindowHandle owner, const std::u16string& text, std::int32_t buttons,
                     const std::u16string& title, std::int32_t* answer) override;
  HRESULT inputBox(WindowHandle owner, const std::u16string& prompt, const std::u16string& title,
                   const std::u16string& initial, bool* given, std::u16string* answer) override;
};

}  // namespace norvane::scripting
