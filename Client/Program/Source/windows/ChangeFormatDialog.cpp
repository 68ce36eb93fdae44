/*
 * Lets the user pick a format in a modal dialog and turns the choice into a command that loads the
 * format and shows it in the record window. The handler runs the dialog and, unless it is
 * cancelled, passes the name to CreateFormatChange, which wraps a load command in an operation.
 * From its construction until it finishes, that operation marks the window as loading the name; on
 * success it sends the layout to the window. It also holds a reference to the window's data, since
 * the window may close in the meantime.
 */
#include "Client/Program/Source/windows/ChangeFormatDialog.h"

#include <utility>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatCommands.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/commands/CommandOperation.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/ui/FormatPicker.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/RecordCommands.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// The picker's notification code, found in the high word of the command message.
constexpr std::uint32_t kPickerDoubleClick = 2;

// Goes by the length that getName returns; zero, a negative length or a null format gives an empty
// name.
std::string NameOf(Format* format) {
  if (format == nullptr) return {};
  char name[kPickerNameBytes + 1] = {};
  const int length = format->getName(name);
  return std::string(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// Loads the chosen format and switches the window to it.
class ChangeFormatOperation final : public CommandOperation {
 public:
  // The name has been moved into name_ by the time the body runs, so the loading mark must use the
  // member. command_ is a plain pointer and takes no reference of its own.
  ChangeFormatOperation(formats::FormatCommand* command, PerWindow* window, std::string name)
      : CommandOperation(command), command_(command), window_(window), name_(std::move(name)) {
    window_->addRef();
    window_->setLoadingFormat(this, name_);
  }
  // The mark is cleared here too, for an operation that is dropped before it finishes. The release
  // comes last because it may free the window's data.
  ~ChangeFormatOperation() override {
    window_->clearLoadingFormat(this);
    window_->release();
  }

  // Writes one statement such as Format = "Lending"; without a recorder or a running recording it
  // writes nothing.
  void record(MacroRecorder* recorder) override {
    if (recorder == nullptr || recorder->notRecording()) return;
    recorder->appendText("Format = ");
    recorder->appendQuotedAnsi(name_.c_str());
    recorder->endStatement(0);
  }
  void onSuccess() override {
    Format* layout = command_->layout();
    // The handle is 0 once the window is gone, though the referenced data are still there; the
    // layout is then not shown.
    if (layout != nullptr && window_->window != 0) {
      SendMessage(window_->window, kRecordChangeFormat, reinterpret_cast<WParam>(layout), 2);
    }
  }
  // Shown or failed, the layout is no longer being loaded.
  void onFinished() override { window_->clearLoadingFormat(this); }

 private:
  formats::FormatCommand* command_;
  PerWindow* window_;
  std::string name_;
};

class ChangeFormatCommandHandler final : public RecordCommandHandler {
 public:
  ChangeFormatCommandHandler() : RecordCommandHandler(kCommandChangeFormat) {}

 protected:
  // The format file is checked before the dialog opens, so the user is not asked for a choice that
  // could not be carried out.
  HRESULT executeFor(PerWindow* window, Command** out) override {
    if (window->formatFile == nullptr) return kHresultCommandNotAllowed;
    // A profile name can be read only from this class of format file. For another class the
    // profile is empty and the dialog has no main format button.
    auto* file = dynamic_cast<formats::FormatFile*>(window->formatFile);
    ChangeFormatDialog dialog(window, MostRecentFormatName(window),
                              file != nullptr ? formats::FormatFile::getProfileName(file) : "");
    if (!dialog.runW()) return S_FALSE;
    return CreateFormatChange(window, dialog.chosen(), out);
  }
};

}  // namespace

// Clears *out first, so a failure leaves no old pointer there. The load command starts with one
// reference, which is given up on each path: after a refused name, or once the operation has been
// built on it.
HRESULT CreateFormatChange(PerWindow* window, const std::string& name, Command** out) {
  *out = nullptr;
  if (window->formatFile == nullptr) return kHresultCommandNotAllowed;
  auto* command = new formats::FormatCommand();
  if (command == nullptr) return E_OUTOFMEMORY;
  command->formatFile = window->formatFile;
  if (HRESULT hr = command->setName(name.c_str()); FAILED(hr)) {
    command->Release();
    return hr;
  }
  auto* operation = new ChangeFormatOperation(command, window, name);
  command->Release();
  if (operation == nullptr) return E_OUTOFMEMORY;
  *out = operation;
  return S_OK;
}

std::string MostRecentFormatName(PerWindow* window) {
  if (window == nullptr) return {};
  return NameOf(window->previousFormat != nullptr ? window->previousFormat : window->format);
}

// Two parents up from the record window, past the MDI client, is the frame, which owns the dialog.
// A null window gives a dialog without an owner.
ChangeFormatDialog::ChangeFormatDialog(PerWindow* window, std::string initial, std::string profile)
    : UiModalDialog(kChangeFormatDialog,
                    window != nullptr ? GetParent(GetParent(window->window)) : 0),
      window_(window),
      initial_(std::move(initial)),
      profile_(std::move(profile)) {}

intptr_t ChangeFormatDialog::onInitDialog() {
  const WindowHandle picker = GetDlgItem(window, kChangeFormatPicker);
  PerWindow* active = PerWindow::lastActive();
  // Whether editing is going on is asked of the last active window, which need not be the one the
  // dialog was opened for.
  const bool editing = active != nullptr && active->inEditMode();
  RFORMATFILE* file = window_ != nullptr && window_->formatFile != nullptr
                          ? window_->formatFile->conversation()
                          : nullptr;
  SendMessage(picker, kPickerStartListing, reinterpret_cast<WParam>(file), editing ? 1 : 0);
  SendMessage(picker, kPickerSelectName, 0, reinterpret_cast<LParam>(initial_.c_str()));
  // The button is destroyed and not just hidden, so its id can no longer be found in the dialog.
  if (profile_.empty()) DestroyWindow(GetDlgItem(window, kChangeFormatMainButton));
  return 1;
}

// Handles only the main format button and a double click in the picker, which counts as OK; 0
// leaves other messages to the usual handling.
intptr_t ChangeFormatDialog::dialogProc(std::uint32_t message, WParam wParam, LParam) {
  if (message != kMsgCommand) return 0;
  if (LowWord(wParam) == kChangeFormatMainButton && HighWord(wParam) == kBnClicked) {
    take(profile_);
    return 1;
  }
  if (LowWord(wParam) == kChangeFormatPicker && HighWord(wParam) == kPickerDoubleClick) {
    onOK();
    return 1;
  }
  return 0;
}

void ChangeFormatDialog::onOK() {
  char name[kPickerNameBytes + 1] = {};
  // The size passed includes room for the terminator, and a result of zero or less gives an empty
  // name.
  const auto length =
      static_cast<int>(SendMessage(GetDlgItem(window, kChangeFormatPicker), kPickerGetName,
                                   sizeof name, reinterpret_cast<LParam>(name)));
  take(std::string(name, length > 0 ? static_cast<std::size_t>(length) : 0));
}

// Both ways of choosing end here. The name is stored before the dialog ends, because the caller
// reads it as soon as runW returns.
void ChangeFormatDialog::take(std::string name) {
  chosen_ = std::move(name);
  EndDialog(window, kIdOk);
}

// The static handler is built on the first call; later calls build no second one.
void RegisterChangeFormatCommandHandler() { static ChangeFormatCommandHandler handler; }

}  // namespace norvane::windows
