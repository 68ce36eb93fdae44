/*
 * Runs a long command in turns: the first run prepares it, and each run then repeats step() until
 * the slice is used up, the command pauses or it ends. Statuses pass through settle(), which sends
 * the reply they call for and sets ended_, after which a run answers finished at once. The entry
 * and its conversation object point at each other, so the one destroyed first must clear the
 * other's pointer.
 */
#include "Engine/service/LongQueuedCommand.h"

#include <new>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/ProgressReporter.h"
#include "Engine/service/ProxyLONGCOMMAND.h"

namespace norvane::engine {

LongQueuedCommand::LongQueuedCommand(Client* client, const TableDescriptor* descriptor,
                                     MessageBytes message)
    : QueuedCommand(client, descriptor, std::move(message)), row_(descriptor->row()) {
  // A failed allocation leaves null here, which is why the methods below test conversation_ before
  // they follow it.
  conversation_ = new (std::nothrow) ProxyLONGCOMMAND(client, conversation(), this);
}

LongQueuedCommand::~LongQueuedCommand() {
  reporter_.reset();
  if (conversation_ != nullptr) {
    // Cleared before the delete, so that the conversation no longer points at an entry that is
    // half destroyed.
    conversation_->entry_ = nullptr;
    delete conversation_;
  }
}

std::string LongQueuedCommand::name() const { return row_.name; }

bool LongQueuedCommand::isPaused() const {
  return conversation_ != nullptr && conversation_->isPaused();
}

bool LongQueuedCommand::refersTo(uint32_t number) const { return RowRefersTo(row_, *this, number); }

void LongQueuedCommand::holdConversations() {
  if (conversation_ != nullptr && (row_.holds & kActsForOwn) != 0) conversation_->owner = this;
  HoldRowConversations(row_, *this);
}

void LongQueuedCommand::onLogged() {
  if (conversation_ != nullptr) conversation_->setFlags(kConvOpeningLogged);
}

bool LongQueuedCommand::onDataFileReplaced(DataFile*, int32_t, ConvObject*) { return true; }

bool LongQueuedCommand::stopForReplacedDatabase() {
  if (!ended_) {
    SendFail(client(), conversation(), kStatusDatabaseReplaced);
    ended_ = true;
    if (client() != nullptr) client()->requestRun();  // a paused head is dropped too
  }
  return false;
}

void LongQueuedCommand::setReporter(std::unique_ptr<ProgressReporter> reporter) {
  reporter_ = std::move(reporter);
}

void LongQueuedCommand::reportProgress() {
  if (reporter_) reporter_->report(progress_);
}

void LongQueuedCommand::pause() { SendConvPaused(client(), conversation_); }

void LongQueuedCommand::reportWhenDue() {
  if (reporter_ && ProgressDue(reporter_->pacer())) reportProgress();
}

bool LongQueuedCommand::settle(Status status) {
  // A command that sent its own final reply or was stopped by a replaced database may still return
  // any status; no second reply may follow.
  if (ended_) return true;
  switch (status) {
    case kStatusOk:
    case kStatusSliceUsedUp:
      return false;
    case kStatusNothingToDo:
      SendEnd(client(), conversation());
      break;
    case kStatusCancelled:
      break;
    default:
      // The progress value tells the client how far the command came.
      SendFail(client(), conversation(), status, static_cast<uint16_t>(progress_));
      break;
  }
  ended_ = true;
  return true;
}

// A paused command can still be run when something else wakes its client
// (a command queued behind it); it then only gives the thread back.
bool LongQueuedCommand::run() {
  if (ended_) return true;
  if (isPaused()) return false;
  if (!prepared_) {
    // Set before the call, so that a preparation that pauses or uses up its slice is not repeated.
    prepared_ = true;
    const Status status = prepare();
    if (settle(status)) return true;
    reportProgress();  // the start
    if (status == kStatusSliceUsedUp || isPaused()) return false;
  }
  for (;;) {
    const Status status = step();
    if (settle(status)) return true;
    if (isPaused()) return false;
    // Comes before the slice test, so that a slice just used up still reports: at 100 ms a step,
    // after step 8.
    reportWhenDue();
    if (status == kStatusSliceUsedUp || TimeSliceExpired(client())) return false;
  }
}

}  // namespace norvane::engine
