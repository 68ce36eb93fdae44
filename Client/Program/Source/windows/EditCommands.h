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

// The handler of two command ids of a record window: each creates its
// command for the window.
class EditingCommandHandler final : public CommandHandler {
 public:
  using Create = Command* (*)(PerWindow* window, std::uint32_t id);
  EditingCommandHandler(std::uint32_t first, std::uint32_t second, Create create)
      : first_(first), second_(second), create_(create) {}

  bool handles(std::uint32_t id) override { return id == first_ || id == second_; }
  std::uint32_t state(std::uint32_t) override { return 1; }
  HRESULT execute(WindowHandle window, std::uint32_t id, Command** out) override;

 private:
  std::uint32_t first_;
  std::uint32_t second_;
  Create create_;
};

// The static handlers of 802, 1317, 809 and 813; once only.
void RegisterEditCommandHandlers();

// A duplicate does not take its source's automatic numbers: the fields of
// the record copy that carry an "Automatic numbering" validator are
// emptied.
void ClearNumberingFields(RRecord* record, const std::vector<ValidatorDefinition*>& validators);

}  // namespace norvane::windows
