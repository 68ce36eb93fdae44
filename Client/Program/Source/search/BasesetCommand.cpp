/*
 * Fetches a database's live records into a bitmap and starts selections that the server evaluates.
 * For the baseset, start() creates the bitmap and a receiver around it, sends the request and
 * hooks a callback to it; packed data reaches the bitmap through the receiver, and the callback
 * turns the request's final state into the command's status. RequestServerSelection uses the same
 * kind of receiver but hands the running request to its caller.
 */
#include "Client/Program/Source/search/BasesetCommand.h"

#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Components/qorv3msg/StringIds.h"

namespace norvane::selection {

namespace {
// The widest record numbers: the client does not know the database's own
// width, so the body is bounded by the largest set any database can hold.
constexpr int kAnyRecordNumberWidth = 4;
constexpr std::uint32_t kPleaseWaitText = IDS_PRGS_PLEASE_WAIT;
}  // namespace

int BitmapReceiver::receive(const void* data, std::size_t length) {
  return StatusCode(BMCB::loadPacked(target_, static_cast<const std::uint8_t*>(data), length,
                                     kAnyRecordNumberWidth));
}

BasesetCommand::BasesetCommand(ROpenDataFile* database) : database_(database) {
  setStatus(COMMAND_PENDING);
}

BasesetCommand::~BasesetCommand() {
  // The order matters: the callback goes first, so a request that outlives this command cannot
  // call into it, and the bitmap goes last, because the receiver points to it without holding a
  // use.
  if (request_ != nullptr) {
    request_->removeCallback(callbackNode_);
    request_->Release();
  }
  if (receiver_ != nullptr) receiver_->release();
  BMCB::release(baseset_);
}

HRESULT BasesetCommand::start() {
  baseset_ = BMCB::create();
  receiver_ = baseset_ != nullptr ? new BitmapReceiver(baseset_) : nullptr;
  if (receiver_ == nullptr) {
    setStatus(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  const Status started = RBITMAP::requestBaseset(&request_, receiver_, database_);
  if (started != kStatusOk) {
    // The status becomes the low part of the result: 255 gives 0x800480FF. A failure here is
    // returned and stored without a call to complete().
    const HRESULT failed = ServerErrorToHResult(StatusCode(started));
    setStatus(failed);
    return failed;
  }
  // Set before the callback is added, so that a state reported during the registration would not
  // be overwritten with pending.
  setStatus(COMMAND_PENDING);
  IRConv::addCallback(request_, &callbackNode_, &BasesetCommand::onRequestStatus, this);
  return COMMAND_PENDING;
}

void BasesetCommand::onRequestStatus(void* user, std::uint32_t status) {
  auto* command = static_cast<BasesetCommand*>(user);
  const std::uint32_t state = StatusState(status);
  // Other states are only progress; the command stays pending until the request is done or has
  // failed.
  if (state != kStateDone && state != kStateFailed) return;
  // A failure may come after records have been loaded, and the owner is promised an empty baseset.
  if (state == kStateFailed) BMCB::clear(command->baseset_, true);
  // The status is stored before complete(), so whoever is told of the completion reads the final
  // value.
  command->setStatus(ConvStatusToHResult(status));
  command->complete();
}

void BasesetCommand::cancel() {
  // A null request covers both a command not started and one already cancelled; a finished request
  // keeps its status and records.
  if (request_ == nullptr || StatusState(request_->status()) != kStatePending) return;
  // Releasing the pending conversation tells the server to cancel it.
  request_->removeCallback(callbackNode_);
  callbackNode_ = nullptr;
  RBITMAP* request = request_;
  // The member is emptied before the release, so neither a nested call nor the destructor can
  // release the request again.
  request_ = nullptr;
  request->Release();
  BMCB::clear(baseset_, true);
  setStatus(kHresultCancelled);
  complete();
}

void BasesetCommand::statusText(BSTR* out) { statusTextFromString(kPleaseWaitText, out); }

ULONG BasesetCommand::AddRef() {
  const ULONG count = Command::AddRef();
  TraceLog(2, 0, "BasesetCommand::AddRef(%X)=%d", TraceAddress(this), static_cast<int>(count));
  return count;
}

ULONG BasesetCommand::Release() {
  // Taken before the release, since the last one destroys the object and the trace still needs the
  // address.
  const auto address = TraceAddress(this);
  const ULONG count = Command::Release();
  TraceLog(2, 0, "BasesetCommand::Release(%X)=%d", address, static_cast<int>(count));
  return count;
}

Status RequestServerSelection(RSELECTION** out, int kind, const SelectionSearch& condition,
                              ROpenDataFile* database, IRConv* format, BMCB* base, BMCB* result,
                              RSELECTION::PreviewCallback progress, void* callbackData,
                              ProgressDisplay* display) {
  *out = nullptr;
  if (base == nullptr && result == nullptr && kind == 0) return kStatusNothingToDo;
  // Tying comes before the start because the request passes the server copies along. A bitmap that
  // could not be tied has none, and null is passed for it.
  BMCB::tieToDatabase(base, database);
  BMCB::tieToDatabase(result, database);
  // With a result bitmap the base keeps its records; without one the server's answer replaces
  // them.
  auto* receiver = new BitmapReceiver(result != nullptr ? result : base);
  if (receiver == nullptr) return kStatusOutOfMemory;
  const Status started = RSELECTION::start(out, receiver, kind, condition, database, format,
                                           base != nullptr ? base->serverCopy() : nullptr,
                                           result != nullptr ? result->serverCopy() : nullptr,
                                           progress, callbackData, display);
  // The request holds its own use of the receiver.
  receiver->release();
  return started;
}

}  // namespace norvane::selection
