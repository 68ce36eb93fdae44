/*
 * Runs at most one baseset fetch at a time for a conversation and reports its success to the main
 * window. refresh replaces whatever is in flight, onCommandComplete sends the message, and both
 * let go of a command through drop, as the destructor does.
 */
#include "Client/Program/Source/frame/BasesetRefresher.h"

#include <new>

#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {
namespace {

RebuiltDatabaseSink* makeRefresher(ROpenDataFile* conversation) {
  return new (std::nothrow) BasesetRefresher(conversation);
}

}  // namespace

std::int32_t BasesetRefresher::refresh() {
  drop();
  auto* command = new selection::BasesetCommand(conversation_);
  if (command == nullptr) return 0;
  // Held before prerun and run, since onCommandComplete accepts only the command in command_ and
  // may be called inside run.
  command_ = command;
  command->setSink(this);
  const HRESULT checked = command->prerun();
  if (FAILED(checked)) {
    drop();
    return checked;
  }
  // The command may complete inside run; onCommandComplete drops it then.
  return command->run();
}

void BasesetRefresher::onCommandComplete(Command* command) {
  if (command != command_ || !command->completed()) return;
  const HRESULT status = command->status();
  if (status == COMMAND_PENDING) return;
  if (status == 0) {
    // SendMessage returns after the receiver is done, so the command still holds the baseset while
    // it is read; drop must stay behind it.
    SendMessage(GetFrameMainWindow(), kFrameDatabaseRebuilt,
                reinterpret_cast<WParam>(conversation_),
                reinterpret_cast<LParam>(command_->baseset()));
  }
  drop();
}

void BasesetRefresher::drop() {
  if (command_ == nullptr) return;
  selection::BasesetCommand* command = command_;
  // Cleared and unhooked before Release, so a command that outlives this reference no longer calls
  // the sink.
  command_ = nullptr;
  command->setSink(nullptr);
  command->Release();
}

void InstallBasesetRefresher() { SetRebuiltDatabaseSinkFactory(&makeRefresher); }

}  // namespace norvane
