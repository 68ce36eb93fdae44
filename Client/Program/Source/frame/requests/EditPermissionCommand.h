#pragma once
// EditPermissionCommand: the edit lock of one record, asked of its engine
// so that the caller (the object model's Record object, a record window)
// can wait for it through a command context. Done: the record holds the
// lock (its edit conversation). Refused because another client edits the
// record: 0x80041213, with the engine's name of that client in the error
// text. Any failure and a cancel give the lock request back.
//
// REQUIRES: the UI thread.

#include <string>

#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/services/commands/Command.h"

namespace norvane {

// The record stands for no record.
inline constexpr HRESULT kHresultNoRecord = hresultFrom(0x80041218u);

// UI strings.
inline constexpr std::uint32_t kTextRequestingEditPermission = 6510;
inline constexpr std::uint32_t kTextRecordEditedBy = 4162;  // %s: the holder
inline constexpr std::uint32_t kTextRecordEditedElsewhere = 4164;

class EditPermissionCommand : public Command {
 public:
  // Holds one use of the record (may be null).
  explicit EditPermissionCommand(selection::RECHDR* record);
  ~EditPermissionCommand() override;

  [[nodiscard]] HRESULT start() override;
  void cancel() override;
  // "Requesting permission to edit...".
  SharedText* description() override;
  // For a refusal by another client: 4162 with its name, 4164 when the
  // engine gave none.
  std::uint32_t errorText(BSTR* out) override;

  // Who holds the record, as the engine said (empty when unknown).
  const std::u16string& holder() const { return holder_; }
  selection::RECHDR* recordHeader() const { return record_; }

 private:
  static void onEditStatus(void* user, std::uint32_t status);
  void finish(std::uint32_t status);
  void forgetRequest();

  selection::RECHDR* record_;
  RecordEditRequest* request_ = nullptr;
  ConvCallbackNode* node_ = nullptr;
  std::u16string holder_;
  bool starting_ = false;
};

// The refusal as the user reads it: 4162 with the holder, 4164 without.
std::u16string EditRefusalText(const std::u16string& holder);

}  // namespace norvane
