#pragma once
// The waiters the Database and Record objects hand to their script faces:
// a command's waiter (CallbackContext) on the event the face named by its
// id, which keeps that event and the object alive until the waiter goes,
// and the waiter of a custom sequence's text.
//
// REQUIRES: the frame thread, but for the events, which the script
// threads wait on.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/contexts/CommandContexts.h"
#include "Client/Program/Source/formats/PrintCommands.h"
#include "Platform/com/EventHandles.h"

namespace norvane {
class FormatFile;
class ROrderSpecificationRequest;
}  // namespace norvane

namespace norvane::automation {

// The event of an id a face passed: null for 0, E_HANDLE for an id that
// names no live event.
[[nodiscard]] HRESULT EventOfId(std::int32_t evid, std::shared_ptr<platform::Event>* out);

// A CallbackContext on the event of evid whose completion function gets
// argument; it holds the event and a reference on object (may be null)
// until it goes. Null with *failure set (E_HANDLE, E_OUTOFMEMORY).
CallbackContext* MakeCallbackWaiter(std::int32_t evid, CallbackContextFunction function,
                                    void* argument, IUnknown* object, HRESULT* failure);

// Runs the command as the waiter's: on a failed run the waiter goes and the
// failure is returned; otherwise the waiter is handed out with the run's
// status (COMMAND_PENDING while the command runs). Takes over the caller's
// reference on the command.
[[nodiscard]] HRESULT RunWithWaiter(CallbackContext* waiter, Command* command,
                                    INorvaneWaitForSTA** out);

// The waiter handed out for inner, made on the event of a face's id: it
// keeps that event alive for as long as it lives, so that the work can
// set it even after the face has let its id go. Takes over the caller's
// reference on inner; null (inner released) when memory runs out.
INorvaneWaitForSTA* HoldingEvent(std::shared_ptr<platform::Event> event, INorvaneWaitForSTA* inner);

// Hands out the waiter (may be null: nothing to wait for) with the status
// of the work, wrapped to hold the event: the status, or E_OUTOFMEMORY.
[[nodiscard]] HRESULT HandOutHoldingEvent(HRESULT status, std::shared_ptr<platform::Event> event,
                                          INorvaneWaitForSTA* waiter, INorvaneWaitForSTA** out);

// A command's waiter on the event of evid, handed out around the command
// once it runs: the run's status (COMMAND_PENDING while it runs), or its
// failure with nothing handed out. Takes over the caller's use of the
// command.
[[nodiscard]] HRESULT RunWithEventWaiter(Command* command, std::shared_ptr<platform::Event> event,
                                         INorvaneWaitForSTA** out);

// What an automation caller asks to print, its texts kept in the 8-bit
// form the print job reads (the Database side's format name or the Window
// side's ID first).
class AutomationPrintArguments {
 public:
  AutomationPrintArguments(std::int32_t options, BSTR formatOrId, BSTR id, std::int32_t first,
                           std::int32_t last, BSTR printer);
  AutomationPrintArguments(const AutomationPrintArguments&) = delete;
  AutomationPrintArguments& operator=(const AutomationPrintArguments&) = delete;
  const formats::AutomationPrint& print() const { return print_; }

 private:
  std::string formatOrId_;
  std::string id_;
  std::string printer_;
  formats::AutomationPrint print_;
};

// The waiter of a custom sequence's text: it keeps its own copy of the
// words the format file's request delivers and reads them through that
// request's framing.
class OrderSpecWaiter final : public WaitContext {
 public:
  // Asks the format file's conversation for its custom sequences; the
  // request's failure as an HRESULT, with *out null.
  [[nodiscard]] static HRESULT start(FormatFile* formatFile, std::int32_t evid,
                                     OrderSpecWaiter** out);
  ~OrderSpecWaiter() override;

  // The status while it is not 0; else the text of the database's custom
  // sequence: each key "+" or "-" and its field's name, keys without a name
  // left out.
  [[nodiscard]] HRESULT get_Text(BSTR* text) override;

  // The text of the first sequence the words hold ("" when none).
  static std::string SequenceText(FormatFile* formatFile, const std::uint16_t* words,
                                  std::uint32_t count);

 private:
  OrderSpecWaiter(FormatFile* formatFile, std::shared_ptr<platform::Event> event);
  static void heard(void* user, const std::uint16_t* values, std::uint32_t count);

  FormatFile* formatFile_;
  std::shared_ptr<platform::Event> event_;
  ROrderSpecificationRequest* request_ = nullptr;
  std::vector<std::uint16_t> words_;
};

}  // namespace norvane::automation
