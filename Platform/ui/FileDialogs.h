#pragma once
// The common file dialogs: Open and Save As over Qt's own (non-native) file
// dialog, with the record, flags, filters, hook procedure and notifications
// that code written for the system's common dialogs expects.
//
// The hook: with kOfnEnableHook and kOfnExplorer it receives the messages
// of a child window of the dialog (its parent is the dialog):
// kMsgInitDialog with lParam the record, then kMsgNotify with an OfNotify
// (kCdnInitDone, kCdnSelChange, kCdnFolderChange, kCdnTypeChange, kCdnHelp
// when the Help button of kOfnShowHelp is pressed, kCdnFileOk before the
// dialog ends with OK: a nonzero result keeps it open). Without
// kOfnExplorer the hook receives the dialog's own messages: kMsgInitDialog,
// and kMsgCommand with kPshHelp for the Help button.
//
// Texts of the A forms are Windows-1252. REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/ui/UiMessages.h"

namespace norvane {

inline constexpr uint32_t kOfnReadOnly = 0x00000001;
inline constexpr uint32_t kOfnOverwritePrompt = 0x00000002;
inline constexpr uint32_t kOfnHideReadOnly = 0x00000004;
inline constexpr uint32_t kOfnNoChangeDir = 0x00000008;
inline constexpr uint32_t kOfnShowHelp = 0x00000010;
inline constexpr uint32_t kOfnEnableHook = 0x00000020;
inline constexpr uint32_t kOfnAllowMultiSelect = 0x00000200;
inline constexpr uint32_t kOfnExtensionDifferent = 0x00000400;
inline constexpr uint32_t kOfnPathMustExist = 0x00000800;
inline constexpr uint32_t kOfnFileMustExist = 0x00001000;
inline constexpr uint32_t kOfnCreatePrompt = 0x00002000;
inline constexpr uint32_t kOfnExplorer = 0x00080000;

// Notification codes of kMsgNotify to the hook.
inline constexpr uint32_t kCdnInitDone = static_cast<uint32_t>(-601);
inline constexpr uint32_t kCdnSelChange = static_cast<uint32_t>(-602);
inline constexpr uint32_t kCdnFolderChange = static_cast<uint32_t>(-603);
inline constexpr uint32_t kCdnHelp = static_cast<uint32_t>(-605);
inline constexpr uint32_t kCdnFileOk = static_cast<uint32_t>(-606);
inline constexpr uint32_t kCdnTypeChange = static_cast<uint32_t>(-607);
// The Help button's id (kMsgCommand of an old-style dialog).
inline constexpr int kPshHelp = 0x040E;

// Extended errors (CommDlgExtendedError).
inline constexpr uint32_t kCdErrStructSize = 0x0001;
inline constexpr uint32_t kFnErrBufferTooSmall = 0x3003;

// The sizes of the record: with the fields after templateName (the newer
// form) or without them.
inline constexpr uint32_t kOpenFileNameSize = 88;
inline constexpr uint32_t kOpenFileNameSizeOld = 76;

using OfnHookProc = uintptr_t (*)(WindowHandle window, uint32_t message, WParam wParam,
                                  LParam lParam);

template <typename Char>
struct OpenFileNameOf {
  uint32_t structSize = kOpenFileNameSize;
  WindowHandle owner = 0;
  // Pairs of texts (description, patterns separated by ';'), each with its
  // NUL, ended by an empty text.
  const Char* filter = nullptr;
  Char* customFilter = nullptr;
  uint32_t maxCustomFilter = 0;
  uint32_t filterIndex = 0;   // 1-based; the chosen filter comes back here
  Char* file = nullptr;       // in: the initial name; out: the chosen path(s)
  uint32_t maxFile = 0;       // characters
  Char* fileTitle = nullptr;  // out: the name without its folder
  uint32_t maxFileTitle = 0;
  const Char* initialDir = nullptr;
  const Char* title = nullptr;
  uint32_t flags = 0;
  uint16_t fileOffset = 0;     // out: where the name starts in file
  uint16_t fileExtension = 0;  // out: where its extension starts (0: none)
  const Char* defExt = nullptr;
  LParam custData = 0;
  OfnHookProc hook = nullptr;
  const Char* templateName = nullptr;
  uint32_t flagsEx = 0;  // only in the newer form
};
using OpenFileNameW = OpenFileNameOf<char16_t>;
using OpenFileNameA = OpenFileNameOf<char>;

// What kMsgNotify's lParam points to for the hook.
struct OfNotify {
  NotifyHeader header;
  void* record = nullptr;  // the caller's OpenFileNameW or OpenFileNameA
  const char16_t* shareFile = nullptr;
};

// True when the user chose a file; false when cancelled or on an error
// (CommDlgExtendedError tells which, 0 for a cancel).
bool GetOpenFileName(OpenFileNameW* record);
bool GetSaveFileName(OpenFileNameW* record);
bool GetOpenFileNameA(OpenFileNameA* record);
bool GetSaveFileNameA(OpenFileNameA* record);
uint32_t CommDlgExtendedError();

// The path the user has chosen in a running file dialog (the first one of
// several), as its kCdnFileOk hook asks before the dialog ends; empty when
// none is chosen or window is no file dialog.
std::u16string GetFileDialogPath(WindowHandle dialog);
// All the paths chosen in a running file dialog (full paths); empty when
// none is chosen or window is no file dialog.
std::vector<std::u16string> GetFileDialogPaths(WindowHandle dialog);

// The folder browser: the same dialog choosing a folder. folder gives the
// folder it opens in (empty: the current one) and takes the chosen one;
// false when cancelled (folder is left alone). FileDialogPress works on it.
bool BrowseForFolder(WindowHandle owner, const std::u16string& title, std::u16string* folder);
// The file dialog as the page of a property sheet: Qt's file dialog fills
// page (a child dialog of the sheet) with its own buttons hidden, set up
// from record as GetOpenFileName (save false) or GetSaveFileName would and
// with the same hook notifications. Enter and a double-clicked file press
// the sheet's OK; Escape its Cancel. The record must outlive the page.
// False when it cannot be made.
bool EmbedFileDialog(WindowHandle page, OpenFileNameW* record, bool save);
// Gives the keyboard to the embedded dialog's name box, as when the page
// is shown; false without an embedded dialog.
bool FocusEmbeddedFileDialog(WindowHandle page);
// The page's OK: what the dialog's own Open button does (a typed folder is
// entered, the hook is asked with kCdnFileOk); true when the choice was
// taken, and then the record holds it as after GetOpenFileName.
bool AcceptEmbeddedFileDialog(WindowHandle page);

// The dialog window of the file dialog that runs now, 0 when none: tests
// and tools press its buttons (FileDialogPress) while it runs.
WindowHandle RunningFileDialog();
// Presses a button of the running dialog: kIdOk, kIdCancel or kPshHelp.
// False when no dialog runs or it has no such button.
bool FileDialogPress(int button);
// Puts a window (a child dialog the hook made, as a panel of the caller's
// own controls) below the dialog's own controls; false when dialog is no
// file dialog.
bool FileDialogAddPanel(WindowHandle dialog, WindowHandle panel);
// Chooses the files (full paths, one folder) in the running dialog, as the
// user would type their names; false when no dialog runs or none is given.
bool FileDialogChoose(const std::vector<std::u16string>& paths);

}  // namespace norvane
