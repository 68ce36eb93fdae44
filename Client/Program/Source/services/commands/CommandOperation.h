#pragma once
// A command that runs another command, the inner one, on behalf of a caller
// and looks to the outside like it: description, status text, error text,
// progress and interaction are the inner command's. While it runs, the
// operation is the inner command's sink, so the inner command's completion
// completes the operation and tells the operation's own sink. A failure
// the operation sets itself wins over the inner command's status.
//
// REQUIRES: the UI thread (as for every command).

#include "Client/Program/Source/services/commands/Command.h"

namespace norvane {

class CommandOperation : public Command {
 public:
  // Takes a reference on inner (not null).
  explicit CommandOperation(Command* inner);
  ~CommandOperation() override;

  // Takes a reference on object (a COM-style object, or null) before
  // releasing the previous one; returns the previous one's Release result
  // (0 when there was none).
  ULONG setContext(IUnknown* object);
  IUnknown* context() const { return context_; }
  Command* inner() const { return inner_; }

  void record(MacroRecorder* recorder) override;
  [[nodiscard]] HRESULT prerun() override;
  [[nodiscard]] HRESULT start() override;
  void interact(WindowHandle owner) override;
  void cancel() override;
  bool needsInteraction() override;
  [[nodiscard]] HRESULT status() override;
  void statusText(BSTR* out) override;
  SharedText* description() override;
  std::uint32_t errorText(BSTR* out) override;
  void source(BSTR* out) override;
  void progress(std::int32_t* done, std::int32_t* total) override;
  bool reportsFailureAtOnce() override;
  bool isPaused() override;

 private:
  // The sink the inner command reports to.
  class InnerSink final : public CommandSink {
   public:
    explicit InnerSink(CommandOperation* owner) : owner_(owner) {}
    void onCommandComplete(Command* command) override;
    bool canInteract() override;
    void yield() override;

   private:
    CommandOperation* owner_;
  };

  Command* inner_;
  InnerSink innerSink_;
  IUnknown* context_ = nullptr;
  bool starting_ = false;
};

}  // namespace norvane
