// The menu-command handlers of the two rebuilds.

#include "Client/Program/Source/serverdialogs/RebuildWizard.h"

namespace norvane {
namespace {

// A command that has already failed: the frame reports its status.
class FailedCommand final : public Command {
 public:
  explicit FailedCommand(HRESULT status) { setStatus(status); }
  HRESULT start() override { return storedStatus(); }
};

class RebuildCommandHandler final : public CommandHandler {
 public:
  explicit RebuildCommandHandler(std::uint32_t id) : id_(id) {}
  bool handles(std::uint32_t commandId) override { return commandId == id_; }
  HRESULT execute(WindowHandle window, std::uint32_t commandId, Command** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (commandId != id_) return E_INVALIDARG;
    // Looked up on each execution, so the handler keeps no pointer to a database window.
    const RebuildTarget target = FindRebuildTarget(window);
    if (id_ == kCommandRebuildFormatFile) {
      // A null format file is not refused here; it passes through the dialog and fails in the
      // command's start().
      return StartFormatFileRebuild(window, target.formatFile, target.database, out);
    }
    const HRESULT result = RunRebuildWizard(window, target.formatFile, target.database);
    // A finished and a cancelled wizard both give 1 with a null *out, as neither leaves a command
    // to run.
    if (result >= 0) return 1;
    *out = new FailedCommand(result);
    return *out != nullptr ? 0 : E_OUTOFMEMORY;
  }

 private:
  std::uint32_t id_;
};

}  // namespace

void RegisterRebuildCommandHandlers() {
  // Function-local statics are built on the first call only, so a repeated call adds no second
  // pair.
  static RebuildCommandHandler rebuildDatabase(kCommandRebuildDatabase);
  static RebuildCommandHandler rebuildFormatFile(kCommandRebuildFormatFile);
}

}  // namespace norvane
