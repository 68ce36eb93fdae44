// The common file dialogs with the library's hook in front of the caller's:
// the Help button opens the program's help for the dialog, everything else
// goes on to the caller's hook.

#include <exception>
#include <string>

#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Engine/service/shared/CrashReport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Valid while a file dialog runs.
struct FileDialogState {
  std::uint32_t callerFlags = 0;
  // Null when the caller's flags did not enable a hook, even if the record carries one.
  OfnHookProc callerHook = nullptr;
  bool explorer = true;
};
FileDialogState g_fileDialog;
// Set by the hook and not reset when a dialog closes, so it may name a window that is gone.
WindowHandle g_lastDialog = 0;
DialogHelpFunction g_help = nullptr;

uintptr_t libraryHook(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  // An Explorer-style dialog's hook window is a child of the dialog; an
  // old-style dialog (the caller's own hook without kOfnExplorer) hooks the
  // dialog itself.
  const WindowHandle dialog = g_fileDialog.explorer ? GetParent(window) : window;
  if (message == kMsgNotify) {
    const auto* notify = reinterpret_cast<const OfNotify*>(lParam);
    if (notify != nullptr && notify->header.code == kCdnHelp) {
      // Help notifications end here with 0, also when no help function is installed; the caller's
      // hook does not see them.
      if (g_help != nullptr) g_help(dialog);
      return 0;
    }
  }
  g_lastDialog = dialog;
  return g_fileDialog.callerHook != nullptr
             ? g_fileDialog.callerHook(window, message, wParam, lParam)
             : 0;
}

template <typename Record>
int runWithHook(Record* record, FileDialogFunction<Record> function) {
  if (record == nullptr || function == nullptr) return 0;
  if (record->structSize == kOpenFileNameSize && !IsWindows2000OrLater()) {
    record->structSize = kOpenFileNameSizeOld;
  }
  const FileDialogState outer = g_fileDialog;
  const std::uint32_t flags = record->flags;
  const OfnHookProc hook = record->hook;
  g_fileDialog.callerFlags = flags;
  g_fileDialog.callerHook = (flags & kOfnEnableHook) != 0 ? hook : nullptr;
  // A caller without a hook gets an Explorer-style dialog so that the library's hook can run. A
  // caller with its own keeps the style it chose: with kOfnEnableHook alone, explorer becomes
  // false and the hook treats its window as the dialog itself.
  if ((flags & kOfnEnableHook) == 0) record->flags |= kOfnExplorer | kOfnEnableHook;
  g_fileDialog.explorer = (record->flags & kOfnExplorer) != 0;
  record->hook = libraryHook;
  int result = 0;
  // An exception counts as a dialog without a result, and catching it here lets the restoring
  // below run.
  try {
    result = function(record) ? 1 : 0;
  } catch (const std::exception& e) {
    WriteCrashReportLine(("Exception in a file dialog: " + std::string(e.what())).c_str());
  } catch (...) {
    WriteCrashReportLine("Exception in a file dialog");
  }
  // Left in place, libraryHook would be taken for the caller's hook if the record were used again,
  // and would call itself without end.
  record->flags = flags;
  record->hook = hook;
  // Puts back the state of an enclosing dialog, in case this one was opened while another was
  // running.
  g_fileDialog = outer;
  return result;
}

template <typename Record>
void setOwner(Record* record, WindowHandle owner) {
  // An owner of 0 keeps the one already in the record.
  if (record != nullptr && owner != 0) record->owner = owner;
}

}  // namespace

void InstallDialogHelp(DialogHelpFunction help) { g_help = help; }

WindowHandle LastFileDialogWindow() { return g_lastDialog; }

int RunFileDialog(OpenFileNameA* record, FileDialogFunction<OpenFileNameA> function) {
  return runWithHook(record, function);
}

int RunFileDialog(OpenFileNameW* record, FileDialogFunction<OpenFileNameW> function) {
  return runWithHook(record, function);
}

int ShowOpenFileDialog(WindowHandle owner, OpenFileNameA* record) {
  setOwner(record, owner);
  return RunFileDialog(record, GetOpenFileNameA);
}

int ShowOpenFileDialogW(WindowHandle owner, OpenFileNameW* record) {
  setOwner(record, owner);
  return RunFileDialog(record, GetOpenFileName);
}

int ShowSaveFileDialog(WindowHandle owner, OpenFileNameA* record) {
  setOwner(record, owner);
  return RunFileDialog(record, GetSaveFileNameA);
}

int ShowSaveFileDialogW(WindowHandle owner, OpenFileNameW* record) {
  setOwner(record, owner);
  return RunFileDialog(record, GetSaveFileName);
}

}  // namespace norvane
