// The command states a record window answers in edit mode (message 1056).

#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/windows/CommandState.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/FieldFunctions.h"

namespace norvane::windows {
namespace {

// Command-state words of edit mode.
constexpr std::uint32_t kStateNothingToUndo = 18498;
// Answered for Undo, the two save commands and Pick when editing is read-only, and for a save
// whose right the format file does not grant.
constexpr std::uint32_t kStateReadOnlyDatabase = 18528;
constexpr std::uint32_t kStateRedo = 0x8400;
constexpr std::uint32_t kStateAvailableSecond = 0x8800;
constexpr std::uint32_t kStateQuitInBatch = 3072;
constexpr std::uint32_t kStateQuitNewRecord = 1024;
constexpr std::uint32_t kStateQuitRecord = 2048;
constexpr std::uint32_t kStateSaveAsNewInBatch = 17449;
constexpr std::uint32_t kStateSaveAsNewOfNew = 17443;
constexpr std::uint32_t kStateSaveInBatch = 35840;
// The same word as kStateRedo, so a caller cannot tell the two apart without the command id.
constexpr std::uint32_t kStateSaveNew = 0x8400;
constexpr std::uint32_t kStateAutoUpdateOn = 9216;
constexpr std::uint32_t kStateAutoUpdateOff = 6144;
constexpr std::uint32_t kStatePickFixedField = 22595;
constexpr std::uint32_t kStateNoPickList = 18518;
constexpr std::uint32_t kStateValidateReadOnly = 16480;
constexpr std::uint32_t kStateValidationInactive = 16479;
constexpr std::uint32_t kStateValidationOff = 16472;

// Bits tested in getRights(), and only for a record that already exists: a new record is answered
// before the rights are looked at.
constexpr std::uint32_t kRightSaveAsNew = 0x1;
constexpr std::uint32_t kRightSave = 0x4;

// Without a format file no right is granted, so saving an existing record then answers
// kStateReadOnlyDatabase.
std::uint32_t RightsOf(const PerWindow* window) {
  return window->formatFile != nullptr ? window->formatFile->getRights() : 0;
}

}  // namespace

// Within a case the first condition that holds decides, so the order of the checks is part of the
// answer. The function only reads the window's state and asks the installed parts or the field's
// handler.
std::uint32_t EditModeCommandState(PerWindow* window, std::uint32_t id) {
  const EditState& edit = window->edit;
  const bool readOnly = (edit.flags & kEditReadOnly) != 0;
  const bool actionList = (edit.batchFlags & kBatchActionList) != 0;
  EditModeParts& parts = TheEditModeParts();
  switch (id) {
    case kCommandUndo: {
      const int count = parts.undoCount(window);
      // Comes before the read-only check, so an empty undo list answers this even in a read-only
      // window. After it, a count of -1 gives kStateRedo and 3 gives kStateAvailableSecond.
      if (count == 0) return kStateNothingToUndo;
      if (readOnly) return kStateReadOnlyDatabase;
      return count < 0 ? kStateRedo : kStateAvailableSecond;
    }
    case kCommandQuitWithoutSaving:
      if ((edit.batchFlags & kBatchUnderWay) != 0) return kStateQuitInBatch;
      return window->newRecord != nullptr ? kStateQuitNewRecord : kStateQuitRecord;
    case kCommandSaveAsNew:
      if (readOnly) return kStateReadOnlyDatabase;
      // With the action list on, recorded kinds 1 and 2 pass on to the new-record and rights
      // checks; kind 0 or 3 stops here.
      if (actionList && (edit.recordedKind == 0 || edit.recordedKind > 2)) {
        return kStateSaveAsNewInBatch;
      }
      if (window->newRecord != nullptr) return kStateSaveAsNewOfNew;
      return (RightsOf(window) & kRightSaveAsNew) != 0 ? kStateAvailableSecond
                                                       : kStateReadOnlyDatabase;
    case kCommandSaveRecord:
      if (readOnly) return kStateReadOnlyDatabase;
      // Unlike Save As New, the action list settles this whatever kind was recorded, and before a
      // new record or the rights are considered.
      if (actionList) return kStateSaveInBatch;
      if (window->newRecord != nullptr) return kStateSaveNew;
      return (RightsOf(window) & kRightSave) != 0 ? kStateAvailableSecond : kStateReadOnlyDatabase;
    case kCommandAutoUpdate:
      return (window->updateFlags & kUpdateAutomaticWhileEditing) != 0 ? kStateAutoUpdateOn
                                                                       : kStateAutoUpdateOff;
    case kCommandPick:
      if (readOnly) return kStateReadOnlyDatabase;
      if ((edit.flags & kEditFieldFixed) != 0) return kStatePickFixedField;
      return parts.hasPickList(window) ? kStateAvailableSecond : kStateNoPickList;
    case kCommandShowErrors:
    case kCommandValidateAll:
      // These two commands have their own read-only word, and the validator's state is not asked
      // for then.
      if (readOnly) return kStateValidateReadOnly;
      switch (parts.validationState(window)) {
        case 0:
          return kStateEnabled;
        case 2:
          return kStateValidationOff;
        // State 1, inactive, lands here together with any value other than 0 and 2.
        default:
          return kStateValidationInactive;
      }
    default:
      // A field without a handler has no commands of its own.
      return edit.handler != nullptr ? edit.handler->commandState(window, id) : 0;
  }
}

// Lists the same ids that EditModeCommandState answers itself; an id that falls to the field's
// handler there, such as 804, gives false. A case added to one switch needs its counterpart in the
// other.
bool IsEditModeStateCommand(std::uint32_t id) {
  switch (id) {
    case kCommandUndo:
    case kCommandQuitWithoutSaving:
    case kCommandSaveAsNew:
    case kCommandSaveRecord:
    case kCommandAutoUpdate:
    case kCommandPick:
    case kCommandShowErrors:
    case kCommandValidateAll:
      return true;
    default:
      return false;
  }
}

}  // namespace norvane::windows
