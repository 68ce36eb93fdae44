// The record window's Export command: runs the Export Data wizard over the
// frame and hands the configured export command back for the frame to run.

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/frame/ActiveWindowQueries.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/transfer/ExportCommand.h"
#include "Client/Program/Source/transfer/ExportWizard.h"
#include "Client/Program/Source/transfer/TransferCommandSteps.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Components/qorv3msg/StringIds.h"

namespace norvane {
namespace {

constexpr std::uint32_t kExportCommandId = 1306;
constexpr std::uint32_t kSaveSpecificationRight = 0x800;
constexpr HRESULT kHresultNoExportRight = hresultFrom(0x80041215u);

ExportWizardRunner g_runner = nullptr;

// The frame gets a command only from a finished wizard. A missing target or right, lack of memory
// and a wizard left early all return with *out null.
class ExportMenuHandler final : public CommandHandler {
 public:
  bool handles(std::uint32_t commandId) override { return commandId == kExportCommandId; }
  // Usable while a macro is recorded.
  std::uint32_t state(std::uint32_t) override { return 1; }

  HRESULT execute(WindowHandle window, std::uint32_t commandId, Command** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!handles(commandId)) return E_INVALIDARG;
    PerWindow* target = nullptr;
    if (HRESULT found = TransferCommandTarget(window, ExportCommand::kRightExport,
                                              kHresultNoExportRight, &target);
        FAILED(found)) {
      return found;
    }
    FormatFile* formatFile = target->getFormatFile();
    // Needs both a conversation and the right 0x800. It is only handed to the wizard, so without
    // it the export itself still goes on.
    const bool canSave = formatFile->conversation() != nullptr &&
                         (formatFile->getRights() & kSaveSpecificationRight) != 0;
    // create gives one reference, so from here on a path must either release the command or pass
    // it on in out.
    ExportCommand* command = ExportCommand::create(formatFile, target->getDatabase());
    if (command == nullptr) return E_OUTOFMEMORY;
    bool finished = false;
    {
      ExportWizard wizard(formatFile, target->getScan(), target->getBrowsePosition(),
                          target->getRecordCount(), canSave);
      auto* format = dynamic_cast<formats::Format*>(target->getFormat());
      if (format != nullptr) {
        char name[256] = {};
        // The length is asked first, and the strict comparison leaves room for the ending null:
        // 255 characters fit, while 256 leave the name empty.
        if (format->getName(nullptr) < static_cast<int>(sizeof name)) (void)format->getName(name);
        wizard.formatName = name;
      }
      // Without a format the filter lets every field through; with one, only the fields live in
      // it.
      wizard.fields.fill(formatFile, [format](int field) {
        return format == nullptr || format->isFieldLive(field);
      });
      ExportPages pages(&wizard);
      wizard.setCommand(command);
      HelpContextScope help(kExportHelpContext);
      const WindowHandle owner = Startup().frameWindow != 0 ? Startup().frameWindow : window;
      if (g_runner != nullptr) {
        (void)g_runner(&wizard, owner, kExportFormPageId);
      } else {
        (void)wizard.run(owner, IDS_EXPORT_DATA, kExportFormPageId);
      }
      // Read before the block ends, because the wizard is destroyed there. The return values of
      // both ways of running it are dropped, so this alone decides.
      finished = wizard.finished();
    }
    // Gives back the only reference. The 1 is S_FALSE, which passes a FAILED test, so a caller
    // must look at *out as well.
    if (!finished) {
      command->Release();
      return 1;
    }
    *out = command;
    return S_OK;
  }
};

}  // namespace

// Null brings back the wizard's own run.
void SetExportWizardRunner(ExportWizardRunner runner) { g_runner = runner; }

// The static local is built on the first call; later calls change nothing.
void RegisterExportCommandHandler() { static ExportMenuHandler handler; }

}  // namespace norvane
