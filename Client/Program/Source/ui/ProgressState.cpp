/*
 * Keeps the text of a progress display and the pace of its polls, apart from any window. The Store
 * functions copy into the fixed buffer and set the changed flag, and ProgressLineText() later
 * turns the content into the line to show. textLength tells the two kinds apart:
 * kProgressPlainText for a terminated string, otherwise the number of bytes of a term.
 */
#include "Client/Program/Source/ui/ProgressState.h"

#include <cstdio>
#include <cstring>

#include "Client/Program/Source/services/commands/CommandStatus.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Dialog.h"

namespace norvane {

namespace {

constexpr std::uint32_t kDefaultTimeStep = 200;

bool g_timeStepRead = false;
std::uint32_t g_timeStep = kDefaultTimeStep;

}  // namespace

std::uint32_t SinceLastPoll(const ProgressState& state) {
  // The unsigned difference survives the wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32
  // ms. A lastPoll that lies ahead of now comes out negative and counts as 0.
  const auto since = static_cast<std::int32_t>(GetTickCount() - state.lastPoll);
  return since > 0 ? static_cast<std::uint32_t>(since) : 0;
}

void StoreProgressText(ProgressState* state, const char* text) {
  if (text == nullptr) text = "";
  std::size_t length = std::strlen(text);
  // Longer text is cut, not refused; the terminator then goes to index kProgressTextBytes, so the
  // buffer needs one byte more than that.
  if (length > static_cast<std::size_t>(kProgressTextBytes)) length = kProgressTextBytes;
  std::memcpy(state->text, text, length);
  state->text[length] = '\0';
  state->textLength = kProgressPlainText;
  state->flags |= kProgressTextChanged;
}

void StoreProgressTerm(ProgressState* state, const std::uint8_t* bytes, std::int32_t length) {
  if (length == kProgressPlainText) {
    StoreProgressText(state, reinterpret_cast<const char*>(bytes));
    return;
  }
  if (bytes == nullptr || length < 0) length = 0;
  if (length > kProgressTextBytes) length = kProgressTextBytes;
  if (length > 0) std::memcpy(state->text, bytes, static_cast<std::size_t>(length));
  state->text[length] = '\0';
  state->textLength = length;
  state->flags |= kProgressTextChanged;
}

void StoreProgressFormat(ProgressState* state, std::uint32_t stringId, int formatBytes,
                         int resultBytes, va_list args) {
  char format[256] = {};
  char result[300] = {};
  if (formatBytes > static_cast<int>(sizeof format)) formatBytes = sizeof format;
  if (resultBytes > static_cast<int>(sizeof result)) resultBytes = sizeof result;
  LoadUiString(stringId, format, formatBytes);
  std::vsnprintf(result, static_cast<std::size_t>(resultBytes), format, args);
  StoreProgressText(state, result);
}

int CopyProgressText(const ProgressState& state, char* buffer) {
  const int length =
      state.textLength < 0 ? static_cast<int>(std::strlen(state.text)) : state.textLength;
  if (buffer != nullptr) {
    std::memcpy(buffer, state.text, static_cast<std::size_t>(length));
    buffer[length] = '\0';
  }
  return length;
}

std::string ProgressLineText(const ProgressState& state, int termLimit) {
  if (state.textLength == kProgressPlainText) return state.text;
  if (state.textLength <= 0) return std::string();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(state.text);
  if (state.mode == kProgressModePlainTerms) {
    const int length = state.textLength < termLimit ? state.textLength : termLimit;
    return std::string(state.text, static_cast<std::size_t>(length));
  }
  char line[128] = {};
  if (FormatIndexTermText(line, sizeof line, bytes, state.textLength, state.formatFile)) {
    line[sizeof line - 1] = '\0';
    return line;
  }
  // No formatter: the term's own bytes after its field code.
  const int skip = bytes[0] >= 0x80 ? 2 : 1;
  // A term that is only its field code gives an empty line. {0x81, 0x05, 'a', 'b'} skips 2 bytes
  // and gives "ab".
  if (state.textLength <= skip) return std::string();
  return std::string(state.text + skip, static_cast<std::size_t>(state.textLength - skip));
}

std::uint32_t ProgressTimeStep() {
  if (!g_timeStepRead) {
    const int step = ReadIniInt("Norvane", "TimeStep", kDefaultTimeStep, GetPrivateIniPath());
    // Zero or a negative setting falls back to 200.
    g_timeStep = step > 0 ? static_cast<std::uint32_t>(step) : kDefaultTimeStep;
    g_timeStepRead = true;
  }
  return g_timeStep;
}

void ForgetProgressTimeStep() { g_timeStepRead = false; }

bool DispatchPumpedMessage(Msg* message, WindowHandle modelessDialog) {
  if (message->message == kMsgQuit) {
    // The pump has already taken the quit message off the queue. Posting it again lets the outer
    // message loop see it, and false stops the pump.
    PostQuitMessage(static_cast<int>(message->wParam));
    return false;
  }
  if (message->message == kMsgEnterIdle) return true;
  // Has to come before the translation: a message the dialog has handled, such as a Tab key, must
  // not be dispatched a second time.
  if (modelessDialog != 0 && IsWindow(modelessDialog) && IsDialogMessage(modelessDialog, message)) {
    return true;
  }
  TranslateMessage(message);
  DispatchMessage(message);
  return true;
}

}  // namespace norvane
