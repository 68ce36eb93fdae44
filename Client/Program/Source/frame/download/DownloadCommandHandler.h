#pragma once
// How a transfer is started: the menu commands Download, Database... (8921),
// Download, Format File... (8922), Upload, Database... (8924) and Upload,
// Format File... (8925) on the active record window, through a file
// dialog, and the object model's Database.Download and Database.Upload.
//
// Uploads pass the upload gate first: never under a user profile; under a
// master profile with a password always (the server asks for the uploaded
// file's own password); otherwise only once the format file was uploaded
// from this client while it was open (its flags 0x2 or 0x8; nothing here
// sets 0x2), else refused with message 29006. The object model's upload
// applies the same checks without the message; the engine remains the
// real check.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/frame/download/DownloadCommand.h"
#include "Client/Program/Source/services/commands/CommandOperation.h"
#include "Platform/ui/FileDialogs.h"

namespace norvane {

class PerWindow;

// The menu command's run: the command asks and reports from the frame's
// idle work, and a failure other than a cancel is shown over the frame
// with the kind's title once the command has ended.
class TransferOperation final : public CommandOperation {
 public:
  // Takes a use of the command; marks it interactive.
  explicit TransferOperation(DownloadCommand* command);
  DownloadCommand* command() const { return static_cast<DownloadCommand*>(inner()); }
  void onFinished() override;
};

inline constexpr std::uint32_t kCommandDownloadDatabase = 8921;
inline constexpr std::uint32_t kCommandDownloadFormat = 8922;
inline constexpr std::uint32_t kCommandUploadDatabase = 8924;
inline constexpr std::uint32_t kCommandUploadFormat = 8925;
inline constexpr HRESULT kHresultUploadRefused = hresultFrom(0x80041215u);

// The upload gate on the format file of the database to replace: S_OK, or
// 0x80041215 (after message 29006 with the kind's title when showMessage
// is set and the refusal is not that of a user profile).
[[nodiscard]] HRESULT CheckUploadGate(WindowHandle owner, FormatFile* formatFile, int kind,
                                      bool showMessage);

// The file dialog of a transfer (true when a file was chosen); null
// restores the program's Open and Save dialogs. Tests answer it.
using TransferFileDialog = bool (*)(OpenFileNameW* record, bool save);
void SetTransferFileDialog(TransferFileDialog dialog);
// The panel "What to download" while the dialog of 8922 shows it, else 0
// (tests press its boxes).
WindowHandle WhatToDownloadPanelWindow();

// The menu command's work on a record window: the gate, the file dialog
// (8922 with its three boxes of what to download), the folder kept under
// "Download" or "Upload"; S_OK with the command wrapped in an operation in
// *out, 1 when nothing is to run (cancelled, or no box checked), the
// gate's refusal, E_INVALIDARG for another id, E_UNEXPECTED without a
// window. The operation is a TransferOperation.
[[nodiscard]] HRESULT CreateTransferOperation(PerWindow* window, WindowHandle owner,
                                              std::uint32_t commandId, Command** out);
void RegisterDownloadCommandHandler();

// Database.Download (filename, options) and Database.Upload (filename,
// options, MasterPassword, encryptionKey) made into a command (one use in
// *out) for the object model to run in its wait context: options 0 the
// database file; otherwise they must hold 1, 2 or 4 and the format file
// is transferred with options AND 7. E_INVALIDARG for an empty name or
// such options; the upload gate's refusal.
[[nodiscard]] HRESULT CreateDatabaseDownload(FormatFile* formatFile, selection::LFCB* database,
                                             const char16_t* filename, std::int32_t options,
                                             DownloadCommand** out);
[[nodiscard]] HRESULT CreateDatabaseUpload(FormatFile* formatFile, selection::LFCB* database,
                                           const char16_t* filename, std::int32_t options,
                                           const char* masterPassword, const char* encryptionKey,
                                           DownloadCommand** out);

}  // namespace norvane
