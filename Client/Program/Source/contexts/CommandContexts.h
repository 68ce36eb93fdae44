#pragma once
// The waiters a hidden "perform" member of the object model returns to a
// script: the member starts work on the UI thread, the script's
// thread waits on the event it passed in, then asks the waiter's get_Text
// for the outcome. Four kinds: a command with a completion function
// (CallbackContext), a command (CommandWaitContext), a server conversation
// (ConversationWaitContext) and a window message answered later
// (ResultWaitContext). Each starts with one reference and COMMAND_PENDING;
// the event (not owned, may be null) is set when the work ends.
//
// Waiters live in the private heap (new gives null when it is exhausted).
// REQUIRES: the UI thread for everything but the event, which
// the script thread waits on; the reference count is not interlocked.

#include <cstdint>

#include "Client/Program/Source/contexts/NorvaneWaitForSta.h"
#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Platform/core/Event.h"

namespace norvane {

// What refreshes the record window active in the frame when a waited-for
// command ends (installed by the database windows; none by default).
using ActiveRecordWindowRefresher = void (*)();
void SetActiveRecordWindowRefresher(ActiveRecordWindowRefresher refresher);

class WaitContext : public INorvaneWaitForSTA {
 public:
  WaitContext(const WaitContext&) = delete;
  WaitContext& operator=(const WaitContext&) = delete;

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // IUnknown and INorvaneWaitForSTA; anything else E_NOINTERFACE.
  [[nodiscard]] HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override;
  // At 0 the waiter is destroyed.
  ULONG Release() override;
  virtual ~WaitContext() = default;

  [[nodiscard]] HRESULT status() const { return status_; }

 protected:
  explicit WaitContext(platform::Event* event) : event_(event) {}
  void setEvent();

  HRESULT status_ = COMMAND_PENDING;

 private:
  ULONG referenceCount_ = 1;
  platform::Event* event_;
};

// The completion function: (argument, final status).
using CallbackContextFunction = void (*)(void* argument, HRESULT status);

// The creator makes sink() the command's sink, runs the command, then
// hands it over with setCommand.
class CallbackContext final : public WaitContext, private CommandSink {
 public:
  // Holds a reference on inner (may be null) until destroyed.
  CallbackContext(platform::Event* event, CallbackContextFunction function, void* argument,
                  IUnknown* inner);
  ~CallbackContext() override;

  CommandSink* sink() { return this; }
  // Takes over the caller's reference.
  void setCommand(Command* command) { command_ = command; }

  // Null *text; the command's error becomes the thread's error information
  // when the status is a failure.
  [[nodiscard]] HRESULT get_Text(BSTR* text) override;

 private:
  void onCommandComplete(Command* command) override;
  bool canInteract() override { return false; }

  CallbackContextFunction function_;
  void* argument_;
  IUnknown* inner_;
  Command* command_ = nullptr;
};

class CommandWaitContext final : public WaitContext, private CommandSink {
 public:
  // References the command, becomes its sink and at once takes its status,
  // so a command that has already ended sets the event here.
  CommandWaitContext(Command* command, platform::Event* event);
  ~CommandWaitContext() override;

  // E_POINTER for null; while not failed, the command's textual result;
  // a failure is published as the thread's error information.
  [[nodiscard]] HRESULT get_Text(BSTR* text) override;

 private:
  void onCommandComplete(Command* command) override;
  bool canInteract() override { return false; }

  Command* command_;
};

class ConversationWaitContext final : public WaitContext {
 public:
  // Holds a use of the conversation and follows its status: states 2 and 3
  // end the wait with the HRESULT of the word's error code.
  ConversationWaitContext(IRConv* conversation, platform::Event* event);
  ~ConversationWaitContext() override;

  [[nodiscard]] HRESULT get_Text(BSTR* text) override;

 private:
  static void onStatus(void* user, std::uint32_t status);

  IRConv* conversation_;
  ConvCallbackNode* node_ = nullptr;
};

class ResultWaitContext final : public WaitContext {
 public:
  ResultWaitContext(std::int32_t value, platform::Event* event)
      : WaitContext(event), value_(value) {}

  std::int32_t value() const { return value_; }
  // The window's answer: stores it and sets the event.
  void setResult(HRESULT status);
  [[nodiscard]] HRESULT get_Text(BSTR* text) override;

 private:
  std::int32_t value_;
};

}  // namespace norvane
