/*
 * Turns mouse presses on a layout's picture buttons into actions. buttonAt finds the button and
 * notes the slot it hit, pressButton fills g_press and captures the mouse, and releaseButton
 * compares the button under the pointer with g_press before it calls RunButtonAction. Drawing code
 * can read the same g_press through CurrentButtonPress. InstallPictureButtons has to run before
 * record windows can use these parts.
 */
#include "Client/Program/Source/windows/PictureButtonPresses.h"

#include <string>

#include "Client/Program/Source/formats/PictureButtons.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/windows/DdeExecuteWindow.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordWindowInput.h"
#include "Platform/core/Window.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// Macros of the database itself.
constexpr int kDatabaseMacros = 3;

ButtonPress g_press;

std::u16string WideText(const std::string& text) {
  ByteBuffer buffer;
  std::int32_t units = 0;
  const char16_t* wide =
      TextToWideCounted(text.data(), static_cast<std::int64_t>(text.size()), &buffer, &units);
  // The text is copied out before the buffer that may hold it goes away; a count of zero or less
  // gives an empty string.
  return std::u16string(wide, static_cast<std::size_t>(units > 0 ? units : 0));
}

std::string ButtonText(const formats::Format* format, int id, int n) {
  std::string text;
  (void)formats::Format::getPictureItemText(format, id, n, &text);
  return text;
}

// The button under a point of the front pane and its slot; -1 for none.
int ButtonUnder(PerWindow* window, Point client, int* slot) {
  formats::Format* format = LayoutOf(window);
  if (format == nullptr || window->hFront == 0) return -1;
  Point at = client;
  // From pane to screen coordinates. slotAtPoint gets the point by address, so the button test
  // below uses it as that call leaves it.
  MapWindowPoints(window->hFront, 0, &at, 1);
  bool inside = false;
  *slot = PerWindow::slotAtPoint(window, &at, &inside);
  if (*slot < 0) return -1;
  return formats::HitTestPictureButton(window->fontSet(), PerWindow::layoutListItem(window), format,
                                       at);
}

class PictureButtonParts final : public RecordInputParts {
 public:
  int buttonAt(PerWindow* window, Point client, std::uint32_t* itemFlags) override {
    int slot = -1;
    const int id = ButtonUnder(window, client, &slot);
    *itemFlags = id >= 0 ? formats::Format::getPictureItemFlags(LayoutOf(window), id) : 0;
    // pressButton is given no slot, so it relies on the one kept here by the last hit; a miss
    // leaves it unchanged.
    if (id >= 0) hitSlot_ = slot;
    return id;
  }
  void pressButton(PerWindow* window, int button) override {
    g_press = ButtonPress{window, hitSlot_, true, button};
    PerWindow::invalidateButton(window, button, hitSlot_);
    if (window->hFront != 0) SetCapture(window->hFront);
  }
  bool releaseButton(PerWindow* window, Point client) override {
    if (!g_press.pressed || g_press.window != window) return false;
    const ButtonPress press = g_press;
    // Cleared before the redraw, so that the button no longer counts as pressed when it is
    // painted; a second release arriving meanwhile returns false at the top.
    g_press.pressed = false;
    ReleaseCapture();
    int slot = -1;
    // The button is drawn raised again either way.
    PerWindow::invalidateButton(window, press.id, press.slot);
    if (ButtonUnder(window, client, &slot) == press.id && slot == press.slot) {
      if (Scripting().macroWaitsOnFrameThread()) {
        MessageBeep(kMbIconExclamation);
      } else {
        (void)RunButtonAction(LayoutOf(window), press.id, window->window);
      }
    }
    g_press = ButtonPress{};
    return true;
  }
  bool followButton(PerWindow* window, Point client) override {
    (void)client;
    return g_press.pressed && g_press.window == window;
  }

 private:
  int hitSlot_ = 0;
};

}  // namespace

const ButtonPress& CurrentButtonPress() { return g_press; }

int RunButtonAction(formats::Format* format, int id, WindowHandle window) {
  if (format == nullptr || id == -1) return 0;
  const std::uint8_t flags = formats::Format::getPictureItemFlags(format, id);
  const std::string text1 = ButtonText(format, id, 1);
  // Either 0 or the flag's own bit, not 1: the scripting calls get it as a flag value.
  const int option = flags & formats::kButtonMinimised;
  switch (flags & formats::kButtonActionMask) {
    case formats::kButtonStartsProgram:
      return Scripting().playMacroText(formats::LaunchMacroText(WideText(text1), option != 0),
                                       window, option);
    case formats::kButtonSendsDde: {
      const std::string topic = ButtonText(format, id, 2);
      const std::string command = ButtonText(format, id, 3);
      return RunDdeCommand(text1.c_str(), topic.c_str(), command.c_str(), format->getTrustLevel());
    }
    default:
      if (text1.empty()) return 0;
      // This call reports nothing back, so the 1 below means that the macro was asked for, not
      // that it ran.
      Scripting().playMacroByName(WideText(text1), window, kDatabaseMacros, option);
      return 1;
  }
}

void InstallPictureButtons() {
  // Static, because the installer is handed its address and windows use it after this function has
  // returned.
  static PictureButtonParts parts;
  InstallRecordInputParts(&parts);
}

}  // namespace norvane::windows
