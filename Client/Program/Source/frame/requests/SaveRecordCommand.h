#pragma once
// SaveRecordCommand: one edited record written to its database, as the
// object model's Record object saves it when its outermost edit ends.
// First the pictures and embedded objects of the record's picture and
// object fields are stored, each through its own storage request; once all
// are stored, the record's field data, with the references to them, goes
// to the engine as a new record or as an update of the stored one. The
// number the engine reports for the record reaches the caller's progress
// target.
//
// A failing storage request or send fails the command with its status:
// objects already stored stay stored and the record keeps its working
// object lists. Cancel affects only the send (0x80041206).
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/services/commands/Command.h"

namespace norvane {

class FormatFile;
class RRECSAVE;

inline constexpr std::uint32_t kTextSavingRecordCommand = 6521;

// What the caller of a save is told: the record's number once the engine
// reported it.
class SaveProgressTarget {
 public:
  virtual std::int32_t progress(std::int32_t recordNumber, std::int32_t extra) = 0;

 protected:
  ~SaveProgressTarget() = default;
};

class SaveRecordCommand final : public Command {
 public:
  static constexpr int kModeUpdate = 0;
  static constexpr int kModeAdd = 1;

  // Takes uses of the format file and the record; target (may be null) is
  // not owned and must outlive the command.
  SaveRecordCommand(FormatFile* formatFile, selection::RECHDR* record, SaveProgressTarget* target,
                    int mode);
  ~SaveRecordCommand() override;

  [[nodiscard]] HRESULT start() override;
  void cancel() override;
  // "Saving record ...".
  SharedText* description() override;

  // The number reported for the record, passed on to the target: its
  // answer, or the number without a target. (The command's own progress
  // stays as every command's.)
  using Command::progress;
  std::int32_t progress(std::int32_t recordNumber, std::int32_t extra);
  // The record's number: its own until the engine reports one.
  std::int32_t recordNumber() const { return recordNumber_; }
  bool sending() const { return secondStage_; }

 private:
  class ProgressSink;

  static void onRequestStatus(void* user, std::uint32_t status);
  static void onSaveStatus(void* user, std::uint32_t status);
  void examineRequests();
  [[nodiscard]] HRESULT sendRecord();
  void saveEnded(std::uint32_t status);
  void releaseRequests();
  void releaseSave();

  FormatFile* formatFile_;
  selection::RECHDR* record_;
  int mode_;
  SaveProgressTarget* target_;
  RRECSAVE* save_ = nullptr;
  ConvCallbackNode* saveNode_ = nullptr;
  FieldObjectStorageList requests_;
  std::vector<ConvCallbackNode*> requestNodes_;
  bool secondStage_ = false;
  bool starting_ = false;
  ProgressSink* sink_ = nullptr;
  std::int32_t recordNumber_;
};

}  // namespace norvane
