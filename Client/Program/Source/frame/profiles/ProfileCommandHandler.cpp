// The handler of menu command 8902, User Profiles...

#include "Client/Program/Source/frame/profiles/ProfileManager.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"

namespace norvane::profiles {
namespace {

// A command that has already failed: the frame reports its status.
class FinishedProfileCommand final : public Command {
 public:
  // The status is fixed at construction, and start() hands it back without doing any work.
  explicit FinishedProfileCommand(HRESULT status) { setStatus(status); }
  HRESULT start() override { return storedStatus(); }
};

class ProfileCommandHandler final : public CommandHandler {
 public:
  bool handles(std::uint32_t commandId) override { return commandId == kCommandUserProfiles; }
  // A failing HRESULT leaves *out null. A return of 1 means the profile manager finished with S_OK
  // and there is no command to run, while 0 comes with a new command in *out that carries the
  // manager's status.
  HRESULT execute(WindowHandle window, std::uint32_t commandId, Command** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (commandId != kCommandUserProfiles) return E_INVALIDARG;
    PerWindow* perWindow = GetPerWindow(window);
    FormatFile* formatFile = perWindow != nullptr ? perWindow->getFormatFile() : nullptr;
    if (formatFile == nullptr) return E_FAIL;
    const HRESULT result = RunProfileManager(GetFrameMainWindow(), formatFile);
    // Only S_OK itself counts as done; any other result, a different success code included,
    // travels on inside a command.
    if (result == S_OK) return 1;
    *out = new FinishedProfileCommand(result);
    return *out != nullptr ? 0 : E_OUTOFMEMORY;
  }
};

}  // namespace

// The handler is built on the first call and lasts until the program ends; later calls find it
// already built.
void RegisterProfileCommandHandler() { static ProfileCommandHandler handler; }

}  // namespace norvane::profiles
