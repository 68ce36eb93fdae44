#pragma once
// WindowlessOpenCommand: opens a format file, its profile and its database
// without a window, a format or a baseset, for a database that is only
// read in the background. It asks the user only for a profile and for a
// database password that differs from the format file's (at most three
// times); a database that needs an encryption key or a creation password
// fails at once. On success the format file is told which database it
// serves.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Client/Program/Source/frame/DatabaseCommand.h"
#include "Client/Program/Source/frame/OpeningCommand.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/services/commands/Command.h"

namespace norvane {

class ProfileCommand;

class WindowlessOpenCommand final : public OpeningCommand {
 public:
  static constexpr std::uint32_t kDatabaseDone = 1;
  static constexpr std::uint32_t kFormatFileDone = 2;
  static constexpr std::uint32_t kProfileDone = 4;

  WindowlessOpenCommand();
  ~WindowlessOpenCommand() override;

  [[nodiscard]] HRESULT start() override;
  void interact(WindowHandle owner) override;
  void cancel() override;
  bool needsInteraction() override;
  [[nodiscard]] HRESULT status() override;
  void statusText(BSTR* out) override;
  SharedText* description() override;
  std::uint32_t errorText(BSTR* out) override;
  void onSuccess() override;

  FormatFile* formatFile() const { return formatFile_; }
  LFCB* database() const { return database_; }
  std::int32_t retries() const { return retries_; }

 private:
  void subCommandDone(Command* command) override;
  void formatFileDone();
  void profileDone();
  void databaseDone();
  void startProfile();
  void startDatabase();
  bool needsProfile();

  std::uint32_t completion_ = 0;
  DatabaseCommand* databaseCommand_ = nullptr;
  FormatFileCommand* formatFileCommand_ = nullptr;
  ProfileCommand* profileCommand_ = nullptr;
  bool askDatabasePassword_ = false;
  std::int32_t retries_ = 0;
  FormatFile* formatFile_ = nullptr;
  LFCB* database_ = nullptr;
};

}  // namespace norvane
