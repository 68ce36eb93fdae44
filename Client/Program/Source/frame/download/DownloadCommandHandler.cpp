/*
 * Turns a menu command id or an object model call into a DownloadCommand that is ready to start.
 * The menu path maps the id to a kind, passes an upload through the gate, wraps the command in a
 * TransferOperation and then asks for the local file. The object model path checks its arguments
 * and the gate without showing a message and hands back the bare command. The "What to download"
 * panel talks to the file dialog through two globals, set up before the dialog runs and read after
 * it, so one dialog at a time is assumed. Nothing here starts the transfer.
 */
#include "Client/Program/Source/frame/download/DownloadCommandHandler.h"

#include <openssl/crypto.h>

#include <string>

#include "Client/Program/Source/frame/ActiveWindowQueries.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/download/DownloadPrompts.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/services/commands/CommandOperation.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Components/qorv3msg/DialogIds.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr std::uint32_t kFileUnits = 260;
constexpr std::uint32_t kFolderUnits = 4096;
// Control ids of the three boxes inside the panel's dialog template; they must match the ids
// there.
constexpr int kFormatFileBox = 1458;
constexpr int kDatabaseMacrosBox = 1459;
constexpr int kRelatedMacrosBox = 1460;
constexpr const char16_t* kFolderValue = u"Directory";

TransferFileDialog g_fileDialog = nullptr;

struct KindDialog {
  std::uint32_t title;
  std::uint32_t filter;
  const char16_t* extension;
};
// Indexed directly by kind, so the rows must stay in the order of the kind constants 0 to 3: kind
// 2, a database upload, takes the third row. A new kind needs a row here.
constexpr KindDialog kKindDialogs[] = {
    {IDS_DOWNLOAD_DATABASE_TITLE, IDS_DOWNLOAD_DATABASE_FILTER, u"fil"},
    {IDS_DOWNLOAD_FORMAT_TITLE, IDS_DOWNLOAD_FORMAT_FILTER, u"fmt"},
    {IDS_UPLOAD_DATABASE_TITLE, IDS_DOWNLOAD_DATABASE_FILTER, u"fil"},
    {IDS_UPLOAD_FORMAT_TITLE, IDS_DOWNLOAD_FORMAT_FILTER, u"fmt"},
};

// The -1 for a foreign id is what handles() and CreateTransferOperation test, so it must be ruled
// out before a kind indexes the table above.
int KindOfCommand(std::uint32_t commandId) {
  switch (commandId) {
    case kCommandDownloadDatabase:
      return kDownloadDatabaseFile;
    case kCommandDownloadFormat:
      return kDownloadFormatFile;
    case kCommandUploadDatabase:
      return kUploadDatabaseFile;
    case kCommandUploadFormat:
      return kUploadFormatFile;
    default:
      return -1;
  }
}

// The boxes of what to download, read when the user accepts a name.
std::uint32_t g_chosenOptions = 0;

class WhatToDownloadPanel final : public DialogObject {
 public:
  intptr_t dialogProc(WindowHandle panel, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    // Handled without the base class: the window is kept for options() and the format file box
    // starts checked, so accepting the dialog untouched downloads just the file.
    if (message == kMsgInitDialog) {
      panel_ = panel;
      SendMessage(GetDlgItem(panel, kFormatFileBox), kBmSetCheck, 1, 0);
      return 1;
    }
    return DialogObject::dialogProc(panel, message, wParam, lParam);
  }
  std::uint32_t options() const {
    // Until the panel's window has been initialized there are no boxes to read, so the answer is
    // the file alone.
    if (panel_ == 0) return kDownloadOptionFile;
    std::uint32_t options = 0;
    if (checked(kFormatFileBox)) options |= kDownloadOptionFile;
    if (checked(kDatabaseMacrosBox)) options |= kDownloadOptionDatabaseMacros;
    if (checked(kRelatedMacrosBox)) options |= kDownloadOptionRelatedMacros;
    return options;
  }
  WindowHandle window() const { return panel_; }

 private:
  bool checked(int id) const { return SendMessage(GetDlgItem(panel_, id), kBmGetCheck, 0, 0) != 0; }
  WindowHandle panel_ = 0;
};

// Points at a local of ChooseLocalFile, so it is valid just while that function runs its dialog.
WhatToDownloadPanel* g_panel = nullptr;

uintptr_t WhatToDownloadHook(WindowHandle hook, std::uint32_t message, WParam, LParam lParam) {
  if (message == kMsgInitDialog) {
    // The hook receives its own child window; the file dialog itself is its parent, and the panel
    // has to be attached to that.
    const WindowHandle dialog = GetParent(hook);
    const WindowHandle made = CreateChildDialogObject(IDDLG_DOWNLOAD_MACROS, dialog, g_panel);
    if (made != 0) FileDialogAddPanel(dialog, made);
    return 0;
  }
  if (message != kMsgNotify || lParam == 0) return 0;
  const auto* notify = reinterpret_cast<const OfNotify*>(lParam);
  // The boxes are read at this moment because their windows are gone once the dialog returns. With
  // none checked this stores 0, which CreateTransferOperation treats as nothing to run.
  if (notify->header.code == kCdnFileOk) g_chosenOptions = g_panel->options();
  return 0;
}

bool RunDialog(OpenFileNameW* record, bool save) {
  if (g_fileDialog != nullptr) return g_fileDialog(record, save);
  return RunFileDialog(record, save ? &GetSaveFileName : &GetOpenFileName) != 0;
}

// The folder of a chosen path.
std::u16string FolderOf(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return std::u16string();
  // "/home/a.fil" gives "/home"; for "/a.fil" the slash is at 0 and one character is kept, giving
  // "/" instead of an empty folder.
  return path.substr(0, slash == 0 ? 1 : slash);
}

// Asks for the local file; false when cancelled. options: the boxes of 8922.
bool ChooseLocalFile(WindowHandle owner, std::uint32_t commandId, int kind, std::u16string* path,
                     std::uint32_t* options) {
  // Relies on the upload kinds, 2 and 3, being numbered after the download kinds, 0 and 1.
  const bool upload = kind >= kUploadDatabaseFile;
  const char16_t* subkey = upload ? u"Upload" : u"Download";
  char16_t folder[kFolderUnits] = {};
  GetRegistryStringW(subkey, kFolderValue, nullptr, folder, kFolderUnits);
  const std::u16string title = TransferText(kKindDialogs[kind].title);
  char16_t filter[512] = {};
  LoadStringPartsW(kKindDialogs[kind].filter, filter, 511);
  char16_t file[kFileUnits] = {};
  OpenFileNameW record;
  record.owner = owner;
  record.filter = filter;
  record.filterIndex = 1;
  record.file = file;
  record.maxFile = kFileUnits;
  // With no remembered folder the dialog gets null and picks its own starting place.
  record.initialDir = folder[0] != u'\0' ? folder : nullptr;
  record.title = title.c_str();
  record.defExt = kKindDialogs[kind].extension;
  // An upload must name an existing file, while a download may name a new one; the folder has to
  // exist in both cases.
  record.flags = kOfnHideReadOnly | kOfnShowHelp | kOfnPathMustExist | kOfnExplorer |
                 (upload ? kOfnFileMustExist : 0);
  WhatToDownloadPanel panel;
  g_panel = &panel;
  // Reset on each run, since the global would otherwise still hold the boxes of an earlier dialog.
  g_chosenOptions = kDownloadOptionFile;
  if (commandId == kCommandDownloadFormat) {
    record.flags |= kOfnEnableHook;
    record.hook = &WhatToDownloadHook;
  }
  bool chosen = false;
  {
    // The inner block ends the help context as soon as the dialog closes.
    HelpContextScope help(commandId);
    chosen = RunDialog(&record, !upload);
  }
  g_panel = nullptr;
  if (!chosen) return false;
  *path = file;
  *options = commandId == kCommandDownloadFormat ? g_chosenOptions : kDownloadOptionFile;
  const std::u16string chosenFolder = FolderOf(*path);
  // Remembered separately for uploads and downloads. A failed write is ignored, as it costs no
  // more than the next starting folder.
  if (!chosenFolder.empty())
    (void)SetRegistryStringW(subkey, kFolderValue, chosenFolder.c_str(), nullptr);
  return true;
}

// The options of the object model's methods: 0 the database file, else a
// format file with at least one of the bits 1, 2 and 4.
HRESULT TransferOptions(std::int32_t options, bool* isFormat, std::uint32_t* bits) {
  *isFormat = options != 0;
  *bits = static_cast<std::uint32_t>(options) & kDownloadOptionsAll;
  if (options == 0) {
    *bits = kDownloadOptionFile;
    return S_OK;
  }
  // Options 6 give a format file with bits 6; 9 is cut to 1; 8 has none of the three bits left and
  // is refused.
  return *bits != 0 ? S_OK : E_INVALIDARG;
}

DownloadCommand* NewTransfer(FormatFile* formatFile, selection::LFCB* database, bool isFormat,
                             bool upload) {
  return isFormat ? new DownloadCommand(formatFile, upload) : new DownloadCommand(database, upload);
}

class DownloadCommandHandler final : public CommandHandler {
 public:
  bool handles(std::uint32_t commandId) override { return KindOfCommand(commandId) >= 0; }
  HRESULT execute(WindowHandle window, std::uint32_t commandId, Command** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!handles(commandId)) return E_INVALIDARG;
    return CreateTransferOperation(ActiveRecordWindow(), window, commandId, out);
  }
};

}  // namespace

TransferOperation::TransferOperation(DownloadCommand* command) : CommandOperation(command) {
  command->setInteractive(true);
}

void TransferOperation::onFinished() {
  CommandOperation::onFinished();
  const HRESULT ended = status();
  // Success is reported by the command itself and a cancel was the user's own choice, so neither
  // gets a message here.
  if (!FAILED(ended) || ended == kHresultCancelled) return;
  BSTR text = nullptr;
  (void)command()->errorText(&text);
  const std::u16string message = text != nullptr ? std::u16string(text) : std::u16string();
  SysFreeString(text);
  const std::u16string caption = TransferText(kKindDialogs[command()->kind()].title);
  // Not inside the conversation's callback that ended the command.
  auto show = [message, caption] {
    // The lambda holds copies of both texts and no pointer to this operation, which may be
    // released before the frame thread runs it.
    ShowTransferMessage(Startup().frameWindow, message, caption, true);
  };
  // If posting fails the message is shown at once, so the failure is not lost.
  if (!PostToFrameThread(show)) show();
}

void SetTransferFileDialog(TransferFileDialog dialog) { g_fileDialog = dialog; }

WindowHandle WhatToDownloadPanelWindow() { return g_panel != nullptr ? g_panel->window() : 0; }

HRESULT CheckUploadGate(WindowHandle owner, FormatFile* formatFile, int kind, bool showMessage) {
  RFORMATFILE* file = formatFile != nullptr ? formatFile->conversation() : nullptr;
  if (file == nullptr) return kHresultUploadRefused;
  std::int16_t number = -1;
  std::uint8_t key[kPasswordKeyBytes];
  file->getProfileKey(&number, key);
  // The key counts under profile 0 alone; a default key there means no password, and the flags
  // below then decide.
  const bool protectedMaster = number == 0 && !IsDefaultPasswordKey(key);
  // The key is wiped before any of the returns below, with a call the optimizer does not drop.
  OPENSSL_cleanse(key, sizeof key);
  if (number > 0) return kHresultUploadRefused;
  if (protectedMaster) return S_OK;
  // After an upload from this client the flags hold 0x4 and 0x8; masked with 0xA that leaves 0x8,
  // which passes. 0x4 alone would not.
  if ((file->stateFlags() & kFormatUploadGateFlags) != 0) return S_OK;
  if (showMessage) {
    ShowTransferMessage(owner, TransferText(IDS_UPLOAD_NEEDS_MASTER),
                        TransferText(kKindDialogs[kind].title), true);
  }
  return kHresultUploadRefused;
}

HRESULT CreateTransferOperation(PerWindow* window, WindowHandle owner, std::uint32_t commandId,
                                Command** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const int kind = KindOfCommand(commandId);
  if (kind < 0) return E_INVALIDARG;
  if (window == nullptr) return E_UNEXPECTED;
  const bool upload = kind >= kUploadDatabaseFile;
  const bool isFormat = kind == kDownloadFormatFile || kind == kUploadFormatFile;
  if (upload) {
    // The gate comes before the file dialog, so a refused user is not asked for a file first.
    const HRESULT gate = CheckUploadGate(owner, window->getFormatFile(), kind, true);
    if (FAILED(gate)) return gate;
  }
  DownloadCommand* command =
      NewTransfer(window->getFormatFile(), window->getDatabase(), isFormat, upload);
  if (command == nullptr) return E_OUTOFMEMORY;
  auto* operation = new TransferOperation(command);
  // The operation holds its own use, so command stays valid below for as long as operation does;
  // releasing the operation on a later exit lets go of both.
  command->Release();
  if (operation == nullptr) return E_OUTOFMEMORY;
  std::u16string path;
  std::uint32_t options = kDownloadOptionFile;
  if (!ChooseLocalFile(owner, commandId, kind, &path, &options) || options == 0) {
    operation->Release();
    // 1 is a success code to FAILED, so callers must also look at *out, which is still null here.
    return 1;
  }
  const HRESULT set = command->setPath(path.c_str());
  if (FAILED(set)) {
    operation->Release();
    return set;
  }
  command->setOptions(options);
  *out = operation;
  return S_OK;
}

// The handler is built on the first call and lives until the program ends; further calls change
// nothing.
void RegisterDownloadCommandHandler() { static DownloadCommandHandler handler; }

namespace {

// The object model's transfer: its arguments checked, the gate applied to
// an upload without its message.
HRESULT CreateObjectModelTransfer(FormatFile* formatFile, selection::LFCB* database,
                                  const char16_t* filename, std::int32_t options, bool upload,
                                  DownloadCommand** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (filename == nullptr || *filename == u'\0') return E_INVALIDARG;
  bool isFormat = false;
  std::uint32_t bits = 0;
  const HRESULT valid = TransferOptions(options, &isFormat, &bits);
  if (FAILED(valid)) return valid;
  if (upload) {
    const int kind = isFormat ? kUploadFormatFile : kUploadDatabaseFile;
    // No owner window is needed because the message is turned off.
    const HRESULT gate = CheckUploadGate(0, formatFile, kind, false);
    if (FAILED(gate)) return gate;
  }
  DownloadCommand* command = NewTransfer(formatFile, database, isFormat, upload);
  if (command == nullptr) return E_OUTOFMEMORY;
  const HRESULT set = command->setPath(filename);
  if (FAILED(set)) {
    command->Release();
    return set;
  }
  // The command is not marked interactive, so it may ask its questions only if its sink can
  // interact.
  command->setOptions(bits);
  *out = command;
  return S_OK;
}

}  // namespace

HRESULT CreateDatabaseDownload(FormatFile* formatFile, selection::LFCB* database,
                               const char16_t* filename, std::int32_t options,
                               DownloadCommand** out) {
  return CreateObjectModelTransfer(formatFile, database, filename, options, false, out);
}

HRESULT CreateDatabaseUpload(FormatFile* formatFile, selection::LFCB* database,
                             const char16_t* filename, std::int32_t options,
                             const char* masterPassword, const char* encryptionKey,
                             DownloadCommand** out) {
  const HRESULT made =
      CreateObjectModelTransfer(formatFile, database, filename, options, true, out);
  // On failure there is no command to give the secrets to, and out itself may be null.
  if (FAILED(made)) return made;
  (*out)->setMasterPassword(masterPassword);
  (*out)->setEncryptionKey(encryptionKey);
  return S_OK;
}

}  // namespace norvane
