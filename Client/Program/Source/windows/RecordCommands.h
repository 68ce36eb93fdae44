#pragma once
// The record window's commands that delete records: Delete record (811),
// Undo deletion (812) and Batch Delete (816), each offered to the frame's
// command dispatch by a static command handler, and the Window object's
// DeleteRecord and UndeleteRecord they run.
//
// The engine refuses a deletion without a word (another user edits the
// record, the profile may not delete): after the mark the record's header
// is read again, and a record the engine still holds goes back into every
// window of its database and the user is told. Batch Delete keeps at most
// 20 header requests in flight, marks the records strictly in record
// order, and ends with the first failure and the count it deleted when any
// record could not be deleted.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/com/HResult.h"

namespace norvane::windows {

inline constexpr std::uint32_t kCommandDeleteRecord = 811;
inline constexpr std::uint32_t kCommandUndeleteRecord = 812;
inline constexpr std::uint32_t kCommandBatchDelete = 816;

// Refusals.
inline constexpr HRESULT kHresultNoDeleteRight = hresultFrom(0x80041215u);

// Format-file rights that allow deleting: either for Delete record, the
// second alone for Batch Delete.
inline constexpr std::uint32_t kRightDeleteRecord = 0x10;
inline constexpr std::uint32_t kRightBatchDelete = 0x20;

// The database takes changes (open, and not read-only).
bool Writable(const LFCB* database);
// The profile's rights in the format file; 0 without one.
std::uint32_t RightsOf(FormatFile* file);

// Texts.
inline constexpr std::uint32_t kTextConfirmDeletion = 4245;
inline constexpr std::uint32_t kTextConfirmDeletionCaption = 4200;
inline constexpr std::uint32_t kTextConfirmBatchDelete = 4099;
inline constexpr std::uint32_t kTextBatchDeleteCaption = 4100;
inline constexpr std::uint32_t kTextDeletionRefused = 4236;
inline constexpr std::uint32_t kTextBatchDeletedPart = 4237;
inline constexpr std::uint32_t kTextDeletingRecords = 6528;

// At most this many record requests of a Batch Delete are in flight.
inline constexpr int kBatchDeleteSlots = 20;

// The static handler of one record-window command, whose state is always
// 1: E_POINTER without an out pointer, E_INVALIDARG for another id,
// E_UNEXPECTED when the target is no record window; else executeFor.
class RecordCommandHandler : public CommandHandler {
 public:
  explicit RecordCommandHandler(std::uint32_t id) : id_(id) {}
  bool handles(std::uint32_t id) override { return id == id_; }
  std::uint32_t state(std::uint32_t) override { return 1; }
  [[nodiscard]] HRESULT execute(WindowHandle target, std::uint32_t id, Command** out) override;

 protected:
  [[nodiscard]] virtual HRESULT executeFor(PerWindow* window, Command** out) = 0;

 private:
  std::uint32_t id_;
};

// Registers the handlers of 811, 812 and 816 (once; they stay for the
// life of the program).
void RegisterRecordCommandHandlers();

// After the record was marked deleted: its header is asked again and,
// when the engine still has the record, the record goes back into every
// window of its database (kind 1) and, when tell is set, the user is told
// 4236. Holds a use of the header until the answer.
void CheckRecordDeleted(selection::RECHDR* header, bool tell);

// Deletes every record of the selection set from position start to its end.
class BatchDeleteCommand final : public Command {
 public:
  // Takes a use of each (any may be null; then start refuses).
  BatchDeleteCommand(FormatFile* formatFile, LFCB* database, Scan* set, std::int32_t start,
                     std::int32_t count);
  ~BatchDeleteCommand() override;

  // The window whose deletions are noted (one use).
  void setWindowToTell(PerWindow* window);

  void record(MacroRecorder* recorder) override;
  [[nodiscard]] HRESULT start() override;
  void cancel() override;
  void statusText(BSTR* out) override;
  SharedText* description() override;
  // A failure after some records went says how many of how many.
  std::uint32_t errorText(BSTR* out) override;
  void progress(std::int32_t* done, std::int32_t* total) override;

  std::int32_t deletedCount() const { return deleted_; }
  std::int32_t totalCount() const { return total_; }

 private:
  enum class Phase { kFree, kFetching, kReady, kChecking, kChecked };
  struct Slot {
    BatchDeleteCommand* owner = nullptr;
    selection::RECHDR* header = nullptr;
    ConvCallbackNode* node = nullptr;
    Phase phase = Phase::kFree;
    // Final notices still to come before the phase's answer is in.
    int awaited = 0;
    std::int32_t record = -1;
  };
  static void onSlotStatus(void* user, std::uint32_t status);
  void pump();
  void pumpRound(bool* changed);
  void startSlot(std::int32_t index);
  void markSlot(Slot& slot);
  void finishSlot(Slot& slot);
  void freeSlot(Slot& slot);
  void fail(HRESULT failure);
  void end();

  FormatFile* formatFile_;
  LFCB* database_;
  Scan* set_;
  PerWindow* window_ = nullptr;
  std::int32_t start_;
  std::int32_t total_;
  std::uint32_t* records_ = nullptr;
  std::int32_t started_ = 0;
  std::int32_t marked_ = 0;
  std::int32_t finished_ = 0;
  std::int32_t deleted_ = 0;
  HRESULT failure_ = S_OK;
  int reentry_ = 0;
  bool again_ = false;
  Slot ring_[kBatchDeleteSlots];
};

}  // namespace norvane::windows
