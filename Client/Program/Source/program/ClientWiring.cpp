#include "Client/Program/Source/program/ClientWiring.h"
#include "Client/Program/Source/transfer/ExportWizard.h"
#include "Client/Program/Source/transfer/ImportWizard.h"

#include "Client/Program/Source/automation/AutomationServices.h"
#include "Client/Program/Source/automation/SDatabases.h"
#include "Client/Program/Source/designer/DesignerWindow.h"
#include "Client/Program/Source/formats/FieldControls.h"
#include "Client/Program/Source/formats/FormatServiceObjects.h"
#include "Client/Program/Source/formats/HoverTracker.h"
#include "Client/Program/Source/formats/LabelGeometry.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Client/Program/Source/frame/profiles/ProfileManager.h"
#include "Client/Program/Source/pictures/FieldObjectServices.h"
#include "Client/Program/Source/pictures/FormatPictureReading.h"
#include "Client/Program/Source/pictures/commands/FieldImageCommands.h"
#include "Client/Program/Source/program/DesignerCustomising.h"
#include "Client/Program/Source/program/UserInterfaceWiring.h"
#include "Client/Program/Source/scripting/MScript.h"
#include "Client/Program/Source/scripting/RealMacroCommand.h"
#include "Client/Program/Source/scripting/ScriptingServicesImpl.h"
#include "Client/Program/Source/scripting/editor/MacroEditor.h"
#include "Client/Program/Source/seams/NeighbourService.h"
#include "Client/Program/Source/search/dialogs/SearchCommandHandler.h"
#include "Client/Program/Source/search/dialogs/SequenceDialog.h"
#include "Client/Program/Source/search/dialogs/TotalCommand.h"
#include "Client/Program/Source/ui/FormatPickerRequests.h"
#include "Client/Program/Source/ui/PrinterSettingsSheet.h"
#include "Client/Program/Source/ui/TextStyleRules.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/windows/DatabaseDocumentClassObject.h"
#include "Client/Program/Source/windows/HistoryWindowObject.h"
#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"
#include "Client/Program/Source/windows/SWindows.h"

namespace norvane {

void InstallClient(const ClientWiring& wiring) {
  // What the Open dialog and the designer ask the frame to open.
  InstallFrameFileOpens();
  if (wiring.interactive) {
    InstallUserInterfaceServices();
    // The object model's Application services over the frame's own.
    static automation::AutomationServices automationServices;
    InstallNeighbour<AutomationServices>(&automationServices);
    // The class object of record windows, and the Windows collection of
    // the Application object, come from the record windows' library; its
    // Databases collection is the object model's own.
    automationServices.setWindowClassFactory(&windows::DatabaseDocumentClassObject::instance());
    automation::SApplication::instance().setCollectionMakers(
        [](std::int32_t macroContext) -> IDispatch* {
          windows::SWindows* collection = windows::SWindows::create(macroContext);
          return collection != nullptr ? collection->face() : nullptr;
        },
        [](std::int32_t) -> IDispatch* {
          automation::SDatabases* collection = automation::SDatabases::create();
          return collection != nullptr ? collection->face() : nullptr;
        });
    automation::SApplication::instance().setHistoryWindowMaker([]() -> automation::HistoryWindow* {
      windows::HistoryWindowObject* object = windows::HistoryWindowObject::create();
      return object != nullptr ? object->face() : nullptr;
    });
    // The Search menu's commands ask for their searches in the dialogs.
    selection::RegisterSearchCommandHandler();
    // Total adds up the numbers of a field over the selection.
    selection::RegisterTotalHandler();
    // The Sequence menu's commands ask in the Sequence dialog.
    selection::InstallSequenceDialogs();
    // User Profiles... opens Manage User Profiles.
    profiles::RegisterProfileCommandHandler();
    // File > Import runs the import wizards.
    RegisterImportCommandHandlers();
    RegisterExportCommandHandler();
  } else {
    InstallUiLanguageLoaders();
  }
  // The macros' safety levels, the script-object thread and the gate of
  // the objects macros create.
  scripting::InstallScripting();
  // The macro organiser and the recorder open the Edit Macro dialog.
  scripting::InstallMacroEditor();
  // A finished macro reaches its command through the frame's closures (1354).
  scripting::InstallFrameTaskPoster(&PostToFrameThread);
  // Played macros run through the frame's command executor, over the frame.
  scripting::MacroFrameHooks macroHooks;
  macroHooks.frameApplication = [] { return automation::SApplication::instance().face(); };
  macroHooks.workspaceMacroFolder = [] { return TheWorkspacePaths().workspaceDirectory(); };
  macroHooks.executeCommand = &ExecuteCommand;
  macroHooks.frameWindow = [] { return Startup().frameWindow; };
  macroHooks.statusBar = [] { return TheFrame().statusWindow; };
  macroHooks.debugMacrosOnError = [] {
    return (TheWorkspacePaths().flags() & kDebugMacroOnErrorFlag) != 0;
  };
  scripting::InstallMacroFrameHooks(macroHooks);
  formats::InstallFormatServices();
  // The print font set is fitted to the printer as the toolkit fits styles.
  InstallPrintStyleFitter(FitStyleToDevice);
  InstallPrinterSettingsPages();
  InstallFormatPictureReader();
  InstallFieldObjectServices();
  // A customised button's picture read from a file.
  InstallPictureFileReader(&ReadPictureFileAsDib);
  formats::InstallFieldControls();
  // The format picker of Change Format lists the formats of the format
  // file its dialog passes it.
  InstallFormatFilePickerRequests(nullptr);
  // Flat buttons rise while the mouse is over their window.
  formats::HoverTracker::start();
  windows::InstallRecordWindows();
  designer::InstallDesignerServices();
  // The designer's Tools commands run the frame's customising dialogs.
  if (wiring.interactive) InstallDesignerCustomising();
}

}  // namespace norvane
