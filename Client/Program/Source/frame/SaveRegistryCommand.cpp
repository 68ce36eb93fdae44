/*
 * Runs the registry export from the save dialog to the written file. The command reads the last
 * folder, fills in the dialog record, and lets the installed dialog function or the platform's own
 * answer it. A chosen path has its folder stored before the export runs, so the folder is
 * remembered even when the export fails.
 */
#include "Client/Program/Source/frame/SaveRegistryCommand.h"

#include <string>

#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/options/RegistryExport.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Engine/storage/shared/HandlePool.h"
#include "Platform/ui/MessageBox.h"

namespace norvane {
namespace {

constexpr int kPathUnits = 4096;
constexpr int kTextUnits = 512;

SaveFileDialogFunction installedDialog = nullptr;

constexpr const char16_t* kSubkeyW = u"Save Registry";
constexpr const char16_t* kFolderValueW = u"Directory";

std::u16string LoadText(std::uint32_t id) {
  char16_t text[kTextUnits];
  const int length = LoadInstalledUiStringW(id, text, kTextUnits);
  return std::u16string(text, static_cast<std::size_t>(length > 0 ? length : 0));
}

// The folder of a chosen path (the whole path when it has no '/').
std::u16string FolderOf(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return path;
  // "/tmp/a.reg" gives "/tmp", while "/a.reg" keeps its slash and gives "/", since an empty text
  // would not name the root.
  return path.substr(0, slash == 0 ? 1 : slash);
}

// E_FAIL says nothing about the cause, so it gets the program's own text; other codes show the
// system's message for them.
void ShowExportFailure(WindowHandle frame, HRESULT hr) {
  if (hr == E_FAIL) {
    MessageBoxRes(frame, kSaveRegistryFailedId, kSaveRegistryTitleId, kMbOk | kMbIconHand);
    return;
  }
  char text[kTextUnits];
  SystemMessageOfHresult(hr, text, sizeof text);
  char caption[kTextUnits];
  LoadInstalledUiString(kSaveRegistryTitleId, caption, sizeof caption);
  ShowInstalledMessageBox(frame, 0, text, caption, kMbOk | kMbIconHand);
}

}  // namespace

void InstallSaveRegistryDialog(SaveFileDialogFunction dialog) { installedDialog = dialog; }

int SaveRegistryCommand(WindowHandle frame) {
  FreeOneHandle();
  char16_t folder[kPathUnits];
  GetRegistryStringW(kSubkeyW, kFolderValueW, nullptr, folder, kPathUnits);

  const std::u16string title = LoadText(kSaveRegistryTitleId);
  char16_t filter[kTextUnits] = {};
  // The buffer is zeroed and the loader gets one unit less than its size, so the last unit stays
  // zero to end the filter list.
  LoadStringPartsW(kSaveRegistryFilterId, filter, kTextUnits - 1);
  char16_t file[kPathUnits] = {};
  OpenFileNameW record;
  record.owner = frame;
  record.filter = filter;
  record.filterIndex = 1;
  record.file = file;
  record.maxFile = kPathUnits;
  // An empty folder text becomes null, which leaves the starting folder to the dialog.
  record.initialDir = folder[0] != u'\0' ? folder : nullptr;
  record.title = title.c_str();
  record.flags =
      kOfnExplorer | kOfnOverwritePrompt | kOfnShowHelp | kOfnPathMustExist | kOfnHideReadOnly;
  record.defExt = u"reg";

  PushHelpContext(kSaveRegistryCommandId);
  const int chosen =
      RunFileDialog(&record, installedDialog != nullptr ? installedDialog : &GetSaveFileName);
  // Popped before the result is looked at, so a cancelled dialog does not leave its help context
  // behind.
  PopHelpContext();
  if (chosen == 0) return 1;

  const std::u16string path(file);
  const std::u16string chosenFolder = FolderOf(path);
  SetRegistryStringW(kSubkeyW, kFolderValueW, chosenFolder.c_str(), nullptr);

  const HRESULT hr = SaveRegistryOptions(path.c_str());
  if (SUCCEEDED(hr)) return 0;
  ShowExportFailure(frame, hr);
  return 1;
}

}  // namespace norvane
