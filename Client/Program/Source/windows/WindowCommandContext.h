#pragma once
// The command context of a Window object: the command through which a
// program or macro waits for what a Window member started in the window
// and learns its result. It stands as a command itself (so that it can be
// the window's running command), holds the command the member runs and is
// that command's sink; when the command ends it keeps the final status and,
// for a failure, the command's error information, and sets the caller's
// event. Its ICommandContext face is counted on its own: the last release
// of the face cancels unfinished work.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/services/commands/Command.h"
#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/com/EventHandles.h"

namespace norvane::windows {

class SWindow;

// The text of a failure whose command gives none.
inline constexpr std::uint32_t kTextNoFurtherInformation = 4679;

class WindowCommandContext final : public Command, public CommandSink {
 public:
  // A context of the window (held) that sets the event (0 for none; one
  // reference of its own is taken) when its command ends; one reference.
  // Null when memory runs out or the event names no live event.
  static WindowCommandContext* create(SWindow* window, EventHandle event);

  // The face handed out, with one reference more.
  automation::ICommandContext* face();
  // The command the context waits for: the previous one loses the context
  // as its sink and is released; the new one is held.
  void setRunningCommand(Command* command);
  Command* runningCommand() const { return running_; }
  // How many contexts are alive (tests).
  static std::int64_t liveCount();
  // The final status (COMMAND_PENDING until the command ended).
  HRESULT result() const { return result_; }
  // The window goes or takes another context.
  void detachWindow();
  // A failure of the command takes the window away (an open whose window
  // shows nothing).
  void closeWindowOnFailure() { closesWindowOnFailure_ = true; }

  // Command: runs the held command; its status; cancels it.
  [[nodiscard]] HRESULT start() override;
  [[nodiscard]] HRESULT status() override;
  void cancel() override;
  // CommandSink: the held command ended (or reported a step).
  void onCommandComplete(Command* command) override;
  bool canInteract() override { return false; }

 private:
  class Face final : public automation::ICommandContext {
   public:
    explicit Face(WindowCommandContext* context) : context_(context) {}
    HRESULT QueryInterface(const IID& iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT get_Result() override;

   private:
    WindowCommandContext* context_;
    ULONG references_ = 0;
  };

  WindowCommandContext(SWindow* window, EventHandle event);
  ~WindowCommandContext() override;
  // The face's last reference went.
  void faceReleased();

  Face face_{this};
  SWindow* window_;
  EventHandle event_;
  HRESULT result_ = COMMAND_PENDING;
  IErrorInfo* errorInfo_ = nullptr;
  Command* running_ = nullptr;
  bool closesWindowOnFailure_ = false;
};

}  // namespace norvane::windows
