/*
 * Works out the text to display for a toolbar item and copies it into the caller's buffer. The
 * item's own text or its UI string is the starting point, and three commands then adjust or
 * replace it according to the active window's sequence, the macro recorder or a paused macro.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "Client/Program/Source/frame/toolbar/ToolbarItemDisplay.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/ui/Fonts.h"

namespace norvane {

namespace {

constexpr std::uint32_t kRecordingOptionsText = 30440;
constexpr std::uint32_t kContinuePlayingText = 30436;
constexpr int kDisplayTextBytes = 512;

std::string uiString(std::uint32_t id) {
  char buffer[kDisplayTextBytes] = {};
  const int length = LoadUiString(id, buffer, sizeof buffer);
  // A negative length counts as empty; converted to std::size_t unchecked, it would ask for an
  // enormous string.
  return std::string(buffer, static_cast<std::size_t>(std::max(length, 0)));
}

// The name of the active window's sequence, empty when there is none.
std::string activeSequenceName() {
  AutomationServices& automation = Automation();
  SWindow* window = automation.windowFromHandle(automation.activeWindow());
  return window != nullptr ? Utf16ToWindows1252(window->sequence()) : std::string();
}

// The text with its first "%s" replaced by the argument.
std::string withArgument(std::string text, const std::string& argument) {
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

}  // namespace

// Returns the number of bytes written without the terminator. A null buffer or a size below 1
// gives 0 and leaves the buffer alone.
int ItemDisplayText(const ToolbarItem& item, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  std::string text = item.ownsText()      ? item.ownText()
                     : item.textId() != 0 ? uiString(item.textId())
                                          : std::string();
  switch (item.command()) {
    case kCommandSequence: {
      const std::string name = activeSequenceName();
      // " (", the name, ")" and the terminator must all fit.
      if (!name.empty() && text.size() + name.size() + 4 <= static_cast<std::size_t>(size)) {
        text += " (" + name + ")";
      }
      break;
    }
    case kCommandStartRecording:
      // Replaces even a text the user gave the item.
      if (TheMacroRecorder().state() != kRecorderIdle) text = uiString(kRecordingOptionsText);
      break;
    case kCommandPauseMacro: {
      std::u16string name;
      if (Scripting().macroPaused(&name)) {
        text = withArgument(uiString(kContinuePlayingText), Utf16ToWindows1252(name));
      }
      break;
    }
    default:
      break;
  }
  // One byte is kept for the terminator: with size 8, a text of 12 bytes is cut to 7.
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

}  // namespace norvane
