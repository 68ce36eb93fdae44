#pragma once
// The queue entry of a long command: a search, selection, sequence build,
// indexing adjustment or rebuild that takes far longer than one turn of the
// main loop. It works in steps inside time slices of 800 ms, gives the
// thread back when the slice is used up and is run again after the other
// clients had their turn, reports its progress on the way and ends with
// one final reply.
//
// A command derives from it and supplies `prepare` (its first run) and
// `step` (one bounded piece of work). Both answer a status:
//   0                   more steps follow;
//   kStatusSliceUsedUp  (235) the step stopped inside itself because the
//                       slice is used up: continue in the next slice (never
//                       sent);
//   kStatusNothingToDo  (600) the work is done: S_END is sent;
//   kStatusCancelled    (249) the command's conversation went away: it ends
//                       without a reply;
//   any other           S_FAIL with that code and, as its detail, the
//                       progress value (its low 16 bits).
// A command that ends with a final reply of its own sends it and calls
// `markFinalReplySent`; its run then answers finished.
//
// A step that needs the client's answer first calls `pause` (S_CONV_PAUSED
// for the command's conversation); the command then stops running, and
// holds back the client's later commands, until C_CONV_RESUME.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "Engine/service/QueuedCommand.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class DataFile;
}

namespace norvane::engine {

class ConvObject;
class ProgressReporter;
class ProxyLONGCOMMAND;
class TableDescriptor;
struct CommandRow;

class LongQueuedCommand : public QueuedCommand {
 public:
  // Creates the command's ProxyLONGCOMMAND, numbered from wire offset 14;
  // `conversationObject` is null when it could not be allocated.
  LongQueuedCommand(Client* client, const TableDescriptor* descriptor, MessageBytes message);
  // Destroys the reporter and the conversation.
  ~LongQueuedCommand() override;

  // The slice protocol: the preparation on the first run, then steps until
  // the slice is used up, the command pauses or it ends.
  bool run() final;
  // Holds the parent when its row says so, and owns its conversation when
  // the command acts for it (so that closing or cancelling the
  // conversation drops the entry without a reply).
  void holdConversations() override;
  // True while its conversation is paused.
  bool isPaused() const override;
  // Not once it has run a slice.
  bool allowsSupersede() const override { return runCount() == 0; }
  bool refersTo(uint32_t conversation) const override;
  std::string name() const override;
  std::string describeInto() const override { return label(); }
  void onLogged() override;
  // Asked through its conversation when a rebuild replaced its database
  // (ConvObject::onDataFileReplaced): true lets the conversation follow the
  // database to the rebuilt file, which the base answers.
  virtual bool onDataFileReplaced(DataFile* newFile, int32_t renumbered, ConvObject* rebuild);
  // The command's counted reference to the database it works on, or null
  // (ConvObject::dataFileReference of its conversation).
  virtual DataFile** dataFileReference() { return nullptr; }

  ProxyLONGCOMMAND* conversationObject() const { return conversation_; }
  const CommandRow& row() const { return row_; }
  ProgressReporter* reporter() const { return reporter_.get(); }
  uint32_t progress() const { return progress_; }
  // The command has sent its final reply (or ended without one).
  bool ended() const { return ended_; }

 protected:
  // First run: look up what the command works on, take its uses, set the
  // reporter (and its total). On 0 the start is reported.
  virtual Status prepare() = 0;
  // One bounded piece of work.
  virtual Status step() = 0;
  // Sends one progress report; the base reports the stored progress.
  virtual void reportProgress();

  // The reporter for the command's own conversation number (owned).
  void setReporter(std::unique_ptr<ProgressReporter> reporter);
  // The value the next report carries.
  void setProgress(uint32_t value) { progress_ = value; }
  // S_CONV_PAUSED for the command's conversation, which sets its paused bit.
  void pause();
  void markFinalReplySent() { ended_ = true; }
  // For commands that stop when their database is replaced: S_FAIL 231 for
  // the command's conversation at once, even while it is paused; the
  // command then ends at its next run without a further reply. Answers
  // false, so that its conversation stays on the old file.
  bool stopForReplacedDatabase();

 private:
  // Sends the reply a status asks for; true when the command has ended.
  bool settle(Status status);
  // At the end of a slice and between steps: a report when the pacer says
  // one is due, which keeps reports at most one every 800 ms.
  void reportWhenDue();

  const CommandRow& row_;
  ProxyLONGCOMMAND* conversation_ = nullptr;
  std::unique_ptr<ProgressReporter> reporter_;
  friend class ProxyLONGCOMMAND;  // forgets itself here when destroyed first
  uint32_t progress_ = 0;
  bool prepared_ = false;
  bool ended_ = false;
};

}  // namespace norvane::engine
