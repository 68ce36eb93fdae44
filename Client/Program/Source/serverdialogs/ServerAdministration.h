#pragma once
// The administration of a remote server's file list (command 40097): the
// password dialogue (28889) opens the administration conversation and
// proves the administration password; once the server grants it, a
// two-page sheet ("Visible Databases", "Hidden Databases", both on page
// template 28890) shows the two sections of the file list as plain text
// and writes back, on OK, each section that was edited and may be changed.
// A refusal ends at the password dialogue with the error in a
// `ServerAdminCommand` for the command framework to report.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/services/commands/Command.h"
#include "Platform/com/HResult.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

class IRServer;

inline constexpr std::uint32_t kCommandServerAdministration = 40097;

// The outcome of an administration that was not done: its status is the
// stored failure; its error text says why for the server's refusals.
class ServerAdminCommand final : public Command {
 public:
  ServerAdminCommand() { setStatus(0); }
  // The failure and whether a password had been sent when it came.
  void setFailure(HRESULT failure, bool answered) {
    setStatus(failure);
    answered_ = answered;
  }
  [[nodiscard]] HRESULT start() override { return storedStatus(); }
  SharedText* description() override;
  std::uint32_t errorText(BSTR* out) override;
  bool answered() const { return answered_; }

 private:
  bool answered_ = false;
};

// Runs the administration of server over parent. 0 when the sheet saved
// its changes, or with a failed `ServerAdminCommand` in *out (one
// reference) for the caller to report; 1 when the user cancelled or
// closed the sheet without saving; E_POINTER; E_OUTOFMEMORY.
[[nodiscard]] HRESULT ServerAdministration(Command** out, WindowHandle parent, IRServer* server);

// ServerAdministration, then the command (when one came) started and run
// and a failure shown over frame. True when the sheet saved its changes;
// false after a cancel, a failure or no memory.
bool RunServerAdministration(WindowHandle frame, IRServer* server);

// Registers the handler of command 40097 (once; the frame calls it at
// start-up): the server of the active window's database, found through
// the rebuild target lookup (RebuildWizard.h). Its execute gives E_POINTER
// for a null out and E_INVALIDARG for another id.
void RegisterServerAdminCommandHandler();

}  // namespace norvane
