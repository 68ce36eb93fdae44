#pragma once
// The two rebuild commands of a database window: "Rebuild the database"
// (8915), a two-page wizard that starts the engine's rebuild conversation,
// runs the checking pass when its second page opens, shows what it found
// and runs the rebuilding pass on Finish; and "Rebuild the format file"
// (8916), dialog 28868 and then a command that runs the format-file
// rebuild with its progress in the command's status part.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/commands/CommandStatus.h"
#include "Platform/com/HResult.h"

namespace norvane {

class ROpenDataFile;
class RRebuildFormatFile;

inline constexpr std::uint32_t kCommandRebuildDatabase = 8915;
inline constexpr std::uint32_t kCommandRebuildFormatFile = 8916;

// What the rebuild commands act on: the active window's format file and
// database, or null. The frame installs the lookup from its record
// windows; without one the commands find nothing (E_POINTER).
struct RebuildTarget {
  RFORMATFILE* formatFile = nullptr;
  ROpenDataFile* database = nullptr;
};
using RebuildTargetLookup = RebuildTarget (*)(WindowHandle window);
void InstallRebuildTargetLookup(RebuildTargetLookup lookup);
RebuildTarget FindRebuildTarget(WindowHandle window);

// Registers the handlers of commands 8915 and 8916 (once; the frame calls
// it at start-up). Their execute gives E_POINTER for a null out and
// E_INVALIDARG for another id.
void RegisterRebuildCommandHandlers();

// Runs the rebuild wizard over parent: the wizard's result (0 when it
// closed after a rebuild or was cancelled; 0x8004123A when the engine
// refused the start with 54; another failure as the conversation's).
[[nodiscard]] HRESULT RunRebuildWizard(WindowHandle parent, RFORMATFILE* formatFile,
                                       ROpenDataFile* database);

// The format-file rebuild as the frame runs it.
class RebuildFormatFileCommand final : public Command {
 public:
  // Holds a use of both (the database may be null).
  RebuildFormatFileCommand(RFORMATFILE* formatFile, ROpenDataFile* database);

  [[nodiscard]] HRESULT start() override;
  bool needsInteraction() override { return resultMessageNeeded_; }
  void interact(WindowHandle owner) override;
  [[nodiscard]] HRESULT status() override;
  void cancel() override;
  void statusText(BSTR* out) override;
  void progress(std::int32_t* done, std::int32_t* total) override;

 protected:
  ~RebuildFormatFileCommand() override;

 private:
  static void onRequestStatus(void* user, std::uint32_t status);
  void releaseRequest();

  CommandStatus status_{this};
  bool resultMessageNeeded_ = false;
  RRebuildFormatFile* request_ = nullptr;
  ConvCallbackNode* requestNode_ = nullptr;
  RFORMATFILE* formatFile_;
  ROpenDataFile* database_;
};

// The body of command 8916 over parent: dialog 28868; OK gives 0 with the
// command (inside a command operation) in *out for the frame to run,
// Cancel gives 1. E_OUTOFMEMORY.
[[nodiscard]] HRESULT StartFormatFileRebuild(WindowHandle parent, RFORMATFILE* formatFile,
                                             ROpenDataFile* database, Command** out);

}  // namespace norvane
