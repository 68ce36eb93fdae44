#pragma once
// The queue of commands of one record window or of the frame: commands are
// added as they start and the oldest unfinished one is the current one.
// The list holds a reference on each command until it has finished and a
// later look at the list drops it.
//
// REQUIRES: the UI thread.

#include <deque>

#include "Client/Program/Source/services/commands/Command.h"

namespace norvane {

class CommandList {
 public:
  CommandList() = default;
  ~CommandList();
  CommandList(const CommandList&) = delete;
  CommandList& operator=(const CommandList&) = delete;

  // Takes a reference of its own; null is ignored.
  void add(Command* command);
  // The oldest unfinished command (finished ones before it are released);
  // null when none is left.
  Command* current();
  // The oldest command still held, finished or not; null when empty.
  Command* front() const { return commands_.empty() ? nullptr : commands_.front(); }
  // True when there is a current command and it wants to ask the user.
  bool needsInteraction();
  // Runs the current command's interaction with owner as the window to
  // ask over, keeping the command alive meanwhile.
  void runInteraction(WindowHandle owner);
  // True while an unfinished command is in the list.
  bool holdsCommand() { return current() != nullptr; }

 private:
  std::deque<Command*> commands_;
};

}  // namespace norvane
