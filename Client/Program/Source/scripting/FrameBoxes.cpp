/*
 * Shows a macro's message box on the UI thread and brings the pressed button back to the waiting
 * script thread; input boxes are refused.
 */
#include "Client/Program/Source/scripting/FrameBoxes.h"

#include <memory>

#include "Client/Program/Source/scripting/UiThreadCall.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::scripting {

HRESULT FrameBoxes::messageBox(WindowHandle owner, const std::u16string& text, std::int32_t buttons,
                               const std::u16string& title, std::int32_t* answer) {
  if (answer == nullptr) return E_POINTER;
  *answer = 0;
  // Shared with the box, which outlives an interrupted wait.
  auto pressed = std::make_shared<int>(0);
  // Everything is captured by value, since the caller's strings may be gone while the box is still
  // open.
  const HRESULT hr = CallOnUiThread([pressed, owner, text, title, buttons] {
    *pressed = MessageBox(owner, text, title, static_cast<std::uint32_t>(buttons));
  });
  if (hr != S_OK) return hr;
  // Zero means that no button was recorded, so it is reported as a failure.
  if (*pressed == 0) return E_FAIL;
  *answer = *pressed;
  return S_OK;
}

HRESULT FrameBoxes::inputBox(WindowHandle, const std::u16string&, const std::u16string&,
                             const std::u16string&, bool* given, std::u16string* answer) {
  // The outputs are reset although the call fails, so no stale text is left.
  if (given != nullptr) *given = false;
  if (answer != nullptr) answer->clear();
  return E_FAIL;
}

}  // namespace norvane::scripting
