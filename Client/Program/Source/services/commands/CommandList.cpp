/*
 * Queues started commands and hands out the one to interact with. needsInteraction and
 * runInteraction both go through current, so even asking a question may release finished commands.
 */
#include "Client/Program/Source/services/commands/CommandList.h"

namespace norvane {

CommandList::~CommandList() {
  for (Command* command : commands_) command->Release();
}

void CommandList::add(Command* command) {
  if (command == nullptr) return;
  command->AddRef();
  commands_.push_back(command);
}

Command* CommandList::current() {
  while (!commands_.empty() && commands_.front()->completed()) {
    // Taken off the list before Release, which may destroy the command.
    Command* finished = commands_.front();
    commands_.pop_front();
    finished->Release();
  }
  return commands_.empty() ? nullptr : commands_.front();
}

bool CommandList::needsInteraction() {
  Command* command = current();
  return command != nullptr && command->needsInteraction();
}

void CommandList::runInteraction(WindowHandle owner) {
  Command* command = current();
  if (command == nullptr) return;
  command->AddRef();
  command->runInteraction(owner);
  command->Release();
}

}  // namespace norvane
