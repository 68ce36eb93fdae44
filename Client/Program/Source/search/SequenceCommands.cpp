/*
 * Runs the commands that sort records and set up a custom sequence, and passes the result to the
 * record windows. ConversationCommand is the common base: a derived start hands its server
 * conversation to follow, and a callback turns the end of that conversation into the command's
 * status and completion. SetSequenceCommand wraps a SequenceCommand in slot 1, hears its end
 * through a sink and answers status, text and progress from it. Both levels raise starting_ while
 * starting, so that work ending inside start is completed once, by run. SetSequenceOperation then
 * sends the finished order on.
 */
#include "Client/Program/Source/search/SequenceCommands.h"

#include <string>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/SequenceOrdering.h"
#include "Client/Program/Source/serverlink/DataFileRequests.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"

namespace norvane::selection {

namespace {

constexpr int kStringUnits = 256;

// A UI string followed by "...".
SharedText* DescriptionWithEllipsis(std::uint32_t stringId) {
  char16_t text[kStringUnits];
  LoadInstalledUiStringW(stringId, text, kStringUnits);
  std::u16string line = text;
  line += u"...";
  return SharedText::create(line.c_str());
}

void AddRefFormatFile(FormatFile* formatFile) {
  if (formatFile != nullptr) formatFile->addRef();
}

void ReleaseFormatFile(FormatFile* formatFile) {
  if (formatFile != nullptr) formatFile->release();
}

// Replaces *slot by object, taking a use of the new one first.
void SetFormatFileSlot(FormatFile** slot, FormatFile* object) {
  // If the object is already in the slot, releasing it first could drop its last use before the
  // new one is taken.
  AddRefFormatFile(object);
  ReleaseFormatFile(*slot);
  *slot = object;
}

bool Ended(std::uint32_t status) {
  const std::uint32_t state = StatusState(status);
  return state == kStateDone || state == kStateFailed;
}

}  // namespace

// --- ConversationCommand -----------------------------------------------------

ConversationCommand::~ConversationCommand() {
  // The callback holds this object's address, and the conversation may live on through other uses,
  // so the callback is removed before the command's own use is given up.
  if (conversation_ != nullptr) {
    conversation_->removeCallback(callbackNode_);
    conversation_->Release();
  }
}

// Takes over the caller's use of the conversation, even when started is a failure, so the
// destructor gives it back in each case. A failed start stores its error; success without a
// conversation means the work is already finished and gives S_OK; otherwise the command is pending
// until the callback hears the end.
HRESULT ConversationCommand::follow(Status started, IRConv* conversation) {
  conversation_ = conversation;
  if (started != kStatusOk) {
    setStatus(ErrorToHResult(started));
    return storedStatus();
  }
  if (conversation_ == nullptr) {
    setStatus(S_OK);
    return S_OK;
  }
  // Has to be set before the callback is added, because onConversationStatus ignores reports
  // unless the command is pending.
  setStatus(COMMAND_PENDING);
  // A conversation that has already ended is heard at once, inside start:
  // run completes the command then, not the callback.
  starting_ = true;
  IRConv::addCallback(conversation_, &callbackNode_, &ConversationCommand::onConversationStatus,
                      this);
  starting_ = false;
  return storedStatus();
}

void ConversationCommand::onConversationStatus(void* user, std::uint32_t status) {
  auto* command = static_cast<ConversationCommand*>(user);
  // Reports from before the end pass by. The first end replaces the pending status, so a later
  // report cannot complete the command a second time.
  if (!Ended(status) || command->storedStatus() != COMMAND_PENDING) return;
  // A failed run drops its partial result before the status changes and before completion is told
  // to others.
  if (StatusState(status) == kStateFailed) command->onConversationFailed();
  command->setStatus(ConvStatusToHResult(status));
  if (!command->starting_) command->complete();
}

void ConversationCommand::cancel() {
  if (conversation_ == nullptr || storedStatus() != COMMAND_PENDING) return;
  // Releasing the pending conversation tells the server to drop it.
  conversation_->removeCallback(callbackNode_);
  callbackNode_ = nullptr;
  IRConv* dropped = conversation_;
  conversation_ = nullptr;
  dropped->Release();
  onConversationFailed();
  setStatus(kHresultCancelled);
  complete();
}

void ConversationCommand::progress(std::int32_t* done, std::int32_t* total) {
  progress_.get(done, total);
}

// --- SequenceCommand ---------------------------------------------------------

SequenceCommand::SequenceCommand(FormatFile* formatFile, LFCB* database, BMCB* bitmap,
                                 const FieldSpec& sequence, bool refresh, bool storeCustom)
    : refresh_(refresh),
      storeCustom_(storeCustom),
      formatFile_(formatFile),
      database_(database),
      bitmap_(bitmap),
      sequence_(sequence) {
  // The command holds uses of its own until it is destroyed, so the caller may replace or release
  // its format, database and bitmap while the sort is running.
  AddRefFormatFile(formatFile_);
  LFCB::safeAddRef(database_);
  BMCB::addRef(bitmap_);
}

SequenceCommand::~SequenceCommand() {
  DiscardOrder(result_);
  BMCB::release(bitmap_);
  LFCB::safeRelease(database_);
  ReleaseFormatFile(formatFile_);
}

// SeqBuild writes the order into result_ and, if the server is needed, a conversation for follow
// to watch. With no conversation and a good status the command is finished at once.
HRESULT SequenceCommand::start() {
  IRConv* conversation = nullptr;
  const Status st = SeqBuild(&result_, &conversation, database_, ClientLocalDataFile(), &sequence_,
                             storeCustom_, refresh_, bitmap_, formatFile_, &progress_);
  return follow(st, conversation);
}

void SequenceCommand::onConversationFailed() {
  DiscardOrder(result_);
  // Cleared so that the destructor does not discard the same order again.
  result_ = nullptr;
}

SharedText* SequenceCommand::description() { return DescriptionWithEllipsis(kSortingText); }

// --- SetSequenceCommand ------------------------------------------------------

SetSequenceCommand::SetSequenceCommand() = default;

SetSequenceCommand::~SetSequenceCommand() {
  releaseInner();
  BMCB::release(bitmap_);
  LFCB::safeRelease(database_);
  ReleaseFormatFile(formatFile_);
}

void SetSequenceCommand::releaseInner() {
  for (Command*& inner : inner_) {
    if (inner == nullptr) continue;
    // An inner command may outlive this one through another use, and its sink is a member of this
    // object, so the link is cut before the release.
    inner->setSink(nullptr);
    inner->Release();
    inner = nullptr;
  }
}

void SetSequenceCommand::setSequence(int count, const std::uint16_t* codes, bool storeCustom) {
  sequence_.setList(count, codes);
  storeCustom_ = storeCustom;
}

void SetSequenceCommand::setSequence(const FieldSpec& sequence, bool refresh, bool storeCustom) {
  sequence_.assign(&sequence);
  refresh_ = refresh;
  storeCustom_ = storeCustom;
}

void SetSequenceCommand::setFormat(FormatFile* formatFile) {
  SetFormatFileSlot(&formatFile_, formatFile);
}

void SetSequenceCommand::setDatabase(LFCB* database) {
  // The new use is taken before the old one is dropped, so setting the same database again cannot
  // free it. setBitmap keeps the same order.
  LFCB::safeAddRef(database);
  LFCB::safeRelease(database_);
  database_ = database;
}

void SetSequenceCommand::setBitmap(BMCB* bitmap) {
  BMCB::addRef(bitmap);
  BMCB::release(bitmap_);
  bitmap_ = bitmap;
}

// The order can be had only after the sort in slot 1 has succeeded. A sort that is pending, failed
// or was never started gives null.
IDESC* SetSequenceCommand::result() const {
  auto* sort = static_cast<SequenceCommand*>(inner_[1]);
  return sort != nullptr && sort->status() == S_OK ? sort->result() : nullptr;
}

HRESULT SetSequenceCommand::start() {
  auto* sort =
      new SequenceCommand(formatFile_, database_, bitmap_, sequence_, refresh_, storeCustom_);
  if (sort == nullptr) {
    setStatus(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  inner_[1] = sort;
  // With S_OK stored here and slot 1 filled, status() looks past this command's own status to the
  // inner ones. It also clears a failure left from an earlier run.
  setStatus(S_OK);
  sort->setSink(&sink_);
  // An inner command that ends inside its start is completed by this
  // command's own run, which tells the sink once.
  starting_ = true;
  (void)sort->run();  // its end reaches this command through the sink
  starting_ = false;
  return status();
}

// The end of slot 1 ends the whole command, unless start is still running. A failure in slot 0 is
// only noted as E_FAIL, which status() then reports ahead of whatever the inner commands say.
void SetSequenceCommand::InnerSink::onCommandComplete(Command* command) {
  SetSequenceCommand* owner = owner_;
  if (command == owner->inner_[0] && command->status() != S_OK) owner->setStatus(E_FAIL);
  if (command == owner->inner_[1] && !owner->starting_) owner->complete();
}

void SetSequenceCommand::cancel() {
  // The inner commands are no longer heard: this command completes once.
  for (Command* inner : inner_) {
    if (inner == nullptr) continue;
    inner->setSink(nullptr);
    inner->cancel();
  }
  // The slots are emptied before completion is told, so anyone who asks then gets the cancelled
  // status from status() and null from result().
  releaseInner();
  setStatus(kHresultCancelled);
  complete();
}

void SetSequenceCommand::record(MacroRecorder* recorder) {
  recordMacro(recorder != nullptr ? recorder : &TheMacroRecorder());
}

void SetSequenceCommand::recordMacro(MacroRecorder* recorder) {
  if (recorder->notRecording()) return;
  recorder->appendText("SetSequence ");
  sequence_.writeMacroText(recorder, formatFile_);
  // Added behind the sequence's own text, so the line reads SetSequence, the sequence, then
  // ,qvxSequenceRefresh.
  if (refresh_) recorder->appendText(",qvxSequenceRefresh");
  recorder->endStatement(0);
}

// This command's own failure comes first, and its own status also answers while slot 1 is empty,
// as before start or after cancel. Otherwise the inner commands decide.
HRESULT SetSequenceCommand::status() {
  const HRESULT own = storedStatus();
  if (FAILED(own) || inner_[1] == nullptr) return own;
  return CommandGroupStatus(inner_[0], inner_[1]);
}

void SetSequenceCommand::statusText(BSTR* out) {
  CommandGroupStatusText(out, inner_[0], inner_[1]);
}

SharedText* SetSequenceCommand::description() {
  SharedText* text = CommandGroupDescription(inner_[0], inner_[1]);
  return text != nullptr ? text : Command::description();
}

std::uint32_t SetSequenceCommand::errorText(BSTR* out) {
  // The inner commands explain the error only if one of them can be selected and the command has
  // failed. After a cancel the slots are empty, so the base class gives the text.
  if (CommandGroupSelect(inner_[0], inner_[1]) != nullptr && FAILED(status())) {
    return CommandGroupErrorText(out, inner_[0], inner_[1]);
  }
  return Command::errorText(out);
}

void SetSequenceCommand::progress(std::int32_t* done, std::int32_t* total) {
  CommandGroupProgress(done, total, inner_[0], inner_[1]);
}

// --- CustomSequenceCommand ---------------------------------------------------

CustomSequenceCommand::CustomSequenceCommand(FormatFile* formatFile, LFCB* database)
    : formatFile_(formatFile), database_(database) {
  AddRefFormatFile(formatFile_);
  LFCB::safeAddRef(database_);
}

CustomSequenceCommand::~CustomSequenceCommand() {
  LFCB::safeRelease(database_);
  ReleaseFormatFile(formatFile_);
}

// Turns a list of field names into codes for start. Null withdraws the list, and start then leaves
// the format's custom sequence alone. A name that cannot be parsed is remembered in fieldsError_
// and makes start fail with the same error until a later call succeeds or passes null.
HRESULT CustomSequenceCommand::setFieldsText(const char16_t* text) {
  fieldsError_ = S_OK;
  if (text == nullptr) {
    listSet_ = false;
    codes_.clear();
    return S_OK;
  }
  const std::string names = Utf16ToAnsiText(text);
  // The first pass has no buffer and only counts, with a negative count for a bad list; the second
  // pass fills codes_, sized to that count.
  const int count = ParseSequenceList(formatFile_, nullptr, names.c_str());
  if (count < 0) {
    fieldsError_ = kHresultUnknownField;
    return fieldsError_;
  }
  try {
    codes_.assign(static_cast<size_t>(count), 0);
  } catch (const std::bad_alloc&) {
    fieldsError_ = E_OUTOFMEMORY;
    return fieldsError_;
  }
  ParseSequenceList(formatFile_, codes_.data(), names.c_str());
  listSet_ = true;
  return S_OK;
}

HRESULT CustomSequenceCommand::start() {
  if (FAILED(fieldsError_)) {
    setStatus(fieldsError_);
    return fieldsError_;
  }
  // The new sequence has to be in the format before the ordering request below is made. Without a
  // list or a format this step is skipped and the request still goes out.
  if (listSet_ && formatFile_ != nullptr) {
    formatFile_->setCustomSequence(static_cast<int>(codes_.size()), codes_.data());
  }
  RORDER* order = nullptr;
  const Status st = OrderDatabaseSync(
      database_ != nullptr ? database_->conversation : nullptr,
      formatFile_ != nullptr ? formatFile_->conversation() : nullptr, &progress_, &order);
  return follow(st, order);
}

SharedText* CustomSequenceCommand::description() {
  return DescriptionWithEllipsis(kCustomSequenceText);
}

// --- SetSequenceOperation ----------------------------------------------------

SetSequenceOperation::SetSequenceOperation(SetSequenceCommand* command, WindowHandle window)
    : CommandOperation(command), command_(command), window_(window) {}

// Nothing is sent unless the sort succeeded and there is a window. The message carries the
// addresses of the order and of the command's own sequence, so the command has to stay alive while
// the windows handle it.
void SetSequenceOperation::apply() {
  IDESC* order = command_->result();
  if (order == nullptr || window_ == 0) return;
  SendToRingWindows(window_, 2, 0, kRecordOrderedResult, reinterpret_cast<WParam>(order),
                    reinterpret_cast<LParam>(&command_->sequence()));
}

// --- The Sequence menu commands ----------------------------------------------

namespace {

class SequenceCommandHandler final : public CommandHandler {
 public:
  bool handles(std::uint32_t commandId) override {
    return commandId == kCommandSequence || commandId == kCommandSequenceToggle ||
           commandId == kCommandSequenceByField;
  }
  std::uint32_t state(std::uint32_t) override { return 0; }
  HRESULT execute(WindowHandle window, std::uint32_t commandId, Command** out) override {
    // After this check *out is cleared before the id is looked at, so a caller that gets
    // E_INVALIDARG finds null there and no stale pointer.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!handles(commandId)) return E_INVALIDARG;
    return SequenceDialogs().createSequenceCommand(window, commandId, out);
  }
};

}  // namespace

// The handler is built on the first call and stays until the program ends; further calls do not
// make a second one.
void RegisterSequenceCommandHandler() { static SequenceCommandHandler handler; }

}  // namespace norvane::selection
