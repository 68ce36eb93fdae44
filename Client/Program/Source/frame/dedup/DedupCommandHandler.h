#pragma once
// How the Deduplicate command is started: the menu command 40074 on the
// active record window, through the Deduplicate dialog, and the object
// model's Records.Deduplicate, whose arguments are checked here.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/frame/dedup/DedupCommand.h"
#include "Client/Program/Source/services/commands/CommandOperation.h"
#include "Platform/com/HResult.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

class PerWindow;

inline constexpr std::uint32_t kCommandDeduplicate = 40074;
// The frame's Red tags, Select.
inline constexpr std::uint32_t kCommandSelectRedTags = 1761;
// The profile right the command needs ("Batch edit").
inline constexpr std::uint32_t kRightBatchEdit = 0x8;
inline constexpr HRESULT kHresultBatchEditRefused = hresultFrom(0x80041215u);

// The command run for a record window: once it has succeeded the frame
// selects the red-tagged records.
class DedupOperation final : public CommandOperation {
 public:
  // Takes a use of the command.
  DedupOperation(DedupCommand* command, WindowHandle window)
      : CommandOperation(command), window_(window) {}
  DedupCommand* command() const { return static_cast<DedupCommand*>(inner()); }
  WindowHandle window() const { return window_; }
  void onSuccess() override;

 private:
  WindowHandle window_;
};

// The dialog's answer for a command: 1 OK (the command holds the chosen
// fields and adjacency), else 0.
using DedupDialogRunner = int (*)(WindowHandle owner, DedupCommand* command);
// Null restores the Deduplicate dialog.
void SetDedupDialogRunner(DedupDialogRunner runner);

// The menu command's work for a record window (null: E_UNEXPECTED): the
// dialog over the frame, then on OK the window's sequence and the
// operation in *out; on Cancel 1 and nothing.
[[nodiscard]] HRESULT CreateDedupOperation(PerWindow* window, WindowHandle owner, Command** out);
void RegisterDedupCommandHandler();

// Records.Deduplicate's arguments made into a command (one use in *out):
// 0x80041215 without the Batch edit right; the sequence text's error;
// E_INVALIDARG for the fields' text. The options are not used.
[[nodiscard]] HRESULT CreateRecordsDeduplicate(FormatFile* formatFile, selection::LFCB* database,
                                               selection::BMCB* selection,
                                               const char16_t* dedupFields, std::int32_t adjacency,
                                               const char16_t* sequenceFields, DedupCommand** out);

}  // namespace norvane
