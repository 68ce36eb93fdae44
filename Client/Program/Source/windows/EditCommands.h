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
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

// Results.
inline constexpr HRESULT kHresultAlreadyAdding = hresultFrom(0x80041210u);

// Texts.
inline constexpr std::uint32_t kTextRequestingEdit = 6510;
inline constexpr std::uint32_t kTextAddingRecord = 6530;
inline constexpr std::uint32_t kTextEditedBy = 4162;  // %s: who edits it
inline constexpr std::uint32_t kTextEditedByUnknown = 4164;
inline constexpr std::uint32_t kTextEditedHere = 4160;
inline constexpr std::uint32_t kTextEditedHereInBatch = 4161;
inline constexpr std::uint32_t kTextEditCaption = 4154;

// The record's edit lock from its server: pending until the edit
// conversation answers; done keeps the lock on the record; a refusal
// (kHresultInUse) keeps the engine's text of who edits it for its error
// text and gives the lock back, as does cancelling.
class LoadFieldsCommand final : public Command {
 public:
  // Holds one use of the record.
  explicit LoadFieldsCommand(RECHDR* record);
  ~LoadFieldsCommand() override;

  void record(MacroRecorder* recorder) override;
  [[nodiscard]] HRESULT start() override;
  void cancel() override;
  void statusText(BSTR* out) override;
  SharedText* description() override;
  std::uint32_t errorText(BSTR* out) override;

  // Who holds the record, as the engine said (empty when unknown).
  const std::u16string& holder() const { return holder_; }

 private:
  static void onEditStatus(void* user, std::uint32_t status);
  void finish(std::uint32_t status);
  void forgetRequest();

  RECHDR* record_;
  RecordEditRequest* request_ = nullptr;
  ConvCallbackNode* node_ = nullptr;
  std::u16string holder_;
  bool starting_ = false;
};

// The edit-lock refusal as the user reads it: 4162 with the holder, 4164
// without one.
std::u16string EditRefusalText(const std::u16string& holder);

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
