/*
 * Runs the engine's image format upgrade of a database as a pending command. The handler finds the
 * active record window, asks the user and returns a command that it does not run itself. Once run,
 * the command opens a request on the database's conversation and registers a callback, and the
 * request's final status becomes the command's result. The handler holds no request state; the
 * command owns a reference to the database and one to the request, and gives both back on
 * destruction.
 */
#include "Client/Program/Source/windows/UpgradeImageFormat.h"

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/DataFileRequests.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::windows {
namespace {

class UpgradeImageFormatCommand final : public Command {
 public:
  explicit UpgradeImageFormatCommand(LFCB* database) : database_(database) {
    if (database_ != nullptr) database_->addRef();
  }
  ~UpgradeImageFormatCommand() override {
    // The request goes first: its callback holds a raw pointer to this object, so it must be
    // removed before the object is gone.
    forgetRequest();
    LFCB::safeRelease(database_);
  }

  HRESULT start() override {
    ROpenDataFile* file = database_ != nullptr ? database_->conversation : nullptr;
    if (file == nullptr) return kHresultCommandNotAllowed;
    ROPERATION* request = nullptr;
    const Status started = file->upgradeImageFormat(&request, nullptr);
    if (started != kStatusOk) return ErrorToHResult(started);
    request_ = request;
    // Pending must be stored before the callback is added, because onStatus drops a status that
    // arrives while the command is not pending.
    setStatus(COMMAND_PENDING);
    // A request that has already ended is heard at once: run completes then.
    starting_ = true;
    IRConv::addCallback(request_, &node_, &UpgradeImageFormatCommand::onStatus, this);
    starting_ = false;
    return storedStatus();
  }

  void cancel() override {
    if (request_ == nullptr || storedStatus() != COMMAND_PENDING) return;
    // Unhooking before the status changes keeps anything the released request still reports from
    // reaching this command.
    forgetRequest();
    setStatus(kHresultCancelled);
    complete();
  }

  SharedText* description() override { return descriptionFromString(kTextUpgradingImageFormat); }

 private:
  static void onStatus(void* user, std::uint32_t status) {
    auto* self = static_cast<UpgradeImageFormatCommand*>(user);
    const std::uint32_t state = StatusState(status);
    if (state != kStateDone && state != kStateFailed) return;
    if (self->completed() || self->storedStatus() != COMMAND_PENDING) return;
    HRESULT result = ConvStatusToHResult(status);
    if (state == kStateFailed && StatusError(status) == kEngineDatabaseInUse) {
      result = kHresultDatabaseInUse;
    }
    self->setStatus(result);
    // During start the result is only stored; start returns it and run does the completing, so
    // completing here too would do it twice.
    if (!self->starting_) self->complete();
  }

  void forgetRequest() {
    if (request_ == nullptr) return;
    request_->removeCallback(node_);
    node_ = nullptr;
    // Both fields are cleared before Release, so a nested or second call stops at the null check.
    ROPERATION* request = request_;
    request_ = nullptr;
    request->Release();
  }

  LFCB* database_;
  ROPERATION* request_ = nullptr;
  ConvCallbackNode* node_ = nullptr;
  bool starting_ = false;
};

class UpgradeImageFormatHandler final : public CommandHandler {
 public:
  bool handles(std::uint32_t id) override { return id == kCommandUpgradeImageFormat; }
  std::uint32_t state(std::uint32_t) override { return 1; }
  HRESULT execute(WindowHandle, std::uint32_t id, Command** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!handles(id)) return E_INVALIDARG;
    PerWindow* window = PerWindow::fromWindow(TheFrame().activeChild);
    if (window == nullptr) return kHresultCommandNotAllowed;
    // The second button, No, is the default, so a stray Enter does not start the upgrade.
    const int answer =
        MessageBoxRes(window->window, kTextUpgradeImageFormatQuestion,
                      kTextUpgradeImageFormatCaption, kMbYesNo | kMbDefButton2 | kMbIconQuestion);
    if (answer != kIdYes) return S_FALSE;
    *out = CreateUpgradeImageFormatCommand(window);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
};

}  // namespace

Command* CreateUpgradeImageFormatCommand(PerWindow* window) {
  return new UpgradeImageFormatCommand(window->database);
}

void RegisterUpgradeImageFormatHandler() { static UpgradeImageFormatHandler handler; }

}  // namespace norvane::windows
