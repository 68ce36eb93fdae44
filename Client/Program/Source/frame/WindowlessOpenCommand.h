#pragma once
// WindowlessOpenCommand: opens a format file, its profile and its database
// without a window, a format or a baseset, for a database that is only
// read in the background. It asks the user only for a profile and for a
// database password that differs from the format file's (at most three
// times); a database that needs an encryption key or a creation password
// fails at once. On success the format file is told which database it
// serves.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>

#include "Client/Program/Source/frame/DatabaseCommand.h"
#include "Client/Program/Source/frame/neighbours/FormatServices.h"
#include "Client/Program/Source/services/Command.h"

namespace norvane {

class ProfileCommand;

class WindowlessOpenCommand final : public Command {
 public:
  static constexpr std::uint32_t kDatabaseDone = 1;
  static constexpr std::uint32_t kFormatFileDone = 2;
  static constexpr std::uint32_t kProfileDone = 4;

  WindowlessOpenCommand();
  ~WindowlessOpenCommand() override;

  void setFileName(const char* name);
  void setProfileName(const char* name);
  void setProfileKey(const std::uint8_t* key);
  void setProfilePassword(const char* text);
  void setDatabasePassword(const char* text);
  void setFormatFileCreationDigest(const std::uint8_t* digest);

  HRESULT start() override;
  void interact(WindowHandle owner) override;
  void cancel() override;
  bool needsInteraction() override;
  HRESULT status() override;
  void statusText(BSTR* out) override;
  SharedText* description() override;
  std::uint32_t errorText(BSTR* out) override;
  void onSuccess() override;

  std::uint32_t openMode = 0;
  std::int32_t profileNumber = -1;

  FormatFile* formatFile() const { return formatFile_; }
  LFCB* database() const { return database_; }
  std::int32_t retries() const { return retries_; }

 private:
  class SinkPart final : public CommandSink {
   public:
    explicit SinkPart(WindowlessOpenCommand* owner) : owner_(owner) {}
    void onCommandComplete(Command* command) override;
    bool canInteract() override { return owner_->sinkCanInteract(); }

   private:
    WindowlessOpenCommand* owner_;
  };

  void formatFileDone();
  void profileDone();
  void databaseDone();
  void startProfile();
  void startDatabase();
  HRESULT startSub(Command* command);
  bool needsProfile();

  SinkPart sinkPart_{this};
  std::uint32_t completion_ = 0;
  DatabaseCommand* databaseCommand_ = nullptr;
  FormatFileCommand* formatFileCommand_ = nullptr;
  ProfileCommand* profileCommand_ = nullptr;
  std::string fileName_;
  bool profileKeyGiven_ = false;
  std::uint8_t profileKey_[16] = {};
  std::uint8_t databasePassword_[16] = {};
  std::uint32_t state_ = 0;  // 1 ask the database password, 2 it was given, 4 digest given
  std::uint8_t formatFileDigest_[20] = {};
  std::int32_t retries_ = 0;
  std::string profileName_;
  FormatFile* formatFile_ = nullptr;
  LFCB* database_ = nullptr;
};

}  // namespace norvane
