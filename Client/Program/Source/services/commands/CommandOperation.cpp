/*
 * Wraps an inner command: most calls pass straight through, while start, status and the inner sink
 * hold the logic. An inner command that ends inside start is reported by start's result, a later
 * end by onCommandComplete. starting_ keeps those two paths apart.
 */
#include "Client/Program/Source/services/commands/CommandOperation.h"

namespace norvane {

CommandOperation::CommandOperation(Command* inner) : inner_(inner), innerSink_(this) {
  inner_->AddRef();
}

CommandOperation::~CommandOperation() {
  setContext(nullptr);
  if (inner_ != nullptr) {
    // Others may still hold the inner command after this. Its sink is a member of this operation,
    // so the link must go before the operation does.
    inner_->setSink(nullptr);
    inner_->Release();
    inner_ = nullptr;
  }
  setSink(nullptr);
}

ULONG CommandOperation::setContext(IUnknown* object) {
  // The new reference first: replacing an object with itself keeps it.
  if (object != nullptr) object->AddRef();
  IUnknown* old = context_;
  context_ = object;
  return old != nullptr ? old->Release() : 0;
}

void CommandOperation::record(MacroRecorder* recorder) { inner_->record(recorder); }

HRESULT CommandOperation::prerun() { return inner_->prerun(); }

HRESULT CommandOperation::start() {
  inner_->setSink(&innerSink_);
  starting_ = true;
  const HRESULT result = inner_->run();
  starting_ = false;
  // The inner command runs even when a failure is already stored, but its result does not replace
  // that failure: with E_ACCESSDENIED stored and S_OK from the run, start returns E_ACCESSDENIED.
  if (!FAILED(storedStatus())) setStatus(result);
  return storedStatus();
}

void CommandOperation::interact(WindowHandle owner) { inner_->runInteraction(owner); }

void CommandOperation::cancel() { inner_->cancel(); }

bool CommandOperation::needsInteraction() { return inner_->needsInteraction(); }

HRESULT CommandOperation::status() {
  // After a later completion the stored status is still what start left, so the inner command is
  // asked for the outcome.
  return FAILED(storedStatus()) ? storedStatus() : inner_->status();
}

void CommandOperation::statusText(BSTR* out) { inner_->statusText(out); }

SharedText* CommandOperation::description() { return inner_->description(); }

std::uint32_t CommandOperation::errorText(BSTR* out) { return inner_->errorText(out); }

void CommandOperation::source(BSTR* out) { inner_->source(out); }

void CommandOperation::progress(std::int32_t* done, std::int32_t* total) {
  inner_->progress(done, total);
}

bool CommandOperation::reportsFailureAtOnce() { return true; }

bool CommandOperation::isPaused() { return false; }

void CommandOperation::InnerSink::onCommandComplete(Command* command) {
  (void)command;
  // An inner command that ends inside start is completed by the
  // operation's own run, which tells the operation's sink once.
  if (!owner_->starting_) owner_->complete();
}

bool CommandOperation::InnerSink::canInteract() { return owner_->sinkCanInteract(); }

void CommandOperation::InnerSink::yield() { owner_->sinkYield(); }

}  // namespace norvane
