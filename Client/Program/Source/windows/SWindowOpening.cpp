// Opening a database file into a new Window object (Windows.InternalOpenFile):
// the Open command runs for the Window object's data before the window
// exists. An asynchronous open is the frame's to finish and sets the
// caller's event at once; otherwise the open runs in a command context of
// the Window object, whose event is set when the open ends.

#include <string>

#include "Client/Program/Source/frame/DatabaseCommand.h"
#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/OpenCommand.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/SWindow.h"
#include "Client/Program/Source/windows/WindowCommandContext.h"
#include "Platform/com/Bstr.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kOpeningTrace = 2;

// A BSTR argument as 8-bit text; empty for null.
std::string Narrow(BSTR text) {
  return Utf16ToUtf8(std::u16string_view(text != nullptr ? text : u"", SysStringLen(text)));
}

// Keeps the low 32 bits, enough to match lines of the trace: 0x7FF612345678 prints as 12345678
// with %X.
unsigned TraceValue(const void* address) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(address));
}

}  // namespace

// Fills an OpenCommand from the arguments, prepares it with prerun() and then runs it on one of
// two paths, chosen by kOpenAsynchronous. The out pointers are null from the start, so a failing
// path need not clear them. On the asynchronous path context stays null even when the open
// succeeds.
HRESULT SWindow::InternalOpenFile(std::int32_t, BSTR fileName, std::int32_t options,
                                  BSTR profileName, BSTR profilePassword, BSTR databasePassword,
                                  BSTR encryptionKey, automation::Window** window,
                                  std::int32_t evid, automation::ICommandContext** context) {
  if (window != nullptr) *window = nullptr;
  if (context != nullptr) *context = nullptr;
  TraceLog(kOpeningTrace, 0, "SWindow::InternalOpenFile starts: pwdata=%X", TraceValue(owner_));
  if (fileName == nullptr || SysStringLen(fileName) == 0) return E_INVALIDARG;
  auto* command = new OpenCommand();
  if (command == nullptr) return E_OUTOFMEMORY;
  TraceLog(kOpeningTrace, 0, "SWindow::InternalOpenFile: pcmd=%X", TraceValue(command));
  owner_->addRef();
  command->perWindow = owner_;
  command->owner = TheFrame().frameWindow;
  command->setFileName(Narrow(fileName).c_str());
  const std::string profile = Narrow(profileName);
  const std::string password = Narrow(profilePassword);
  const std::string otherPassword = Narrow(databasePassword);
  // An empty profile name or password is left unset in the command rather than passed on as empty
  // text.
  if (!profile.empty()) command->setProfileName(profile.c_str());
  if (!password.empty()) command->setProfilePassword(password.c_str());
  if (!otherPassword.empty()) command->setDatabasePassword(otherPassword.c_str());
  if (encryptionKey != nullptr && SysStringLen(encryptionKey) != 0) {
    command->setEncryptionKey(Narrow(encryptionKey).c_str());
  }
  const auto flags = static_cast<std::uint32_t>(options);
  if ((flags & kOpenRemember) != 0) command->openFlags |= OpenCommand::kRemember;
  if ((flags & kOpenCreate) != 0) command->openMode |= kDatabaseOpenCreate;

  TraceLog(kOpeningTrace, 0, "SWindow::InternalOpenFile calling %X->prerun()", TraceValue(command));
  // Runs before the two paths part: on a failure the frame's list has not seen the command and no
  // command context exists, so neither has to be told.
  const HRESULT prepared = command->prerun();
  TraceLog(kOpeningTrace, 0, "SWindow::InternalOpenFile: %X->prerun() returned %X",
           TraceValue(command), static_cast<unsigned>(prepared));
  if (FAILED(prepared)) {
    command->Release();
    return prepared;
  }

  if ((flags & kOpenAsynchronous) != 0) {
    // The frame's command list finishes it (and asks what it needs).
    FrameCommandList().add(command);
    TraceLog(kOpeningTrace, 0, "SWindow::InternalOpenFile[async] calling %X->run()",
             TraceValue(command));
    const HRESULT ran = command->run();
    TraceLog(kOpeningTrace, 0, "SWindow::InternalOpenFile[async]: %X->run() returned %X",
             TraceValue(command), static_cast<unsigned>(ran));
    // The event is signalled whether run() failed or not, since this path makes no context that
    // could set it later. An evid of 0 means that there is no event.
    if (evid != 0) (void)SetEvent(static_cast<EventHandle>(evid));
    if (SUCCEEDED(ran) && window != nullptr) (void)getS(window);
    command->Release();
    return ran;
  }

  WindowCommandContext* made = WindowCommandContext::create(this, static_cast<EventHandle>(evid));
  TraceLog(kOpeningTrace, 0, "SWindow::InternalOpenFile: new WindowCommandContext = %X",
           TraceValue(made));
  // create() gives no reason for a null result. With an event given, the failure is reported as a
  // bad handle; without one, as lack of memory.
  if (made == nullptr) {
    command->Release();
    return evid != 0 ? E_HANDLE : E_OUTOFMEMORY;
  }
  // The context is adopted and told its command before run(), because the open may already be
  // complete when run() returns, as the test of completed() below allows for.
  adoptCommandContext(made);
  made->closeWindowOnFailure();
  made->setRunningCommand(command);
  // One use goes out through context, or is dropped with face, and another is dropped by
  // made->Release() at the end, so made stays valid while the result is worked out.
  made->AddRef();
  TraceLog(kOpeningTrace, 0, "SWindow::InternalOpenFile calling %X->run()", TraceValue(command));
  const HRESULT ran = command->run();
  TraceLog(kOpeningTrace, 0, "SWindow::InternalOpenFile: %X->run() returned %X",
           TraceValue(command), static_cast<unsigned>(ran));
  command->Release();
  automation::ICommandContext* face = made->face();
  HRESULT result = S_OK;
  // A failed run() is reported to the context, whose own result is then preferred. Should the
  // context answer with success, ran takes its place, so this branch ends in a failure either way.
  if (FAILED(ran)) {
    made->onCommandComplete(command);
    result = face->get_Result();
    if (SUCCEEDED(result)) result = ran;
  } else if (command->completed() && FAILED(command->status())) {
    // Here run() itself succeeded but the open had already finished with a failing status, and the
    // context's result stands for it. An open still under way skips both branches and returns
    // S_OK.
    result = face->get_Result();
  }
  if (FAILED(result)) {
    face->Release();
  } else {
    if (context != nullptr) {
      *context = face;
    } else {
      face->Release();
    }
    if (window != nullptr) (void)getS(window);
  }
  made->Release();
  return result;
}

}  // namespace norvane::windows
