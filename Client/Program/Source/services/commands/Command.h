#pragma once
// Commands: the unit of user-level work. A command is started once, may end
// at once or stay pending while replies arrive, and tells one listener, its
// CommandSink, each time its completion step runs. Its status is an HRESULT
// with the one extra value COMMAND_PENDING (ErrorCodes.h); any other
// positive value is not final.
//
// Commands live in the private heap (new gives null when it is exhausted)
// and are reference counted with interlocked operations; everything else of
// a command, its sinks and the modal loop runs on the UI thread.

#include <cstdint>

#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/SharedText.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/ErrorInfo.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

class Command;
class ProgressDisplay;
// The macro recorder commands write themselves to (scripting code).
class MacroRecorder;

// The listener of one command; the command holds no reference on it.
class CommandSink {
 public:
  virtual void onCommandComplete(Command* command) = 0;
  // Whether the user may be asked (a program driving the command cannot
  // answer prompts).
  virtual bool canInteract() = 0;
  // A sink that runs a user interface lets it process pending messages.
  virtual void yield() {}
  virtual void reservedA(std::intptr_t value) { (void)value; }
  virtual std::int32_t reservedB() { return 0; }

 protected:
  ~CommandSink() = default;
};

class Command {
 public:
  Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  virtual void record(MacroRecorder* recorder);
  // Checks the arguments before run.
  [[nodiscard]] virtual HRESULT prerun();
  // A textual result as a new BSTR (null when there is none).
  [[nodiscard]] virtual HRESULT getResult(BSTR* out);
  [[nodiscard]] virtual HRESULT start() = 0;
  // Asks the user whatever the command needs; owner is the window to ask over.
  virtual void interact(WindowHandle owner);
  virtual void cancel();
  virtual bool needsInteraction();
  virtual ~Command();
  [[nodiscard]] virtual HRESULT status();
  // The line a progress display shows (null by default).
  virtual void statusText(BSTR* out);
  // A counted text; the shared empty one by default.
  virtual SharedText* description();
  // Text of the current status in *out; returns its help context.
  virtual std::uint32_t errorText(BSTR* out);
  virtual void source(BSTR* out);
  virtual void progress(std::int32_t* done, std::int32_t* total);
  [[nodiscard]] virtual HRESULT errorInfo(std::intptr_t ignored, IErrorInfo** out);
  virtual ULONG AddRef();
  // At 0 the command is destroyed and 0 returned.
  virtual ULONG Release();
  virtual bool reportsFailureAtOnce();
  virtual bool isPaused();
  // Called once when the command ends with status 0.
  virtual void onSuccess();
  // Called once when the command ends with status 0 or a failure.
  virtual void onFinished();

  // Starts the command (after a prerun that did not fail) and returns its
  // status as it stands after any completion.
  [[nodiscard]] HRESULT run();
  // The completion step, called after the final status was stored: ends
  // the command the first time status() is 0 or a failure, and tells the
  // sink on every call.
  void complete();
  // interact(owner) with the interaction depth raised, then complete().
  void runInteraction(WindowHandle owner);
  void sinkYield();
  bool sinkCanInteract();

  void setSink(CommandSink* sink) { sink_ = sink; }
  CommandSink* sink() const { return sink_; }
  bool completed() const { return completed_ != 0; }
  std::int32_t interactionDepth() const { return interactionDepth_; }

  // The base errorInfo: an error object for a failure of facility 4 that
  // is a server code (bit 15) or one of the program's own (above 0x1000),
  // handed out without touching the thread's; 1 and null otherwise.
  [[nodiscard]] HRESULT createErrorInfo(std::intptr_t ignored, IErrorInfo** out);

 protected:
  // For derived description and statusText slots: user-interface string
  // id as a new SharedText, or as a new BSTR (null for id 0).
  static SharedText* descriptionFromString(std::uint32_t stringId);
  static void statusTextFromString(std::uint32_t stringId, BSTR* out);

  void setStatus(HRESULT status) { status_ = status; }
  [[nodiscard]] HRESULT storedStatus() const { return status_; }

 private:
  std::int32_t interactionDepth_ = 0;
  std::int32_t referenceCount_ = 1;
  CommandSink* sink_ = nullptr;
  std::int32_t completed_ = 0;
  HRESULT status_ = COMMAND_PENDING;
};

// Command groups: up to five commands, any of them null. The selected one
// is the first that failed, else the first pending, else none.
Command* CommandGroupSelect(Command* a, Command* b = nullptr, Command* c = nullptr,
                            Command* d = nullptr, Command* e = nullptr);
void CommandGroupStatusText(BSTR* out, Command* a, Command* b = nullptr, Command* c = nullptr,
                            Command* d = nullptr, Command* e = nullptr);
// Null when none is selected.
SharedText* CommandGroupDescription(Command* a, Command* b = nullptr, Command* c = nullptr,
                                    Command* d = nullptr, Command* e = nullptr);
void CommandGroupProgress(std::int32_t* done, std::int32_t* total, Command* a, Command* b = nullptr,
                          Command* c = nullptr, Command* d = nullptr, Command* e = nullptr);
// The first failure, else COMMAND_PENDING when one is pending, else 0.
[[nodiscard]] HRESULT CommandGroupStatus(Command* a, Command* b = nullptr, Command* c = nullptr,
                                         Command* d = nullptr, Command* e = nullptr);
// The error text of the first failed command and its help context; null
// and 0 when none failed.
std::uint32_t CommandGroupErrorText(BSTR* out, Command* a, Command* b = nullptr,
                                    Command* c = nullptr, Command* d = nullptr,
                                    Command* e = nullptr);

// Runs a pending command modally on the caller's stack: pumps the thread's
// messages until the command is no longer pending, the display reports a
// cancel, or the program quits. A quit cancels the command and is posted
// again with its exit code, so the program's own loop still ends.
class ModalCommandLoop final : public CommandSink {
 public:
  // Holds a reference on command and becomes its sink; display may be
  // null (then the command may not interact) and is not owned.
  ModalCommandLoop(Command* command, ProgressDisplay* display, std::uint32_t contextValue);
  ~ModalCommandLoop();
  ModalCommandLoop(const ModalCommandLoop&) = delete;
  ModalCommandLoop& operator=(const ModalCommandLoop&) = delete;

  // The command's status at the end (still COMMAND_PENDING after a cancel
  // the command did not finish).
  [[nodiscard]] HRESULT run();

  void onCommandComplete(Command* command) override;
  bool canInteract() override;

 private:
  Command* command_;
  ProgressDisplay* display_;
  std::uint32_t contextValue_;
};

// Static objects that create the commands of menu command ids; the most
// recently constructed is asked first. Never unlinked.
class CommandHandler {
 public:
  CommandHandler();
  CommandHandler(const CommandHandler&) = delete;
  CommandHandler& operator=(const CommandHandler&) = delete;

  // A failure is negative; 1 means handled without a command; otherwise
  // *out holds the command for the frame to run.
  [[nodiscard]] virtual HRESULT execute(WindowHandle window, std::uint32_t commandId,
                                        Command** out) = 0;
  virtual ~CommandHandler() = default;
  virtual bool handles(std::uint32_t commandId) = 0;
  virtual std::uint32_t state(std::uint32_t commandId);

  CommandHandler* next() const { return next_; }

 private:
  CommandHandler* next_;
};

// The first handler in list order that handles commandId, or null.
CommandHandler* FindCommandHandler(std::uint32_t commandId);

}  // namespace norvane
