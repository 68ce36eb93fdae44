// The File menu's Import items: each runs its wizard over the frame and
// hands the configured import command back for the frame to run.

#include "Client/Program/Source/frame/ActiveWindowQueries.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/ImportWizard.h"
#include "Client/Program/Source/transfer/TransferCommandSteps.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Components/qorv3msg/StringIds.h"

namespace norvane {
namespace {

constexpr std::uint32_t kFromFile = 110;
constexpr std::uint32_t kFromWindow = 128;
constexpr std::uint32_t kFromExternalDatabase = 40061;
constexpr std::uint32_t kImportRight = 0x02;
constexpr std::uint32_t kSaveSpecificationRight = 0x800;

// Null means that RunWizard calls the wizard's own run; a runner set here takes the place of that
// call for all three wizards.
ImportWizardRunner g_runner = nullptr;

intptr_t RunWizard(ImportWizard* wizard, WindowHandle owner, std::uint32_t startPage) {
  if (g_runner != nullptr) return g_runner(wizard, owner, startPage);
  return wizard->run(owner, IDS_IMPORT_DATA, startPage);
}

class ImportCommandHandler final : public CommandHandler {
 public:
  ImportCommandHandler(std::uint32_t id, std::uint32_t helpContext)
      : id_(id), helpContext_(helpContext) {}

  bool handles(std::uint32_t commandId) override { return commandId == id_; }

  // Returns S_OK with the command in *out, whose one reference passes to the caller, or 1 with
  // *out null when the wizard ended unfinished. Failures leave *out null too, except that a null
  // out is refused before anything is written.
  HRESULT execute(WindowHandle window, std::uint32_t commandId, Command** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!handles(commandId)) return E_INVALIDARG;
    PerWindow* target = nullptr;
    if (HRESULT found = TransferCommandTarget(window, kImportRight, kHresultNoImportRight, &target);
        FAILED(found)) {
      return found;
    }
    FormatFile* formatFile = target->getFormatFile();
    // Needs both a conversation on the format file and the 0x800 right. The database wizard takes
    // no such argument.
    const bool canSave = formatFile->conversation() != nullptr &&
                         (formatFile->getRights() & kSaveSpecificationRight) != 0;
    ImportCommand* command =
        ImportCommand::create(formatFile, target->getDatabase(), target->getAutomationWindow());
    if (command == nullptr) return E_OUTOFMEMORY;
    (void)command->setTargetWindow(target);
    bool finished = false;
    {
      HelpContextScope help(helpContext_);
      // The wizard belongs to the frame window when there is one; the window that got the command
      // is the fallback.
      const WindowHandle owner = Startup().frameWindow != 0 ? Startup().frameWindow : window;
      if (id_ == kFromFile) {
        FileImportWizard wizard(formatFile, target->getDatabase(), target, canSave);
        // Declared after the wizard it points to, so that it is destroyed first. The order of
        // these two lines matters in each branch.
        ImportPages pages(&wizard);
        wizard.setCommand(command);
        (void)RunWizard(&wizard, owner, kFilePageId);
        // Copied out because the wizard ends with this block, before the command is released or
        // handed back.
        finished = wizard.finished();
      } else if (id_ == kFromExternalDatabase) {
        DatabaseImportWizard wizard(formatFile, target->getDatabase(), target);
        ImportPages pages(&wizard);
        wizard.setCommand(command);
        (void)RunWizard(&wizard, owner, kDatabasePageId);
        finished = wizard.finished();
      } else {
        WindowImportWizard wizard(formatFile, target->getDatabase(), target, canSave, 0);
        ImportPages pages(&wizard);
        wizard.setCommand(command);
        (void)RunWizard(&wizard, owner, kWindowPageId);
        finished = wizard.finished();
      }
    }
    if (!finished) {
      // Gives up the reference from create, as no caller will receive it.
      command->Release();
      // 1 passes a FAILED test as success, so a caller has to compare the value or look at *out
      // before using the command.
      return 1;
    }
    *out = command;
    return S_OK;
  }

 private:
  std::uint32_t id_;
  std::uint32_t helpContext_;
};

}  // namespace

// Refuses just the external database id; other ids, even ones that are no import, give true.
bool ImportCommandUsableWhileRecording(std::uint32_t commandId) {
  return commandId != kFromExternalDatabase;
}

void SetImportWizardRunner(ImportWizardRunner runner) { g_runner = runner; }

void RegisterImportCommandHandlers() {
  // Function statics are built on the first call alone, so calling this again makes no second set
  // of handlers. The second number is the help context that is in force while the wizard runs.
  static ImportCommandHandler fromFile(kFromFile, 27248);
  static ImportCommandHandler fromWindow(kFromWindow, 468);
  static ImportCommandHandler fromDatabase(kFromExternalDatabase, 27295);
}

}  // namespace norvane
