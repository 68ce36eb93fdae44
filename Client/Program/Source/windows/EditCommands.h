#pragma once
// The commands that start editing: Edit record (813) and editing at a
// double-click (809), an operation around the command that asks the
// record's server for its edit lock (LoadFieldsCommand); New record (802)
// and Duplicate record (1317), AddRecordCommand. Each ends in edit mode
// with the record opened, or leaves the window browsing with the lock
// given back.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/ValidatorDefinition.h"
#include "Client/Program/Source/frame/requests/EditPermissionCommand.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

// Results.
inline constexpr HRESULT kHresultAlreadyAdding = hresultFrom(0x80041210u);

// Texts.
inline constexpr std::uint32_t kTextRequestingEdit = kTextRequestingEditPermission;
inline constexpr std::uint32_t kTextAddingRecord = 6530;
inline constexpr std::uint32_t kTextEditedHere = 4160;
inline constexpr std::uint32_t kTextEditedHereInBatch = 4161;
inline constexpr std::uint32_t kTextEditCaption = 4154;

// The record's edit lock from its server (EditPermissionCommand), recorded
// as the statement EditRecord; its progress line says what it waits for.
class LoadFieldsCommand final : public EditPermissionCommand {
 public:
  using EditPermissionCommand::EditPermissionCommand;

  void record(MacroRecorder* recorder) override;
  void statusText(BSTR* out) override;
};

using norvane::EditRefusalText;

// Edit record (813) or edit at a double-click (809, the caret at the
// click) for the window; null when memory runs out.
Command* CreateEditRecordCommand(PerWindow* window, std::uint32_t id);
// New record (802) or, with duplicate, Duplicate record (1317).
Command* CreateAddRecordCommand(PerWindow* window, bool duplicate);

// The static handlers of 802, 1317, 809 and 813; once only.
void RegisterEditCommandHandlers();

// A duplicate does not take its source's automatic numbers: the fields of
// the record copy that carry an "Automatic numbering" validator are
// emptied.
void ClearNumberingFields(RRecord* record, const std::vector<ValidatorDefinition*>& validators);

}  // namespace norvane::windows
