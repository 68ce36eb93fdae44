/*
 * Opens a database into a record window by filling an OpenCommand, calling its prerun() and then
 * running it in one of two ways. A synchronous open waits in a modal loop and returns the final
 * status; an asynchronous one joins the frame's command list and ends in a sink shared by all such
 * opens. A failed start comes back as the return value, a later failure goes to the sink's message
 * box, and both paths destroy the record window.
 */
#include "Client/Program/Source/frame/InternalOpenFile.h"

#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/OpenCommand.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/services/commands/CommandList.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MessageBox.h"

namespace norvane {
namespace {

// Sent rather than posted, so the MDI client has handled the request on return. A missing or
// already destroyed window is passed over, which lets failure paths call this without knowing how
// far the open got.
void disposeRecordWindow(OpenCommand* command) {
  const WindowHandle window = command->recordWindow();
  if (window != 0 && IsWindow(window) && TheFrame().mdiClient != 0)
    SendMessage(TheFrame().mdiClient, kMsgMdiDestroy, window, 0);
}

// The sink of asynchronous opens: the user may be asked; a failure is
// shown once and the window goes.
class AsynchronousOpenSink final : public CommandSink {
 public:
  void onCommandComplete(Command* command) override {
    auto* open = static_cast<OpenCommand*>(command);
    if (!open->completed()) return;
    // A sub-command may still report after the end (a layout that arrives
    // after the database failed): the end is handled once.
    open->setSink(nullptr);
    // A failure while InternalOpenFile starts the command is its caller's to report.
    if (starting) return;
    // The failure is shown while its window is still there, and the window
    // goes with it.
    const WindowHandle window = open->recordWindow();
    if (!FAILED(open->status()) || window == 0 || !IsWindow(window)) return;
    const HRESULT status = open->status();
    disposeRecordWindow(open);
    if (status == kHresultCancelled) return;
    BSTR text = nullptr;
    const std::uint32_t context = open->errorText(&text);
    ShowInstalledMessageBoxW(TheFrame().frameWindow, context, text != nullptr ? text : u"",
                             u"Norvane", kMbIconHand);
    SysFreeString(text);
  }
  bool canInteract() override { return true; }

  // True only while RunAsynchronousOpen is inside run(). A failure that completes there also comes
  // back as its return value, so showing it here would report it twice.
  bool starting = false;
};

AsynchronousOpenSink g_asynchronousSink;

}  // namespace

HRESULT RunAsynchronousOpen(OpenCommand* command) {
  command->setSink(&g_asynchronousSink);
  FrameCommandList().add(command);
  g_asynchronousSink.starting = true;
  const HRESULT result = command->run();
  g_asynchronousSink.starting = false;
  if (FAILED(result)) {
    disposeRecordWindow(command);
    return result;
  }
  // Any success code becomes S_OK: it says that the open was started, not that it has finished.
  return S_OK;
}

HRESULT FrameInternalOpenFile(WindowHandle window, std::uint32_t options, const char* fileName,
                              const char* profileName, const char* profilePassword,
                              const char* encryptionKey, const char* databasePassword,
                              const void* creationDigest) {
  if (fileName == nullptr) return E_POINTER;
  PerWindow* perWindow = RecordWindows().createPerWindow();
  if (perWindow == nullptr) return E_OUTOFMEMORY;
  auto* command = new OpenCommand();
  if (command == nullptr) {
    perWindow->release();
    return E_OUTOFMEMORY;
  }
  command->perWindow = perWindow;
  command->owner = window != 0 ? window : TheFrame().frameWindow;
  command->setFileName(fileName);
  command->setProfileName(profileName);
  command->setProfilePassword(profilePassword);
  command->setDatabasePassword(databasePassword);
  if (encryptionKey != nullptr) command->setEncryptionKey(encryptionKey);
  command->setFormatFileCreationDigest(static_cast<const std::uint8_t*>(creationDigest));
  if ((options & kOpenRemember) != 0) command->openFlags |= OpenCommand::kRemember;
  if ((options & kOpenCreate) != 0) command->openMode |= kDatabaseOpenCreate;
  HRESULT result = command->prerun();
  // The window is disposed of before the command is released, because its handle is read from the
  // command.
  if (FAILED(result)) {
    disposeRecordWindow(command);
    command->Release();
    return result;
  }
  if ((options & kOpenAsynchronous) != 0) {
    result = RunAsynchronousOpen(command);
  } else {
    ModalCommandLoop loop(command, nullptr, 0);
    result = command->run();
    if (result == COMMAND_PENDING) result = loop.run();
    // Only S_OK keeps the window. A command still pending after the loop is cancelled, and a
    // success code other than S_OK becomes kHresultCancelled, so a caller testing with SUCCEEDED
    // does not take it for an open database.
    if (result != S_OK) {
      if (result == COMMAND_PENDING) command->cancel();
      disposeRecordWindow(command);
      if (SUCCEEDED(result)) result = kHresultCancelled;
    }
  }
  // The passwords and the encryption key stay out of the trace.
  TraceLog(1, 0, "InternalOpenFile(%s) = %X", fileName, static_cast<unsigned>(result));
  command->Release();
  return result;
}

}  // namespace norvane
